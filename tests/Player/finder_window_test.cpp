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
  // A track of the given album, artist and type.
  RecordId AddTrack(const std::string& title, RecordId album, RecordId artist, RecordId type) {
    auto& lib = app_->m_musicTables;
    CTrackRecord* t = lib.m_trackTable.New();
    t->title = title;
    t->album = album;
    t->artist = artist;
    t->category = type;
    t->seconds = 3;
    // The finder lists what has files: a copy of the first song.
    const fs::path file = dir_ / "music" / (title + ".mp3");
    fs::copy_file(files_.at(0), file, fs::copy_options::overwrite_existing);
    t->path = file.string();
    t->fileState = 1;
    return lib.m_trackTable.AddRecord(t, 0);
  }
  // The row of the record `id`, or -1.
  static int RowOf(CMusicFinderGrid& g, RecordId id) {
    for (int r = 0; r < g.RowCount(); ++r)
      if (CRecord* rec = g.RowRecord(r); rec && rec->id == id) return r;
    return -1;
  }
  static std::vector<RecordId> ShownIds(CMusicFinderGrid& g) {
    std::vector<RecordId> ids;
    for (int r = 0; r < g.RowCount(); ++r)
      if (CRecord* rec = g.RowRecord(r)) ids.push_back(rec->id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The legend above the list: a label or a button, by the skin.
  std::string Legend() {
    if (CSkinStatic* l = dlg_->Label(1249)) return l->GetText();
    CVlkButton* b = dlg_->Button(1249);
    return b ? b->GetWindowText() : std::string();
  }
  // Double-clicks the row of the record `id`.
  void DoubleClick(CControlTestDlg& dlg, RecordId id) {
    CMusicFinderGrid& g = dlg.m_finderGrid;
    g.pressRow = RowOf(g, id);
    ASSERT_GE(g.pressRow, 0) << "no row of record " << id;
    dlg.OnDblclkFinderList();
  }

  // The library above and more: Jazz: The Band (Blue of three tracks, Green) and Trio (Gold);
  // Rock: Loud (Red).
  void MakeShelf() {
    MakeLibrary();
    auto& lib = app_->m_musicTables;
    rock_ = lib.FindOrAddCategory("Rock");
    trio_ = lib.FindOrAddArtist("Trio", jazz_);
    loud_ = lib.FindOrAddArtist("Loud", rock_);
    green_ = lib.FindOrAddAlbum("Green", band_, jazz_, "", "", 0);
    gold_ = lib.FindOrAddAlbum("Gold", trio_, jazz_, "", "", 0);
    red_ = lib.FindOrAddAlbum("Red", loud_, rock_, "", "", 0);
    grass_ = AddTrack("Grass", green_, band_, jazz_);
    AddTrack("Coin", gold_, trio_, jazz_);
    AddTrack("Rose", red_, loud_, rock_);
    lib.UpdateAllTableEntries();
  }
  // Chooses the row of the record `id` alone (none for 0).
  static void Choose(CMusicFinderGrid& g, RecordId id) {
    g.SelectAll(FALSE);
    if (!id) return;
    const int row = RowOf(g, id);
    ASSERT_GE(row, 0) << "no row of record " << id;
    g.SetCurSel(row);
    g.SelectRange(row, -1);
  }

  RecordId jazz_ = 0, band_ = 0, album_ = 0;
  RecordId rock_ = 0, trio_ = 0, loud_ = 0, green_ = 0, gold_ = 0, red_ = 0, grass_ = 0;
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

TEST_F(FinderWindow, ViewButtonsDrillIntoTheChosenRowAndComeBackAlongTheTrail) {
  MakeShelf();
  const RecordId rock = rock_, trio = trio_, loud = loud_, green = green_, gold = gold_, red = red_;
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  CMusicFinderGrid& g = dlg.m_finderGrid;
  auto sorted = [](std::vector<RecordId> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };

  struct Step {
    const char* search;  // typed before the row is chosen
    RecordId pick;       // the row chosen, 0 none
    UINT button;
    int view;
    std::vector<RecordId> rows;
    int depth;
    const char* legend;
  } steps[] = {
      {"", 0, 1028, 0, {jazz_, rock}, 0, " Showing Type"},
      {"", jazz_, 1010, 1, {band_, trio}, 1, " Showing Artist with Jazz tracks"},
      {"", band_, 1008, 3, {album_, green}, 2, " Showing Album with The Band tracks"},
      {"", album_, 1377, 4, tracks_, 3, " Showing Title with Blue tracks"},
      // Back to Albums: the artist's, the topmost owner Albums takes; the album leaves the trail.
      {"", 0, 1008, 3, {album_, green}, 2, " Showing Album with The Band tracks"},
      // No drill-down from Albums to Artists: the type's artists again, the trail keeps the type.
      {"", album_, 1010, 1, {band_, trio}, 1, " Showing Artist with Jazz tracks"},
      {"", 0, 1008, 3, {album_, green, gold}, 1, " Showing Album with Jazz tracks"},
      // The button of the view shown: Show All.
      {"", 0, 1008, 3, {album_, green, gold, red}, 0, " Showing Album"},
      // The row chosen among those the search left drills down, whatever the rows without it.
      {"", 0, 1010, 1, {band_, trio, loud}, 0, " Showing Artist"},
      {"tri", trio, 1008, 3, {gold}, 1, " Showing Album with Trio tracks"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "button " << s.button << " after choosing " << s.pick);
    if (*s.search) {
      dlg.SetDlgItemText(1124, s.search);
      dlg.OnEditchangeSearchCombo();
    }
    Choose(g, s.pick);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(s.button, BN_CLICKED), 0);
    EXPECT_EQ(dlg.m_finderView, s.view);
    EXPECT_EQ(ShownIds(g), sorted(s.rows));
    EXPECT_EQ(app_->m_finderTrailDepth, s.depth);
    EXPECT_EQ(Legend(), s.legend);
    EXPECT_EQ(dlg.GetDlgItemText(1124), "") << "a view change clears the search";
    EXPECT_TRUE(dlg.Button(s.button)->m_checked);
  }
  EXPECT_EQ(app_->m_finderTrail[0].ownerId, trio);

  // Playing now shows the queue under its fixed legend; its button again changes nothing.
  app_->SetBothQueues({{static_cast<int>(tracks_[0]), 0, 0}, {static_cast<int>(tracks_[1]), 0, 0}});
  for (int press = 0; press < 2; ++press) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1176, BN_CLICKED), 0);
    EXPECT_EQ(dlg.m_finderView, 6);
    EXPECT_EQ(g.m_viewKind, FINDER_PLAYING);
    EXPECT_EQ(Legend(), " Showing Playing Tracks");
    EXPECT_EQ(g.RowCount(), 2);
  }
  Shot("finder_playing_now");
}

TEST_F(FinderWindow, ThePlaylistEditorsViewsAndDrillDownsShowInTheMainFinder) {
  MakeShelf();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  CPlaylistEditor editor(nullptr);
  app_->m_playlistEditor = &editor;
  CMusicFinderGrid& main = dlg.m_finderGrid;
  CMusicFinderGrid& own = editor.Finder();
  auto sorted = [](std::vector<RecordId> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };

  // In the editor: a view button (after choosing a row) or a double click on a row.
  struct Step {
    RecordId pick;
    UINT button;  // 0: a double click on the chosen row
    int view;
    std::vector<RecordId> rows;
  } steps[] = {
      {0, 1028, 0, {jazz_, rock_}},
      {jazz_, 0, 1, {band_, trio_}},
      {band_, 1008, 3, {album_, green_}},
      // Back along the trail: the artist's tracks.
      {0, 1377, 4, {tracks_[0], tracks_[1], tracks_[2], grass_}},
      {0, 1010, 1, {band_, trio_}},
      {0, 1028, 0, {jazz_, rock_}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "editor button " << s.button << " after choosing " << s.pick);
    Choose(own, s.pick);
    if (s.button) {
      editor.SendMessage(WM_COMMAND, MAKEWPARAM(s.button, BN_CLICKED), 0);
    } else {
      editor.OnFinderDoubleClick();
    }
    EXPECT_EQ(ShownIds(own), sorted(s.rows));
    EXPECT_EQ(ShownIds(main), sorted(s.rows)) << "the main finder shows what the editor shows";
    EXPECT_EQ(dlg.m_finderView, s.view);
    EXPECT_EQ(main.m_viewKind, own.m_viewKind);
  }
  app_->m_playlistEditor = nullptr;
  editor.DestroyWindow();
}
