// What each page of the main window promises a user, seen on the screen of the running program:
// the list buttons lit or greyed by what is chosen (also after the window is folded and opened
// again with Alt+V), what the web page's display says about a station and its end, files the
// tray monitor found and the user imports, a data CD chosen from and resumed, and the help
// topic each page and settings tab opens.
#include <fstream>

#include "tests/program/MusicFiles.h"
#include "tests/program/StationTables.h"
#include "tests/support/MusicFolder.h"

namespace program {

namespace {

constexpr int kPlaySelection = 1033, kSetPreset = 1242, kDeleteItem = 1085, kCheckAll = 1031, kEditStation = 1107,
              kDeleteStation = 1084, kNext = 1238, kDataTree = 1077, kWebList = 1406, kStationName = 1294,
              kStationLine = 1352, kAlbumTotal = 1348;
constexpr int kAlbumFields[] = {1291, 1296, 1301, 1305};
constexpr uint32_t kF1 = 0xffbe;

}  // namespace

class PagePromises : public MusicFiles {
 protected:
  // Alt+V typed on the main window: folded to its compact height, then opened again.
  void FoldAndOpen() {
    const int full = screen_->Frame(MainWindowId()).h;
    for (bool fold : {true, false}) {
      screen_->Focus(MainWindowId());
      ASSERT_TRUE(screen_->Chord({XScreen::kAlt}, 'v'));
      int h = 0;
      for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end;) {
        h = screen_->Frame(MainWindowId()).h;
        if (fold ? h < full - 100 : h == full) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(fold ? h < full - 100 : h == full) << "Alt+V left the window " << h << " px high (open: " << full << ")";
    }
  }
  // The system as scripts/run starts it, with the radio switched by its own key (`key`, a
  // source key) to the source `state` names before the main program starts: a connected radio
  // tells the program the page to open.
  void StartOnTheRadiosSource(int key, const std::string& state) {
    StartRadioAndMonitor();
    if (HasFatalFailure()) return;
    radio_->Say("key " + std::to_string(key));
    ASSERT_TRUE(WaitForState(state)) << RadioState();
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty())
        << "the main program did not end its start-up within 90 s";
    ASSERT_NE(MainWindowId(), 0u) << "no main window on the screen; there: " << screen_->Describe();
  }
  // The program started on the music-file page (the radio's source) with nothing chosen, where
  // nothing can be deleted; then three tone files handed over by a second start, as a file
  // manager does, shown in the Tracks view.
  void StartWithTracksOnThePage() {
    std::vector<std::string> files;
    for (const char* name : kNames) {
      files.push_back((dir_ / "music" / (std::string(name) + ".wav")).string());
      MakeWav(files.back(), 21);
      if (HasFatalFailure()) return;
    }
    StartOnTheRadiosSource(21, "source 6");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForScreen("music-file-page", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); },
                              "the music-file page at the start"));
    EXPECT_TRUE(WaitForButtons("started-nothing-chosen", {}, {kDeleteItem}));
    auto second = e2e::StartHalvio(files);
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    Click(ids::ViewTracks);
    ASSERT_TRUE(WaitForScreen("tracks", [&](const QImage& s) { return Rows(s).size() == 3; }, "the three tracks"));
  }
  // How far right a label's text reaches: the last pixel column off the colour its first
  // pixel has; 0 for an empty or hidden label.
  int TextExtent(const QImage& screen, int id) {
    const QImage part = Crop(screen, id);
    if (part.isNull()) return 0;
    const QRgb bg = part.pixel(0, 0);
    int extent = 0;
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) {
        const QRgb p = part.pixel(x, y);
        if (std::abs(qRed(p) - qRed(bg)) + std::abs(qGreen(p) - qGreen(bg)) + std::abs(qBlue(p) - qBlue(bg)) > 60)
          extent = std::max(extent, x);
      }
    return extent;
  }
  // A line of a list or tree on the screen (0 the first), `height` pixels a line, below a
  // heading of `top` pixels.
  XRect Line(int list, int n, int height = 12, int top = 20, int left = 30) {
    const XRect r = OnScreen(list);
    return {r.x + left, r.y + top + height * n, 100, height};
  }
  void ClickLine(int list, int n, int height = 12, int top = 20, int left = 30) {
    const XRect l = Line(list, n, height, top, left);
    screen_->Click(l.CenterX(), l.CenterY());
  }
};

// The list buttons follow what is chosen: after a start on the music-file page with nothing
// chosen Delete Item is off; a chosen track lights Set Preset, Play Selection and Delete Item,
// and a chosen CD track Play Selection, Check All and the album fields, the same after the
// window was folded and opened again; a station of the directory's table cannot be edited.
TEST_F(PagePromises, TheListButtonsFollowTheChoiceAlsoAfterTheWindowIsFoldedAndOpened) {
  UseDisc({30, 30});
  if (HasFatalFailure()) return;
  Write("General", "AutoPlayCD", "0");
  Write("General", "AutoPlayMusicFiles", "0");
  Write("General", "LastUsedSource", "6");
  Write("Settings", "PlayfilePreset", "1");
  Write("Web", "AutoPlayWebStream", "0");
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  WriteWebTable(dir_ / "prog" / "Tables" / "Webtable.tbl",
                {{"Rig Directory Jazz", closed + "directory", "vTuner"}, {"Rig Own Jazz", closed + "own", ""}});
  StartWithTracksOnThePage();
  if (HasFatalFailure()) return;

  SCOPED_TRACE("music files");
  // The handed-over files played without a preset: preset 1 (empty, it plays nothing) is the
  // page's preset from here on, and a chosen track can be stored into it.
  Click(ids::Preset(1));
  ClickLine(ids::List, 1);
  EXPECT_TRUE(WaitForButtons("track-chosen", {kSetPreset, kPlaySelection, kDeleteItem}, {}));
  FoldAndOpen();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForButtons("track-chosen-after-alt-v", {kSetPreset, kPlaySelection, kDeleteItem}, {}));

  SCOPED_TRACE("CD");
  Click(ids::CD);
  ASSERT_TRUE(WaitForScreen("cd", [&](const QImage& s) { return RegionIsPlain(s, ids::ViewTracks) && Rows(s).size() == 2; },
                            "the disc's two tracks", 30000));
  ClickLine(ids::List, 1);
  ASSERT_TRUE(WaitForButtons("cd-track-chosen", {kPlaySelection}, {}));
  const QImage before = screen_->Grab();
  FoldAndOpen();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForButtons("cd-track-chosen-after-alt-v", {kPlaySelection}, {}));
  // Check All and the album fields look as they did before the fold (a caret may blink).
  const QImage after = screen_->Grab();
  Shot("cd-after-alt-v");
  std::vector<int> same(std::begin(kAlbumFields), std::end(kAlbumFields));
  same.push_back(kCheckAll);
  for (int id : same)
    EXPECT_LT(Changed(Crop(before, id), Crop(after, id)), 0.03) << "control " << id << " looks otherwise after Alt+V";

  SCOPED_TRACE("web");
  Click(ids::Web);
  // The directory's station stands first and is chosen: there is nothing of it to edit, also
  // after a fold.
  EXPECT_TRUE(WaitForButtons("directory-station", {kPlaySelection}, {kEditStation}));
  FoldAndOpen();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForButtons("directory-station-after-alt-v", {kPlaySelection}, {kEditStation}));
  ClickLine(kWebList, 1, 14);
  EXPECT_TRUE(WaitForButtons("own-station", {kPlaySelection, kEditStation}, {}));
  ClickLine(kWebList, 0, 14);
  EXPECT_TRUE(WaitForButtons("directory-station-again", {kPlaySelection}, {kEditStation}));
}

}  // namespace program

namespace program {

// Enter in the search box acts on the first row the search leaves: on the music-file page that
// track plays, on the web page that station is played.
TEST_F(PagePromises, EnterInTheSearchBoxPlaysTheFirstMatch) {
  Write("General", "AutoPlayMusicFiles", "0");
  Write("Web", "AutoPlayWebStream", "0");
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  WriteWebTable(dir_ / "prog" / "Tables" / "Webtable.tbl",
                {{"Rig Blues Hour", closed + "blues", ""}, {"Rig Jazz Night", closed + "jazz", ""}});
  StartWithTracks();
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("music files");
    Click(ids::Search);
    Type("bravo");
    ASSERT_TRUE(WaitForScreen("bravo-found", [&](const QImage& s) { return Rows(s).size() == 1; }, "the one track that matches"));
    // The first of the handed-over files plays: Enter plays the one the search left.
    EXPECT_NE(MainTitle(), "Halvio - 1/1") << "the search alone started the match";
    screen_->Key(XScreen::kReturn);
    EXPECT_TRUE(WaitForTitle("Halvio - 1/1", 30000)) << "the matching track did not play on Enter";
    Shot("bravo-playing");
  }
  {
    SCOPED_TRACE("web");
    Click(ids::Web);
    ASSERT_TRUE(WaitForButtons("web", {kPlaySelection}, {}));
    Click(ids::Search);
    ASSERT_TRUE(screen_->Chord({XScreen::kControl}, 'a'));
    Type("Night");
    // The search leaves one station; nothing plays yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(ControlText(kStationLine).find("Error"), std::string::npos) << "the station played before Enter";
    screen_->Key(XScreen::kReturn);
    // Played, its server refuses it: the display's line says so.
    std::string line;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end;) {
      if ((line = ControlText(kStationLine)).find("Error: Can't find station") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NE(line.find("Error: Can't find station"), std::string::npos) << "the station did not play on Enter: '" << line << "'";
    Shot("jazz-played");
  }
}

// A station whose server refuses the connection says so on the display, where the person sees
// it; deleted, it leaves the display, and on the list it emptied Play Selection and Edit
// Station are off.
TEST_F(PagePromises, TheWebDisplayShowsARefusedStationAndForgetsItOnceDeleted) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/refused";
  WriteWebTable(dir_ / "prog" / "Tables" / "Webtable.tbl", {{"Rig Refused Jazz", closed, ""}});
  // The page plays nothing of itself: the line is measured empty, before the click plays.
  Write("Web", "AutoPlayWebStream", "0");
  Start();
  if (HasFatalFailure()) return;
  Click(ids::Web);
  ASSERT_TRUE(WaitForButtons("web", {kPlaySelection}, {}));
  ASSERT_EQ(ControlText(kStationLine), "") << "the station played before the click";
  const int located = TextExtent(screen_->Grab(), kStationLine);
  // Played, refused: "Stopped" beside the display, and the station's line says why, in a text
  // longer than the place it stood for.
  Click(kPlaySelection);
  EXPECT_TRUE(WaitForScreen(
      "refused", [&](const QImage& s) { return !RegionIsPlain(s, kAlbumTotal) && TextExtent(s, kStationLine) > located + 40; },
      "the refused station's line", 30000))
      << "the line reaches " << TextExtent(screen_->Grab(), kStationLine) << " px, its place " << located << " px";
  EXPECT_NE(ControlText(kStationLine).find("Error: Can't find station"), std::string::npos) << ControlText(kStationLine);
  EXPECT_TRUE(WaitForButtons("refused-buttons", {kPlaySelection, kEditStation, kDeleteStation}, {}));
  // Edited to a longer name: the display names it so. The name may be longer than its place,
  // which shows what fits of it: the whole of it is read from the control.
  const int named = TextExtent(screen_->Grab(), kStationName);
  const QImage nameBefore = Crop(screen_->Grab(), kStationName);
  QImage before = screen_->Grab();
  Click(kEditStation);
  const xcb_window_t edit = WaitInFront("Edit Web Station", before, "edit-station");
  ASSERT_NE(edit, 0u);
  constexpr int kEditLayout = 10003, kNameField = 1362;
  Click(edit, kEditLayout, kNameField);
  ASSERT_TRUE(screen_->Chord({XScreen::kControl}, 'a'));
  Type("Rig Refused Jazz Renamed Longer");
  screen_->Key(XScreen::kReturn);  // OK, the window's default button
  ASSERT_TRUE(WaitForWindowGone("Edit Web Station"));
  const std::string renamed = "Rig Refused Jazz Renamed Longer";
  std::string shown;
  for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && shown != renamed;) {
    shown = ControlText(kStationName);
    if (shown != renamed) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(shown, renamed) << "the display's station name";
  EXPECT_TRUE(WaitForScreen(
      "renamed", [&](const QImage& s) { return Crop(s, kStationName) != nameBefore && TextExtent(s, kStationName) >= named; },
      "the new name drawn on the display"))
      << "the name reaches " << TextExtent(screen_->Grab(), kStationName) << " px, the old one " << named << " px";
  EXPECT_TRUE(WaitForTitle([](const std::string& t) { return t.find("Renamed Longer") != std::string::npos; }, "the new name"));
  // Delete Station, and Delete in the window that asks.
  before = screen_->Grab();
  Click(kDeleteStation);
  const xcb_window_t ask = WaitInFront("Confirm Deletion", before, "confirm-deletion");
  ASSERT_NE(ask, 0u);
  {
    // "Delete", where the window's client area (321 x 127, inside its frame's border and
    // below its caption) has it.
    constexpr int kAskWidth = 321, kAskHeight = 127;
    const XRect f = screen_->Frame(ask);
    const int border = (f.w - kAskWidth) / 2;
    screen_->Click(f.x + border + 99, f.y + f.h - border - kAskHeight + 95);
  }
  ASSERT_TRUE(WaitForWindowGone("Confirm Deletion"));
  // The display's texts are light on its dark panel: none is left in their places.
  auto lightText = [&](const QImage& s, int id) {
    const QImage part = Crop(s, id);
    int light = 0;
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) light += qGray(part.pixel(x, y)) > 200;
    return light;
  };
  EXPECT_TRUE(WaitForScreen("deleted", [&](const QImage& s) { return !lightText(s, kStationName) && !lightText(s, kStationLine); },
                            "an empty display after the station was deleted"));
  EXPECT_EQ(ControlText(kStationName), "");
  EXPECT_EQ(ControlText(kStationLine), "");
  EXPECT_TRUE(WaitForButtons("deleted-buttons", {}, {kPlaySelection, kEditStation, kDeleteStation}));
  EXPECT_TRUE(WaitForTitle("Halvio"));
}

}  // namespace program

namespace program {

// A file the tray monitor found, imported through OK in the "New Files" window, is in the
// list at once, without a change of view, and in the library on the disk while the program
// runs.
TEST_F(PagePromises, AFileImportedThroughTheNewFilesWindowIsListedAndStoredAtOnce) {
  // Files below the system's temporary folders are refused: the watched folder lies outside.
  std::string why;
  const fs::path watch = testsupport::MakeMusicFolder("newfiles-watch", &why);
  ASSERT_FALSE(watch.empty()) << why;
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{watch};
  setenv("HALVIO_WATCH_DIRS", watch.c_str(), 1);
  Write("General", "AutoAddFilesAsk", "1");
  Write("General", "AutoPlayMusicFiles", "0");
  Start();
  if (HasFatalFailure()) return;
  Click(ids::Files);
  Click(ids::ViewTracks);
  ASSERT_TRUE(WaitForScreen("empty-library", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks) && Rows(s).empty(); },
                            "the empty Tracks view"));
  MakeWav(watch / "freshly made.wav", 21);
  // The monitor reports the file, and the window asks once the list has stood still 18 s.
  const QImage before = screen_->Grab();
  const xcb_window_t ask = WaitInFront("New Files", before, "new-files", 120000);
  ASSERT_NE(ask, 0u);
  const XRect f = screen_->Frame(ask);
  screen_->Click(f.x + 179, f.y + 385);  // OK
  ASSERT_TRUE(WaitForWindowGone("New Files"));
  EXPECT_TRUE(WaitForScreen("imported", [&](const QImage& s) { return Rows(s).size() == 1; }, "the imported track in the list", 10000));
  EXPECT_NE(Dump("TrackTable").find("freshly made"), std::string::npos) << "the library on the disk lacks the imported file";
  unsetenv("HALVIO_WATCH_DIRS");
}

// On the data-CD page a chosen file keeps Play Selection working across a visit to another
// page, and a file resumed there keeps Next working from the first moment.
TEST_F(PagePromises, ADataCdKeepsPlaySelectionAndNextAcrossPageSwitches) {
  const fs::path root = dir_ / "data-cd";
  for (const char* name : {"one", "two"}) {
    const std::string command = "sox -n -r 44100 -c 2 '" + (dir_ / "tone.wav").string() + "' synth 60 sine 440 && lame --quiet -b 128 '" +
                                (dir_ / "tone.wav").string() + "' '" + (root / "Album" / (std::string(name) + ".mp3")).string() + "'";
    fs::create_directories(root / "Album");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const fs::path cue = dir_ / "disc" / "data.cue";
  fs::create_directories(cue.parent_path());
  Proc tool(Bin("cdtool"), {"mkimage", cue.string(), "data:400"});
  ASSERT_EQ(tool.Wait(60000), 0) << "cdtool did not make the data disc's image";
  setenv("HALVIO_VIRTUAL_CD", (cue.string() + ",root=" + root.string()).c_str(), 1);
  Write("General", "AutoPlayCD", "0");
  Write("General", "AutoPlayMusicFiles", "0");
  Start();
  if (HasFatalFailure()) return;
  Click(ids::CD);
  ASSERT_TRUE(WaitForScreen("data-cd", [&](const QImage& s) { return !TextLineEnds(s, kDataTree).empty(); }, "the data CD's tree",
                            30000));
  ClickLine(kDataTree, 0, 16, 2, -20);  // on the first item's name
  ASSERT_TRUE(WaitForButtons("file-chosen", {kPlaySelection}, {}));
  Click(ids::Files);
  ASSERT_TRUE(WaitForScreen("files", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); }, "the music-file page"));
  Click(ids::CD);
  EXPECT_TRUE(WaitForButtons("file-still-chosen", {kPlaySelection}, {}));
  // Played, left and come back to: the file plays on, and Next works all the while.
  Click(kPlaySelection);
  const QImage still = Crop(screen_->Grab(), ids::Elapsed);
  ASSERT_TRUE(WaitForScreen("playing", [&](const QImage& s) { return Crop(s, ids::Elapsed) != still; }, "the file playing"));
  const QImage next = Crop(screen_->Grab(), kNext);
  Click(ids::Files);
  ASSERT_TRUE(WaitForScreen("files-again", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); }, "the music-file page"));
  Click(ids::CD);
  ASSERT_TRUE(WaitForScreen("cd-again", [&](const QImage& s) { return RegionIsPlain(s, ids::ViewTracks); }, "the CD page again"));
  int greyed = 0, seen = 0;
  for (const auto end = Deadline(3000); std::chrono::steady_clock::now() < end; ++seen) {
    const QImage s = screen_->Grab();
    if (Crop(s, kNext) != next) {
      if (!greyed++) Shot("next-changed");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_EQ(greyed, 0) << "Next looked otherwise than while the file played in " << greyed << " of " << seen
                       << " looks within 3 s of the return (see shot 'next-changed')";
  unsetenv("HALVIO_VIRTUAL_CD");
}

// Help (F1) on each page and on each settings tab opens that topic's own page, not the
// contents: the desktop's opener, first on the path, writes down what it was given.
TEST_F(PagePromises, HelpOpensThePagesOwnTopic) {
  const fs::path bin = dir_ / "opener";
  fs::create_directories(bin);
  const fs::path opened = dir_ / "opened.txt";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  // The help pages beside the program, as an installation has them.
  std::error_code ec;
  fs::copy(fs::path(Bin("Help")), dir_ / "prog" / "Help", fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << "the build's help pages were not copied: " << ec.message();
  // A ZIP code the AM/FM tab takes, so that leaving it asks nothing.
  Write("Locations", "CurrentZIP", "12345");
  Start();
  setenv("PATH", path.c_str(), 1);
  if (HasFatalFailure()) return;
  auto lastOpened = [&](std::size_t n) {
    std::string last;
    std::size_t lines = 0;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && lines < n;) {
      std::ifstream in(opened);
      lines = 0;
      for (std::string l; std::getline(in, l); ++lines) last = l;
      if (lines < n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return lines < n ? std::string("<nothing opened>") : last;
  };
  auto endsWith = [](const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  // The FM page, where the program starts with the radio.
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; }, "the FM page's"));
  screen_->Focus(MainWindowId());
  screen_->Key(kF1);
  std::string page = lastOpened(1);
  EXPECT_TRUE(endsWith(page, "/Help/HLVR_Help/Listening_to_AM-FM_stations.html")) << page;
  // The settings' AM/FM and CD tabs.
  const QImage before = screen_->Grab();
  Click(ids::Setup);
  const xcb_window_t sheet = WaitInFront("Halvio\u2122 Setup", before, "settings");
  ASSERT_NE(sheet, 0u);
  const struct {
    int x;
    const char* topic;
  } tabs[] = {{112, "/Help/HLVR_Help/AM-FM_radio_setup.html"}, {267, "/Help/HLVR_Help/CD_player-recorder_setup.html"}};
  std::size_t n = 1;
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.topic);
    const XRect f = screen_->Frame(sheet);
    screen_->Click(f.x + t.x, f.y + 42);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen_->Key(kF1);
    page = lastOpened(++n);
    EXPECT_TRUE(endsWith(page, t.topic)) << page;
  }
  screen_->Key(XScreen::kEscape);
}

}  // namespace program
