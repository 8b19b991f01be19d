// One application object over a private program, runtime, configuration and home folder: what
// every test of the main program that touches files starts from.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <ctime>
#include <filesystem>
#include <string>
#include <memory>

#include "Halvio/Shell/ControlTestDlg.h"

#include "Halvio/Shell/ControlTestApp.h"
#include "tests/support/StandInDialogs.h"
#include "tests/support/TestFolder.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"

namespace shell_test {

namespace fs = std::filesystem;

// Runs `act` once on the first window of class W that shows, while the guard lives.
template <class W>
void WhenShown(QObject& guard, std::function<void(W&)> act) {
  QTimer::singleShot(10, &guard, [&guard, act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<W*>(CWnd::FromWidget(w)); found && found->m_hWnd && found->IsWindowVisible() && !found->GetEndCode()) {
        act(*found);
        return;
      }
    WhenShown<W>(guard, act);
  });
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = testsupport::MakeTestFolder("hvshell");
    ASSERT_FALSE(made.empty());
    dir_ = made;
    for (const char* sub : {"run", "config", "state", "prog"}) fs::create_directories(dir_ / sub);
    setenv("HALVIO_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    setenv("HALVIO_CONFIG_DIR", (dir_ / "config").c_str(), 1);
    setenv("HALVIO_STATE_DIR", (dir_ / "state").c_str(), 1);
    setenv("HALVIO_PROGRAM_DIR", (dir_ / "prog").c_str(), 1);
    setenv("HALVIO_NO_REAL_CD", "1", 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / ".local/share").c_str(), 1);
    // The installed tables and resources of the build tree.
    const std::string bin = QCoreApplication::applicationDirPath().toStdString() + "/../bin";
    std::error_code ec;
    fs::copy(bin + "/Tables", dir_ / "prog" / "Tables", fs::copy_options::recursive, ec);
    SetResourceFolder(bin + "/Resources");
    app_ = std::make_unique<CControlTestApp>();
    app_->SetDialogs(std::make_unique<testsupport::StandInDialogs>());
    app_->OpenProfile();
    // A window opened on the music-file page would start playing by itself; tests of that
    // set the key themselves.
    app_->WriteProfileInt("General", "AutoPlayMusicFiles", 0);
    // The web table was fetched the day before, as the first run's wizard does: the web page
    // asks for it again only in the tests of that, and a table a test's server offers is newer.
    app_->WriteProfileString("General", "LastWebUpdateT", std::to_string(std::time(nullptr) - 86400).c_str());
  }
  void TearDown() override {
    app_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  std::unique_ptr<CControlTestApp> app_;
};

// The main window as the program opens it: the library loaded first, then the window shown.
class MainWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app_->LoadLibrary();
  }
  void TearDown() override {
    if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    dlg_.reset();
    ShellTest::TearDown();
  }
  CControlTestDlg& Open() {
    dlg_ = std::make_unique<CControlTestDlg>(nullptr);
    EXPECT_TRUE(dlg_->Create(108));
    dlg_->ShowWindow(SW_SHOW);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg_->GetWidget()));
    return *dlg_;
  }

  std::unique_ptr<CControlTestDlg> dlg_;
};

}  // namespace shell_test
