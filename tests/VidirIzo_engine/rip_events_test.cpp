// The events of rips and plays that fail to start or fail on the way: every failure is
// reported, in order, and no failed rip is reported as finished.
#include "EngineTestSupport.h"

#include "VidirIzo/DriveTest.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

using enginetest::EngineTest;

namespace {

class RipEventsTest : public EngineTest {
 protected:
  // The events but the progress ones, in order.
  std::vector<std::pair<int, LPARAM>> Outcome() const {
    std::vector<std::pair<int, LPARAM>> out;
    for (const auto& e : events)
      if (e.first != RIP_PROGRESS && e.first != PLAY_PROGRESS) out.push_back(e);
    return out;
  }
  using Events = std::vector<std::pair<int, LPARAM>>;
};

// Files written by this process may grow to `bytes` only; writes past it fail (no signal).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_ = nullptr;
};

}  // namespace

TEST_F(RipEventsTest, AWriterThatFailsEndsTheRipAsAborted) {
  Start();
  const std::string in = MakeWav("long.wav", 12.0, 44100, 2);  // about 2 MB
  struct Case {
    const char* name;
    int format;
  } cases[] = {{"out.wav", RIP_FORMAT_WAV}, {"out.mp3", RIP_FORMAT_MP3_CBR}};
  for (const Case& c : cases) {
    events.clear();
    const std::string out = dir / c.name;
    {
      FileSizeLimit limit(64 * 1024);
      ASSERT_EQ(audio->RipSource(("wav," + in).c_str(), out.c_str(), c.format, 128000), S_OK);
      ASSERT_TRUE(WaitEvent(RIP_ABORTED)) << c.name;
      Settle(300);
    }
    EXPECT_EQ(Outcome(), (Events{{RIP_ABORTED, 0}})) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    std::string dump;
    audio->Dump(dump);
    EXPECT_NE(dump.find("AudioComposer::RipGraph = NULL"), std::string::npos) << c.name;
  }
  // Without the limit the same rip finishes.
  events.clear();
  const std::string out = dir / "whole.wav";
  ASSERT_EQ(audio->RipSource(("wav," + in).c_str(), out.c_str(), RIP_FORMAT_WAV, 0), S_OK);
  ASSERT_TRUE(WaitEvent(RIP_FINISHED));
  EXPECT_EQ(Outcome(), (Events{{RIP_FINISHED, 1}}));
  EXPECT_GT(std::filesystem::file_size(out), 2'000'000u);
}

TEST_F(RipEventsTest, CommandsThatCannotStartPostTheirFailure) {
  Start();
  const std::string wav = MakeWav("in.wav", 1.0);
  struct Case {
    std::string line;
    Events outcome;
  } cases[] = {
      {"RipSource,\"wav," + wav + "\",\"wav," + (dir / "missing/out.wav") + "\"", {{RIP_ABORTED, 0}}},
      {"RipSource,\"wav," + (dir / "none.wav") + "\",\"wav," + (dir / "out.wav") + "\"", {{RIP_ABORTED, 0}}},
      {"RipSource,\"wav," + wav + "\",\"ogg," + (dir / "out.ogg") + "\"", {{RIP_ABORTED, 0}}},
      {"PlaySource,\"wav," + (dir / "none.wav") + "\",0,0.0", {{PLAYBACK_ABORTED, 0}}},
      // A queued source that cannot be made fails quietly: the playing one is not aborted.
      {"PlaySource,\"wav," + (dir / "none.wav") + "\",1,0.0", {}},
  };
  for (const Case& c : cases) {
    events.clear();
    Engine()->AddMessage(c.line.c_str());
    ASSERT_TRUE(WaitFor([&] { return traces.Contains("Message> " + c.line + "...") && Engine()->QueuedCommandCount() == 0; }));
    Settle(200);
    EXPECT_EQ(Outcome(), c.outcome) << c.line;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

TEST_F(RipEventsTest, DroppedCommandsAndABusyDriveTestAreReported) {
  Start();
  // A play command whose workers stay busy past the wait is dropped, and reported.
  constexpr int kPlayPair = LOCK_PLAYPROD | LOCK_PLAYCONS;
  const std::string wav = MakeWav("in.wav", 10.0);
  ASSERT_EQ(Engine()->LockState(__FILE__, __LINE__, kPlayPair, 1000, nullptr), S_OK);
  ASSERT_EQ(audio->PlayWAVFile(wav.c_str(), 0, 0.0), S_OK);
  const bool reported = WaitEvent(PLAYBACK_ABORTED, -1, 8000);
  Engine()->UnlockState(kPlayPair);
  ASSERT_TRUE(reported);
  EXPECT_EQ(Outcome(), (Events{{PLAYBACK_ABORTED, 0}}));

  // The drive test does not start while a graph plays.
  events.clear();
  ASSERT_EQ(audio->PlayWAVFile(wav.c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitEvent(PLAY_PROGRESS));
  ASSERT_EQ(audio->RipTest(), S_OK);
  ASSERT_TRUE(WaitEvent(RIPTEST_DONE));
  EXPECT_EQ(Count(RIPTEST_DONE, E_FAIL), 1);
  EXPECT_EQ(Count(RIPTEST_STAGE), 0);
  EXPECT_TRUE(traces.Contains("AudioComposer busy, can't start rip-test."));
  EXPECT_EQ(audio->PlayStop(), S_OK);
}
