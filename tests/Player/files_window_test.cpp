// Music files in every play mode: each file's end moves on as the mode says, a missing file is
// passed over, play counts rise, and a list that ends on a missing file says so.
#include <map>
#include <set>

#include "PlayerTestSupport.h"

using playtest::PlayedHz;
using playtest::PlayerWindowTest;
namespace fs = std::filesystem;

namespace {

class MusicFiles : public PlayerWindowTest {
 protected:
  // Four one-second tones (500 to 800 Hz) and, second in the queue, a track whose file is gone.
  void MakeLibrary() {
    auto& lib = app_->m_musicTables;
    const int hz[] = {500, 0, 600, 700, 800};
    for (int i = 0; i < 5; ++i) {
      const fs::path file = dir_ / "music" / ("f" + std::to_string(i) + ".mp3");
      if (hz[i]) MakeMp3(file, hz[i], 1);
      CTrackRecord* t = lib.m_trackTable.New();
      t->title = "File " + std::to_string(i);
      t->path = file.string();
      t->seconds = 1;
      ids_.push_back(static_cast<int>(lib.m_trackTable.AddRecord(t, 0)));
    }
    lib.UpdateAllTableEntries();
  }
  int PlayCount(int id) { return app_->m_musicTables.m_trackTable.Find(static_cast<RecordId>(id))->playCount; }

  // Plays the queue of `queue` (indexes into ids_) in `mode` from its first entry and returns
  // the entries that ended, in order, once `ends` have ended or the play stopped.
  std::vector<int> Run(int mode, const std::vector<int>& queue, std::size_t ends) {
    app_->m_filePlayMode = mode;
    app_->WriteProfileInt("General", "PlayMode", mode);
    std::vector<QueueEntry> entries;
    for (int i : queue) entries.push_back({ids_[static_cast<std::size_t>(i)], 0, 0});
    app_->SetBothQueues(entries);
    std::map<int, int> counts;
    for (std::size_t i = 0; i < ids_.size(); ++i) counts[static_cast<int>(i)] = PlayCount(ids_[i]);
    std::vector<int> ended;
    dlg_->OnPlayPause();
    WaitFor([&] {
      for (auto& [i, n] : counts)
        for (; n < PlayCount(ids_[static_cast<std::size_t>(i)]); ++n) ended.push_back(i);
      return ended.size() >= ends || app_->m_playState == 0;
    }, 20000);
    return ended;
  }
  std::vector<int> ids_;
};

}  // namespace

TEST_F(MusicFiles, EachModeEndsOrGoesOnAsItsRuleSaysPassingTheMissingFile) {
  MakeLibrary();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  const std::vector<int> all{0, 1, 2, 3, 4};

  // Normal: each file once, then stopped with the first entry current again.
  EXPECT_EQ(Run(0, all, 5), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_EQ(app_->m_playState, 0);
  EXPECT_EQ(app_->GetPlayQueueIndex(1), 0);
  EXPECT_NEAR(PlayedHz(*card_, 0.2), 800, 25) << "the last file was the last heard";
  for (int i : {0, 2, 3, 4}) EXPECT_EQ(PlayCount(ids_[static_cast<std::size_t>(i)]), 1) << i;
  EXPECT_EQ(PlayCount(ids_[1]), 0);

  // Repeat: the unchanged order again; past a missing file at the end too.
  EXPECT_EQ(Run(3, all, 5), (std::vector<int>{0, 2, 3, 4, 0}));
  dlg.OnStop();
  EXPECT_EQ(Run(3, {0, 2, 3, 1}, 4), (std::vector<int>{0, 2, 3, 0}));
  EXPECT_NE(app_->m_playState, 0);
  dlg.OnStop();
  // Repeat Track: the same file again and again.
  EXPECT_EQ(Run(4, all, 3), (std::vector<int>{0, 0, 0}));
  dlg.OnStop();
  // Shuffle: the first entry first, then every other file once, then stopped.
  std::vector<int> shuffled = Run(1, all, 5);
  ASSERT_EQ(shuffled.size(), 4u);
  EXPECT_EQ(shuffled.front(), 0);
  EXPECT_EQ(std::set<int>(shuffled.begin(), shuffled.end()), (std::set<int>{0, 2, 3, 4}));
  EXPECT_EQ(app_->m_playState, 0);
  // Shuffle Repeat: every file once, then on again without stopping.
  shuffled = Run(2, all, 5);
  ASSERT_EQ(shuffled.size(), 5u);
  EXPECT_EQ(std::set<int>(shuffled.begin(), shuffled.begin() + 4), (std::set<int>{0, 2, 3, 4}));
  EXPECT_NE(app_->m_playState, 0);
  dlg.OnStop();

  // A list that ends on a missing file: a beep, stopped, and the reason in the top line.
  EXPECT_EQ(Run(0, {0, 1}, 2), (std::vector<int>{0}));
  EXPECT_EQ(app_->m_playState, 0);
  EXPECT_EQ(app_->GetPlayQueueIndex(1), 1);
  EXPECT_EQ(Text(1294), "Error: file not found");
}
