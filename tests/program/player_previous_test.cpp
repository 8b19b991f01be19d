// Previous clicked at the very start of the first of several music files given to the program
// by one /Play start each, as a file manager's Play does, under a window manager: the file starts
// again and plays at its own pace. What the clocked virtual sound card played is read back from the copy of its
// sound it writes: every second of every tone file sounds at a pitch of its own, so the card's
// recording tells which second of which file it played, tenth by tenth.
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/program/MusicFiles.h"
#include "tests/program/WindowManager.h"

namespace program {

namespace {

constexpr int kPrevious = 1236, kStatus = 1348;
constexpr int kFiles = 5, kSeconds = 10;

// The pitch of second `s` of file `n`: 400 Hz to 2850 Hz in steps of 50 Hz.
int Pitch(int n, int s) { return 400 + 50 * (n * kSeconds + s); }

// The file and second a pitch belongs to (n * kSeconds + s), or -1 (silence, a mixed tenth).
int SecondOf(int hz) {
  if (hz <= 0) return -1;
  const int k = static_cast<int>(std::lround((hz - 400) / 50.0));
  if (k < 0 || k >= kFiles * kSeconds || std::abs(hz - (400 + 50 * k)) > 15) return -1;
  return k;
}

// "m:ss" as seconds; -1 for anything else.
int Seconds(const std::string& time) {
  int m = 0, s = 0;
  char tail = 0;
  return std::sscanf(time.c_str(), "%d:%d%c", &m, &s, &tail) == 2 ? m * 60 + s : -1;
}

}  // namespace

class PreviousAtTheStart : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    setenv("HALVIO_SOUND_RECORD", Played().c_str(), 1);
    Write("General", "PlayMode", "0");  // the queue does not wrap
  }
  void TearDown() override {
    MainWindowFixture::TearDown();
    wm_.reset();
    unsetenv("HALVIO_SOUND_RECORD");
  }
  std::string Played() const { return (dir_ / "played.pcm").string(); }

  // A 44.1 kHz stereo file of kSeconds seconds, each at its own pitch.
  void MakeToneFile(const fs::path& path, int n) {
    fs::create_directories(path.parent_path());
    const std::string base = (dir_ / ("tone" + std::to_string(n) + "-")).string();
    std::string make, parts;
    for (int s = 0; s < kSeconds; ++s) {
      const std::string part = "'" + base + std::to_string(s) + ".wav'";
      make += "sox -n -r 44100 -c 2 -b 16 " + part + " synth 1 sine " + std::to_string(Pitch(n, s)) + " && ";
      parts += part + " ";
    }
    make += "sox " + parts + "'" + path.string() + ".part.wav' && mv '" + path.string() + ".part.wav' '" + path.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << "sox did not make " << path;
  }

  // Each tone file given to a start of its own with /Play, all started together and then waited
  // for, as a file manager plays several chosen files: handed over to the program running under
  // openbox, or (`running` false) starting it, openbox taking its window over then. The queue's
  // order is theirs to settle: the file that plays first is found from what the card plays once
  // the title names the first of five.
  void StartWithFilesPlayed(bool running = true) {
    std::vector<std::string> files;
    for (int n = 0; n < kFiles; ++n) {
      files.push_back((dir_ / "music" / ("tone" + std::to_string(n) + ".wav")).string());
      MakeToneFile(files.back(), n);
      if (HasFatalFailure()) return;
    }
    std::vector<std::unique_ptr<Proc>> starts;
    if (running) {
      Start();
      if (HasFatalFailure()) return;
      StartWindowManager(wm_);
      if (HasFatalFailure()) return;
      for (const std::string& f : files) starts.push_back(e2e::StartHalvio({"/Play", f}));
    } else {
      // All five at once: whichever takes the program's place first runs it, the others hand
      // their files over to it.
      StartRadioAndMonitor();
      if (HasFatalFailure()) return;
      for (const std::string& f : files) starts.push_back(e2e::StartHalvio({"/Play", f}));
      for (const auto end = Deadline(90000); !halvio_ && std::chrono::steady_clock::now() < end;) {
        for (auto& p : starts) {
          bool started = false;
          for (const auto& line : p->Lines()) started = started || line.find("OnTimer - Leaving Startup") != std::string::npos;
          if (!started) continue;
          halvio_ = std::move(p);
          starts.erase(std::find(starts.begin(), starts.end(), nullptr));
          break;
        }
        if (!halvio_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(halvio_) << "no start ran the program to the end of its start-up within 90 s";
      ASSERT_NE(MainWindowId(), 0u) << "no main window on the screen; there: " << screen_->Describe();
      StartWindowManager(wm_);
      if (HasFatalFailure()) return;
    }
    for (std::size_t i = 0; i < starts.size(); ++i)
      ASSERT_EQ(starts[i]->Wait(30000), 0) << "a start with /Play did not hand its file over within 30 s";
    ASSERT_TRUE(WaitForTitle("Halvio - 1/" + std::to_string(kFiles), 30000));
    first_ = -1;
    for (const auto end = Deadline(30000); first_ < 0 && std::chrono::steady_clock::now() < end;) {
      int run = 0;
      const std::vector<int> heard = HeardSince(0);
      for (std::size_t i = 0; i < heard.size() && first_ < 0; ++i) {
        run = i > 0 && heard[i] == heard[i - 1] ? run + 1 : 1;
        if (heard[i] >= 0 && heard[i] % kSeconds == 0 && run >= 3) first_ = heard[i] / kSeconds;
      }
      if (first_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(first_, 0) << "no file's start was heard within 30 s; the card played: " << Describe(HeardSince(0));
    // A slow start-up may have left the first second behind: the file is started again (Previous
    // later than 2 s into it), so that the press comes within its first second.
    const std::vector<int> heard = HeardSince(0);
    const auto last = std::find_if(heard.rbegin(), heard.rend(), [](int k) { return k >= 0; });
    if (last == heard.rend() || *last != first_ * kSeconds) {
      const std::size_t again = PlayedBytes();
      Click(kPrevious);
      ASSERT_TRUE(WaitForSecond(first_, 0, "the first file's start again", again));
    }
  }

  // The card's format, as it names it beside its recording once it plays: bytes a second and
  // a frame; false before.
  bool Format(std::size_t* perSecond, std::size_t* frame, unsigned* bits) {
    std::ifstream format(Played() + ".format");
    unsigned rate = 0, channels = 0;
    if (!(format >> rate >> channels >> *bits)) return false;
    if (rate < 8000 || channels < 1 || channels > 2 || (*bits != 8 && *bits != 16)) {
      ADD_FAILURE() << "the card names the format " << rate << " " << channels << " " << *bits;
      return false;
    }
    *frame = channels * *bits / 8;
    *perSecond = rate * *frame;
    return true;
  }
  std::size_t PlayedBytes() {
    std::error_code ec;
    const auto n = fs::file_size(Played(), ec);
    return ec ? 0 : static_cast<std::size_t>(n);
  }
  // Which second of which file (n * kSeconds + s, or -1) each tenth of a second the card played
  // from byte `from` on holds.
  std::vector<int> HeardSince(std::size_t from) {
    std::size_t perSecond = 0, frame = 0;
    unsigned bits = 0;
    if (!Format(&perSecond, &frame, &bits)) return {};
    const std::size_t tenth = perSecond / 10 / frame;
    std::ifstream in(Played(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from / frame * frame));
    const std::vector<char> pcm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> out;
    for (std::size_t at = 0; at + tenth * frame <= pcm.size(); at += tenth * frame) {
      auto sample = [&](std::size_t i) {
        const std::size_t b = at + i * frame;
        if (bits == 8) return static_cast<int>((static_cast<uint8_t>(pcm[b]) - 128) * 256);
        return static_cast<int>(static_cast<int16_t>(static_cast<uint8_t>(pcm[b]) | (static_cast<uint8_t>(pcm[b + 1]) << 8)));
      };
      int crossings = 0, loud = 0;
      for (std::size_t i = 1; i < tenth; ++i) {
        if ((sample(i - 1) < 0) != (sample(i) < 0)) ++crossings;
        loud += std::abs(sample(i)) > 1000;
      }
      out.push_back(loud > 100 ? SecondOf(crossings * 5) : -1);
    }
    return out;
  }
  static std::string Describe(const std::vector<int>& heard) {
    std::string text;
    for (int k : heard) text += k < 0 ? "- " : std::to_string(k / kSeconds) + ":" + std::to_string(k % kSeconds) + " ";
    return text;
  }
  // Waits until the card has played second `s` of file `n` for 0.3 s since byte `from`.
  ::testing::AssertionResult WaitForSecond(int n, int s, const std::string& what, std::size_t from = 0, int ms = 30000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      int run = 0;
      for (int k : HeardSince(from))
        if ((run = k == n * kSeconds + s ? run + 1 : 0) >= 3) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << what << " was not heard within " << ms << " ms; the card played: " << Describe(HeardSince(from));
  }
  // Waits until the card has played `seconds` more from byte `from`.
  bool WaitPlayed(std::size_t from, double seconds) {
    std::size_t perSecond = 0, frame = 0;
    unsigned bits = 0;
    for (const auto end = Deadline(static_cast<int>(seconds * 1000) + 20000); std::chrono::steady_clock::now() < end;) {
      if (Format(&perSecond, &frame, &bits) && PlayedBytes() >= from + static_cast<std::size_t>(seconds * perSecond)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void ClickPreviousAtTheStart();
  // What the card played since byte `from` and what the window shows of the play.
  std::string Shown(std::size_t from) {
    return "the card played " + Describe(HeardSince(from)) + "; the window shows the time '" + ControlText(ids::Elapsed) +
           "', the status '" + ControlText(kStatus) + "', the title '" + MainTitle() + "'";
  }

  std::unique_ptr<WindowManager> wm_;
  int first_ = -1;  // the tone file the queue plays first
};

// Previous, clicked in the first second of the first file (the queue does not wrap: play mode
// 0), quickly and held for 150 ms: the file starts again from its beginning and plays on at its
// own pace. From the press on, the card plays the file's first second whole and then each
// following second for a whole second, nothing of another file; the elapsed time goes on a
// second a second; the status reads "Playing".
void PreviousAtTheStart::ClickPreviousAtTheStart() {
  const XRect previous = OnScreen(kPrevious);
  struct Case {
    const char* name;
    int holdMs;
  } cases[] = {{"quick", 0}, {"held-150ms", 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The press comes 0.3 s or a little more into the first file (after the start, or after the
    // last case): the file's start was just heard.
    const std::size_t pressed = PlayedBytes();
    screen_->MoveTo(previous.CenterX(), previous.CenterY());
    screen_->Button(1, true);
    if (c.holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
    screen_->Button(1, false);
    ASSERT_TRUE(WaitPlayed(pressed, 1.5)) << "the card stopped playing after the press; " << Shown(pressed);
    const int before = Seconds(ControlText(ids::Elapsed));
    const std::size_t timed = PlayedBytes();
    ASSERT_TRUE(WaitPlayed(timed, 3)) << "the card stopped playing after the press; " << Shown(pressed);
    const int after = Seconds(ControlText(ids::Elapsed));
    EXPECT_EQ(ControlText(kStatus), "Playing");
    ASSERT_TRUE(WaitPlayed(pressed, 7)) << "the card stopped playing after the press; " << Shown(pressed);
    Shot(std::string(c.name) + "-playing");
    EXPECT_TRUE(before >= 0 && after >= 0 && after - before >= 2 && after - before <= 4)
        << "in 3 s the elapsed time went from " << before << " s to " << after << " s";
    const std::vector<int> heard = HeardSince(pressed);
    // The longest run of each second of the first file after the press, in tenths.
    std::vector<int> runs(kSeconds, 0);
    int run = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
      run = i > 0 && heard[i] == heard[i - 1] ? run + 1 : 1;
      if (heard[i] / kSeconds == first_ && heard[i] >= 0)
        runs[static_cast<std::size_t>(heard[i] % kSeconds)] = std::max(runs[static_cast<std::size_t>(heard[i] % kSeconds)], run);
    }
    // A file that played on from the press would have less than a second of its first second
    // left; started again, its first second sounds whole.
    EXPECT_GE(runs[0], 9) << "the first file did not start again; the card played " << Describe(heard);
    for (int s = 1; s <= 4; ++s)
      EXPECT_GE(runs[static_cast<std::size_t>(s)], 8) << "second " << s << " of the first file did not last a second; the card played "
                                                      << Describe(heard);
    for (int k : heard) {
      if (k < 0 || k / kSeconds == first_) continue;
      ADD_FAILURE() << "another file played; the card played " << Describe(heard);
      break;
    }
    if (HasFailure()) return;
    // Back to the first file's start for the next case: Previous later than 2 s into it.
    const std::size_t again = PlayedBytes();
    Click(kPrevious);
    ASSERT_TRUE(WaitForSecond(first_, 0, "the first file's start again", again));
  }
}

// The files handed over to the running program.
TEST_F(PreviousAtTheStart, FirstFileStartsAgainAndPlaysAtItsOwnPace) {
  StartWithFilesPlayed();
  if (HasFatalFailure()) return;
  ClickPreviousAtTheStart();
}

// The program started by the files' own starts.
TEST_F(PreviousAtTheStart, StartedByTheFilesFirstFileStartsAgain) {
  StartWithFilesPlayed(false);
  if (HasFatalFailure()) return;
  ClickPreviousAtTheStart();
}

}  // namespace program
