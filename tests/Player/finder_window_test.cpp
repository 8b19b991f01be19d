// The Music Finder of the main window: double clicks open a row's sub-view and leave the trail
// the view buttons go back by, or play the clicked track within the listed ones.
#include "Halvio/Controls/MusicFinderGrid.h"
#include "PlayerTestSupport.h"

using playtest::PlayerWindowTest;
namespace fs = std::filesystem;

namespace {

class FinderWindow : public PlayerWindowTest {
 protected:
  // One album of three tracks of tones (500, 600, 700 Hz) by one artist of the type Jazz, and
  // a second type.
  void MakeLibrary() {
    auto& lib = app_->m_musicTables;
    jazz_ = lib.FindOrAddCategory("Jazz");
    lib.FindOrAddCategory("Rock");
    band_ = lib.FindOrAddArtist("The Band", jazz_);
    album_ = lib.FindOrAddAlbum("Blue", band_, jazz_, "", "", 0);
    for (int i = 0; i < 3; ++i) {
      files_.push_back(dir_ / "music" / ("song" + std::to_string(i) + ".mp3"));
      MakeMp3(files_.back(), 500 + 100 * i, 3);
      CTrackRecord* t = lib.m_trackTable.New();
      t->title = "Song " + std::to_string(i);
      t->album = album_;
      t->artist = band_;
      t->category = jazz_;
      t->number = i + 1;
      t->path = files_.back().string();
      t->seconds = 3;
      t->fileState = 1;
      tracks_.push_back(lib.m_trackTable.AddRecord(t, 0));
    }
    lib.UpdateAllTableEntries();
  }
  // Double-clicks the row of the record `id`.
  void DoubleClick(CControlTestDlg& dlg, RecordId id) {
    CMusicFinderGrid& g = dlg.m_finderGrid;
    g.pressRow = -1;
    for (int r = 0; r < g.RowCount(); ++r)
      if (CRecord* rec = g.RowRecord(r); rec && rec->id == id) g.pressRow = r;
    ASSERT_GE(g.pressRow, 0) << "no row of record " << id;
    dlg.OnDblclkFinderList();
  }

  RecordId jazz_ = 0, band_ = 0, album_ = 0;
  std::vector<fs::path> files_;
  std::vector<RecordId> tracks_;
};

}  // namespace

TEST_F(FinderWindow, DoubleClicksOpenSubViewsThenPlayTheClickedTrack) {
  MakeLibrary();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(0, FALSE);
  CMusicFinderGrid& g = dlg.m_finderGrid;
  ASSERT_EQ(g.m_viewKind, FINDER_CATEGORIES);

  // Type -> its artists -> the artist's albums -> the album's tracks; the trail starts again at
  // the type and grows by the artist and the album.
  struct Step {
    RecordId id;
    int view, kind, rows, depth;
    int ownerKind;
  } steps[] = {{jazz_, 1, FINDER_ARTISTS, 1, 1, finder::kCategory},
               {band_, 3, FINDER_ALBUMS, 1, 2, finder::kArtist},
               {album_, 4, FINDER_TRACKS, 3, 3, finder::kAlbum}};
  for (const Step& s : steps) {
    DoubleClick(dlg, s.id);
    EXPECT_EQ(dlg.m_finderView, s.view);
    EXPECT_EQ(g.m_viewKind, s.kind);
    EXPECT_EQ(g.RowCount(), s.rows);
    ASSERT_EQ(app_->m_finderTrailDepth, s.depth);
    EXPECT_EQ(app_->m_finderTrail[s.depth - 1].ownerId, s.id);
    EXPECT_EQ(app_->m_finderTrail[s.depth - 1].ownerKind, s.ownerKind);
  }
  Shot("finder_drilldown");

  // A track: the listed tracks become the queue, played from the clicked one.
  DoubleClick(dlg, tracks_[1]);
  EXPECT_NE(app_->m_playState, 0);
  EXPECT_EQ(dlg.m_playPath, files_[1].string());
  EXPECT_EQ(app_->GetPlayQueueCount(1), 3);
  EXPECT_EQ(app_->GetPlayQueueIndex(1), 1);
  Listen(0.5);
  EXPECT_NEAR(playtest::PlayedHz(*card_, 0.3), 600, 20);

  // Shuffled (the user's mode, which a cleared preset goes back to): the clicked track plays first.
  dlg.OnStop();
  app_->WriteProfileInt("General", "PlayMode", 1);
  app_->m_filePlayMode = 1;
  DoubleClick(dlg, tracks_[2]);
  EXPECT_EQ(dlg.m_playPath, files_[2].string());
  EXPECT_EQ(app_->GetPlayQueueIndex(1), 0);
  dlg.OnStop();

  // A track whose file is gone: a beep, stopped, and the reason in the top line.
  app_->WriteProfileInt("General", "PlayMode", 0);
  app_->m_filePlayMode = 0;
  fs::remove(files_[0]);
  DoubleClick(dlg, tracks_[0]);
  EXPECT_EQ(app_->m_playState, 0);
  EXPECT_EQ(Text(1294), "Error: file not found");
}
