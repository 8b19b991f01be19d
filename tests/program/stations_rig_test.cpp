// The station editor of the running program as a user meets it: a station added on the FM or AM
// page through the "Add Radio Station" window, read from outside (the list on the screen, the
// station tables the program wrote and the presets the radio holds).
#include "tests/program/WizardWalk.h"

namespace program {

namespace {

constexpr int kAddStation = 1031, kEditStation = 1107;
// The station window's layout, its frequency and name boxes.
constexpr int kStationLayout = 10002, kFrequencyBox = 1132, kNameBox = 1362, kStationWidth = 294, kStationHeight = 261;

// Every file of the folder tree that holds `text`, by name.
std::string FilesHolding(const fs::path& folder, const std::string& text) {
  std::string names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (all.find(text) != std::string::npos) names += e.path().filename().string() + " ";
  }
  return names;
}

}  // namespace

class Stations : public WizardFixture {
 protected:
  // A box of the station window on the screen, a few pixels inside its frame: the layout places
  // it in the window's client area, which lies inside the window's border and below its caption.
  XRect StationBox(xcb_window_t window, int id) {
    const XRect frame = screen_->Frame(window), box = Layout(kStationLayout).Rect(id);
    const int border = (frame.w - kStationWidth) / 2;
    return {frame.x + border + box.x + 3, frame.y + frame.h - border - kStationHeight + box.y + 3, box.w - 6, box.h - 6};
  }
  // The lines of a station table's file the program saved that hold `text`.
  std::string RowsWith(const std::string& table, const std::string& text) {
    std::ifstream file(dir_ / "prog" / "Tables" / (table + ".VTB"), std::ios::binary);
    std::string rows;
    for (std::string line; std::getline(file, line);)
      if (line.find(text) != std::string::npos) rows += line + "\n";
    return rows;
  }
};

// Add Station on the FM page opens the station window in front for the station the radio plays;
// a name typed and OK put the station into the FM list and the station tables on the disk.
TEST_F(Stations, AStationAddedOnTheFmPageIsListedAndStored) {
  Write("Locations", "CurrentZIP", "12345");
  Start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; },
                           "the FM page's"));
  // A station of the emulated radio's band that is none of its presets; the window takes the
  // frequency as the radio tells it and shows it as written.
  radio_->Say("station fm 95100");
  ASSERT_TRUE(WaitForTitle("Halvio - 95.1 FM"));
  const QImage listBefore = Crop(screen_->Grab(), ids::List);
  const QImage before = screen_->Grab();
  Click(kAddStation);
  const xcb_window_t window = WaitInFront("Add Radio Station", before, "add-window");
  ASSERT_NE(window, 0u);
  // The frequency box holds the tuned frequency and has the keyboard; Tab leads to the name.
  screen_->Key(XScreen::kTab);
  Type("Rig Test Radio");
  // The shot shows the name once the box has painted it: more dark pixels inside the box's
  // frame than a caret has. The layout places the box in the window's client area, which lies
  // inside the window's border and below its caption.
  const XRect frame = screen_->Frame(window), box = Layout(kStationLayout).Rect(kNameBox);
  const int border = (frame.w - kStationWidth) / 2;
  const XRect inside{frame.x + border + box.x + 3, frame.y + frame.h - border - kStationHeight + box.y + 3, box.w - 6,
                     box.h - 6};
  EXPECT_TRUE(WaitForScreen(
      "typed",
      [&](const QImage& s) {
        int dark = 0;
        for (int y = inside.y; y < inside.y + inside.h; ++y)
          for (int x = inside.x; x < inside.x + inside.w; ++x) dark += qGray(s.pixel(x, y)) < 90;
        return dark > 80;
      },
      "the typed name in the name box"));
  screen_->Key(XScreen::kReturn);
  ASSERT_TRUE(WaitForWindowGone("Add Radio Station"));
  EXPECT_TRUE(WaitForScreen("listed", [&](const QImage& s) { return Crop(s, ids::List) != listBefore; }, "the FM list with the new station"));
  std::string files;
  for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && files.empty();) {
    files = FilesHolding(dir_ / "prog", "Rig Test Radio");
    if (files.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(files.empty()) << "no file of the program folder holds the new station";
}

// An FM station stored at 94100 kHz opens in "Edit Radio Station" as 94.1: the box (which takes
// no keys there) shows the short text from its start, not the end of every digit of the double.
TEST_F(Stations, AnFmStationOpensForEditingWithItsFrequencyAsWritten) {
  Write("Locations", "CurrentZIP", "12345");
  Start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; },
                           "the FM page's"));
  radio_->Say("station fm 94100");
  ASSERT_TRUE(WaitForTitle("Halvio - 94.1 FM"));
  QImage before = screen_->Grab();
  Click(kAddStation);
  ASSERT_NE(WaitInFront("Add Radio Station", before, "add-window"), 0u);
  screen_->Key(XScreen::kTab);
  Type("Rig Ninety Four");
  screen_->Key(XScreen::kReturn);
  ASSERT_TRUE(WaitForWindowGone("Add Radio Station"));
  // The new station is the tuned one, chosen in the list: Edit Station opens it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  before = screen_->Grab();
  Click(kEditStation);
  const xcb_window_t window = WaitInFront("Edit Radio Station", before, "edit-window");
  ASSERT_NE(window, 0u);
  // The text in the frequency box: anything far from the box's own colour at its right end.
  const XRect box = StationBox(window, kFrequencyBox);
  const QImage shot = Shot("edit-frequency").copy(box.x, box.y, box.w, box.h);
  int left = -1, right = -1;
  for (int x = 0; x < shot.width(); ++x)
    for (int y = 0; y < shot.height(); ++y) {
      const QRgb p = shot.pixel(x, y), bg = shot.pixel(shot.width() - 1, y);
      if (std::abs(qGray(p) - qGray(bg)) > 60) {
        if (left < 0) left = x;
        right = x;
      }
    }
  ASSERT_GE(left, 0) << "the frequency box shows no text (see shot 'edit-frequency')";
  // "94.1" is four glyphs at the box's start; every digit of 94.10000000000001 fills the box.
  EXPECT_LT(left, 6) << "the text does not start at the box's left edge (see shot 'edit-frequency')";
  EXPECT_LT(right - left, 30) << "the frequency box holds a longer text than 94.1 (see shot 'edit-frequency')";
  screen_->Key(XScreen::kEscape);
  EXPECT_TRUE(WaitForWindowGone("Edit Radio Station"));
}

// A station added on the AM page is one of the ZIP code's stations from the next start on: it
// joins the preset table, and the wizard's scan, finding it strong, makes it an AM preset of
// the radio.
TEST_F(Stations, AStationAddedOnTheAmPageBecomesAPresetThroughTheScan) {
  Write("Locations", "CurrentZIP", "12345");
  Start();
  if (HasFatalFailure()) return;
  Click(ids::AM);
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " AM"; },
                           "the AM page's"));
  radio_->Say("station am 1200");
  ASSERT_TRUE(WaitForTitle("Halvio - 1200 AM"));
  const QImage before = screen_->Grab();
  Click(kAddStation);
  ASSERT_NE(WaitInFront("Add Radio Station", before, "add-window"), 0u);
  // Frequency, name, station ID, then the type: a new one, typed.
  screen_->Key(XScreen::kTab);
  Type("Rig Talk Radio");
  screen_->Key(XScreen::kTab);
  Type("WRTK");
  screen_->Key(XScreen::kTab);
  Type("Talk");
  screen_->Key(XScreen::kReturn);
  ASSERT_TRUE(WaitForWindowGone("Add Radio Station"));
  CloseProgram();
  if (HasFatalFailure()) return;
  const std::string master = RowsWith("MasterZIPTable", "WRTK");
  ASSERT_NE(master.find("1200"), std::string::npos) << "the master table lacks the new station";

  // The next start takes it among the ZIP code's stations.
  StartAgain();
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the second start did not end";
  const std::string presets = RowsWith("PresetZIPTable", "WRTK");
  EXPECT_TRUE(presets.find("1200") != std::string::npos && presets.find("12345") != std::string::npos)
      << "the preset table lacks the new station after a restart: '" << presets << "'";
  CloseProgram();
  if (HasFatalFailure()) return;

  // The wizard's scan, as the installation starts it (the setup switch), over the ZIP code's
  // stations: the new AM one and an FM one of the install CD.
  InstallCd("12345", "0,Rig News,Testville,,3,12345,98500,WRGN,0,News,\r\n");
  MakeWav(dir_ / "home" / "Music" / "alpha.wav", 21);
  if (HasFatalFailure()) return;
  StartAgain({"/setup"});
  ASSERT_FALSE(halvio_->WaitFor("Startup: running /setup", 90000, &at_).empty()) << "the setup switch started no wizard";
  WalkTheWizard("12345", "1200 98500", "alpha");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForState("ampresets 1200,")) << RadioState();
  EXPECT_TRUE(WaitForState("fmpresets 98500,")) << RadioState();
}

}  // namespace program
