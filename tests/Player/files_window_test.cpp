// Music files in every play mode: each file's end moves on as the mode says, a missing file is
// passed over, play counts rise, and a list that ends on a missing file says so.
#include <map>
#include <set>

#include <QAbstractScrollArea>

#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "PlayerTestSupport.h"
#include "tests/VidirIzo_audio/TraceCapture.h"
#include "platform/ui/Controls.h"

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

// Tracks of a disk that is gone (many, in folders that are not there) are passed over to the
// first file that is, and a list of nothing but such tracks ends, saying so.
TEST_F(MusicFiles, TracksOfAGoneDiskArePassedOverToTheFirstFileThatIsThere) {
  MakeLibrary();
  auto& lib = app_->m_musicTables;
  std::vector<int> queue;
  for (int i = 0; i < 300; ++i) {
    CTrackRecord* t = lib.m_trackTable.New();
    t->title = "Gone " + std::to_string(i);
    t->path = (dir_ / "unplugged" / ("Album " + std::to_string(i % 30)) / ("t" + std::to_string(i) + ".mp3")).string();
    t->seconds = 1;
    ids_.push_back(static_cast<int>(lib.m_trackTable.AddRecord(t, 0)));
    queue.push_back(static_cast<int>(ids_.size()) - 1);
  }
  lib.UpdateAllTableEntries();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  std::vector<int> withFiles = queue;
  withFiles.insert(withFiles.end(), {0, 2});
  EXPECT_EQ(Run(0, withFiles, 2), (std::vector<int>{0, 2}));
  EXPECT_EQ(app_->m_playState, 0);

  EXPECT_EQ(Run(0, queue, 1), std::vector<int>{});
  EXPECT_EQ(app_->m_playState, 0);
  EXPECT_EQ(Text(1294), "Error: file not found");
}

namespace {

// Three tone files of 500, 600 and 700 Hz in a playlist "Trip".
class ToneFiles : public PlayerWindowTest {
 protected:
  void MakeFiles(int seconds) {
    auto& lib = app_->m_musicTables;
    const int hz[] = {500, 600, 700};
    for (int i = 0; i < 3; ++i) {
      const fs::path file = dir_ / "music" / ("tone" + std::to_string(hz[i]) + ".mp3");
      MakeMp3(file, hz[i], seconds);
      CTrackRecord* t = lib.m_trackTable.New();
      t->title = "Tone " + std::to_string(hz[i]);
      t->path = file.string();
      t->seconds = seconds;
      lib.m_trackTable.AddRecord(t, 0);
      tracks_.push_back(t);
    }
    CPlaylistRecord* trip = lib.CreatePlaylist("Trip", 1);
    for (CTrackRecord* t : tracks_) playlists::AddPlayItem(lib, trip->id, t->id, PLAYITEM_TRACK);
    lib.UpdateAllTableEntries();
    lib.UpdatePlaylistTotals();
  }
  int PlayCount(int i) { return tracks_[static_cast<std::size_t>(i)]->playCount; }
  // The three tones as the playing queue, `entry` the one Play starts.
  void QueueTones(int entry) {
    std::vector<QueueEntry> entries;
    for (CTrackRecord* t : tracks_) entries.push_back({static_cast<int>(t->id), 0, 0});
    app_->SetBothQueues(entries);
    app_->SetPlayQueueIndex(entry, 1);
    app_->SetPlayQueueIndex(entry, -1);
  }
  // Whether tone `entry` sounded for 0.2 s anywhere in what the card played from byte `from`
  // on: a short stretch (a file's last seconds on the fast card) can pass between two looks
  // at what plays now.
  bool HeardSince(std::size_t from, int entry) {
    const WAVEFORMATEX f = card_->PlayedFormat();
    if (f.nBlockAlign == 0 || f.wBitsPerSample != 16) return false;
    const std::vector<BYTE> played = card_->Played();
    const std::size_t chunk = f.nAvgBytesPerSec / 10 / f.nBlockAlign * f.nBlockAlign;
    int run = 0;
    for (std::size_t at = from; chunk && at + chunk <= played.size(); at += chunk) {
      const double hz = playtest::CrossingHz(played.data() + at, chunk / f.nBlockAlign, f.nBlockAlign, f.nSamplesPerSec);
      run = std::abs(hz - (500 + 100 * entry)) < 25 ? run + 1 : 0;
      if (run >= 2) return true;
    }
    return false;
  }
  // Which of the tones is heard now (0-2), -1 when none of them.
  int Heard() {
    const double hz = PlayedHz(*card_, 0.2);
    for (int i = 0; i < 3; ++i)
      if (std::abs(hz - (500 + 100 * i)) < 25) return i;
    return -1;
  }
  std::vector<CTrackRecord*> tracks_;
};

}  // namespace

TEST_F(ToneFiles, QuickRewindAcrossAFilesStartPlaysThePreviousFileNearItsEnd) {
  MakeFiles(6);
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  app_->m_filePlayMode = 0;
  // The seconds into the current entry as the window last heard them, and what follows.
  struct Case {
    int mode;
    int entry;
    double position;
    int toEntry;
  } cases[] = {
      {0, 1, 3, 0},    // 3 s into the second: the first, near its end
      {0, 1, 1, 0},    // 1 s in: the first too
      {0, 0, 3, 0},    // the first entry in mode 0: nothing happens
      {3, 0, 1, 2},    // Repeat wraps to the last entry
      {0, 1, 5.5, 1},  // past 5 s: the same file 5 s earlier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", entry " << c.entry << " at " << c.position << " s");
    app_->m_filePlayMode = c.mode;
    QueueTones(c.entry);
    const std::size_t atStart = card_->Played().size();
    dlg.OnPlayPause();
    ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1 && HeardSince(atStart, c.entry); })) << "the entry did not start";
    const std::string before = dlg.m_playPath;
    const int counts[3] = {PlayCount(0), PlayCount(1), PlayCount(2)};
    const std::size_t atPress = card_->Played().size();
    dlg.m_playPosition = c.position;
    dlg.OnRewind();
    EXPECT_EQ(app_->GetPlayQueueIndex(1), c.toEntry);
    EXPECT_EQ(dlg.m_playPath, tracks_[static_cast<std::size_t>(c.toEntry)]->path);
    if (c.toEntry == c.entry) {
      EXPECT_EQ(dlg.m_playPath, before);
    }
    EXPECT_TRUE(WaitFor([&] { return HeardSince(atPress, c.toEntry); })) << "heard " << Heard();
    for (int i = 0; i < 3; ++i) {
      if (i != c.toEntry) {
        EXPECT_EQ(PlayCount(i), counts[i]) << "a file was counted unheard: " << i;
      }
    }
    dlg.OnStop();
    // What the engine posted before the stop (a file's end) reaches the stopped window, as it
    // would between a user's two presses, not the next case's start.
    QApplication::processEvents();
  }
  // The file that was jumped into ends after the rest of the 5 s, counted, and the next follows.
  app_->m_filePlayMode = 0;
  QueueTones(1);
  const std::size_t atStart = card_->Played().size();
  dlg.OnPlayPause();
  ASSERT_TRUE(WaitFor([&] { return HeardSince(atStart, 1); }));
  const int first = PlayCount(0);
  const std::size_t atRewind = card_->Played().size();
  dlg.m_playPosition = 3;
  dlg.OnRewind();
  ASSERT_TRUE(WaitFor([&] { return PlayCount(0) == first + 1; }, 20000)) << "the first file did not end";
  // It played the rest of the 5 s: about 2 s of the first file's tone (the card's clock, not
  // the wall's; what the next file played before this wait saw the count is not counted).
  const WAVEFORMATEX f = card_->PlayedFormat();
  ASSERT_GT(f.nAvgBytesPerSec, 0u);
  const std::vector<BYTE> played = card_->Played();
  const std::size_t chunk = f.nAvgBytesPerSec / 10 / f.nBlockAlign * f.nBlockAlign;
  int chunks = 0;
  for (std::size_t at = atRewind; chunk && at + chunk <= played.size(); at += chunk)
    if (std::abs(playtest::CrossingHz(played.data() + at, chunk / f.nBlockAlign, f.nBlockAlign, f.nSamplesPerSec) - 500) < 25) ++chunks;
  const double heard = chunks / 10.0;
  EXPECT_GT(heard, 1.0);
  EXPECT_LT(heard, 3.5);
  EXPECT_TRUE(WaitFor([&] { return Heard() == 1; }, 10000)) << "the second file did not follow";
  dlg.OnStop();
}

TEST_F(ToneFiles, StopPressedWhileTheEngineAsksForTheNextFileLeavesThePlayerStopped) {
  MakeFiles(6);
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  app_->m_filePlayMode = 0;
  QueueTones(0);
  TraceCapture traces;
  dlg.OnPlayPause();
  // The whole file lies within its last 10 s, so the engine asks for the next one at once; the
  // window is not served until after the user's Stop, so the request reaches a stopped player.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!traces.Contains("Asking for QUEUE_NEXT") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(traces.Contains("Asking for QUEUE_NEXT")) << "the engine did not ask for the next file";
  dlg.OnStop();
  const std::size_t atStop = card_->Played().size();
  // 1.5 s of the wall is 6 s of the fast card: the second file would have begun.
  EXPECT_FALSE(WaitFor([&] { return HeardSince(atStop, 1); }, 1500)) << "the next file played after Stop";
  EXPECT_EQ(app_->m_playState, 0);
  EXPECT_DOUBLE_EQ(app_->m_cdPlayer.Audio()->PlayPosMS(), -1.0);
}

TEST_F(ToneFiles, DoubleClickOnAPlaylistTrackPlaysItAndTheRestOfItsPlaylist) {
  MakeFiles(2);
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  app_->m_filePlayMode = 0;
  dlg.ShowFinderView(5, TRUE);
  auto* tree = dynamic_cast<CTreeCtrl*>(dlg.GetDlgItem(1179));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(tree->IsWindowVisible());
  HTREEITEM trip = tree->GetRootItem();
  while (trip && tree->GetItemText(trip).find("Trip") == std::string::npos) trip = tree->GetNextSiblingItem(trip);
  ASSERT_NE(trip, nullptr);
  tree->Expand(trip, TVE_EXPAND);
  std::vector<HTREEITEM> rows;
  for (HTREEITEM h = tree->GetChildItem(trip); h; h = tree->GetNextSiblingItem(h)) rows.push_back(h);
  ASSERT_EQ(rows.size(), 3u);
  QWidget* view = static_cast<QAbstractScrollArea*>(tree->GetWidget())->viewport();
  auto doubleClick = [&](HTREEITEM item) {
    tree->EnsureVisible(item);
    CRect label;
    tree->GetItemRect(item, &label, TRUE);
    const QPoint at(label.left + 4, label.top + 2);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
  };

  // The second track: it plays, then the third, then the play stops.
  doubleClick(rows[1]);
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1 && Heard() == 1; })) << "the second track did not start";
  EXPECT_EQ(app_->GetPlayQueueCount(1), 3) << "the double click replaced the playlist's queue";
  ASSERT_TRUE(WaitFor([&] { return Heard() == 2; }, 20000)) << "the third track did not follow";
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 0; }, 20000));
  EXPECT_EQ(PlayCount(0), 0);
  EXPECT_EQ(PlayCount(1), 1);
  EXPECT_EQ(PlayCount(2), 1);

  // A missing file: a beep, stopped, and the reason shown.
  fs::remove(tracks_[1]->path.view());
  const UINT beeps = MessageBeepCount();
  doubleClick(rows[1]);
  EXPECT_TRUE(WaitFor([&] { return MessageBeepCount() > beeps; }));
  EXPECT_EQ(app_->m_playState, 0);
  EXPECT_EQ(Text(1294), "Error: file not found");
  EXPECT_EQ(app_->GetPlayQueueIndex(1), 1);
}

TEST_F(ToneFiles, PlayFromStopWithAFinderSelectionLetsTheLitPresetGo) {
  MakeFiles(2);
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(4, TRUE);
  app_->WriteProfileInt("General", "PlayMode", 0);
  dlg.m_filePresets[1] = {4, static_cast<int>(tracks_[2]->id), 4, 3};
  dlg.SelectPreset(2, 0, 1);
  ASSERT_EQ(dlg.m_filePreset, 2);
  CMusicFinderGrid& finder = dlg.m_finderGrid;
  ASSERT_EQ(finder.RowCount(), 3);
  const int row = finder.currentRow >= 0 ? finder.currentRow : 0;
  QTest::mouseClick(finder.GetWidget(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(finder.header.columns.at(0)->width + 10, finder.top + row * finder.rowHeight + finder.rowHeight / 2));
  ASSERT_EQ(finder.GetSelectedCount(), 1);
  dlg.OnPlayPause();
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1; }));
  EXPECT_EQ(dlg.m_filePreset, 0) << "the preset stayed lit";
  EXPECT_EQ(finder.GetSelectedCount(), 0) << "the finder's rows stayed selected";
  // Mode now changes the general play mode, not the preset's.
  const int before = app_->m_filePlayMode;
  dlg.OnMode();
  EXPECT_NE(app_->m_filePlayMode, before);
  EXPECT_EQ(app_->GetProfileInt("General", "PlayMode", -1), app_->m_filePlayMode);
  EXPECT_EQ(dlg.m_filePresets[1].playMode, 3);
  dlg.OnStop();
}

TEST_F(ToneFiles, BothFindersShowThePlayingTrackWhenNothingIsChosen) {
  MakeFiles(6);
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(4, TRUE);
  CPlaylistEditor editor(nullptr);
  app_->m_playlistEditor = &editor;
  editor.ShowWindow(SW_SHOW);
  CMusicFinderGrid& main = dlg.m_finderGrid;
  CMusicFinderGrid& own = editor.Finder();
  auto rowOf = [](CMusicFinderGrid& g, CTrackRecord* t) {
    for (int r = 0; r < g.RowCount(); ++r)
      if (g.RowRecord(r) && g.RowRecord(r)->id == t->id) return r;
    return -1;
  };
  app_->m_filePlayMode = 0;
  QueueTones(2);
  dlg.OnPlayPause();
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1 && Heard() == 2; })) << "the third tone did not start";

  // A view chosen in the editor: both finders' current rows are the playing track's.
  editor.ShowFinderView(3, TRUE);
  editor.ShowFinderView(4, FALSE);
  EXPECT_EQ(own.currentRow, rowOf(own, tracks_[2]));
  EXPECT_EQ(main.currentRow, rowOf(main, tracks_[2]));

  // Stopped, with no row chosen: a selection change takes both current rows to the playing track.
  dlg.OnStop();
  main.SelectAll(FALSE);
  main.currentRow = rowOf(main, tracks_[0]);
  own.currentRow = rowOf(own, tracks_[0]);
  dlg.OnSelchangeFinderList();
  EXPECT_EQ(main.currentRow, rowOf(main, tracks_[2]));
  EXPECT_EQ(own.currentRow, rowOf(own, tracks_[2]));
  app_->m_playlistEditor = nullptr;
  editor.DestroyWindow();
}

// A rewind held into its fast rate a few seconds into a file (where the fast step reaches
// across the file's start) goes on in the file before, from its end backwards, and the release
// plays on there; it never jumps to the same file's end. At the first file it stops at the start
// (the time shows 0:00) and the release plays that file from its beginning.
TEST_F(ToneFiles, AFastRewindAcrossAFilesStartGoesOnInTheFileBefore) {
  MakeFiles(20);
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  app_->m_filePlayMode = 0;
  struct Case {
    int entry;
    double position;
    int toEntry;
  } cases[] = {
      {1, 8, 0},   // the first file, from its end backwards
      {1, 14, 0},  // the fast step is 15 s
      {0, 8, 0},   // the first file: stopped at its start, then played from there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << " at " << c.position << " s");
    QueueTones(c.entry);
    const std::size_t atStart = card_->Played().size();
    dlg.OnPlayPause();
    ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1 && HeardSince(atStart, c.entry); })) << "the entry did not start";
    // The button held into its long press, the slow scan its first repeats started.
    dlg.Button(1378)->m_ticksHeld = 91;
    dlg.m_seekPosition = -1;
    dlg.m_playPosition = c.position;
    const std::size_t atHold = card_->Played().size();
    dlg.OnRewindLong();
    EXPECT_EQ(app_->GetPlayQueueIndex(1), c.toEntry);
    EXPECT_EQ(dlg.m_playPath, tracks_[static_cast<std::size_t>(c.toEntry)]->path);
    if (c.toEntry != c.entry) {
      // Scanning back from the end of the file before: no sound of the held file's own end.
      // What the card held of the file before the step may still sound; after the file before
      // is heard, nothing more of the held one.
      EXPECT_TRUE(WaitFor([&] { return HeardSince(atHold, c.toEntry); })) << "heard " << Heard();
      const std::size_t atSwitch = card_->Played().size();
      QTest::qWait(300);
      EXPECT_FALSE(HeardSince(atSwitch, c.entry)) << "heard " << Heard();
    } else {
      EXPECT_EQ(dlg.m_seekBase, 1);
      EXPECT_EQ(Text(1311), "0:00");
    }
    // The release: normal play from where the scan is, or from the first file's start.
    const std::size_t atRelease = card_->Played().size();
    dlg.OnButtonProtocol(1378, 0x7F07);
    EXPECT_TRUE(WaitFor([&] { return HeardSince(atRelease, c.toEntry); })) << "heard " << Heard();
    EXPECT_EQ(app_->GetPlayQueueIndex(1), c.toEntry);
    dlg.OnStop();
    QApplication::processEvents();
  }
}
