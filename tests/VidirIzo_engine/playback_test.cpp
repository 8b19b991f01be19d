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

// A source plays at its own pace whatever became of the next one queued behind it: started
// again by name while the next one waits (as Previous at the start of a list does), or taken
// over from the queue when the one before ended and not yet claimed by name. Its position
// advances as much as the card plays, neither more (a scan, a source pumped twice) nor much
// less.
TEST_F(PlaybackTest, SourceWithANextOneQueuedPlaysAtItsOwnPace) {
  card = std::make_shared<VirtualSoundCard>(2.0);
  VirtualSoundCard::Install(card);
  Start();
  // The position gained while the card plays `seconds` more, in the card's own format.
  const auto paceOver = [&](double seconds, double* gained) {
    const double perSecond = card->PlayedFormat().nAvgBytesPerSec;
    const double from = audio->PlayPosMS(), at = static_cast<double>(card->Played().size()) / perSecond;
    if (perSecond <= 0 || !card->WaitPlayed(static_cast<size_t>((at + seconds) * perSecond), 20000)) return false;
    Settle(0);
    *gained = audio->PlayPosMS() - from;
    return from >= 0.0;
  };
  struct Case {
    const char* name;
    double first;  // the playing source's length
    bool restart;  // started again by name; else the queued one is promoted
  } cases[] = {{"restarted", 10.0, true}, {"promoted", 2.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    const std::string first = MakeWav(std::string(c.name) + "-first.wav", c.first);
    const std::string second = MakeWav(std::string(c.name) + "-second.wav", 10.0);
    ASSERT_EQ(audio->PlayWAVFile(first.c_str(), 0, 0.0), S_OK);
    ASSERT_TRUE(WaitEvent(PLAYBACK_QUEUE_NEXT));
    ASSERT_EQ(audio->PlayWAVFile(second.c_str(), 1, 0.0), S_OK);
    if (c.restart) {
      ASSERT_TRUE(WaitFor([&] { return audio->PlayPosMS() >= 0.5; }));
      ASSERT_EQ(audio->PlayWAVFile(first.c_str(), 0, 0.0), S_OK);
      // Measured once the seek has given the card its sound anew.
      ASSERT_TRUE(WaitFor([&] {
        const auto lines = traces.Lines();
        const auto seek = std::find(lines.begin(), lines.end(), std::string("Seeking within current source.\n"));
        return std::find(seek, lines.end(), std::string("CSoundOut::Resync()\n")) != lines.end();
      }));
    } else {
      ASSERT_TRUE(WaitEvent(PLAYBACK_REACHED_END));
    }
    // Until it is claimed, the promoted source stands in the playing and the queued place both.
    const auto inBothPlaces = [&] {
      std::string dump;
      audio->Dump(dump);
      return dump.find("AudioComposer::PlayGraph = NULL") == std::string::npos &&
             dump.find("AudioComposer::NextPlayGraph = NULL") == std::string::npos;
    };
    if (!c.restart) {
      EXPECT_TRUE(inBothPlaces());
    }
    double gained = 0;
    // The position counts whole seconds: 4 s of the card move it by 3 to 5.
    ASSERT_TRUE(paceOver(4.0, &gained));
    if (!c.restart) {
      EXPECT_TRUE(inBothPlaces());
    }
    EXPECT_GE(gained, 3.0);
    EXPECT_LE(gained, 5.0);
    EXPECT_EQ(Count(PLAYBACK_REACHED_END), c.restart ? 0 : 1);
    EXPECT_EQ(audio->PlayStop(), S_OK);
    Settle(100);
  }
}
