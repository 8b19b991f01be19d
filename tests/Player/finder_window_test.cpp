// The Music Finder of the main window: double clicks open a row's sub-view and leave the trail
// the view buttons go back by, or play the clicked track within the listed ones.
#include <algorithm>

#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Shell/PlaylistEditor.h"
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

namespace {

// The playlist editor as the application's, for as long as the test runs.
struct EditorOfTheApp {
  explicit EditorOfTheApp(CControlTestApp& app) : app(app), editor(std::make_unique<CPlaylistEditor>(nullptr)) {
    app.m_playlistEditor = editor.get();
  }
  ~EditorOfTheApp() {
    app.m_playlistEditor = nullptr;
    editor->DestroyWindow();
  }
  CControlTestApp& app;
  std::unique_ptr<CPlaylistEditor> editor;
};

}  // namespace

TEST_F(FinderWindow, ViewButtonsFollowTheTrailAndTheEditorShowsTheSame) {
  MakeLibrary();
  auto& lib = app_->m_musicTables;
  // A second artist of the type, with an album of its own, and an album of another type.
  const RecordId solo = lib.FindOrAddArtist("Solo", jazz_);
  const RecordId red = lib.FindOrAddAlbum("Red", solo, jazz_, "", "", 0);
  lib.FindOrAddAlbum("Green", lib.FindOrAddArtist("Loud", lib.FindOrAddCategory("Rock")), lib.FindOrAddCategory("Rock"), "", "", 0);
  CTrackRecord* t = lib.m_trackTable.New();
  t->title = "Alone";
  t->album = red;
  t->artist = solo;
  t->category = jazz_;
  lib.m_trackTable.AddRecord(t, 0);
  lib.UpdateAllTableEntries();
  EditorOfTheApp editor(*app_);
  CPlaylistEditor& ed = *editor.editor;
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  CMusicFinderGrid& g = dlg.m_finderGrid;
  auto select = [&](RecordId id) {
    g.SelectAll(FALSE);
    for (int r = 0; r < g.RowCount(); ++r)
      if (CRecord* rec = g.RowRecord(r); rec && rec->id == id) {
        g.SetCurSel(r);
        g.SelectRange(r, -1);
      }
  };
  auto legend = [&] { return Text(1249); };
  auto editorRows = [&] {
    std::vector<RecordId> ids;
    for (int r = 0; r < ed.Finder().RowCount(); ++r) ids.push_back(ed.Finder().RowRecord(r)->id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto mainRows = [&] {
    std::vector<RecordId> ids;
    for (int r = 0; r < g.RowCount(); ++r) ids.push_back(g.RowRecord(r)->id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };

  dlg.ShowFinderView(0, FALSE);
  ASSERT_EQ(g.RowCount(), 2);
  EXPECT_EQ(app_->GetProfileInt("Finder", "MainFinderMode", -1), 0);
  // Each step: the owner selected, the view chosen, what is listed and what the trail holds.
  struct Step {
    RecordId select;  // 0: no row selected
    int view;
    std::vector<RecordId> rows;
    int depth;
    const char* legendHas;
  } steps[] = {
      {jazz_, 1, {band_, solo}, 1, "Jazz"},                 // the type's artists
      {band_, 3, {album_}, 2, "The Band"},                  // the artist's albums
      {album_, 4, {tracks_[0], tracks_[1], tracks_[2]}, 3, "Blue"},  // the album's tracks
      {0, 1, {band_, solo}, 1, "Jazz"},                     // back to the type's artists
      {0, 3, {album_, red}, 1, "Jazz"},                     // the type's albums
  };
  for (const Step& s : steps) {
    if (s.select) select(s.select);
    else g.SelectAll(FALSE);
    dlg.ShowFinderView(s.view, FALSE);
    std::vector<RecordId> want = s.rows;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(mainRows(), want) << "view " << s.view;
    EXPECT_EQ(app_->m_finderTrailDepth, s.depth) << "view " << s.view;
    EXPECT_NE(legend().find(s.legendHas), std::string::npos) << legend();
    EXPECT_TRUE(dlg.GetDlgItem(1058)->IsWindowEnabled()) << "a sub-view can be left by Show All";
    // The editor lists the same and marks the same view.
    EXPECT_EQ(editorRows(), want) << "editor, view " << s.view;
    EXPECT_EQ(ed.m_view, s.view);
  }
  EXPECT_EQ(app_->GetProfileInt("Finder", "MainFinderMode", -1), 0) << "sub-views are not remembered";
  Shot("finder_drilldown_albums");

  // Show All: the whole album table, the trail empty, and the button off again.
  dlg.OnShowAll();
  EXPECT_EQ(g.RowCount(), 3);
  EXPECT_EQ(app_->m_finderTrailDepth, 0);
  EXPECT_NE(legend().find("Showing All"), std::string::npos) << legend();
  EXPECT_FALSE(dlg.GetDlgItem(1058)->IsWindowEnabled());
  EXPECT_EQ(ed.Finder().RowCount(), 3);
  EXPECT_EQ(app_->GetProfileInt("Finder", "MainFinderMode", -1), 3);

  // The tracks of an album picked from the whole table: the album alone in the trail.
  select(album_);
  dlg.ShowFinderView(4, FALSE);
  ASSERT_EQ(app_->m_finderTrailDepth, 1);
  dlg.ShowFinderView(0, FALSE);
  EXPECT_EQ(app_->m_finderTrailDepth, 0) << "Types always empties the trail";

  // Playing now: fixed legend, no Show All to be seen, and the editor follows.
  app_->SetBothQueues({{static_cast<int>(tracks_[1]), 0, 0}, {static_cast<int>(tracks_[2]), 0, 0}});
  dlg.ShowFinderView(6, FALSE);
  EXPECT_EQ(legend(), " Showing Playing Tracks");
  EXPECT_EQ(g.RowCount(), 2);
  EXPECT_FALSE(dlg.GetDlgItem(1058)->IsWindowVisible());
  EXPECT_EQ(ed.m_view, 6);
  Shot("finder_playing_now");
}
