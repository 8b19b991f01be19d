// The Music Finder and station grids over a real library (the installed schema, tables saved
// and reloaded) in a temporary program folder.
#include <QApplication>

#include "../Library/LibraryFixture.h"
#include "GridFixture.h"
#include "Halvio/Controls/Dib.h"
#include "Halvio/Controls/GridEdit.h"
#include "Halvio/Controls/GridOwner.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Controls/StationGrids.h"
#include "platform/ui/Menu.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

namespace {

// The grid's view of the surrounding program, reduced to what the tests steer or count. finderView
// changes the context menu that is offered, and invalidations tells whether an edit asked for the
// finder grids to be refreshed.
class Owner : public CGridOwner {
 public:
  int finderView = 0;
  int invalidations = 0;
  int GetFinderView(BOOL) override { return finderView; }
  void InvalidateFinderGrids() override { ++invalidations; }
  std::string GetPresetText(int n) override { return n == 2 ? "2: Jazz FM" : ""; }
  int GetPagePreset() override { return 2; }
};

// Joins a library on disk, an owner and a grid inside a parent window. The program folder points
// at the test's folder, so the heading files the grid saves land there. TearDown undoes the steps
// in reverse, and the owner is unregistered while it still exists.
class FinderTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    savedFolder = ControlsApp()->m_programFolder;
    ControlsApp()->m_programFolder = folder.string();
    SetGridOwner(&owner);
    // The grid is created as a child of this window, so the parent has to come first.
    ASSERT_TRUE(parent.CreateEx(0, "FinderParent", "finder", WS_POPUP | WS_VISIBLE, CRect(0, 0, 760, 300), nullptr, 0));
    ASSERT_TRUE(grid.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | WS_VSCROLL, CRect(0, 0, 740, 200), &parent, 1001));
    grid.Init(18, TRUE, &grid, 1252, 517);
    // The heading is 18 pixels high, so with 14-pixel rows the mouse tests can work out their
    // targets: row 0 covers y 18 to 31, row 1 covers 32 to 45 and row 2 covers 46 to 59.
    grid.rowHeight = 14;
    grid.SendMessage(WM_SIZE, 0, MAKELPARAM(740, 200));
  }
  void TearDown() override {
    grid.DestroyWindow();
    SetGridOwner(nullptr);
    ControlsApp()->m_programFolder = savedFolder;
    LibraryTest::TearDown();
  }
  // A small library: two artists (one with a comma), two albums named alike, four tracks.
  void Fill() {
    lib->Load();  // the empty library's files, so that a save writes them
    RecordId rock = Category("Rock");
    hart = Artist("Hart, Lowe & Vance", rock);
    emile = Artist("Émile Ångström", rock);
    liveHart = Album("Live", hart, rock);
    liveEmile = Album("Live", emile, rock);
    // The first element names std::tuple so that the type of the list can be deduced; the plain
    // braces after it convert to that type.
    for (auto [title, album, artist, n] : {std::tuple{"Beta", liveHart, hart, 2}, {"Alpha", liveHart, hart, 1},
                                           {"Alpha", liveEmile, emile, 3}, {"Gamma", liveEmile, emile, 1}}) {
      // The number goes into the file name because two tracks are called Alpha: the files are
      // Beta2, Alpha1, Alpha3 and Gamma1.
      std::string path = (folder / (std::string(title) + std::to_string(n) + ".mp3")).string();
      // Three bytes are enough for a file that merely has to exist. A test that rewrites tags must
      // put real audio here first.
      std::ofstream(path) << "ID3";
      CTrackRecord* t = Track(title, album, n, path);
      t->artist = artist;
      t->category = rock;
      t->fileState = -1;  // not looked up yet, as after a load
    }
    // Runs once after the last track, since the fields set in the loop bypass the library's own
    // methods.
    lib->UpdateAllTableEntries();
  }
  // The heading keys from left to right. A position in this list is the heading number that
  // Column, SortByColumn and BeginEdit take, so in the track view 0 is the mark and 1 the title.
  std::vector<std::string> Keys() {
    std::vector<std::string> out;
    for (ObjHeading* h : grid.header.columns.headings) out.push_back(h->key);
    return out;
  }
  // Reads one column from top to bottom in the grid's present row order, which makes a sort
  // visible.
  std::vector<std::string> Column(int heading) {
    std::vector<std::string> out;
    for (int i = 0; i < grid.RowCount(); ++i) out.push_back(grid.CellText(grid.RowRecord(i), heading));
    return out;
  }

  std::string savedFolder;
  Owner owner;
  CWnd parent;
  CMusicFinderGrid grid;
  RecordId hart = 0, emile = 0, liveHart = 0, liveEmile = 0;
};

TEST_F(FinderTest, AFreshProgramFolderGivesEveryViewItsHeadings) {
  struct Case {
    CPersistTable* table;
    const char* info;
    int kind;
    std::vector<std::string> keys;
  } cases[] = {
      {&lib->m_trackTable, "MainTrackInfo", 1, {"mark", "Title", "Album", "Artist", "Composer", "Type", "#", "Length"}},
      {&lib->m_subTrackTable, "SubTrackInfo", 1, {"mark", "Title", "Album", "Artist", "Composer", "Type", "#", "Length"}},
      {&lib->m_playingTable, "PlayingTrackInfo", 5, {"mark", "Title", "Album", "Artist", "Composer", "Type", "#", "Length"}},
      {&lib->m_albumTable, "MainAlbumInfo", 4, {"mark", "Album", "Artist", "Composer", "Type", "Tracks", "Length"}},
      {&lib->m_artistTable, "MainArtistInfo", 2, {"mark", "Artist", "Type"}},
      {&lib->m_composerTable, "MainComposerInfo", 3, {"mark", "Composer", "Type"}},
      {&lib->m_categoryTable, "MainCategoryInfo", 0, {"mark", "Type"}},
      {&lib->m_webTable, "MainWebInfo", 0, {"Station", "Quality", "URL", "Preset", "Type"}},
  };
  for (auto& c : cases) {
    // The folder has no heading file for the view yet, so SetTable has to come up with the default
    // headings and save them under the info name.
    grid.SetTable(c.table, c.info, c.kind);
    EXPECT_EQ(Keys(), c.keys) << c.info;
    EXPECT_TRUE(std::filesystem::exists(folder / c.info)) << c.info;
  }
  // Flags: the title is an edit box, the album a combo, the length neither.
  grid.SetTable(&lib->m_trackTable, "MainTrackInfo", 1);
  EXPECT_TRUE(grid.header.columns.at(1)->flags & HDF_EDIT);
  EXPECT_TRUE(grid.header.columns.at(2)->flags & HDF_COMBO);
  EXPECT_FALSE(grid.header.columns.at(7)->flags & (HDF_EDIT | HDF_COMBO));
  EXPECT_TRUE(grid.header.columns.at(7)->flags & HDF_RIGHT);
  // The station table of the AM and FM pages.
  CRecordTable<CStationRecord> zip("RadioZIPTable");
  int version = 0;
  ASSERT_EQ(zip.m_schema.Load("RadioZIPTable", &version, folder.string().c_str()), 0);
  grid.SetTable(&zip, "PresetInfo", 0);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"Signal", "Frequency", "Station", "Preset", "Type"}));
  // The CD table of the CD page.
  CRecordTable<CCDTrackRecord> cd("CDTrackTable");
  ASSERT_EQ(cd.m_schema.Load("CDTrackTable", &version, folder.string().c_str()), 0);
  grid.SetTable(&cd, "RecordInfo", 0);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"mark", "Title", "Length", "Status"}));
}

TEST_F(FinderTest, SortOrdersUseTheFurtherKeysByName) {
  Fill();
  grid.SetTable(&lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  grid.Refresh(TRUE);
  ASSERT_EQ(grid.RowCount(), 4);
  // Both Alphas are on an album called Live, so the album key ties and the number decides: 1
  // before 3.
  grid.SortByColumn(1, FALSE, 0, FALSE);  // title, then album, then number
  EXPECT_EQ(Column(1), (std::vector<std::string>{"Alpha", "Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(Column(6), (std::vector<std::string>{"1", "3", "2", "1"}));
  // Hart's tracks 1 and 2 come first, then Émile's 1 and 3, which gives Alpha, Beta, Gamma, Alpha.
  grid.SortByColumn(3, FALSE, 0, FALSE);  // artist, then album, then number
  // The program's sort keys put the ASCII name first.
  EXPECT_EQ(Column(1), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Alpha"}));
  // The third argument reverses the direction, so the last title comes first.
  grid.SortByColumn(1, FALSE, 1, FALSE);
  EXPECT_EQ(Column(1).front(), "Gamma");
  // The playing-now queue keeps its order.
  grid.SetTable(&lib->m_trackTable, "PlayingTrackInfo", FINDER_PLAYING);
  grid.Refresh(TRUE);
  std::vector<std::string> before = Column(1);
  grid.SortByColumn(1, FALSE, 0, FALSE);
  EXPECT_EQ(Column(1), before);
}

TEST_F(FinderTest, ArtistRenamedToAnothersNameMergesAndSurvivesReload) {
  Fill();
  grid.SetTable(&lib->m_artistTable, "MainArtistInfo", FINDER_ARTISTS);
  grid.Refresh(TRUE);
  ASSERT_EQ(grid.RowCount(), 2);
  // The row is looked up by name, so the test doesn't depend on how the accented name sorts.
  int row = Column(1)[0] == "Émile Ångström" ? 0 : 1;
  grid.currentRow = row;
  // Editing starts from the mark column, so EditNextColumn moves on to the name in column 1.
  grid.editColumn = 0;
  grid.editRow = row;
  ASSERT_TRUE(grid.EditNextColumn(TRUE));
  ASSERT_NE(grid.editBox, nullptr);
  EXPECT_EQ(grid.editBox->GetWindowText(), "Émile Ångström");
  // Differs from the other artist's name in case only. The two must become one record, spelled as
  // typed here.
  grid.editBox->SetWindowText("hart, LOWE & vance");
  // 13 is the Enter key, which commits the edit.
  grid.OnKey(13);
  EXPECT_EQ(lib->m_artistTable.GetCount(), 1);
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_GT(owner.invalidations, 0);
  int marked = 0;
  for (int i = 0; i < lib->m_trackTable.GetCount(); ++i)
    marked += static_cast<CTrackRecord*>(lib->m_trackTable.GetAt(i))->tagUpdatePending;
  // All four tracks need new tags: Émile's two change artist, and Hart's two change the spelling
  // of theirs.
  EXPECT_EQ(marked, 4);
  lib->Save();
  // Reads the saved tables back, so the merge is checked on disk and not just in memory.
  Reopen();
  ASSERT_EQ(lib->m_artistTable.GetCount(), 1);
  EXPECT_EQ(static_cast<CArtistRecord*>(lib->m_artistTable.GetAt(0))->name, "hart, LOWE & vance");
}

TEST_F(FinderTest, ArtistRenameRewritesTheTracksTagsAsAnotherReaderSees) {
  if (!fixtures::HaveProgram("lame") || fixtures::Run({"/usr/bin/python3", "-c", "import mutagen"}) != 0)
    GTEST_SKIP() << "lame or python3-mutagen is not installed";
  Fill();
  std::vector<CTrackRecord*> tracks;
  for (int i = 0; i < lib->m_trackTable.GetCount(); ++i) {
    tracks.push_back(static_cast<CTrackRecord*>(lib->m_trackTable.GetAt(i)));
    // Replaces the three-byte placeholder from Fill with a real MP3 at the same path, which the
    // tag reader can parse.
    ASSERT_TRUE(fixtures::MakeMp3(tracks.back()->path, 8000, 1, 8000, {"-b", "32"}));
  }
  grid.SetTable(&lib->m_artistTable, "MainArtistInfo", FINDER_ARTISTS);
  grid.Refresh(TRUE);
  int row = Column(1)[0] == "Émile Ångström" ? 0 : 1;
  grid.currentRow = grid.editRow = row;
  grid.editColumn = 0;
  ASSERT_TRUE(grid.EditNextColumn(TRUE));
  ASSERT_NE(grid.editBox, nullptr);
  grid.editBox->SetWindowText("hart, LOWE & vance");
  // Committing the rename only marks the tracks. Their files are rewritten by the UpdateTrackTag
  // calls below.
  grid.OnKey(13);
  // The program's tag rewrite of the marked tracks; another reader sees the new artist.
  int written = 0;
  for (CTrackRecord* t : tracks)
    if (t->tagUpdatePending) written += lib->UpdateTrackTag(t);
  EXPECT_EQ(written, 4);
  for (CTrackRecord* t : tracks) {
    SCOPED_TRACE(t->path);
    const std::string tags = fixtures::RunCapture({"/usr/bin/python3", TAG_PEER, "read", t->path});
    // TPE1 is the ID3v2 frame for the artist and TIT2 the one for the title. The title is checked
    // too, because rewriting one frame must not lose the other.
    EXPECT_NE(tags.find("\"TPE1\": \"hart, LOWE & vance\""), std::string::npos) << tags;
    EXPECT_NE(tags.find("\"TIT2\": \"" + t->title + "\""), std::string::npos) << tags;
  }
}

TEST_F(FinderTest, AlbumGivenAnotherArtistByClickingAwayMergesAsWithEnter) {
  Fill();
  grid.SetTable(&lib->m_albumTable, "MainAlbumInfo", FINDER_ALBUMS);
  grid.Refresh(TRUE);
  ASSERT_EQ(grid.RowCount(), 2);
  // In the album view heading 2 is the artist. Both albums are called Live, so the artist is what
  // tells the rows apart.
  int row = grid.CellText(grid.RowRecord(0), 2) == "Émile Ångström" ? 0 : 1;
  grid.currentRow = grid.editRow = row;
  ASSERT_TRUE(grid.BeginEdit(2, FALSE));
  ASSERT_NE(grid.editCombo, nullptr);
  EXPECT_EQ(grid.editCombo->GetCount(), 2);  // the artists with files, sorted
  EXPECT_GE(grid.editCombo->FindStringExact(0, "Hart, Lowe & Vance"), 0);
  grid.editCombo->SetWindowText("Hart, Lowe & Vance");
  // The current row has already moved when the combo box closes, so the edit must be applied to
  // editRow. Using currentRow would change the wrong album.
  grid.currentRow = 1 - row;  // the click that took the focus
  grid.SendMessage(WM_KILL_COMBO_BOX, 0, 0);
  EXPECT_EQ(lib->m_albumTable.GetCount(), 1);
  EXPECT_EQ(grid.RowCount(), 1);
  dualargv tracks;
  // The test doesn't fix which of the two album records survives the merge, so it takes whichever
  // id is still found.
  lib->BuildTracksByAlbum(tracks, lib->m_albumTable.Find(liveHart) ? lib->m_albumTable.Find(liveHart)
                                                                     : lib->m_albumTable.Find(liveEmile));
  // Two tracks from each album, now together under one.
  EXPECT_EQ(tracks.argc(), 4);
}

TEST_F(FinderTest, ComboListsHoldEachNameWithFilesOnceSortedWithoutRegardToCase) {
  Fill();
  RecordId rock = Category("Rock");
  Artist("Nobody", rock);  // no files: not offered
  // Adds a track without an album, which is enough to give the artist a file.
  auto withTrack = [&](RecordId artist, const char* title) {
    CTrackRecord* t = Track(title, 0, 1, (folder / (std::string(title) + ".mp3")).string());
    t->artist = artist;
  };
  withTrack(Artist("zebra", rock), "z1");
  withTrack(Artist("alpha band", rock), "a1");
  CArtistRecord* shout = lib->m_artistTable.New();  // the same name in other case, later in the table
  shout->name = "ZEBRA";
  lib->m_artistTable.AddRecord(shout, 0);
  withTrack(shout->id, "z2");
  lib->UpdateAllTableEntries();
  grid.SetTable(&lib->m_albumTable, "MainAlbumInfo", FINDER_ALBUMS);
  grid.Refresh(TRUE);
  grid.currentRow = grid.editRow = 0;
  ASSERT_TRUE(grid.BeginEdit(2, FALSE));
  ASSERT_NE(grid.editCombo, nullptr);
  std::vector<std::string> items;
  for (int i = 0; i < grid.editCombo->GetCount(); ++i) items.push_back(grid.editCombo->GetLBText(i));
  // Five artists have files, but zebra and ZEBRA share one entry, spelled as in the earlier
  // record. Nobody is left out.
  ASSERT_EQ(items.size(), 4u);
  // The three ASCII names sort without regard to case, so "alpha band" precedes "Hart"; the
  // accented name comes last and is checked by itself.
  const std::vector<std::string> ascii(items.begin(), items.begin() + 3);
  EXPECT_EQ(ascii, (std::vector<std::string>{"alpha band", "Hart, Lowe & Vance", "zebra"}));
  EXPECT_EQ(items[3], "Émile Ångström");
  // Closes the combo box without keeping a change, before the grid is given another table.
  grid.EndEdit(FALSE);
  // The category column of the track view: one name, and never an empty list.
  grid.SetTable(&lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  grid.Refresh(TRUE);
  grid.currentRow = grid.editRow = 0;
  ASSERT_TRUE(grid.BeginEdit(5, FALSE));
  ASSERT_NE(grid.editCombo, nullptr);
  ASSERT_EQ(grid.editCombo->GetCount(), 1);
  EXPECT_EQ(grid.editCombo->GetLBText(0), "Rock");
  grid.EndEdit(FALSE);
}

TEST_F(FinderTest, SubViewOfAnOwnerWithACommaKeepsItsHeadingThroughAResize) {
  Fill();
  // The comma in the artist's name is the point of this test: the name becomes part of a heading,
  // and the headings are saved and read back.
  grid.buildTrackTableByArtist(static_cast<int>(hart), "SubTrackSort", "SubTrackInfo");
  EXPECT_EQ(grid.m_title, "Hart, Lowe & Vance ");
  EXPECT_EQ(grid.contextText, "Hart, Lowe & Vance");
  EXPECT_EQ(grid.header.columns.at(1)->heading, "Hart, Lowe & Vance Title");
  EXPECT_EQ(Column(1), (std::vector<std::string>{"Alpha", "Beta"}));  // track-number order
  EXPECT_EQ(grid.currentRow, 0);
  // Changes a width as a resize would and saves it. Loading the view again must return 222 and
  // still eight headings; a name split at its comma would upset both.
  grid.header.columns.at(1)->width = 222;
  grid.header.columns.saveSummary();
  grid.SetTable(&lib->m_subTrackTable, "SubTrackInfo", FINDER_TRACKS);
  EXPECT_EQ(grid.header.columns.at(1)->width, 222);
  EXPECT_EQ(grid.header.columns.count(), 8);
  // An owner deleted meanwhile: the previous rows stay, the title keeps its first word.
  grid.buildTrackTableByArtist(9999, "SubTrackSort", "SubTrackInfo");
  EXPECT_EQ(grid.m_title, "Hart, ");
  EXPECT_EQ(grid.RowCount(), 2);
  // Artists of a category, each once.
  grid.buildArtistTableByCategory(static_cast<int>(lib->FindCategoryByName("Rock")->id), "SubArtistSort",
                                  "SubArtistInfo");
  // Four tracks belong to the category but just two artists, so a repeated artist would show in
  // the count.
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(lib->m_subArtistTable.GetCount(), 2);
}

TEST_F(FinderTest, EditRulesTooltipsAndMenus) {
  Fill();
  grid.SetTable(&lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  grid.Refresh(TRUE);
  auto* t = static_cast<CTrackRecord*>(grid.RowRecord(0));
  // Gives the track of row 0 a CD id before the edit rules are checked. With it set, album (2) and
  // number (6) refuse an edit while title (1) and artist (3) allow one.
  t->sourceCdId() = "ABC";
  struct Case {
    int heading;
    bool editable;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {6, false}, {7, false}};
  for (auto c : cases) EXPECT_EQ(grid.IsColumnEditable(c.heading, t) != 0, c.editable) << c.heading;
  EXPECT_FALSE(grid.IsColumnEditable(1, nullptr));

  // y = 5 lies in the heading, so the tip is about sorting whatever row is passed. y = 40 lies
  // among the rows, where row 4 is past the last of the four and gives no tip.
  grid.m_lastMouse = POINT{10, 5};
  EXPECT_EQ(grid.ToolTipText(0), "Sort up or down");
  grid.m_lastMouse = POINT{10, 40};
  EXPECT_EQ(grid.ToolTipText(4), "");
  EXPECT_NE(grid.ToolTipText(0).find(t->title), std::string::npos);
  // The tip buffer takes at most 2047 bytes and never cuts a character.
  std::string longText;
  while (longText.size() < 3000) longText += "é";
  char buffer[GRID_TIP_BUFFER];
  // Each é takes two bytes in UTF-8. After the one-byte x, 1023 of them fill 2047 bytes exactly;
  // without it the copy stops at 2046, because one more byte would be half a character.
  CopyTipText(buffer, sizeof(buffer), "x" + longText);
  EXPECT_EQ(std::strlen(buffer), 2047u);
  CopyTipText(buffer, sizeof(buffer), longText);
  EXPECT_EQ(std::strlen(buffer), 2046u);

  std::vector<std::string> shown;
  // The handler receives the popup menu and keeps its item texts for the checks below.
  SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
    shown.clear();
    for (const auto& item : menu.items()) shown.push_back(item.text);
    return 0;
  });
  grid.m_menuId = 517;
  // x = 100 is in the title column and y = 25 in row 0.
  grid.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 25));
  EXPECT_EQ(shown, (std::vector<std::string>{"Edit Entry", "Play Selection", "Delete Selection", "Set Preset"}));
  owner.finderView = 6;
  grid.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 25));
  EXPECT_EQ(shown, (std::vector<std::string>{"Play Selection"}));
  // Emptied first, so that an empty list afterwards proves the handler was not called.
  shown.clear();
  grid.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 25));  // heading 0: no menu
  EXPECT_TRUE(shown.empty());
  // The handler refers to the local list, so it must be removed before the test returns.
  SetPopupMenuHandler(nullptr);
}

TEST_F(FinderTest, StationGridsClearPresetsAndExplainStations) {
  CRecordTable<CStationRecord> zip("RadioZIPTable");
  int version = 0;
  ASSERT_EQ(zip.m_schema.Load("RadioZIPTable", &version, folder.string().c_str()), 0);
  CStationGrid stations;
  ASSERT_TRUE(stations.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 400, 150), &parent, 1361));
  stations.Init(18, TRUE, &stations, 1252, 518);
  stations.rowHeight = 14;
  // Frequencies are in kHz: 1000 is shown as 1000 AM and 87500 as 87.5 FM. The first station has
  // no call sign and the last no preset, so the tips cover both gaps.
  for (auto [f, preset, call] : {std::tuple{1000, 1, ""}, {87500, 2, "KJAZ"}, {101100, 0, "WXYZ"}}) {
    CStationRecord* s = zip.New();
    s->frequency = f;
    s->preset = preset;
    s->callSign = call;
    s->text2 = "Name";
    zip.AddRecord(s, 0);
  }
  stations.SetTable(&zip, "PresetInfo", 0);
  stations.Refresh(TRUE);
  // Sorted by frequency, so rows 0, 1 and 2 are 1000, 87500 and 101100, as the cases below assume.
  stations.SortByColumn(1, FALSE, 0, FALSE);
  stations.m_lastMouse = POINT{200, 40};
  // Region 2 shows two decimals (87.50) where region 1 shows one (87.5). Preset 0 leaves blanks in
  // place of the number in brackets.
  struct Case {
    int row;
    int region;
    std::string tip;
  } cases[] = {
      {0, 1, "1000 AM  (1)\nName: Name"},
      {1, 1, "87.5 FM  (2) KJAZ\nName: Name"},
      {1, 2, "87.50 FM  (2) KJAZ\nName: Name"},
      {2, 3, "101.1 FM    WXYZ\nName: Name"},
  };
  struct RegionOwner : Owner {
    int region = 1;
    int GetCountryCode() override { return region; }
  } regions;
  // The tooltip asks the registered owner for the region, so a local owner with a changeable
  // answer takes over for these cases.
  SetGridOwner(&regions);
  for (auto& c : cases) {
    regions.region = c.region;
    EXPECT_EQ(stations.ToolTipText(c.row), c.tip);
  }
  // regions ends with this test, before TearDown runs, so the fixture's owner is put back now.
  SetGridOwner(&owner);
  stations.SelectFrequency(4242);
  // A frequency that isn't in the list clears the selection instead of keeping the old row.
  EXPECT_EQ(stations.currentRow, -1);
  stations.SetSearchText("KJAZ");
  stations.ClearPresets(TRUE);
  EXPECT_EQ(static_cast<CStationRecord*>(zip.GetAt(2))->preset, 0);

  CWebStationGrid web;
  ASSERT_TRUE(web.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 400, 150), &parent, 1406));
  web.Init(18, TRUE, &web, 1252, 518);
  web.rowHeight = 14;
  // One station of the user's own and one with a supplier. The supplier decides below what may be
  // edited and whether the address is shown.
  for (auto [name, preset, supplier] : {std::tuple{"Own", 1, ""}, {"Dir", 2, "Radio Directory"}}) {
    CWebStationRecord* w = lib->m_webTable.New();
    w->name = name;
    w->preset = preset;
    w->supplier = supplier;
    w->url = "http://example.org/stream?id=7";
    lib->m_webTable.AddRecord(w, 0);
  }
  web.SetTable(&lib->m_webTable, "MainWebInfo", 0);
  web.Refresh(TRUE);
  // The filter leaves just Own visible, while the check after ClearPresets covers every record in
  // the table.
  web.SetSearchText("Own");
  web.ClearPresets();  // hidden stations lose their preset too
  for (int i = 0; i < lib->m_webTable.GetCount(); ++i)
    EXPECT_EQ(static_cast<CWebStationRecord*>(lib->m_webTable.GetAt(i))->preset, 0);
  // Lifting the filter brings both stations back; sorted by name, Dir is row 0 and Own is row 1.
  web.SetSearchText("");
  web.SortByColumn(0, FALSE, 0, FALSE);
  auto* supplied = static_cast<CWebStationRecord*>(web.RowRecord(0));
  ASSERT_EQ(supplied->name, "Dir");
  // A supplied station keeps its name but its type (4) can be changed. Quality (1) can't be edited
  // even on the user's own station.
  EXPECT_FALSE(web.IsColumnEditable(0, supplied));
  EXPECT_TRUE(web.IsColumnEditable(4, supplied));
  EXPECT_FALSE(web.IsColumnEditable(1, web.RowRecord(1)));
  web.m_lastMouse = POINT{10, 40};
  // For a supplied station the tip names the supplier in place of the address.
  EXPECT_EQ(web.ToolTipText(0), "Name: Dir\nURL: Supplied by Radio Directory");
  EXPECT_EQ(web.ToolTipText(1), "Name: Own\nURL: http://example.org/stream?id=7");
  // Keyboard editing starts from the stored address, query and all.
  web.currentRow = 1;
  // Starting from Quality, the next editable column is the URL in column 2.
  web.editColumn = 1;
  web.editRow = 1;
  ASSERT_TRUE(web.EditNextColumn(TRUE));
  ASSERT_NE(web.editBox, nullptr);
  EXPECT_EQ(web.editColumn, 2);
  EXPECT_EQ(web.editBox->GetWindowText(), "http://example.org/stream?id=7");
  // Enter without a change must leave the address as it was, including the part after the question
  // mark.
  web.OnKey(13);
  EXPECT_EQ(static_cast<CWebStationRecord*>(web.RowRecord(1))->url, "http://example.org/stream?id=7");

  std::vector<std::string> shown;
  SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
    shown.clear();
    for (const auto& item : menu.items()) shown.push_back(item.text);
    return 0;
  });
  web.m_menuId = 520;
  web.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 25));  // the supplied station
  EXPECT_EQ(shown, (std::vector<std::string>{"Set Preset", "Play Selection", "Add Station", "Delete Station",
                                             "More Station Info"}));
  // Two rows end at 18 + 2 * 14 = 46, so y = 140 hits no station and the items that need one are
  // missing.
  web.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 140));  // below the rows
  EXPECT_EQ(shown, (std::vector<std::string>{"Play Selection", "Add Station"}));
  SetPopupMenuHandler(nullptr);
  web.DestroyWindow();
  stations.DestroyWindow();
}

TEST_F(FinderTest, CdCheckClicksToggleMarksButNeverLockedOnes) {
  Fill();
  CRecordTable<CCDTrackRecord> cd("CDTrackTable");
  int version = 0;
  ASSERT_EQ(cd.m_schema.Load("CDTrackTable", &version, folder.string().c_str()), 0);
  for (int i = 0; i < 3; ++i) {
    CCDTrackRecord* r = cd.New();
    // The third record points at an id that no track has, so the click on it has to work without a
    // track.
    r->trackId = i == 2 ? 4242 : static_cast<CTrackRecord*>(lib->m_trackTable.GetAt(i))->id;  // 2: gone
    // The second record starts with mark 2, the locked state that clicks and UncheckAll must leave
    // alone.
    r->check = i == 1 ? 2 : 0;
    r->cdTrackNumber = i + 1;
    cd.AddRecord(r, 0);
  }
  CCDTrackGrid tracks;
  ASSERT_TRUE(tracks.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 400, 150), &parent, 1376));
  tracks.Init(18, FALSE, &tracks, 1252, 521);
  tracks.rowHeight = 14;
  tracks.SetTable(&cd, "RecordInfo", 0);
  tracks.Refresh(TRUE);
  // Presses at y and releases at y2, both in the check column. The mark changes on release, and
  // only if that happens on the pressed row.
  auto click = [&](int y, int y2) {
    tracks.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, y));
    tracks.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, y2));
  };
  auto mark = [&](int i) { return static_cast<CCDTrackRecord*>(cd.GetAt(i))->check; };
  click(25, 25);
  EXPECT_EQ(mark(0), 1);
  // y = 40 is in row 1, while the press was in row 0.
  click(25, 40);  // released on another row: nothing
  EXPECT_EQ(mark(0), 1);
  click(39, 39);  // locked
  EXPECT_EQ(mark(1), 2);
  click(53, 53);  // a track that is gone toggles its mark only
  EXPECT_EQ(mark(2), 1);
  EXPECT_EQ(static_cast<CCDTrackRecord*>(cd.GetAt(2))->status, 0);
  // The marks are now 1, 2 and 1, and the locked one is not counted.
  EXPECT_EQ(tracks.GetCheckedCount(), 2);
  tracks.UncheckAll();
  EXPECT_EQ(mark(1), 2);
  // CheckAll reports the two rows it may mark, again without the locked one.
  EXPECT_EQ(tracks.CheckAll(), 2);
  tracks.m_lastMouse = POINT{5, 40};
  EXPECT_EQ(tracks.ToolTipText(0), "Selects track for recording");
  tracks.DestroyWindow();
}

// Screenshots of the grids with realistic rows, for the eye (build/tests/screenshots).
TEST_F(FinderTest, ScreenshotsOfTheGrids) {
  Fill();
  CDib up, down, playing, check0, check1, check2, cdPlaying, signal;
  ASSERT_TRUE(up.LoadResource(427));
  ASSERT_TRUE(down.LoadResource(426));
  ASSERT_TRUE(playing.LoadResource(434));
  ASSERT_TRUE(check0.LoadResource(380) && check1.LoadResource(381) && check2.LoadResource(382));
  ASSERT_TRUE(cdPlaying.LoadResource(314));
  ASSERT_TRUE(signal.LoadResource(435));
  // Marks the window for repainting and lets Qt process its events before grabbing the picture, so
  // that changes made just before are in it. The image is returned for pixel checks.
  auto shoot = [&](CWnd& window, const char* name) {
    window.Invalidate(FALSE);
    QApplication::processEvents();
    QImage image = window.GetWidget()->grab().toImage();
    SaveShot(image, name);
    return image;
  };
  auto arrows = [&](ObjGrid& g) {
    g.header.sortUpBitmap = &up;
    g.header.sortDownBitmap = &down;
  };
  // Finder tracks: sorted by title, playing mark, a dimmed row (its file is gone), two selected.
  std::filesystem::remove(folder / "Gamma1.mp3");
  arrows(grid);
  grid.multiSelect = TRUE;
  grid.m_playingMark = &playing;
  grid.dimTextColour = RGB(150, 150, 150);
  grid.dimSelectTextColour = RGB(190, 190, 210);
  grid.SetTable(&lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  // The painter belongs to a heading of the current view, so it is set after SetTable, and set
  // again below once the album's tracks are shown.
  grid.header.columns.at(0)->cellPainter = &CMusicFinderGrid::DrawPlayingCell;
  grid.Refresh(TRUE);
  grid.SortByColumn(1, FALSE, 0, FALSE);
  // These are row numbers, so they are set after the sort has fixed the order.
  grid.m_playingRow = 1;
  grid.currentRow = 2;
  grid.Row(2)->selected = grid.Row(3)->selected = TRUE;
  QImage tracks = shoot(parent, "finder_tracks.png");
  // The dimmed row's text is the dim colour, the arrow marks the title heading.
  EXPECT_NE(tracks.pixelColor(3 + 16 + 2 + 180 - 14, 6), QColor(240, 240, 240));
  grid.SetSearchText("al");
  grid.matchTextColour = RGB(200, 0, 0);
  shoot(parent, "finder_tracks_search.png");
  // The filter is lifted again so that the following views show all their rows.
  grid.SetSearchText("");
  // Category, artist and album views, and an album's tracks under its caption.
  grid.SetTable(&lib->m_categoryTable, "MainCategoryInfo", FINDER_CATEGORIES);
  grid.Refresh(TRUE);
  shoot(parent, "finder_categories.png");
  grid.SetTable(&lib->m_artistTable, "MainArtistInfo", FINDER_ARTISTS);
  grid.Refresh(TRUE);
  shoot(parent, "finder_artists.png");
  grid.SetTable(&lib->m_albumTable, "MainAlbumInfo", FINDER_ALBUMS);
  grid.Refresh(TRUE);
  shoot(parent, "finder_albums.png");
  grid.buildTrackTableByAlbum(static_cast<int>(liveHart), "SubTrackSort", "SubTrackInfo");
  grid.header.columns.at(0)->cellPainter = &CMusicFinderGrid::DrawPlayingCell;
  shoot(parent, "finder_album_tracks.png");
  // An edit box, then a combo box with its list dropped.
  grid.currentRow = grid.editRow = 0;
  ASSERT_TRUE(grid.BeginEdit(1, FALSE));
  shoot(parent, "finder_edit_box.png");
  // Each editor is closed without saving before the next one opens, so the pictures leave the
  // library unchanged.
  grid.EndEdit(FALSE);
  ASSERT_TRUE(grid.BeginEdit(3, FALSE));
  grid.editCombo->ShowDropDown(TRUE);
  shoot(parent, "finder_combo.png");
  grid.EndEdit(FALSE);
  // A pressed heading and a resize in progress.
  grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 8));
  shoot(parent, "finder_heading_pressed.png");
  grid.SendMessage(WM_CANCELMODE, 0, 0);
  // Taken from the grid's own layout, as the boundary depends on the column widths. The press
  // lands one pixel left of it and the drag goes 40 pixels beyond, with the picture taken before
  // the release.
  int boundary = grid.header.HeadingLeft(2);
  grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(boundary - 1, 8));
  grid.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(boundary + 40, 8));
  shoot(parent, "finder_heading_resizing.png");
  grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(boundary + 40, 8));

  // The CD page's list: marks 0, 1 and 2, the playing mark, status texts, a pressed check cell.
  CRecordTable<CCDTrackRecord> cd("CDTrackTable");
  int version = 0;
  ASSERT_EQ(cd.m_schema.Load("CDTrackTable", &version, folder.string().c_str()), 0);
  for (int i = 0; i < 4; ++i) {
    CCDTrackRecord* r = cd.New();
    r->trackId = static_cast<CTrackRecord*>(lib->m_trackTable.GetAt(i))->id;
    // Gives the four rows the marks 0, 1, 2 and 0, so each bitmap is used.
    r->check = i % 3;
    r->cdTrackNumber = i + 1;
    r->seconds = 185 + 30 * i;
    // Only the last two rows get a status, so the picture shows filled and empty status cells
    // together.
    r->status = i == 3 ? 0x2000 : i == 2 ? 0x8000 : 0;
    cd.AddRecord(r, 0);
  }
  CCDTrackGrid tracksGrid;
  ASSERT_TRUE(tracksGrid.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 210, 500, 300), &parent, 1376));
  tracksGrid.Init(18, FALSE, &tracksGrid, 1252, 521);
  tracksGrid.rowHeight = 14;
  tracksGrid.m_mark0Bitmap = &check0;
  tracksGrid.m_mark1Bitmap = &check1;
  tracksGrid.m_mark2Bitmap = &check2;
  tracksGrid.m_playingBitmap = &cdPlaying;
  tracksGrid.SetTable(&cd, "RecordInfo", 0);
  tracksGrid.header.columns.at(0)->cellPainter = &CCDTrackGrid::DrawCheckCell;
  tracksGrid.Refresh(TRUE);
  tracksGrid.m_playingRow = 1;
  tracksGrid.currentRow = 1;
  // y = 18 + 28 + 4 = 50 is in row 2. The picture is taken between press and release, while the
  // cell is still drawn as pressed.
  tracksGrid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 18 + 14 * 2 + 4));
  shoot(tracksGrid, "cd_tracks.png");
  tracksGrid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 18 + 14 * 2 + 4));
  tracksGrid.DestroyWindow();

  // The AM/FM list with signal marks and presets, and the web list with own and supplied stations.
  CRecordTable<CStationRecord> zip("RadioZIPTable");
  ASSERT_EQ(zip.m_schema.Load("RadioZIPTable", &version, folder.string().c_str()), 0);
  // The strengths 2, 1 and 0 all occur. The AM station is added last, so the sort by frequency
  // below has to move it to the top.
  for (auto [f, preset, call, strong, name] : {std::tuple{88500, 1, "KJAZ", 2, "Jazz 88"}, {91300, 0, "KQED", 1, "Public"},
                                               {101100, 2, "WXYZ", 2, "Hits"}, {1010, 0, "KCBS", 0, "News"}}) {
    CStationRecord* s = zip.New();
    s->frequency = f;
    s->preset = preset;
    s->callSign = call;
    s->signalStrength = strong;
    s->text2 = name;
    s->category = "Music";
    zip.AddRecord(s, 0);
  }
  CStationGrid stations;
  ASSERT_TRUE(stations.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 210, 500, 300), &parent, 1361));
  stations.Init(18, TRUE, &stations, 1252, 518);
  arrows(stations);
  stations.rowHeight = 14;
  stations.m_signalBitmap = &signal;
  stations.SetTable(&zip, "PresetInfo", 0);
  stations.header.columns.at(0)->cellPainter = &CStationGrid::DrawSignalCell;
  stations.Refresh(TRUE);
  stations.SortByColumn(1, FALSE, 0, FALSE);
  stations.SetCurSel(0);
  shoot(stations, "stations.png");
  stations.DestroyWindow();

  // One station without a supplier and one with, so that both kinds appear in the picture.
  for (auto [name, preset, supplier, url] :
       {std::tuple{"My Station", 1, "", "http://radio.example.org/live?fmt=mp3"},
        {"Directory Jazz", 3, "Radio Directory", "http://dir.example.net/jazz"}}) {
    CWebStationRecord* w = lib->m_webTable.New();
    w->name = name;
    w->preset = preset;
    w->supplier = supplier;
    w->url = url;
    lib->m_webTable.AddRecord(w, 0);
  }
  CWebStationGrid web;
  ASSERT_TRUE(web.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 210, 500, 300), &parent, 1406));
  web.Init(18, TRUE, &web, 1252, 518);
  arrows(web);
  web.rowHeight = 14;
  web.SetTable(&lib->m_webTable, "MainWebInfo", 0);
  web.Refresh(TRUE);
  web.SetCurSel(0);
  shoot(web, "web_stations.png");
  web.DestroyWindow();

  // The new-files list.
  struct NewFile : CRecord {
    std::string text[6];
    FieldRef Field(int slot) override {
      if (slot == 0) return IdField();
      return slot <= 6 ? FieldRef{nullptr, &text[slot - 1]} : FieldRef{};
    }
  };
  CRecordTable<NewFile> newFiles("NewTrackTable");
  ASSERT_EQ(newFiles.m_schema.Load("NewTrackTable", &version, folder.string().c_str()), 0);
  for (const char* path : {"/home/ann/Music/Hart, Lowe & Vance/Live/01 Alpha.mp3", "/home/ann/Downloads/Émile - Gamma.mp3"}) {
    NewFile* n = newFiles.New();
    // Only the path is filled in; the other five fields stay empty. The two paths hold a comma and
    // an accented letter.
    n->text[0] = path;
    newFiles.AddRecord(n, 0);
  }
  CNotifyGrid notify;
  ASSERT_TRUE(notify.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 210, 500, 300), &parent, 1500));
  notify.Init(18, TRUE, &notify, 1252, 0);
  notify.rowHeight = 14;
  notify.SetTable(&newFiles, "NewFilesInfo", 0);
  notify.Refresh(TRUE);
  shoot(notify, "new_files.png");
  notify.DestroyWindow();
}

}  // namespace
