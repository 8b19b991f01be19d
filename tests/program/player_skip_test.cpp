// Skips, holds and deletions while music plays, as a user meets them under a window manager:
// the transport buttons clicked and held with the mouse, the radio's own keys, the playlist
// editor's Delete, and what the clocked virtual sound card then plays, read from the copy of
// its sound it writes (each tone file sounds at a pitch of its own, another at its start).
#include <xcb/xcb.h>

#include <cmath>
#include <cstring>

#include "tests/program/MusicFiles.h"
#include "tests/program/WindowManager.h"

namespace program {

namespace {

constexpr int kPrevious = 1236, kRewind = 1378, kEditorTracks = 1377, kDeleteItem = 1085;

// The pitches of the tone files: file n sounds at kHead[n] for its first kHeadSeconds, then at
// kBody[n]. The disc's tracks sound near 440 Hz.
constexpr int kHead[] = {600, 800, 1000};
constexpr int kBody[] = {700, 900, 1100};
constexpr double kHeadSeconds = 3;
constexpr const char* kFileNames[] = {"alpha", "bravo", "charlie"};

}  // namespace

class Heard : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    setenv("HALVIO_SOUND_RECORD", Played().c_str(), 1);
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    wm_.reset();
    unsetenv("HALVIO_SOUND_RECORD");
  }
  std::string Played() const { return (dir_ / "played.pcm").string(); }

  // A 44.1 kHz stereo tone file of `seconds`: kHead[n] Hz first, then kBody[n] Hz.
  void MakeToneFile(const fs::path& path, int n, double seconds) {
    fs::create_directories(path.parent_path());
    const std::string base = (dir_ / ("part" + std::to_string(n))).string();
    const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + base + "a.wav' synth " + std::to_string(kHeadSeconds) + " sine " +
                             std::to_string(kHead[n]) + " && sox -n -r 44100 -c 2 -b 16 '" + base + "b.wav' synth " +
                             std::to_string(seconds - kHeadSeconds) + " sine " + std::to_string(kBody[n]) + " && sox '" + base +
                             "a.wav' '" + base + "b.wav' '" + path.string() + ".part.wav' && mv '" + path.string() +
                             ".part.wav' '" + path.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << "sox did not make " << path;
  }

  // The program, under openbox, with the three tone files handed over by a second start as a
  // file manager would: the first one plays; the finder shows the Tracks view.
  void StartWithToneFiles(const std::vector<double>& seconds) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
      files.push_back((dir_ / "music" / (std::string(kFileNames[i]) + ".wav")).string());
      MakeToneFile(files.back(), static_cast<int>(i), seconds[i]);
      if (HasFatalFailure()) return;
    }
    Start();
    if (HasFatalFailure()) return;
    StartWindowManager(wm_);
    if (HasFatalFailure()) return;
    auto second = e2e::StartHalvio(files);
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    Click(ids::Files);
    Click(ids::ViewTracks);
    ASSERT_TRUE(WaitForTitle("Halvio - 1/" + std::to_string(seconds.size()), 30000));
    ASSERT_TRUE(WaitForPitch(0, kHead[0], "the first file's start"));
  }

  // Bytes the card has played so far.
  std::size_t PlayedBytes() {
    std::error_code ec;
    const auto n = fs::file_size(Played(), ec);
    return ec ? 0 : static_cast<std::size_t>(n);
  }
  // The pitch of each tenth of a second the card played from byte `from` on (0 for silence),
  // read in the format the card names beside its recording ("rate channels bits", written when
  // it first plays): nothing before the card has played.
  std::vector<int> PitchesSince(std::size_t from) {
    std::ifstream format(Played() + ".format");
    unsigned rate = 0, channels = 0, bits = 0;
    if (!(format >> rate >> channels >> bits)) return {};
    EXPECT_TRUE(rate >= 8000 && channels >= 1 && channels <= 2 && (bits == 8 || bits == 16))
        << "the card names the format " << rate << " " << channels << " " << bits;
    if (rate < 8000 || channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return {};
    const std::size_t frame = channels * bits / 8, tenth = rate / 10;
    std::ifstream in(Played(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from / frame * frame));
    const std::vector<char> pcm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> out;
    for (std::size_t at = 0; at + tenth * frame <= pcm.size(); at += tenth * frame) {
      int crossings = 0, loud = 0;
      // The first channel's sample, as a signed 16-bit value (8-bit sound is unsigned).
      auto sample = [&](std::size_t i) {
        const std::size_t b = at + i * frame;
        if (bits == 8) return static_cast<int>((static_cast<uint8_t>(pcm[b]) - 128) * 256);
        return static_cast<int>(static_cast<int16_t>(static_cast<uint8_t>(pcm[b]) | (static_cast<uint8_t>(pcm[b + 1]) << 8)));
      };
      for (std::size_t i = 1; i < tenth; ++i) {
        if ((sample(i - 1) < 0) != (sample(i) < 0)) ++crossings;
        loud += std::abs(sample(i)) > 1000;
      }
      out.push_back(loud > 100 ? crossings * 5 : 0);  // crossings / 2 per 0.1 s
    }
    return out;
  }
  static bool Near(int hz, int want) { return std::abs(hz - want) <= want / 25; }
  // The longest run, in tenths of a second, of `hz` since byte `from`.
  int LongestRun(std::size_t from, int hz) {
    int best = 0, run = 0;
    for (int p : PitchesSince(from)) {
      run = Near(p, hz) ? run + 1 : 0;
      best = std::max(best, run);
    }
    return best;
  }
  // Waits until the card has played `hz` for 0.3 s since byte `from`.
  ::testing::AssertionResult WaitForPitch(std::size_t from, int hz, const std::string& what, int ms = 20000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if (LongestRun(from, hz) >= 3) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string heard;
    for (int p : PitchesSince(from)) heard += std::to_string(p) + " ";
    return ::testing::AssertionFailure() << what << " (" << hz << " Hz) was not heard within " << ms
                                         << " ms; the card played, by tenths of a second: " << heard;
  }
  // Waits until the program reports `seconds` played of the current file (its trace line), read
  // from the lines after those read before.
  bool WaitForProgress(int seconds, int ms = 20000) {
    const std::string line = "PLAY_PROGRESS lParam=" + std::to_string(seconds);
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      const auto lines = halvio_->Lines();
      for (; at_ < lines.size(); ++at_)
        if (lines[at_].size() >= line.size() && lines[at_].compare(lines[at_].size() - line.size(), line.size(), line) == 0) {
          ++at_;
          return true;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // A window of the program titled `title`, as the window manager lists it, once it is drawn:
  // its place no longer shows what `before` (a grab before the click that opened it) had there
  // and holds still between two grabs. Saves the shot `name`; 0 when that did not happen.
  xcb_window_t WaitDrawn(const std::string& title, const QImage& before, const std::string& name, int ms = 30000) {
    const xcb_window_t w = wm_->WaitFor(title, ms);
    if (!w) {
      ADD_FAILURE() << "the window manager lists no window '" << title << "'";
      return 0;
    }
    QImage last;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      const XRect f = screen_->Frame(w);
      const QImage now = screen_->Grab().copy(f.x, f.y, f.w, f.h);
      if (screen_->Viewable(w) && now == last && Changed(before.copy(f.x, f.y, f.w, f.h), now) > 0.3) {
        Shot(name);
        return w;
      }
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Shot(name);
    ADD_FAILURE() << "the window '" << title << "' was not drawn within " << ms << " ms (see shot '" << name << "')";
    return 0;
  }
  // Asks the window manager to bring `w` to the front and make it active, as a taskbar does;
  // saves the shot `name` once it is.
  ::testing::AssertionResult Activate(xcb_window_t w, const std::string& name) {
    wm_->RequestActivate(w);
    for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
      if (wm_->Active() == w) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Shot(name);
        return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the window manager did not make window " << w << " active";
  }
  ::testing::AssertionResult WaitGone(const std::string& title, int ms = 20000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if (!wm_->Find(title)) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the window '" << title << "' was still there after " << ms << " ms";
  }

  std::unique_ptr<WindowManager> wm_;
};

// Previous, clicked in the first two seconds of the first file of the queue (which does not
// wrap), starts that file again from its beginning and it plays on, whether it comes from the
// button or from the radio's own previous key: the card plays the file's opening pitch for its
// whole three seconds after the press, then the rest of the file.
TEST_F(Heard, PreviousAtTheStartOfTheFirstFileStartsItAgain) {
  StartWithToneFiles({12, 12, 12});
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    std::function<void()> press;
  } cases[] = {
      {"button", [&] { Click(kPrevious); }},
      {"radio-key",
       [&] {
         // The key held for 150 ms: its press, then its release (the code + 32).
         radio_->Say("frame 73 0e");
         std::this_thread::sleep_for(std::chrono::milliseconds(150));
         radio_->Say("frame 73 2e");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first file is playing its first seconds (after the start, or after the last case).
    ASSERT_TRUE(WaitForProgress(1)) << "the first file did not reach its second second";
    const std::size_t pressed = PlayedBytes();
    c.press();
    EXPECT_TRUE(WaitForPitch(pressed, kBody[0], "the first file's rest after its start"));
    Shot(std::string(c.name) + "-playing");
    // From the press on, the opening pitch sounded for (nearly) its whole length: the file began
    // again, where playing on from 1 s would have left at most two seconds of it.
    EXPECT_GE(LongestRun(pressed, kHead[0]), 25) << "the first file did not start again from its beginning";
    EXPECT_EQ(LongestRun(pressed, kHead[1]), 0) << "the second file played";
    EXPECT_TRUE(WaitForTitle("Halvio - 1/3"));
    if (HasFailure()) return;
    // Back to the first file's start for the next case.
    const std::size_t before = PlayedBytes();
    Click(kPrevious);
    ASSERT_TRUE(WaitForPitch(before, kHead[0], "the first file's start again"));
  }
}

// Rewind held with the mouse a few seconds into the second file scans back across its start
// and on through the (short) first file to the queue's start; released, the first file plays on
// from its beginning: its opening pitch, then its rest, and no more of the second file.
TEST_F(Heard, RewindHeldIntoTheSecondFilePlaysOnFromTheFirstFilesStart) {
  StartWithToneFiles({12, 40, 12});
  if (HasFatalFailure()) return;
  Click(1238);  // Next: the second file
  ASSERT_TRUE(WaitForTitle("Halvio - 2/3"));
  ASSERT_TRUE(WaitForProgress(6)) << "the second file did not reach 6 s";
  const XRect rewind = OnScreen(kRewind);
  screen_->MoveTo(rewind.CenterX(), rewind.CenterY());
  screen_->Button(1, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));  // past the long press (4.55 s)
  Shot("held");
  const std::size_t released = PlayedBytes();
  screen_->Button(1, false);
  EXPECT_TRUE(WaitForPitch(released, kHead[0], "the first file's start"));
  EXPECT_TRUE(WaitForPitch(released, kBody[0], "the first file's rest"));
  EXPECT_EQ(LongestRun(released, kBody[1]), 0) << "the second file played on";
  EXPECT_TRUE(WaitForTitle("Halvio - 1/3"));
  Shot("released");
}

// A music-file track deleted in the playlist editor while the CD page plays a disc: the disc
// plays on (the card keeps the disc's pitch, no file starts), though the music-file page's
// queue still has that track as its current entry.
TEST_F(Heard, DeletingAQueuedTrackInTheEditorLeavesThePlayingDiscPlaying) {
  UseDisc({60, 60});
  if (HasFatalFailure()) return;
  // The editor opens at the screen's left edge, over the lower part of the main window.
  Write("Settings", "PlaylistPosX", "0");
  Write("Settings", "PlaylistPosY", "300");
  StartWithToneFiles({30, 30, 30});
  if (HasFatalFailure()) return;
  const QImage before = screen_->Grab();
  Click(ids::EditPlaylists);
  const xcb_window_t editor = WaitDrawn("Halvio - Playlists", before, "editor");
  ASSERT_NE(editor, 0u);
  // The main window brought to the front as a taskbar does, for its CD button.
  ASSERT_TRUE(Activate(MainWindowId(), "main"));
  Click(ids::CD);
  ASSERT_TRUE(WaitForTitle("Halvio - 1/2", 30000));
  std::size_t from = PlayedBytes();
  ASSERT_TRUE(WaitForPitch(from, 441, "the disc's first track"));
  // The editor to the front again; its Tracks view's first row is the first file, the music
  // queue's current entry.
  ASSERT_TRUE(Activate(editor, "editor-again"));
  Click(editor, kEditorLayout, kEditorTracks);
  const XRect list = OnScreen(editor, kEditorLayout, kEditorFinder);
  // The row is chosen as a person does: clicked, and clicked again when the list did not show
  // it chosen (on a busy machine a click can come while the list is being filled again).
  const auto rowChosen = [&](const QImage& s) { return s.pixelColor(list.x + 150, list.y + 20 + 6) != QColor(Qt::white); };
  bool chosenShown = false;
  for (int attempt = 0; attempt < 3 && !chosenShown; ++attempt) {
    screen_->Click(list.x + 60, list.y + 20 + 6);
    chosenShown = WaitForScreen("chosen", rowChosen, "the first row chosen", 1500);
  }
  ASSERT_TRUE(chosenShown) << "the editor's first row was not shown chosen";
  const QImage chosen = screen_->Grab();
  Click(editor, kEditorLayout, kDeleteItem);
  ASSERT_NE(WaitDrawn("Delete Items", chosen, "confirm", 10000), 0u);
  screen_->Key(XScreen::kReturn);  // Delete, from the finder only
  ASSERT_TRUE(WaitGone("Delete Items"));
  from = PlayedBytes();
  EXPECT_TRUE(WaitForPitch(from, 441, "the disc after the deletion"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  Shot("after");
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(LongestRun(from, kHead[n]), 0) << "file " << n << " started on the CD page";
  }
  EXPECT_GE(LongestRun(from, 441), 15) << "the disc did not play on";
  EXPECT_EQ(MainTitle(), "Halvio - 1/2");
}

}  // namespace program
