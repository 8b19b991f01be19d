// Station tables a server answers with that are text but no station tables, fetched as a user
// asks for them in the settings sheet: each update window says the table is not usable, and
// nothing the program keeps changes (its station tables, the ZIP code, the update times).
#include <fstream>
#include <map>

#include "tests/program/MusicFiles.h"

namespace program {

namespace {

constexpr const char* kSheet = "Halvio\u2122 Setup";

// Places in the settings sheet window's coordinates: the AM/FM page's "Update Station List...",
// the Web tab and the Web page's "Update Station List...".
struct Place {
  int x, y;
};
constexpr Place kRadioUpdate{101, 282}, kWebTab{182, 42}, kWebUpdate{101, 120};

std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The station tables of the program folder (AM/FM, presets, categories, web), by name.
std::map<std::string, std::string> StationFiles(const fs::path& tables) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tables, ec)) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* kind : {"masterzip", "presetzip", "radiozip", "radcat", "web"})
      if (name.rfind(kind, 0) == 0) files[e.path().filename().string()] = ReadFile(e.path());
  }
  return files;
}

}  // namespace

class HostileTables : public MainWindowFixture {
 protected:
  xcb_window_t OpenSheet(const std::string& name) {
    const QImage before = screen_->Grab();
    Click(ids::Setup);
    return WaitInFront(kSheet, before, name);
  }
  void ClickIn(xcb_window_t window, Place p) {
    const XRect f = screen_->Frame(window);
    screen_->Click(f.x + p.x, f.y + p.y);
  }
  // Clicks `button` of the sheet, waits for the update window `title` in front and for the
  // program to say `said`; the window's shot `name` then shows what it says.
  void RunRefusedUpdate(xcb_window_t sheet, Place button, const std::string& title, const std::string& said,
                        const std::string& name) {
    const QImage before = screen_->Grab();
    ClickIn(sheet, button);
    const xcb_window_t window = WaitInFront(title, before, name + "-shown");
    ASSERT_NE(window, 0u) << "no window '" << title << "' in front";
    ASSERT_FALSE(halvio_->WaitFor(said, 30000, &at_).empty()) << "the program did not say '" << said << "'";
    // The shot of the window with its outcome, once its repaint is over (three grabs alike).
    const XRect f = screen_->Frame(window);
    QImage last;
    int alike = 0;
    EXPECT_TRUE(WaitForScreen(name, [&](const QImage& s) {
      const QImage now = s.copy(f.x, f.y, f.w, f.h);
      alike = now == last ? alike + 1 : 0;
      last = now;
      return alike >= 2;
    }, "the update window holding still"));
    screen_->Key(XScreen::kReturn);
    EXPECT_TRUE(WaitForWindowGone(title));
  }
};

// An AM/FM table of a few stations among garbage lines, and a web-station table of words: both
// refused, the failure said, the user's ZIP code kept and no station table touched.
TEST_F(HostileTables, AStationTableOfGarbageRowsIsRefusedAndChangesNothing) {
  const fs::path root = dir_ / "ftp";
  fs::create_directories(root / "ReadOnly" / "Zips");
  fs::create_directories(root / "WriteOnly");
  {
    std::ofstream(root / "ReadOnly" / "Zips" / "12345.tbl", std::ios::binary)
        << "0,Alpha,Springfield,,2,12345,101500,KALP,0,Rock,\r\n"
        << "\xC3\x28\xA0\xA1\xFE\xFF garbage \x80\x81\x99\xE9\r\n"
        << "0,Beta,Shelbyville,,2,12345,1010,KBET,0,News,\r\n"
        << "Lorem ipsum dolor sit amet, consectetur adipiscing elit\r\n";
    std::ofstream(root / "ReadOnly" / "Webtable.tbl", std::ios::binary)
        << "<html><head><title>Not Found</title></head>\r\n<body>No such file</body></html>\r\n";
  }
  Proc server("/usr/bin/python3", {std::string(std::getenv("HALVIO_SOURCE_DIR")) + "/tests/Web/ftp_server.py", root.string()},
              true);
  const std::string port = server.ReadLine(60000);
  ASSERT_FALSE(port.empty()) << "the loopback FTP server did not start";
  Write("Internet", "WebServerIP", ("127.0.0.1:" + port).c_str());
  Write("Locations", "CurrentZIP", "12345");
  Write("Locations", "PreviousZIP", "54321");
  Write("Locations", "StationUpdateInternet", "1");
  Write("General", "ZIPTables", "0");
  Start();
  if (HasFatalFailure()) return;
  const fs::path tables = dir_ / "prog" / "Tables";
  const auto before = StationFiles(tables);
  const std::string radioTime = Read("General", "LastRadioUpdateT"), webTime = Read("General", "LastWebUpdateT");

  const xcb_window_t sheet = OpenSheet("sheet");
  ASSERT_NE(sheet, 0u);
  // The sheet opens on its AM/FM page.
  RunRefusedUpdate(sheet, kRadioUpdate, "Update Radio Stations",
                   "The station table from the Velk server is not usable. Nothing was changed.", "radio-refused");
  if (HasFatalFailure()) return;
  const XRect f = screen_->Frame(sheet);
  const QImage amFm = screen_->Grab().copy(f.x, f.y, f.w, f.h);
  ClickIn(sheet, kWebTab);
  ASSERT_TRUE(WaitForScreen("web-page", [&](const QImage& s) { return Changed(amFm, s.copy(f.x, f.y, f.w, f.h)) > 0.05; },
                            "the Web page"));
  RunRefusedUpdate(sheet, kWebUpdate, "Update Web Stations",
                   "The web station table from the Velk server is not usable. Nothing was changed.", "web-refused");
  if (HasFatalFailure()) return;
  screen_->Key(XScreen::kEscape);
  EXPECT_TRUE(WaitForWindowGone(kSheet));

  EXPECT_EQ(Read("Locations", "CurrentZIP"), "12345");
  EXPECT_EQ(Read("General", "LastRadioUpdateT"), radioTime);
  EXPECT_EQ(Read("General", "LastWebUpdateT"), webTime);
  EXPECT_EQ(StationFiles(tables), before) << "a station table changed";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_ / "prog" / "Download", ec))
    ADD_FAILURE() << "left in the download folder: " << e.path().filename();
  // Nor does the program take them later: its exit saves no station of theirs.
  CloseProgram();
  for (const auto& [name, text] : StationFiles(tables)) {
    EXPECT_EQ(text.find("Alpha"), std::string::npos) << name;
    EXPECT_EQ(text.find("Lorem"), std::string::npos) << name;
  }
  server.Stop();
}

// A station table cut off on its way (the server sends half of it, then says the transfer is
// complete): the update window says the table arrived incomplete, not that the server could
// not be reached, and nothing the program keeps changes.
TEST_F(HostileTables, ACutStationTableIsToldAsIncompleteAndChangesNothing) {
  const fs::path root = dir_ / "ftp";
  fs::create_directories(root / "ReadOnly" / "Zips");
  fs::create_directories(root / "WriteOnly");
  {
    std::ofstream table(root / "ReadOnly" / "Zips" / "12345.tbl", std::ios::binary);
    for (int i = 0; i < 60; ++i) table << "0,Station " << i << ",Springfield,,2,12345," << 88100 + 200 * i << ",KS" << i << ",0,Rock,\r\n";
  }
  Proc server("/usr/bin/python3",
              {std::string(std::getenv("HALVIO_SOURCE_DIR")) + "/tests/Web/ftp_server.py", root.string(), "cut"}, true);
  const std::string port = server.ReadLine(60000);
  ASSERT_FALSE(port.empty()) << "the loopback FTP server did not start";
  Write("Internet", "WebServerIP", ("127.0.0.1:" + port).c_str());
  Write("Locations", "CurrentZIP", "12345");
  Write("Locations", "PreviousZIP", "54321");
  Write("Locations", "StationUpdateInternet", "1");
  Write("General", "ZIPTables", "0");
  Start();
  if (HasFatalFailure()) return;
  const fs::path tables = dir_ / "prog" / "Tables";
  const auto before = StationFiles(tables);
  const std::string radioTime = Read("General", "LastRadioUpdateT");
  const xcb_window_t sheet = OpenSheet("sheet");
  ASSERT_NE(sheet, 0u);
  RunRefusedUpdate(sheet, kRadioUpdate, "Update Radio Stations",
                   "The station table from the Velk server arrived incomplete. Nothing was changed.", "radio-cut");
  if (HasFatalFailure()) return;
  screen_->Key(XScreen::kEscape);
  EXPECT_TRUE(WaitForWindowGone(kSheet));
  EXPECT_EQ(Read("Locations", "CurrentZIP"), "12345");
  EXPECT_EQ(Read("General", "LastRadioUpdateT"), radioTime);
  EXPECT_EQ(StationFiles(tables), before) << "a station table changed";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_ / "prog" / "Download", ec))
    ADD_FAILURE() << "left in the download folder: " << e.path().filename();
  server.Stop();
}

}  // namespace program
