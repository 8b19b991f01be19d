// The main window's keys in the program's other windows: typed into the playlist editor and
// the settings sheet, the preset and volume keys still reach the radio.
#include "tests/program/ProgramRig.h"

namespace program {

namespace {

constexpr uint32_t kKeypadAdd = 0xffab;

std::size_t Count(const std::string& frames, const std::string& frame) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = frames.find(frame + "\n", at)) != std::string::npos; at += frame.size()) ++n;
  return n;
}

}  // namespace

class ShellKeys : public ProgramFixture {
 protected:
  int Volume() {
    const std::string line = RadioState();
    const auto at = line.find(" volume ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 8);
  }
  // Waits until the radio's volume is above `before`.
  ::testing::AssertionResult WaitForVolumeAbove(int before, int ms = 20000) {
    int now = -1;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if ((now = Volume()) > before) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionFailure() << "the radio's volume stayed at " << now << " (was " << before << ")";
  }
  ::testing::AssertionResult WaitForFrameCount(const std::string& frame, std::size_t n, int ms = 20000) {
    std::size_t seen = 0;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if ((seen = Count(Frames(), frame)) >= n) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the radio received '" << frame << "' " << seen << " times, not " << n;
  }
};

TEST_F(ShellKeys, PresetAndVolumeKeysWorkInTheSettingsAndTheEditor) {
  Start();
  if (HasFatalFailure()) return;
  // Alt+V, typed on the main window, folds it to its compact height and back.
  const int full = screen_->Frame(MainWindowId()).h;
  screen_->Focus(MainWindowId());
  ASSERT_TRUE(screen_->Chord({XScreen::kAlt}, 'v'));
  auto heightBecomes = [&](auto match, const std::string& what) {
    int h = 0;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end;) {
      if (match(h = screen_->Frame(MainWindowId()).h)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the main window's height stayed " << h << ", not " << what;
  };
  EXPECT_TRUE(heightBecomes([&](int h) { return h < full - 100; }, "compact"));
  Shot("compact");
  ASSERT_TRUE(screen_->Chord({XScreen::kAlt}, 'v'));
  EXPECT_TRUE(heightBecomes([&](int h) { return h == full; }, "full again"));
  // The settings sheet, which the Setup button opens in front of the main window.
  Click(ids::Setup);
  const xcb_window_t sheet = WaitForWindow("Halvio\u2122 Setup");
  ASSERT_NE(sheet, 0u) << "the settings sheet did not open; there: " << screen_->Describe();
  screen_->Focus(sheet);
  // The keypad's + turns the radio up.
  int volume = Volume();
  ASSERT_GE(volume, 0) << "the radio's state did not say its volume";
  ASSERT_TRUE(screen_->Key(kKeypadAdd));
  EXPECT_TRUE(WaitForVolumeAbove(volume));
  Shot("settings");
  screen_->Key(XScreen::kEscape);
  ASSERT_TRUE(WaitForWindowGone("Halvio\u2122 Setup"));
  // The playlist editor, from the music-file page.
  Click(ids::Files);
  Click(ids::EditPlaylists);
  const xcb_window_t editor = WaitForWindow("Halvio - Playlists");
  ASSERT_NE(editor, 0u) << "the playlist editor did not open; there: " << screen_->Describe();
  screen_->Focus(editor);
  // Alt+1 presses preset 1: the radio gets its key, pressed and released.
  const std::string before = Frames();
  ASSERT_TRUE(screen_->Chord({XScreen::kAlt}, '1'));
  EXPECT_TRUE(WaitForFrameCount("PC -> 73 05", Count(before, "PC -> 73 05") + 1));
  EXPECT_TRUE(WaitForFrameCount("PC -> 73 25", Count(before, "PC -> 73 25") + 1));
  volume = Volume();
  ASSERT_TRUE(screen_->Key(kKeypadAdd));
  EXPECT_TRUE(WaitForVolumeAbove(volume));
  Shot("editor");
}

}  // namespace program
