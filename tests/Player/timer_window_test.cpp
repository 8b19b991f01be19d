// The main window's timer, ticked directly: the inserted CD's album shown again on the first
// tick of the CD page and then every 91st, and the finder's current row kept in range while
// nothing plays in it.
#include <fstream>

#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "PlayerTestSupport.h"

using playtest::PlayerWindowTest;

namespace {

class WindowTimer : public PlayerWindowTest {
 protected:
  void Tick() { dlg_->OnTimer(dlg_->m_timerId); }
};

}  // namespace

TEST_F(WindowTimer, TheDiscsAlbumIsShownAgainOnTheFirstCDPageTickThenEvery91st) {
  CControlTestDlg& dlg = Open();
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  dlg.SetCDPage(TRUE);
  Insert(MakeToneDisc("timer", {{4, 100}, {5, 200}}));
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 1 && dlg.m_cdTrackTable.GetCount() == 2; }));
  // A row's length is the library track's: a row marked -1 shows that the rows were made anew.
  auto mark = [&] {
    for (int i = 0; i < dlg.m_cdTrackTable.GetCount(); ++i) dlg.m_cdTrackTable.Get(i)->seconds = -1;
  };
  auto shownAgain = [&] { return dlg.m_cdTrackTable.GetCount() == 2 && dlg.m_cdTrackTable.Get(0)->seconds == 4; };
  struct Case {
    const char* what;
    bool cdPage;
    int recording;
    std::vector<int> ticks;  // the ticks (from 1) on which the album is shown again
  } cases[] = {
      {"the CD page", true, 0, {1, 92, 183}},
      {"a recording", true, 1, {}},
      {"the music-file page", false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.cdPage) dlg.SetCDPage(TRUE);
    else dlg.SetPlayfilePage(TRUE);
    app_->m_recording = c.recording;
    dlg.m_cdAlbumRefresh = 0;
    mark();
    std::vector<int> seen;
    for (int tick = 1; tick <= 183; ++tick) {
      Tick();
      if (!shownAgain()) continue;
      seen.push_back(tick);
      mark();
    }
    app_->m_recording = 0;
    EXPECT_EQ(seen, c.ticks);
  }
}

TEST_F(WindowTimer, WhileNothingPlaysInTheFinderItsCurrentRowIsKeptInRange) {
  auto& lib = app_->m_musicTables;
  const std::string file = (dir_ / "song.mp3").string();
  std::ofstream(file) << "ID3";
  for (int i = 0; i < 40; ++i) {
    CTrackRecord* t = lib.m_trackTable.New();
    t->title = "Song " + std::to_string(100 + i);
    t->path = file;
    t->seconds = 3;
    t->fileState = 1;
    lib.m_trackTable.AddRecord(t, 0);
  }
  lib.UpdateAllTableEntries();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(4, FALSE);
  CMusicFinderGrid& g = dlg.m_finderGrid;
  ASSERT_EQ(g.RowCount(), 40);
  const RecordId first = static_cast<RecordId>(g.RowRecord(0)->id);
  struct Case {
    const char* what;
    bool playing;      // the queue's track is a row of the list
    const char* search;
    int current, top;  // before the tick; ten rows to a page
    int wantCurrent;
    bool wantShown;  // the current row lies in the page shown
  } cases[] = {
      {"a row in view stays", false, "", 35, 30, 35, true},
      {"past the end, no first row shown", false, "", 50, 45, 39, true},
      {"none, the page runs past the end", false, "", -1, 35, 0, true},
      {"the page runs past the end: the row is scrolled to", false, "", 12, 34, 12, true},
      {"no rows: no current row", false, "no such song", 5, 0, -1, false},
      // The playing row is marked instead; the selection is left as it is.
      {"a track plays in the list", true, "", 50, 45, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app_->SetBothQueues(c.playing ? std::vector<QueueEntry>{{static_cast<int>(first), 0, 0}} : std::vector<QueueEntry>{});
    dlg.SetDlgItemText(1124, c.search);
    dlg.OnEditchangeSearchCombo();
    g.pageRows = 10;
    g.currentRow = c.current;
    g.topRow = c.top;
    Tick();
    EXPECT_EQ(g.m_playingRow >= 0, c.playing);
    EXPECT_EQ(g.currentRow, c.wantCurrent);
    if (c.wantShown) {
      EXPECT_LE(g.topRow, g.currentRow);
      EXPECT_LT(g.currentRow, g.topRow + g.pageRows);
    }
  }
}

TEST_F(WindowTimer, ATrackAskedForAtStartPlaysOnceTheDiscIsReadAndTheCDPageIsUp) {
  CControlTestDlg& dlg = Open();
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  dlg.SetPlayfilePage(TRUE);
  Insert(MakeToneDisc("pending", {{40, 100}, {40, 200}, {40, 300}}));
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 1 && dlg.m_cdTrackTable.GetCount() == 3; }));
  dlg.m_startup = FALSE;
  dlg.m_startTrack = 1;
  // Another page keeps the request waiting.
  Tick();
  EXPECT_EQ(dlg.m_startTrack, 1);
  EXPECT_EQ(app_->m_playState, 0);
  dlg.SetCDPage(TRUE);
  Tick();
  EXPECT_EQ(dlg.m_startTrack, -1);
  EXPECT_EQ(playui::SelectedTrackRows(dlg), std::vector<int>{1});
  EXPECT_EQ(app_->m_playState, 1);
  // The selection is what plays: its one track.
  ASSERT_EQ(dlg.m_cdPlayOrder.size(), 1u);
  EXPECT_EQ(dlg.m_cdPlayOrder[static_cast<std::size_t>(dlg.m_cdTrack)], 1);
}
