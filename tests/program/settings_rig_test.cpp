// The settings sheet of the running program as a user drives it: a page's value changed and
// kept through OK, and the Web page's "Update Station List..." fetching the web station table
// from a loopback FTP server; read from outside (the profile, the table file, the screen).
#include <fstream>

#include "tests/program/MusicFiles.h"

namespace program {

namespace {

constexpr const char* kSheet = "Halvio\u2122 Setup";

// The sheet's page tabs, in the sheet window's coordinates.
struct Tab {
  int x, y;
};
constexpr Tab kWebTab{182, 42};
// The Web page's "Update Station List..." button, its "Automatically play web stations" check
// box and the sheet's OK button, in the sheet window's coordinates.
constexpr Tab kUpdateStationList{101, 120}, kAutoPlayBox{34, 68}, kOk{336, 364};

std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

class Settings : public MainWindowFixture {
 protected:
  // The sheet opened by the Setup button, drawn in front.
  xcb_window_t OpenSheet(const std::string& name) {
    const QImage before = screen_->Grab();
    Click(ids::Setup);
    return WaitInFront(kSheet, before, name);
  }
  void ClickTab(xcb_window_t sheet, Tab tab) {
    const XRect f = screen_->Frame(sheet);
    screen_->Click(f.x + tab.x, f.y + tab.y);
  }
  // Waits until the profile key has a value other than `old`.
  ::testing::AssertionResult WaitForKey(const char* section, const char* key, const std::string& old, int ms = 30000) {
    std::string now;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if ((now = Read(section, key)) != old) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionFailure() << "[" << section << "] " << key << " stayed '" << now << "' for " << ms << " ms";
  }
};

// A check box of the Web page cleared and OK: the profile keeps it, and the sheet opened again
// shows it cleared.
TEST_F(Settings, AValueChangedIsKeptThroughOkAndShownAgain) {
  Write("Locations", "CurrentZIP", "12345");
  Start();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Read("Web", "AutoPlayWebStream"), "<none>");
  auto box = [&](xcb_window_t sheet, const QImage& s) {
    const XRect f = screen_->Frame(sheet);
    return s.copy(f.x + kAutoPlayBox.x - 7, f.y + kAutoPlayBox.y - 7, 14, 14);
  };
  // The Web tab as it looks while its page shows.
  auto tab = [&](xcb_window_t sheet, const QImage& s) {
    const XRect f = screen_->Frame(sheet);
    return s.copy(f.x + kWebTab.x - 30, f.y + kWebTab.y - 12, 60, 24);
  };
  QImage checked, webShown;
  {
    const xcb_window_t sheet = OpenSheet("sheet");
    ASSERT_NE(sheet, 0u);
    const XRect f = screen_->Frame(sheet);
    const QImage amFm = screen_->Grab().copy(f.x, f.y, f.w, f.h);
    ClickTab(sheet, kWebTab);
    ASSERT_TRUE(WaitForScreen("web-page", [&](const QImage& s) { return Changed(amFm, s.copy(f.x, f.y, f.w, f.h)) > 0.05; },
                              "the Web page"));
    const QImage shown = screen_->Grab();
    checked = box(sheet, shown);
    webShown = tab(sheet, shown);
    ClickTab(sheet, kAutoPlayBox);
    EXPECT_TRUE(WaitForScreen("cleared", [&](const QImage& s) { return box(sheet, s) != checked; }, "the check box cleared"));
    const QImage last = screen_->Grab().copy(f.x, f.y, f.w, f.h);
    ClickTab(sheet, kOk);
    ASSERT_TRUE(WaitForWindowGone(kSheet));
    // The closed sheet's pixels stay on the screen until the main window repaints that place;
    // the sheet opened next is told from what was there before it only after that.
    ASSERT_TRUE(WaitForScreen("closed", [&](const QImage& s) { return Changed(last, s.copy(f.x, f.y, f.w, f.h)) > 0.3; },
                              "the main window where the sheet was"));
  }
  EXPECT_EQ(Read("Web", "AutoPlayWebStream"), "0");
  const xcb_window_t sheet = OpenSheet("reopened");
  ASSERT_NE(sheet, 0u);
  ClickTab(sheet, kWebTab);
  EXPECT_TRUE(WaitForScreen("web-page-again", [&](const QImage& s) { return tab(sheet, s) == webShown && box(sheet, s) != checked; },
                            "the Web page with its box cleared"));
}

// "Update Station List..." on the Web page downloads the web station table from the server the
// profile names, through the update window, and the program's table file holds its station.
TEST_F(Settings, TheWebPagesUpdateFetchesTheStationTable) {
  const fs::path root = dir_ / "ftp";
  fs::create_directories(root / "ReadOnly");
  fs::create_directories(root / "WriteOnly");
  {
    std::ofstream(root / "ReadOnly" / "Webtable.tbl", std::ios::binary)
        << "0,0,Zeta Rig Jazz,0,Jazz,Here,,http://127.0.0.1:9/zeta,,,,,\r\n";
  }
  Proc server("/usr/bin/python3", {std::string(std::getenv("HALVIO_SOURCE_DIR")) + "/tests/Web/ftp_server.py", root.string()},
              true);
  const std::string port = server.ReadLine(60000);
  ASSERT_FALSE(port.empty()) << "the loopback FTP server did not start";
  Write("Internet", "WebServerIP", ("127.0.0.1:" + port).c_str());
  // A radio page with no ZIP code of five digits is not left.
  Write("Locations", "CurrentZIP", "12345");
  Start();
  if (HasFatalFailure()) return;
  const fs::path table = dir_ / "prog" / "Tables" / "Webtable.tbl";
  ASSERT_EQ(ReadFile(table).find("Zeta Rig Jazz"), std::string::npos);
  const xcb_window_t sheet = OpenSheet("sheet");
  ASSERT_NE(sheet, 0u);
  const XRect f = screen_->Frame(sheet);
  const QImage amFm = screen_->Grab().copy(f.x, f.y, f.w, f.h);
  ClickTab(sheet, kWebTab);
  ASSERT_TRUE(WaitForScreen("web-page", [&](const QImage& s) { return Changed(amFm, s.copy(f.x, f.y, f.w, f.h)) > 0.05; },
                            "the Web page"));
  const std::string updated = Read("General", "LastWebUpdateT");
  const QImage before = screen_->Grab();
  ClickTab(sheet, kUpdateStationList);
  const xcb_window_t window = WaitInFront("Update Web Stations", before, "update-window");
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(WaitForKey("General", "LastWebUpdateT", updated)) << "the download did not end";
  Shot("downloaded");
  screen_->Key(XScreen::kReturn);
  EXPECT_TRUE(WaitForWindowGone("Update Web Stations"));
  std::string text;
  for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end;) {
    if ((text = ReadFile(table)).find("Zeta Rig Jazz") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(text.find("Zeta Rig Jazz"), std::string::npos) << "the program's web station table:\n" << text;
  Shot("updated");
  server.Stop();
}

}  // namespace program
