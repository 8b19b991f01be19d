// The main window in this process: every page expanded and collapsed keeps its shown controls
// inside the window and apart; screenshots of each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  fs::create_directories(dir);
  return dir;
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hvshell-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* sub : {"run", "config", "state", "prog"}) fs::create_directories(dir_ / sub);
    setenv("HALVIO_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    setenv("HALVIO_CONFIG_DIR", (dir_ / "config").c_str(), 1);
    setenv("HALVIO_STATE_DIR", (dir_ / "state").c_str(), 1);
    setenv("HALVIO_PROGRAM_DIR", (dir_ / "prog").c_str(), 1);
    setenv("HALVIO_NO_REAL_CD", "1", 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / ".local/share").c_str(), 1);
    std::error_code ec;
    fs::copy(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Tables", dir_ / "prog" / "Tables",
             fs::copy_options::recursive, ec);
    SetResourceFolder(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources");
    app_ = std::make_unique<CControlTestApp>();
    app_->OpenProfile();
  }
  void TearDown() override {
    if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    dlg_.reset();
    app_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  CControlTestDlg& Open() {
    dlg_ = std::make_unique<CControlTestDlg>(nullptr);
    EXPECT_TRUE(dlg_->Create(108));
    dlg_->ShowWindow(SW_SHOW);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg_->GetWidget()));
    return *dlg_;
  }
  // Shown controls that reach into the window must lie inside it and must not overlap.
  void CheckLayout(const std::string& what) {
    CRect client;
    dlg_->GetClientRect(&client);
    std::vector<std::pair<int, CRect>> shown;
    for (CWnd* w = dlg_->GetWindow(GW_CHILD); w; w = w->GetWindow(GW_HWNDNEXT)) {
      if (!w->IsWindowVisible()) continue;
      CRect r;
      w->GetWindowRect(&r);
      dlg_->ScreenToClient(&r);
      if (r.top >= client.bottom) continue;  // below a collapsed window
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
          << what << ": control " << w->GetDlgCtrlID() << " at " << r.left << "," << r.top << "," << r.right << ","
          << r.bottom << " outside " << client.right << "x" << client.bottom;
      shown.emplace_back(w->GetDlgCtrlID(), r);
    }
    EXPECT_GT(shown.size(), 8u) << what;
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        const CRect& a = shown[i].second;
        const CRect& b = shown[j].second;
        const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        EXPECT_FALSE(overlap) << what << ": controls " << shown[i].first << " and " << shown[j].first << " overlap";
      }
  }
  void Shot(const std::string& name) {
    QApplication::processEvents();
    dlg_->GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/" + name + ".png"));
  }

  fs::path dir_;
  std::unique_ptr<CControlTestApp> app_;
  std::unique_ptr<CControlTestDlg> dlg_;
};

TEST_F(MainWindow, FreshObjectHasItsStartValues) {
  CControlTestDlg dlg(nullptr);
  EXPECT_EQ(theApp().m_page, -1);
  EXPECT_EQ(dlg.m_finderView, 4);
  EXPECT_EQ(dlg.m_volume, 47);
  EXPECT_EQ(dlg.m_playingWebStation, -1);
  EXPECT_EQ(dlg.m_chosenWebStation, -1);
  EXPECT_TRUE(dlg.m_startup);
}

TEST_F(MainWindow, EveryPageExpandedAndCollapsedKeepsItsControlsApart) {
  CControlTestDlg& dlg = Open();
  // Without the radio the window opens on the music-file page.
  EXPECT_EQ(theApp().m_page, shell::kPageFiles);
  struct Page {
    const char* name;
    std::function<void()> set;
    int page;
  };
  const Page pages[] = {
      {"cd", [&] { dlg.SetCDPage(TRUE); }, shell::kPageCD},
      {"am", [&] { dlg.SetAMPage(); }, shell::kPageAM},
      {"fm", [&] { dlg.SetFMPage(); }, shell::kPageFM},
      {"web", [&] { dlg.SetWebPage(); }, shell::kPageWeb},
      {"aux", [&] { dlg.SetAuxPage(); }, shell::kPageAux},
      {"files", [&] { dlg.SetPlayfilePage(TRUE); }, shell::kPageFiles},
  };
  for (const auto& p : pages) {
    p.set();
    ASSERT_EQ(theApp().m_page, p.page) << p.name;
    EXPECT_EQ(GetPrivateProfileInt("General", "LastUsedSource", -1, app_->ProfileFile().c_str()),
              static_cast<UINT>(shell::SourceOfPage(p.page)));
    CheckLayout(std::string(p.name) + " expanded");
    Shot(std::string("main_") + p.name + "_expanded");
    dlg.OnToggleExpanded();
    CRect r;
    dlg.GetClientRect(&r);
    EXPECT_EQ(r.Height(), shell::CollapsedHeightOfPage(p.page)) << p.name;
    CheckLayout(std::string(p.name) + " collapsed");
    Shot(std::string("main_") + p.name + "_collapsed");
    dlg.OnToggleExpanded();
  }
  // Switching to the page already shown changes nothing.
  dlg.SetPlayfilePage(FALSE);
  EXPECT_EQ(theApp().m_page, shell::kPageFiles);
}

TEST_F(MainWindow, ShortcutsPressTheirButtonsAndTheTunerNeedsTheRadio) {
  EXPECT_EQ(CControlTestDlg::ButtonOfKey('P', FALSE, TRUE), 1175u);
  EXPECT_EQ(CControlTestDlg::ButtonOfKey(0x25, TRUE, FALSE), 1378u);
  EXPECT_EQ(CControlTestDlg::ButtonOfKey('P', FALSE, FALSE), 0u);
  CControlTestDlg& dlg = Open();
  // AM/FM without a link: nothing happens.
  dlg.OnModeAm();
  EXPECT_EQ(theApp().m_page, shell::kPageFiles);
  // The web page's button works without a link.
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1158, BN_CLICKED), 0);
  EXPECT_EQ(theApp().m_page, shell::kPageWeb);
  // Alt+P clicks play/pause without the radio: the player's handler is reached.
  dlg.m_declaredCalls.clear();
  dlg.SetPlayfilePage(TRUE);
  MSG down, up;
  down.hwnd = up.hwnd = dlg.GetSafeHwnd();
  down.message = WM_SYSKEYDOWN;
  up.message = WM_SYSKEYUP;
  down.wParam = up.wParam = 'P';
  EXPECT_TRUE(dlg.PreTranslateHook(&down));
  EXPECT_TRUE(dlg.PreTranslateHook(&up));
  EXPECT_NE(std::find(dlg.m_declaredCalls.begin(), dlg.m_declaredCalls.end(), "OnPlayPause"), dlg.m_declaredCalls.end());
}

}  // namespace

#include "Halvio/Shell/AboutDialog.h"
#include "Halvio/Shell/SplashDialog.h"

namespace {

TEST_F(MainWindow, SplashAboutAndTheEnlargedWindow) {
  {
    CSplashDialog splash(nullptr);
    ASSERT_NE(splash.GetSafeHwnd(), nullptr);
    CRect r;
    splash.GetClientRect(&r);
    EXPECT_EQ(r.Width(), 322);
    QApplication::processEvents();
    splash.GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/splash.png"));
    splash.DestroyWindow();
  }
  {
    CAboutDlg about;
    ASSERT_TRUE(about.Create(100));
    about.ShowWindow(SW_SHOW);
    QApplication::processEvents();
    // The notices and the system report are both there.
    EXPECT_NE(about.GetDlgItemText(3322).find("GNU Lesser General Public Licence"), std::string::npos);
    EXPECT_NE(about.GetDlgItemText(3323).find("Halvio\u2122 Build Oct  4 2001"), std::string::npos);
    about.GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/about.png"));
    about.DestroyWindow();
  }
  CControlTestDlg& dlg = Open();
  dlg.SetWindowPos(nullptr, 0, 0, 574, 540, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CheckLayout("enlarged");
  Shot("main_files_enlarged");
}

}  // namespace
