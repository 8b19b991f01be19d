// The play queues: shuffle over the free positions, unshuffle at any length, queue choice.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <set>

#include "Halvio/Player/Shuffle.h"
#include "Halvio/Shell/ControlTestApp.h"

namespace {

TEST(Shuffle, EveryOrderOfTheFreePositionsAppears) {
  std::mt19937 rng(7);
  std::set<std::vector<std::size_t>> seen;
  for (int i = 0; i < 600; ++i) seen.insert(ShuffledOrder(3, -1, -1, rng));
  EXPECT_EQ(seen.size(), 6u);  // odd orders too
  // Three entries with the middle one kept: the other two do change places.
  seen.clear();
  for (int i = 0; i < 200; ++i) {
    auto o = ShuffledOrder(3, -1, 1, rng);
    EXPECT_EQ(o[1], 1u);
    seen.insert(o);
  }
  EXPECT_EQ(seen.size(), 2u);
  // Keep and avoid at n = 3 ends, and the avoided entry is never first.
  for (int i = 0; i < 200; ++i) {
    auto o = ShuffledOrder(3, 0, 2, rng);
    EXPECT_EQ(o[2], 2u);
    EXPECT_NE(o[0], 0u);
  }
  for (int i = 0; i < 200; ++i) EXPECT_NE(ShuffledOrder(10, 4, 7, rng)[0], 4u);
}

class Queues : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 5; ++i) {
      auto* t = app.m_musicTables.m_trackTable.New();
      t->id = static_cast<std::uint32_t>(i * 10);
      t->title = "T" + std::to_string(i);
      t->album = i % 2;
      app.m_musicTables.m_trackTable.AddRecord(t, 1);
    }
  }
  std::vector<int> Ids(const PlayQueue& q) {
    std::vector<int> out;
    for (const auto& i : q) out.push_back(i.entry.trackId);
    return out;
  }
  CControlTestApp app;
};

TEST_F(Queues, ShuffleOnceKeepsTheCurrentEntryAndUnshuffleRestoresBoth) {
  app.SetSelectionList({10, 20, 30, 40, 50});
  app.m_selectionIndex = 2;
  app.m_filePlayMode = 1;
  SeedShuffleRandom(3);
  app.CopySelectionToPlaying();
  EXPECT_EQ(app.m_queueShuffled, 1);
  EXPECT_EQ(app.m_playingQueue[2].entry.trackId, 30);
  const auto once = Ids(app.m_playingQueue);
  app.ShufflePlaying(-1, 2);  // a second shuffle before the queue is refilled does nothing
  EXPECT_EQ(Ids(app.m_playingQueue), once);
  app.ShuffleSelection(-1, 2);
  app.UnshuffleQueues();
  EXPECT_EQ(Ids(app.m_playingQueue), (std::vector<int>{10, 20, 30, 40, 50}));
  EXPECT_EQ(Ids(app.m_selectionList), (std::vector<int>{10, 20, 30, 40, 50}));
  EXPECT_EQ(app.m_playingIndex, 2);
  EXPECT_EQ(app.m_selectionIndex, 2);
  // Refilling the playing queue lets the next play shuffle again.
  app.SetPlayingQueue({10, 20});
  EXPECT_EQ(app.m_queueShuffled, 0);
  app.ShufflePlaying(-1, 0);
  EXPECT_EQ(Ids(app.m_playingQueue), (std::vector<int>{10, 20}));  // two entries stay in order
  EXPECT_EQ(app.m_queueShuffled, 1);
}

TEST_F(Queues, LongQueuesUnshuffleInFillingOrder) {
  std::vector<int> ids(70000);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
  app.SetSelectionList(ids);
  app.m_filePlayMode = 2;
  app.CopySelectionToPlaying();
  app.UnshuffleQueues();
  EXPECT_EQ(Ids(app.m_playingQueue), ids);
}

TEST_F(Queues, ChoiceLookupsAndRemoval) {
  app.SetSelectionList({10, 20});
  app.SetPlayingQueue({30, 40, 50});
  EXPECT_EQ(&app.GetPlayQueue(0), &app.m_selectionList);  // stopped
  app.m_playState = 1;
  EXPECT_EQ(&app.GetPlayQueue(0), &app.m_playingQueue);
  EXPECT_EQ(app.GetPlayQueueCount(-1), 2);
  app.m_playingIndex = 2;
  int cd = -1;
  CTrackRecord* t = app.GetPlayQueueItem(&cd, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, 50u);
  app.m_playingIndex = 7;
  EXPECT_EQ(app.GetPlayQueueItem(nullptr, 1), nullptr);
  app.m_playingIndex = 2;
  // Removing an entry before the current one keeps the same entry current.
  app.RemoveTrackFromQueues(app.m_musicTables.m_trackTable.Find(30));
  EXPECT_EQ(app.m_playingQueue[app.m_playingIndex].entry.trackId, 50);
  EXPECT_EQ(app.SelectAlbumEntry(0), 1);  // track 20 is on album 0
  EXPECT_EQ(app.m_selectionIndex, 1);
  EXPECT_EQ(app.FindPlayingByTrackId(99), 0);
  app.SavePlayingTable();
  EXPECT_EQ(app.m_musicTables.m_playingTable.GetCount(), 2);
}

TEST_F(Queues, PlayingTableCopiesTheQueueInOrderOnceEachWithoutMissingTracks) {
  app.SetPlayingQueue({40, 99, 10, 40, 20});
  app.SavePlayingTable();
  auto& playing = app.m_musicTables.m_playingTable;
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < playing.GetCount(); ++i) ids.push_back(playing.Get(i)->id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{40, 10, 20}));
  EXPECT_EQ(playing.Get(0)->title, "T4");
}

TEST_F(Queues, PlayingTableIsMadeOnlyWhileAViewShowsIt) {
  // No view shows Playing now: a change of the queue leaves the copy empty, and a track
  // deleted from the queue is still told as one the lists showed.
  app.SetPlayingQueue({10, 20, 30});
  app.SavePlayingTable();
  ASSERT_EQ(app.m_musicTables.m_playingTable.GetCount(), 3);
  EXPECT_FALSE(app.PlayingNowShown());
  app.PlayingTableChanged();
  EXPECT_EQ(app.m_musicTables.m_playingTable.GetCount(), 0);
  EXPECT_EQ(app.RemoveTrackFromQueues(app.m_musicTables.m_trackTable.Find(20)), 1);
  EXPECT_EQ(app.RemoveTrackFromQueues(app.m_musicTables.m_trackTable.Find(40)), 0);
  // Made again when a view opens, from the queue as it is now.
  app.SavePlayingTable();
  auto& playing = app.m_musicTables.m_playingTable;
  ASSERT_EQ(playing.GetCount(), 2);
  EXPECT_EQ(playing.Get(0)->id, 10u);
  EXPECT_EQ(playing.Get(1)->id, 30u);
}

}  // namespace
