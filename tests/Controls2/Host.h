// A plain dialog hosting the controls under test, recording what they tell it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Halvio/Controls/ControlsApp.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

namespace controls2 {

// The defaulted equality compares code and position, so a whole recorded sequence can be checked
// against expected entries.
struct Scroll {
  UINT code;
  int pos;
  bool operator==(const Scroll&) const = default;
};

class HostDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  std::vector<Scroll> scrolls;
  std::vector<std::pair<int, int>> commands;  // id, code
  // The cast brings back a negative position that travelled as unsigned: 0xFFFFFFFF is recorded as
  // -1.
  void OnHScroll(UINT code, UINT pos, CWnd*) override { scrolls.push_back({code, static_cast<int>(pos)}); }
  // Records before deciding anything. OK and Cancel then stop here, because passing them on would
  // normally end the dialog and take the controls under test with it.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) return TRUE;
    return CDialog::OnCommand(wParam, lParam);
  }
};

// Relative to the test executable, so the working directory does not matter.
inline std::string BuiltResources() {
  return QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources";
}

inline std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

// Delivers what was posted so far.
inline void Pump() {
  // Handling one event may post another, hence several rounds. The count is fixed, so this does
  // not wait for timers.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// `buttons` is what is held after the event: the left button for a press, none for a release.
// sendEvent returns once the event is handled, so it can live on the stack.
inline void Mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  const QPoint global = w->mapToGlobal(local);
  QMouseEvent e(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The resource folder and the template must be in place before Create looks the id up. The checks
// are EXPECT because ASSERT cannot be used in a function that returns a value.
inline std::unique_ptr<HostDlg> OpenHost(UINT id, const DialogTemplate& tpl) {
  SetResourceFolder(BuiltResources());
  RegisterDialogTemplate(id, tpl);
  auto dlg = std::make_unique<HostDlg>();
  EXPECT_TRUE(dlg->Create(id));
  dlg->ShowWindow(SW_SHOW);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg->GetWidget()));
  return dlg;
}

}  // namespace controls2
