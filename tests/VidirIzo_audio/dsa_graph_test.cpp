/*
 * Plays compressed files through CAudioGraphDSA into the virtual sound card and checks length,
 * position, state and seeking. Sox makes the input files, so the tests need it installed. A graph
 * is created from a "dsa," string, driven directly or by an AudioGraphRunner, and released by the
 * test at the end. The last test covers sources that must give no graph.
 */
#include "VidirIzo/AudioGraphRunner.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/DirectShowPlayer.h"
#include "AudioTestUtil.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace audiotest;

namespace {
// Sox picks the file format from the extension of the name. A failed run is recorded as a test
// failure but the path is still returned, so the caller's own check on the graph then fails as
// well.
std::string MakeFile(const TempDir& dir, const std::string& name, double seconds) {
  std::string log;
  EXPECT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", dir / name, "synth", std::to_string(seconds), "sine",
                        "440"},
                       &log),
            0)
      << log;
  return dir / name;
}
}  // namespace

TEST(AudioGraphDSA, FlacAndOggPlayWithLengthAndPosition) {
  TempDir dir;
  VirtualCard card;  // plays into a clocked sink
  for (const char* name : {"a.flac", "b.ogg"}) {
    std::string s;
    CAudioGraphDSA* g = CAudioGraphDSA::Create(MakeDSAFileSource(s, MakeFile(dir, name, 1.2).c_str()));
    ASSERT_NE(g, nullptr) << name;
    EXPECT_EQ(g->GetState(), AGS_STARTING);
    EXPECT_NEAR(g->GetLength(), 1.2, 0.05) << name;
    std::string dump;
    g->Dump(dump);
    EXPECT_NE(dump.find("CAudioGraphDSA\nSource = dsa,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("State = Starting\n"), std::string::npos) << dump;
    // The runner reports from its own thread, so the callback and the checks below share these
    // variables under the mutex.
    std::mutex m;
    std::vector<double> progress;
    bool finished = false;
    {
      // The inner scope destroys the runner before the final checks and before g is released, as
      // it works on g and on the locals captured here.
      AudioGraphRunner runner(g, 10, [&](const std::string& event, double value) {
        std::lock_guard<std::mutex> lock(m);
        if (event == "progress") progress.push_back(value);
        if (event == "finished") finished = true;
      });
      ASSERT_TRUE(runner.WaitPosition(0.5, 5000));
      EXPECT_EQ(g->GetState(), AGS_PLAYING);
      const double at = g->GetPosition();
      EXPECT_GT(at, 0.4);
      // The bound is a little above the 1.2 s length, since the file may have played on between
      // the wait and this call.
      EXPECT_LT(at, 1.3);
      ASSERT_TRUE(runner.WaitEnd(5000)) << name;
    }
    EXPECT_EQ(g->GetState(), AGS_FINISHED) << name;
    std::lock_guard<std::mutex> lock(m);
    EXPECT_TRUE(finished);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    g->Release();
  }
}

TEST(AudioGraphDSA, SeekFollowsTheRuleAndPausesOutsideTheFile) {
  TempDir dir;
  VirtualCard card;
  TraceCapture traces;
  std::string s;
  CAudioGraphDSA* g = CAudioGraphDSA::Create(MakeDSAFileSource(s, MakeFile(dir, "a.flac", 4.0).c_str()));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Play(), S_OK);
  EXPECT_EQ(g->Seek(2.5, 0), S_OK);
  EXPECT_NEAR(g->GetPosition(), 2.5, 0.3);
  EXPECT_EQ(g->Seek(100000, 0), S_OK);  // the end stands for length - 3 s
  // The file lasts 4 s, so the end value 100000 lands at 4 - 3 = 1 s.
  EXPECT_NEAR(g->GetPosition(), 1.0, 0.3);
  // 10 s is past the end of the 4 s file: the call fails and leaves the graph paused but still
  // active.
  EXPECT_EQ(g->Seek(10.0, 0), E_FAIL);
  EXPECT_TRUE(traces.Contains("DSA Seek after end.\n"));
  EXPECT_EQ(g->GetState(), AGS_PAUSED);
  EXPECT_TRUE(g->IsActive());
  EXPECT_EQ(g->SetErrorCorrection(1), E_FAIL);
  g->Release();
}

TEST(AudioGraphDSA, RefusesWhatCannotBeRendered) {
  TempDir dir;
  VirtualCard card;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // graph opens the file.
  std::ofstream(dir / "junk.ogg") << "this is not audio";
  EXPECT_EQ(CAudioGraphDSA::Create("dsa," + dir / "junk.ogg"), nullptr);
  EXPECT_EQ(CAudioGraphDSA::Create("dsa," + dir / "missing.flac"), nullptr);
  EXPECT_EQ(CAudioGraphDSA::Create("wav," + dir / "a.wav"), nullptr);
  EXPECT_EQ(CAudioGraphDSA::Create("dsa"), nullptr);
  CDirectShowPlayer player;
  // Starts at 5 so that the check for 0 proves the failed call overwrote it.
  double v = 5;
  EXPECT_EQ(player.GetPosition(&v), E_FAIL);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(player.Run(), E_FAIL);
}
