// Playing files through the engine into the virtual sound card: progress, the end, the next
// source asked for and queued, seeking, scanning and stopping.
#include "EngineTestSupport.h"

#include <algorithm>
#include <cstdlib>

using enginetest::EngineTest;

namespace {

class PlaybackTest : public EngineTest {};

// The (from, to) pairs of the scan traces.
std::vector<std::pair<double, double>> ScanSeeks(const std::vector<std::string>& lines) {
  std::vector<std::pair<double, double>> seeks;
  for (const auto& line : lines) {
    double from = 0, to = 0;
    if (std::sscanf(line.c_str(), "Seeking from %lf to %lf", &from, &to) == 2) seeks.emplace_back(from, to);
  }
  return seeks;
}

}  // namespace

TEST_F(PlaybackTest, FilePlaysToItsEndWithProgressAndOneRequestForMore) {
  Start();
  const std::string file = MakeWav("song.wav", 3.0);
  ASSERT_EQ(audio->PlayWAVFile(file.c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitEvent(PLAYBACK_REACHED_END));
  // Whole seconds, each once, ending at the length.
  std::vector<LPARAM> progress;
  for (const auto& [code, value] : events)
    if (code == PLAY_PROGRESS) progress.push_back(value);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 3);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  // The whole source lies within the last 10 s: one request for the next one.
  EXPECT_EQ(Count(PLAYBACK_QUEUE_NEXT), 1);
  EXPECT_EQ(Count(PLAYBACK_REACHED_END), 1);
  EXPECT_GE(card->Played().size(), 3u * 22050u);
  Settle(200);
  EXPECT_EQ(Count(PLAYBACK_REACHED_END), 1);
  EXPECT_DOUBLE_EQ(audio->PlayPosMS(), -1.0);
  // Stopping without a graph fails but is harmless.
  EXPECT_EQ(audio->PlayStop(), E_FAIL);
}

TEST_F(PlaybackTest, QueuedSourceFollowsAndIsTakenOverByName) {
  Start();
  const std::string first = MakeWav("first.wav", 3.0);
  // Long enough that a loaded machine still claims it while it plays on the fast card (15 s
  // there); once claimed, a seek takes it to its end.
  const std::string second = MakeWav("second.wav", 120.0);
  ASSERT_EQ(audio->PlayWAVFile(first.c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitEvent(PLAYBACK_QUEUE_NEXT));
  ASSERT_EQ(audio->PlayWAVFile(second.c_str(), 1, 0.0), S_OK);
  ASSERT_TRUE(WaitEvent(PLAYBACK_REACHED_END));
  // The queued one plays on; the owner then plays it by name, close to its start.
  ASSERT_EQ(audio->PlayWAVFile(second.c_str(), 0, 0.3), S_OK);
  ASSERT_TRUE(WaitFor([&] { return traces.Contains("Received Play message for the queued source."); })) << traces.Text();
  EXPECT_FALSE(traces.Contains("Play of queued material needs seek."));
  audio->PlaySeek(119.0);
  ASSERT_TRUE(WaitFor([&] { return Count(PLAYBACK_REACHED_END) == 2; }));
  Settle(300);
  EXPECT_EQ(Count(PLAYBACK_REACHED_END), 2);
  EXPECT_EQ(Count(PLAYBACK_ABORTED), 0);
  const auto lines = traces.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Playing the new source.\n")), 1);
  EXPECT_DOUBLE_EQ(audio->PlayPosMS(), -1.0);
}

TEST_F(PlaybackTest, PromotedSourceThatEndsUnclaimedEndsOnce) {
  Start();
  const std::string first = MakeWav("first.wav", 2.0);
  const std::string second = MakeWav("second.wav", 2.0);
  ASSERT_EQ(audio->PlayWAVFile(first.c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitEvent(PLAYBACK_QUEUE_NEXT));
  ASSERT_EQ(audio->PlayWAVFile(second.c_str(), 1, 0.0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return Count(PLAYBACK_REACHED_END) == 2; }));
  Settle(400);
  EXPECT_EQ(Count(PLAYBACK_REACHED_END), 2);
  EXPECT_DOUBLE_EQ(audio->PlayPosMS(), -1.0);
}

TEST_F(PlaybackTest, SeeksWithinTheSourceAndPastItsEnds) {
  card = std::make_shared<VirtualSoundCard>(1.0);
  VirtualSoundCard::Install(card);
  Start();
  const std::string file = MakeWav("long.wav", 30.0);
  ASSERT_EQ(audio->PlayWAVFile(file.c_str(), 0, 12.0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return audio->PlayPosMS() >= 12.0; }));
  // The same source again seeks within the current graph.
  ASSERT_EQ(audio->PlayWAVFile(file.c_str(), 0, 20.0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return traces.Contains("Seeking within current source."); }));
  ASSERT_TRUE(WaitFor([&] { return audio->PlayPosMS() >= 20.0; }));

  audio->PlaySeek(-5.0);
  ASSERT_TRUE(WaitEvent(PLAYBACK_REACHED_START));
  EXPECT_EQ(events.back(), std::make_pair(static_cast<int>(PLAYBACK_REACHED_START), LPARAM{0}));
  EXPECT_EQ(audio->PlayPosMS(), -1.0);  // a failed seek without scanning ends the graph

  ASSERT_EQ(audio->PlayWAVFile(file.c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return audio->PlayPosMS() >= 0.0; }));
  audio->PlaySeek(45.0);
  ASSERT_TRUE(WaitEvent(PLAYBACK_REACHED_END));
  EXPECT_TRUE(Count(PLAY_PROGRESS, 30) > 0);

  ASSERT_EQ(audio->PlayWAVFile(file.c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return audio->PlayPosMS() >= 0.0; }));
  EXPECT_EQ(audio->PlayStop(), S_OK);
  EXPECT_DOUBLE_EQ(audio->PlayPosMS(), -1.0);
}

TEST_F(PlaybackTest, ScanStepsGrowByTheFactorUpTo60SecondsAndPauseAtTheEnd) {
  card = std::make_shared<VirtualSoundCard>(1.0);
  VirtualSoundCard::Install(card);
  Start();
  const std::string file = MakeWav("long.wav", 200.0, 8000);
  ASSERT_EQ(audio->PlayWAVFile(file.c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return audio->PlayPosMS() >= 0.0; }));
  audio->PlayScan(20.0, 2.0);
  ASSERT_TRUE(WaitEvent(PLAYBACK_REACHED_END));
  const auto seeks = ScanSeeks(traces.Lines());
  ASSERT_GE(seeks.size(), 5u);
  const double steps[] = {20.0, 40.0, 60.0, 60.0};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(seeks[i].second - seeks[i].first, steps[i], 1e-3) << i;
  EXPECT_GT(seeks.back().second, 200.0);
  // At the end the graph pauses and stays; ending the scan lets it run out.
  EXPECT_GE(audio->PlayPosMS(), 0.0);
  std::string dump;
  audio->Dump(dump);
  EXPECT_NE(dump.find("State = Paused"), std::string::npos) << dump;
  EXPECT_EQ(audio->PlayStop(), S_OK);
  EXPECT_EQ(audio->PlayStop(), E_FAIL);
}

TEST_F(PlaybackTest, SourceThatCannotBeOpenedAborts) {
  Start();
  ASSERT_EQ(audio->PlayMP3File((dir / "missing.mp3").c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitEvent(PLAYBACK_ABORTED));
  // A queued source that cannot be opened is only refused.
  ASSERT_EQ(audio->PlayMP3File((dir / "missing.mp3").c_str(), 1, 0.0), S_OK);
  Settle(200);
  EXPECT_EQ(Count(PLAYBACK_ABORTED), 1);
}
