// The station editor of the running program as a user meets it: a station added on the FM page
// through the "Add Radio Station" window, read from outside (the list on the screen and the
// station tables the program wrote).
#include "tests/program/MusicFiles.h"

namespace program {

namespace {

constexpr int kAddStation = 1031;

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

class Stations : public MainWindowFixture {};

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
  Shot("typed");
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

}  // namespace program
