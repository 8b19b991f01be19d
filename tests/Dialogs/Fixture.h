// A private program folder with its profile, the built resources, and modal dialogs driven
// once they are up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "platform/ui/Dialog.h"
#include "tests/support/ModalRun.h"

namespace dialogs_test {

std::string BuiltResources();
std::string ScreenshotDir();
// Delivers what was posted so far.
void Pump();
// Saves the dialog's window as build/tests/screenshots/<name>.png.
void Screenshot(CWnd& dlg, const std::string& name);
// The widget keys go to: the focused one inside the dialog, else the dialog.
QWidget* KeyTarget(CWnd& dlg);

// The default host with a free space that tests may set.
class TestHost : public IDialogsHost {
 public:
  std::int64_t FreeSpace(const std::string& folder) override { return free == kReal ? IDialogsHost::FreeSpace(folder) : free; }
  static constexpr std::int64_t kReal = -2;
  std::int64_t free = kReal;
};

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Ini() const { return root + "/Halvio.INI"; }
  std::string Profile(const char* section, const char* key) const;

  // Runs the dialog modally and calls `act` once it shows; returns the end code.
  template <class Dlg>
  int RunModal(Dlg& dlg, const std::function<void(Dlg&)>& act) {
    return testsupport::RunModal(dlg, act, 20000);
  }

  QTemporaryDir tmp;
  std::string root;
  CControlsApp app;
  TestHost host;
};

}  // namespace dialogs_test
