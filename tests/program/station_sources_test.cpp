// Where the running program takes what it offers the user from, driven as a user drives it and
// read from outside: the AM/FM station table from the install CD in an image-backed drive, the
// web-station wizard's recent streams from a station that played from a loopback radio server,
// and the uninstall of a program that was never installed.
#include <fstream>
#include <set>

#include "RegUtil.h"
#include "tests/Stream/RadioServer.h"
#include "tests/program/MusicFiles.h"

namespace program {

namespace {

// Where the main window and the settings sheet place what the tests click, in the windows'
// coordinates (the sheet's page sits at 10,51 in it).
constexpr int kSetupSheetUpdateX = 101, kSetupSheetUpdateY = 282;  // AM/FM page: "Update Station List..."
constexpr int kSetupSheetCancelX = 421, kSetupSheetCancelY = 364;  // the sheet's Cancel
constexpr int kDeleteStation = 1084, kAddStation = 1031;

// Every regular file below the folders, by path, but the lock files the programs make beside
// the files they write.
std::set<std::string> FilesBelow(const std::vector<fs::path>& folders) {
  std::set<std::string> files;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec) && it->path().extension() != ".lock") files.insert(it->path().string());
  }
  return files;
}

}  // namespace

class StationSources : public MainWindowFixture {
 protected:
  // The install CD in an image-backed drive: a data disc holding the install medium's station
  // tables (LocalZips) and the maker's marker file. Before Start.
  void InstallCdInDrive() {
    const fs::path medium = (fs::path(Bin("")) / ".." / "medium").lexically_normal();
    ASSERT_TRUE(fs::exists(medium / "LocalZips" / "10XXX.tbl")) << "the medium was not built";
    const fs::path root = dir_ / "install-disc";
    fs::create_directories(root);
    fs::copy(medium / "LocalZips", root / "LocalZips", fs::copy_options::recursive);
    std::ofstream(root / "VELKCD.DAT") << "install disc";
    const fs::path cue = dir_ / "install-disc.cue";
    Proc tool(Bin("cdtool"), {"mkimage", cue.string(), "data:20"});
    ASSERT_EQ(tool.Wait(60000), 0) << "cdtool did not make the disc image " << cue;
    setenv("HALVIO_VIRTUAL_CD", (cue.string() + ",root=" + root.string()).c_str(), 1);
  }
  // The lines of a station table's file the program saved that hold `text`.
  std::string RowsWith(const std::string& table, const std::string& text) {
    std::ifstream file(dir_ / "prog" / "Tables" / (table + ".VTB"), std::ios::binary);
    std::string rows;
    for (std::string line; std::getline(file, line);)
      if (line.find(text) != std::string::npos) rows += line + "\n";
    return rows;
  }
  // A point of a dialog's client area (`width` x `height`) on the screen: the window manager's
  // frame lies around it, with the caption above.
  void ClickInDialog(xcb_window_t window, int width, int height, int x, int y) {
    const XRect frame = screen_->Frame(window);
    const int border = (frame.w - width) / 2;
    screen_->Click(frame.x + border + x, frame.y + frame.h - border - height + y);
  }
  // The first row of the main window's list, as the list draws its rows.
  XRect FirstRow() {
    const XRect list = OnScreen(ids::List);
    return {list.x + 30, list.y + 20, 120, 12};
  }
  void UpdateFromTheCdInTheDrive();
  bool Shown(const std::string& title) {
    for (const auto& w : screen_->TopLevels())
      if (w.title == title) return true;
    return false;
  }
};

// "Update Station List..." with the stations taken from the installation CD: the disc in the
// selected drive holds the ZIP area's table, which is imported at once; the window that asks for
// the CD (and its Browse) never shows. The stations then show in the main window's list.
void StationSources::UpdateFromTheCdInTheDrive() {
  Write("Locations", "CurrentZIP", "10001");
  Write("Locations", "PreviousZIP", "10001");
  Write("Locations", "StationUpdateInternet", "0");
  // The installer copied no tables into the program folder, and no folder was browsed to.
  Write("General", "ZIPTables", "0");
  Start();
  if (HasFatalFailure()) return;
  ASSERT_EQ(RowsWith("MasterZIPTable", "WQXR"), "");
  const QImage before = screen_->Grab();
  Click(ids::Setup);
  const xcb_window_t sheet = WaitInFront("Halvio\u2122 Setup", before, "sheet");
  ASSERT_NE(sheet, 0u);
  // The sheet opens on the AM/FM page of the FM source.
  const XRect f = screen_->Frame(sheet);
  screen_->Click(f.x + kSetupSheetUpdateX, f.y + kSetupSheetUpdateY);
  bool asked = false;
  std::string rows;
  for (const auto end = Deadline(30000); std::chrono::steady_clock::now() < end;) {
    if (Shown("Loading ZIP table for your ZIP code")) {
      asked = true;
      Shot("asked-for-the-cd");
      break;
    }
    if (!(rows = RowsWith("MasterZIPTable", "WQXR")).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(asked) << "the update asked for the install CD, which is in the drive";
  EXPECT_NE(rows.find("10001"), std::string::npos) << "the install CD's table of ZIP code 10001 was not imported";
  if (asked || rows.empty()) return;
  const QImage imported = Shot("imported");
  screen_->Click(f.x + kSetupSheetCancelX, f.y + kSetupSheetCancelY);
  EXPECT_TRUE(WaitForWindowGone("Halvio\u2122 Setup"));
  EXPECT_TRUE(WaitForScreen(
      "stations-listed",
      [&](const QImage& s) {
        return Changed(imported.copy(f.x, f.y, f.w, f.h), s.copy(f.x, f.y, f.w, f.h)) > 0.3 && screen_->OnTop(MainWindowId()) &&
               TextLineEnds(s, ids::List, 20).size() >= 3;
      },
      "the imported stations in the main window's list"));
}

TEST_F(StationSources, UpdateStationListImportsTheTableOfTheInstallCdInTheDrive) {
  InstallCdInDrive();
  if (HasFatalFailure()) return;
  UpdateFromTheCdInTheDrive();
}

// A device that the CD layer does not take as a drive (it never answers what it is) stands
// first among the system's devices: the selected drive is still the one the CD layer plays
// from, and its disc is the one looked at.
TEST_F(StationSources, UpdateStationListReadsTheSelectedDrivesDiscBesideADeviceTheCdLayerLeftOut) {
  InstallCdInDrive();
  if (HasFatalFailure()) return;
  Write("Drives", "VirtualDrives", ",vendor=MUTE,hang=18");
  UpdateFromTheCdInTheDrive();
}

// A web station that played joins the recent streams: the add-station wizard offers its name
// and address, and Finish alone stores it again after it was deleted.
TEST_F(StationSources, AStationThatPlayedIsOfferedByTheAddStationWizard) {
  fs::create_directories(dir_ / "stream");
  streamtest::RadioServer server(dir_ / "stream");
  ASSERT_GT(server.port, 0) << "the loopback radio server did not start";
  const std::string url = server.Url("/live.mp3");
  fs::create_directories(dir_ / "prog" / "Tables");
  std::ofstream(dir_ / "prog" / "Tables" / "Webtable.tbl", std::ios::binary)
      << "0,0,Rig Loop Radio,0,Jazz,Here,," << url << ",,,,,\r\n";
  Write("Locations", "CurrentZIP", "12345");
  Write("Web", "AutoPlayWebStream", "0");
  Start();
  if (HasFatalFailure()) return;
  Click(ids::Web);
  ASSERT_TRUE(WaitForScreen("web-page", [&](const QImage& s) { return !TextLineEnds(s, ids::List, 20, 19, 190).empty(); },
                            "the web station in the list"));
  // A double click plays the station.
  screen_->DoubleClick(FirstRow().CenterX(), FirstRow().CenterY());
  const std::string key = "Software\\CLASSES\\Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips1";
  std::string recent;
  for (const auto end = Deadline(30000); std::chrono::steady_clock::now() < end && recent.empty();) {
    RegReadString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, recent);
    if (recent.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(recent, "Rig Loop Radio|" + url) << "the stream that played is not among the recent streams";
  Shot("played");

  // Deleted by mistake, then added again through the wizard.
  QImage before = screen_->Grab();
  Click(kDeleteStation);
  const xcb_window_t confirm = WaitInFront("Confirm Deletion", before, "confirm");
  ASSERT_NE(confirm, 0u);
  ClickInDialog(confirm, 321, 127, 99, 95);  // Delete
  ASSERT_TRUE(WaitForWindowGone("Confirm Deletion"));
  before = screen_->Grab();
  Click(kAddStation);
  const xcb_window_t wizard = WaitInFront("Add Web Station", before, "wizard-1");
  ASSERT_NE(wizard, 0u);
  constexpr int kWizardWidth = 434, kWizardHeight = 360, kNextX = 377, kNextY = 321;
  for (const char* page : {"wizard-2", "wizard-3"}) {
    // The page's step heading, a band across the top of the page, tells a new page.
    const XRect f = screen_->Frame(wizard);
    const QRect heading(f.x + 24, f.y + 41, 380, 18);
    const QImage shown = screen_->Grab().copy(heading);
    ClickInDialog(wizard, kWizardWidth, kWizardHeight, kNextX, kNextY);
    ASSERT_TRUE(WaitForScreen(page, [&](const QImage& s) { return Changed(shown, s.copy(heading)) > 0.02; },
                              std::string("the wizard's ") + page));
  }
  // Page 3 holds the recent stream's name and address: Finish stores them as they are.
  ClickInDialog(wizard, kWizardWidth, kWizardHeight, kNextX, kNextY);
  EXPECT_TRUE(WaitForWindowGone("Add Web Station", 10000)) << "Finish did not take the recent stream";
  if (HasFailure()) return;
  CloseProgram();
  if (HasFatalFailure()) return;
  const std::string web = Dump("WebTable");
  EXPECT_NE(web.find("Rig Loop Radio"), std::string::npos) << web;
  EXPECT_NE(web.find(url), std::string::npos) << web;
}

// Uninstall of a program that runs where no installation put it (it registered itself at its
// start, as every start does): the dialog says that nothing was removed, and every file, the
// registry entry and the autostart entry are still there once the program has ended.
TEST_F(StationSources, UninstallWithoutAnInstallationRecordRemovesNothingAndSaysSo) {
  Write("Locations", "CurrentZIP", "12345");
  Write("General", "StartOnWindowsStart", "1");
  Start();
  if (HasFatalFailure()) return;
  CloseProgram();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio"));
  // The program folder, the home with the autostart entry, the registry store.
  const std::vector<fs::path> folders{dir_ / "prog", dir_ / "home", dir_ / "config"};
  const std::set<std::string> files = FilesBelow(folders);
  ASSERT_TRUE(files.count(Profile()));

  main_ = 0;
  at_ = 0;
  const QImage before = screen_->Grab();
  halvio_ = e2e::StartHalvio({"/uninstall"});
  const xcb_window_t dialog = WaitInFront("Uninstall Velk\u00ae Halvio\u2122", before, "uninstall");
  ASSERT_NE(dialog, 0u);
  constexpr int kWidth = 302, kHeight = 269;
  ClickInDialog(dialog, kWidth, kHeight, 97, 237);  // Uninstall
  EXPECT_FALSE(halvio_->WaitFor("nothing removed", 20000, &at_).empty()) << "the dialog did not say that nothing was removed";
  // The end state settles before the shot: Close shown where Uninstall and Cancel were.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Shot("said");
  ClickInDialog(dialog, kWidth, kHeight, 150, 237);  // Close
  ASSERT_EQ(halvio_->Wait(30000), 0) << "the program did not end after Close";
  // A remover started at the end would wait for the program, then act at once.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::set<std::string> after = FilesBelow(folders);
  for (const std::string& file : files) EXPECT_TRUE(after.count(file)) << "removed: " << file;
  EXPECT_EQ(Read("Locations", "CurrentZIP"), "12345");
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio"));
}

}  // namespace program
