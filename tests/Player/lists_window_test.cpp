// The main window's lists as a user meets them: a right click offers each list's own menu and
// its commands act, "Edit Entry" opens the editor, the CD list goes on refreshing after an edit,
// and the check column reacts only on a track's row.
#include <QLineEdit>
#include <QTimer>
#include <map>
#include <QTest>

#include "Halvio/Controls/GridEdit.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/RadioStations.h"
#include "PlayerTestSupport.h"
#include "platform/ui/Menu.h"

using playtest::PlayedHz;
using playtest::PlayerWindowTest;
namespace fs = std::filesystem;

namespace {

// The items of a shown menu (sub-menus by their text) and whether each is enabled.
struct ShownMenu {
  std::vector<std::string> items;
  // Keyed by the item's text. Looking up a text the menu does not hold gives false, the same as a
  // grayed item, so check `items` first when the difference matters.
  std::map<std::string, bool> enabled;
  // Stays false when a right click opened no menu, which is how the tests tell "no menu" from a
  // menu.
  bool shown = false;
};

// Fills the station, web and track tables, then puts a handler in the place of popup menus. The
// handler records what the menu offers in `menu_` and answers with the command in `choose_`, so a
// right click runs to its end without a user. The tests use rows and headings; Cell() turns them
// into the points that are clicked.
class Lists : public PlayerWindowTest {
 protected:
  void SetUp() override {
    PlayerWindowTest::SetUp();
    app_->WriteProfileString("Locations", "CurrentZIP", "12345");
    CRadioStationTables& tables = RadioStationTables();
    tables.Open(app_->m_programFolder);
    // The frequencies are added neither ascending nor descending. Each station's text6 is the same
    // text as the CurrentZIP setting written above.
    for (int kHz : {98500, 95700, 99900}) {
      auto* s = new CStationRecord();
      s->frequency = kHz;
      s->text6 = "12345";
      s->callSign = "K" + std::to_string(kHz);
      tables.m_master.AddRecord(s, 0);
    }
    auto& web = app_->m_musicTables.m_webTable;
    // One station has an empty supplier and one has a supplier's name. The tests find "own" and
    // "supplied" rows by supplier.empty(), not by the station's name.
    for (const char* supplier : {"", "Directory"}) {
      auto* w = web.New();
      w->name = std::string("Station ") + (*supplier ? "supplied" : "own");
      w->url = "http://127.0.0.1:9/x";
      w->supplier = supplier;
      web.AddRecord(w, 0);
    }
    auto& tracks = app_->m_musicTables.m_trackTable;
    // Only Gamma contains "amm", which the search test relies on. The paths are set, but no files
    // are created here.
    for (const char* title : {"Alpha", "Beta", "Gamma"}) {
      CTrackRecord* t = tracks.New();
      t->title = title;
      t->path = (dir_ / "music" / (std::string(title) + ".mp3")).string();
      tracks.AddRecord(t, 0);
    }
    app_->m_musicTables.UpdateAllTableEntries();
    // The handler's return value is the command the menu is left with, and 0 chooses nothing. It
    // captures the fixture, so TearDown has to remove it before the fixture goes away.
    SetPopupMenuHandler([this](const CMenu& menu) -> UINT {
      menu_ = ShownMenu{};
      menu_.shown = true;
      for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const auto& item = menu.items()[static_cast<std::size_t>(i)];
        menu_.items.push_back(item.text);
        menu_.enabled[item.text] = !(item.flags & MF_GRAYED);
      }
      return choose_;
    });
  }
  void TearDown() override {
    SetPopupMenuHandler(nullptr);
    PlayerWindowTest::TearDown();
    RadioStationTables().Open("");
  }

  // The client point of a grid's row and heading (row -1: the heading bar).
  static QPoint Cell(CGridControl& g, int row, int heading) {
    // Adds up the widths left of the heading and takes the middle of its own. With no scrolling,
    // widths of 30 and 100, top 20 and row height 16, row 1 of heading 1 gives x = 30 + 50 = 80
    // and y = 20 + 16 + 8 = 44. A row past the last one is allowed and gives a point below the
    // rows.
    int x = -g.hScroll;
    for (int i = 0; i < heading; ++i) x += g.header.columns.at(i)->width;
    x += g.header.columns.at(heading)->width / 2;
    const int y = row < 0 ? g.top / 2 : g.top + (row - g.topRow) * g.rowHeight + g.rowHeight / 2;
    return QPoint(x, y);
  }
  // A right click on the grid's window; the menu shown (if any) answers `choose`.
  ShownMenu RightClick(CGridControl& g, QPoint at, UINT choose = 0) {
    // Cleared first, so that a click which opens no menu does not return the menu of the click
    // before.
    menu_ = ShownMenu{};
    choose_ = choose;
    QTest::mousePress(g.GetWidget(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(g.GetWidget(), Qt::RightButton, Qt::NoModifier, at);
    // The chosen command is posted to the grid.
    QApplication::processEvents();
    // Back to 0, so a menu opened by anything else chooses no command.
    choose_ = 0;
    return menu_;
  }
  // Runs `n` ticks of the grid's timer as the timer sends them.
  static void Ticks(CGridControl& g, int n) {
    // The ticks are sent directly, so the grid handles them at once and the test does not depend
    // on real time passing.
    for (int i = 0; i < n; ++i) g.SendMessage(WM_TIMER, GRID_TIMER_ID, 0);
  }
  int RowOf(CGridControl& g, const std::function<bool(CRecord*)>& match) {
    // Gives the first matching row. The record is handed to `match` unchecked, and the matchers in
    // these tests read it directly, so every row reached must have a record.
    for (int r = 0; r < g.RowCount(); ++r)
      if (match(g.RowRecord(r))) return r;
    return -1;
  }

  ShownMenu menu_;
  UINT choose_ = 0;
};

using Items = std::vector<std::string>;

}  // namespace

// Walks through the CD, AM/FM, web and finder pages of one window. Each page is shown before its
// grid is clicked, and the menus are compared item by item, in order.
TEST_F(Lists, EachListOffersItsOwnMenuAndItsCommandsAct) {
  CControlTestDlg& dlg = Open();

  // CD list: "Edit Entry" and "Play Selection" on a row, nothing on the check column or the bar.
  dlg.SetCDPage(TRUE);
  // Turned off before the disc goes in, so that the playback waited for below comes from the menu
  // command.
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  Insert(MakeToneDisc("three", {{6, 100}, {6, 200}, {6, 300}}));
  CCDTrackGrid& cd = dlg.m_cdTrackGrid;
  ASSERT_EQ(cd.RowCount(), 3);
  ShownMenu m = RightClick(cd, Cell(cd, 1, 1));
  EXPECT_EQ(m.items, (Items{"Edit Entry", "Play Selection"}));
  EXPECT_TRUE(m.enabled["Edit Entry"]);
  EXPECT_TRUE(m.enabled["Play Selection"]);
  EXPECT_FALSE(RightClick(cd, Cell(cd, 1, 0)).shown);
  EXPECT_FALSE(RightClick(cd, Cell(cd, -1, 1)).shown);
  // An armed edit opens on a timer tick, so several ticks are sent before concluding that none was
  // armed.
  Ticks(cd, 8);
  EXPECT_FALSE(cd.IsEditing()) << "a right click that showed a menu armed an edit";
  // "Play Selection" plays the right-clicked track: its tone is heard.
  RightClick(cd, Cell(cd, 1, 1), ID_GRID_PLAY_SELECTION);
  // Tracks count from 0 here: the row clicked is 1, the second track, and so is the playing track
  // waited for.
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1 && dlg.m_playingCDTrack == 1; }));
  Listen(1.0);
  EXPECT_NEAR(PlayedHz(*card_, 0.3), 640, 20);
  dlg.OnStop();

  // AM/FM list: the station menu on a row, two items below the rows, the sort menu on the bar.
  dlg.SetFMPage();
  CStationGrid& fm = dlg.m_stationGrid;
  ASSERT_EQ(fm.RowCount(), 3);
  const Items station{"Edit Entry", "Edit Station", "Set Preset", "Play Selection", "Add Station", "Delete Station",
                      "More Station Info"};
  EXPECT_EQ(RightClick(fm, Cell(fm, 0, 2)).items, station);
  // The list has three rows, so row 5 is a point in the empty area below them.
  EXPECT_EQ(RightClick(fm, Cell(fm, 5, 2)).items, (Items{"Play Selection", "Add Station"}));
  int freqHeading = -1;
  // The sortable heading is looked up by its flag rather than by a fixed position. With several of
  // them the last one is used.
  for (int i = 0; i < static_cast<int>(fm.header.columns.headings.size()); ++i)
    if (fm.header.columns.at(i)->flags & HDF_SORTABLE) freqHeading = i;
  ASSERT_GE(freqHeading, 0);
  // Descending is chosen first and ascending after it, so the flag is seen to change in both
  // directions.
  EXPECT_EQ(RightClick(fm, Cell(fm, -1, freqHeading), ID_GRID_SORT_DESCENDING).items,
            (Items{"Sort Ascending", "Sort Descending"}));
  EXPECT_EQ(fm.sortColumn, freqHeading);
  EXPECT_TRUE(fm.descending);
  RightClick(fm, Cell(fm, -1, freqHeading), ID_GRID_SORT_ASCENDING);
  EXPECT_FALSE(fm.descending);

  // Web list: the station menu; a supplied station offers no editing.
  dlg.SetWebPage();
  CWebStationGrid& web = dlg.m_webGrid;
  const int own = RowOf(web, [](CRecord* r) { return static_cast<CWebStationRecord*>(r)->supplier.empty(); });
  const int supplied = RowOf(web, [](CRecord* r) { return !static_cast<CWebStationRecord*>(r)->supplier.empty(); });
  ASSERT_GE(own, 0);
  ASSERT_GE(supplied, 0);
  EXPECT_EQ(RightClick(web, Cell(web, own, 1)).items, station);
  // The full station menu without its two "Edit" items.
  EXPECT_EQ(RightClick(web, Cell(web, supplied, 1)).items,
            (Items{"Set Preset", "Play Selection", "Add Station", "Delete Station", "More Station Info"}));
  EXPECT_EQ(RightClick(web, Cell(web, -1, 1)).items, (Items{"Sort Ascending", "Sort Descending"}));

  // The finder: its own menu in the list views, only "Play Selection" in Playing now, whose bar
  // has no menu.
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(4, TRUE);
  CMusicFinderGrid& finder = dlg.m_finderGrid;
  ASSERT_EQ(finder.RowCount(), 3);
  m = RightClick(finder, Cell(finder, 0, 1));
  EXPECT_EQ(m.items, (Items{"Edit Entry", "Play Selection", "Delete Selection", "Set Preset"}));
  EXPECT_TRUE(m.enabled["Play Selection"]);
  // Row 7 of a three-row list: the click lands below the rows, where nothing can be edited or
  // deleted.
  EXPECT_EQ(RightClick(finder, Cell(finder, 7, 1)).items, (Items{"Play Selection"}));
  EXPECT_EQ(RightClick(finder, Cell(finder, -1, 1)).items, (Items{"Sort Ascending", "Sort Descending"}));
  // View 6 is Playing now. The bar's menu id becomes 0 there, which is why the right click on the
  // heading below shows nothing.
  dlg.ShowFinderView(6, TRUE);
  EXPECT_EQ(dlg.m_finderView, 6);
  EXPECT_EQ(finder.m_menuId, IDR_RMENU_MUSIC_FINDER);
  EXPECT_EQ(finder.header.menuId, 0u);
  EXPECT_FALSE(RightClick(finder, Cell(finder, -1, 1)).shown);
  dlg.ShowFinderView(4, TRUE);
}

// Makes one CD track count as recorded, renames it through the grid's edit box, then deletes its
// file and waits for the list to notice by itself. The last step fails if ending the edit leaves
// the periodic refresh stopped.
TEST_F(Lists, EditEntryOpensTheEditorAndTheCdListStillRefreshesAfterTheEdit) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  Insert(MakeToneDisc("three", {{6, 100}, {6, 200}, {6, 300}}));
  CCDTrackGrid& cd = dlg.m_cdTrackGrid;
  ASSERT_EQ(cd.RowCount(), 3);
  auto& lib = app_->m_musicTables;
  // The second track was recorded: its file is there.
  CTrackRecord* second = lib.m_trackTable.Find(dlg.m_cdTrackTable.Get(1)->trackId);
  ASSERT_NE(second, nullptr);
  second->path = (dir_ / "ripped" / "two.wav").string();
  fs::create_directories(dir_ / "ripped");
  // The temporary stream is closed at the end of this statement, so the file is there before the
  // list is filled again.
  std::ofstream(second->path) << "RIFF";
  dlg.FillCDTrackList(static_cast<int>(second->album), TRUE);
  // 0x2000 is the status the row has while the track's file exists. The wait at the end looks for
  // it to change.
  ASSERT_EQ(dlg.m_cdTrackTable.Get(1)->status, 0x2000);

  // "Edit Entry" on the title opens the editor at the grid's next tick.
  RightClick(cd, Cell(cd, 1, 1), ID_GRID_EDIT_ENTRY);
  // The command only arms the edit and the grid's timer opens it, so the test has to wait here
  // instead of checking at once.
  ASSERT_TRUE(WaitFor([&] { return cd.IsEditing(); }, 3000)) << "the armed edit never opened";
  ASSERT_NE(cd.editBox, nullptr);
  QTest::keyClicks(cd.editBox->GetWidget(), "Renamed");
  QTest::keyClick(cd.editBox->GetWidget(), Qt::Key_Return);
  ASSERT_FALSE(cd.IsEditing());
  EXPECT_EQ(second->title, "Renamed");

  // The album's periodic refresh goes on: the file deleted outside shows as not recorded.
  fs::remove(second->path.view());
  // The count is tested first because a refresh may be refilling the table; row 1 is read only
  // once all three tracks are back.
  EXPECT_TRUE(WaitFor([&] { return dlg.m_cdTrackTable.GetCount() == 3 && dlg.m_cdTrackTable.Get(1)->status != 0x2000; }, 8000))
      << "the CD list stopped refreshing after the edit";
}

TEST_F(Lists, OnlyATracksCheckCellTogglesItsMark) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  Insert(MakeToneDisc("three", {{6, 100}, {6, 200}, {6, 300}}));
  CCDTrackGrid& cd = dlg.m_cdTrackGrid;
  ASSERT_EQ(cd.RowCount(), 3);
  // Copies the marks, so lists taken before and after a click can be compared as a whole. That
  // also catches a change on a row that was not clicked.
  auto marks = [&] {
    std::vector<int> m;
    for (int i = 0; i < 3; ++i) m.push_back(dlg.m_cdTrackTable.Get(i)->check);
    return m;
  };
  CRect client;
  cd.GetClientRect(&client);
  // In the check column, 4 pixels below the end of the third row. The assertion after it makes
  // sure the point is still inside the grid, since otherwise the click would prove nothing.
  const QPoint below(Cell(cd, 0, 0).x(), cd.top + 3 * cd.rowHeight + 4);
  ASSERT_LT(below.y(), client.bottom) << "the list has no room below its rows";
  const std::vector<int> before = marks();
  QTest::mouseClick(cd.GetWidget(), Qt::LeftButton, Qt::NoModifier, below);
  EXPECT_EQ(marks(), before) << "a click below the rows changed a mark";
  QTest::mouseClick(cd.GetWidget(), Qt::LeftButton, Qt::NoModifier, Cell(cd, 2, 0));
  std::vector<int> after = before;
  // A mark of 1 becomes 0 and any other value becomes 1. The other two rows must keep theirs.
  after[2] = before[2] == 1 ? 0 : 1;
  EXPECT_EQ(marks(), after);
}

// Follows one playlist through the editor, from choosing it to renaming and deleting it, and
// checks after each change that the main window's preset caption agrees.
TEST_F(Lists, ThePlaylistEditorAndTheMainWindowStayInStep) {
  auto& lib = app_->m_musicTables;
  CPlaylistRecord* trip = lib.CreatePlaylist("Trip", 1);
  playlists::AddPlayItem(lib, trip->id, lib.m_trackTable.Get(0)->id, PLAYITEM_TRACK);
  lib.UpdateAllTableEntries();
  lib.UpdatePlaylistTotals();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  // The presets are stored from index 0 but their captions are asked for from 1, so entry 1 is the
  // one read by GetPresetText(2). The second field is the playlist's id, so the caption can follow
  // a rename.
  dlg.m_filePresets[1] = {1, static_cast<int>(trip->id), 0, 0};
  dlg.ReadRadioPresets(TRUE);
  ASSERT_NE(dlg.GetPresetText(2).find("Trip"), std::string::npos) << dlg.GetPresetText(2);
  CPlaylistEditor editor(nullptr);
  // The application holds a plain pointer to an editor that lives on the stack. It is set back to
  // null before the editor is destroyed at the end.
  app_->m_playlistEditor = &editor;
  editor.ShowWindow(SW_SHOW);

  // The editor's finder menu in every view; its Add item follows the editor's tree and button.
  editor.ShowFinderView(4, TRUE);
  CMusicFinderGrid& own = editor.Finder();
  ASSERT_GT(own.RowCount(), 0);
  ShownMenu m = RightClick(own, Cell(own, 0, 1));
  EXPECT_EQ(m.items, (Items{"Add Selection to Playlist", "Edit Entry", "Play Selection", "Stop Playback", "Delete Selection"}));
  EXPECT_FALSE(m.enabled["Add Selection to Playlist"]) << "no playlist chosen in the editor's tree";
  // Choosing a playlist in the tree is what enables the Add item. The menu is opened again
  // afterwards because its states are recorded when it is shown.
  editor.Tree().SelectItem(editor.Tree().GetRootItem());
  own.SelectAll(FALSE);
  m = RightClick(own, Cell(own, 0, 1));
  EXPECT_EQ(m.enabled["Add Selection to Playlist"], editor.m_btnAddToPlaylist.IsWindowEnabled() != 0);
  EXPECT_TRUE(m.enabled["Add Selection to Playlist"]);
  EXPECT_EQ(RightClick(own, Cell(own, -1, 1)).items, (Items{"Sort Ascending", "Sort Descending"}));
  editor.ShowFinderView(6, TRUE);
  EXPECT_EQ(own.m_menuId, IDR_RMENU_EDITOR_FINDER);
  EXPECT_EQ(own.header.menuId, 0u);
  editor.ShowFinderView(4, TRUE);

  // A rename in the editor: the main window's preset shows the new name.
  HTREEITEM row = editor.Tree().GetRootItem();
  ASSERT_NE(row, nullptr);
  editor.Tree().SelectItem(row);
  editor.Tree().EditLabel(row);
  QLineEdit* edit = nullptr;
  // The tree's label editor is found through the keyboard focus. The condition also stores it in
  // `edit`, which is null until the editor has opened.
  ASSERT_TRUE(WaitFor([&] { return (edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr; }, 3000));
  // Selects the old name, so typing replaces it instead of adding to it.
  edit->selectAll();
  QTest::keyClicks(edit, "Road");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(trip->name, "Road");
  EXPECT_NE(dlg.GetPresetText(2).find("Road"), std::string::npos) << dlg.GetPresetText(2);
  EXPECT_EQ(dlg.GetPresetText(2).find("Trip"), std::string::npos) << dlg.GetPresetText(2);

  // Deleted in the editor: the preset has no caption.
  editor.Tree().SelectItem(editor.Tree().GetRootItem());
  // Sent as the button's click message. `trip` must not be used after this, since its record has
  // left the table.
  editor.SendMessage(WM_COMMAND, MAKEWPARAM(1224, BN_CLICKED), 0);
  ASSERT_EQ(lib.m_playlistTable.GetCount(), 0);
  EXPECT_EQ(dlg.GetPresetText(2).find("Road"), std::string::npos) << dlg.GetPresetText(2);

  app_->m_playlistEditor = nullptr;
  editor.DestroyWindow();
}

namespace {

// Each row of a finder names a record of the library that the view lists: no row is left over
// from a deletion or a merge, none names another record.
void ExpectRowsNameLiveRecords(CMusicFinderGrid& g, CPersistTable& library, const char* which) {
  // Compares by id with the library's table. The ASSERT leaves only this helper, so the calling
  // test goes on after a failure.
  for (int r = 0; r < g.RowCount(); ++r) {
    CRecord* shown = g.RowRecord(r);
    ASSERT_NE(shown, nullptr) << which << " row " << r;
    EXPECT_NE(library.FindRecord(shown->id), nullptr) << which << " row " << r << " names a record that is gone";
  }
}

}  // namespace

// Deletes one track per case, and the cases build on each other: the lists shrink from 3 rows to
// 2, to 1 and to 0. The main window's list must match the editor's before and after each deletion,
// whichever window it was made from.
TEST_F(Lists, ATrackDeletedInTheEditorLeavesBothFindersAtOnce) {
  auto& lib = app_->m_musicTables;
  // The three tracks make one album, so both finders can show its drill-down.
  CAlbumRecord* album = lib.m_albumTable.New();
  album->name = "Songs";
  lib.m_albumTable.AddRecord(album, 0);
  for (int i = 0; i < lib.m_trackTable.GetCount(); ++i) lib.m_trackTable.Get(i)->album = album->id;
  lib.UpdateAllTableEntries();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  CPlaylistEditor editor(nullptr);
  app_->m_playlistEditor = &editor;
  editor.ShowWindow(SW_SHOW);
  CMusicFinderGrid& own = editor.Finder();
  CMusicFinderGrid& main = *dlg.FinderList();

  struct Case {
    const char* what;
    bool drillDown;
    bool fromMain;
    const char* title;
  } cases[] = {{"the whole track list", false, false, "Beta"},
               {"the tracks of the album", true, false, "Gamma"},
               {"the album's tracks, from the main window", true, true, "Alpha"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.drillDown) {
      // Showing the tracks while albums are chosen gives a drill-down, and a title that is not
      // empty is the sign of it. The album list must therefore be shown and selected first.
      editor.ShowFinderView(3, TRUE);
      own.SelectAll(TRUE);
      editor.ShowFinderView(4, TRUE);
      ASSERT_FALSE(own.m_title.empty()) << "a drill-down is shown";
    } else {
      editor.ShowFinderView(4, TRUE);
    }
    const int before = own.RowCount();
    ASSERT_EQ(main.RowCount(), before) << "the main window shows what the editor shows";
    CMusicFinderGrid& from = c.fromMain ? main : own;
    const int row = RowOf(from, [&](CRecord* r) { return static_cast<CTrackRecord*>(r)->title == c.title; });
    ASSERT_GE(row, 0);
    from.SelectAll(FALSE);
    // The row is marked by hand and made the current one, so that exactly one track is up for
    // deletion.
    from.Row(row)->selected = 1;
    from.currentRow = row;

    // "Delete from finder only", the option the dialog starts with.
    std::vector<std::string> asked;
    // The timers belong to this object. It ends with the case, and any timer still waiting is
    // dropped with it, so `answer` is not called after its local variables are gone.
    QObject guard;
    std::function<void()> answer = [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* ask = dynamic_cast<CDeleteItems*>(CWnd::FromWidget(w));
        // Passes over other windows, and over a delete dialog that is hidden or has already been
        // ended.
        if (!ask || !ask->IsWindowVisible() || ask->GetEndCode()) continue;
        asked.push_back(ask->GetDlgItemText(1314));
        ask->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return;
      }
      // The dialog is not up yet, so look again in 10 ms. Once it has been answered, no further
      // look is planned.
      QTimer::singleShot(10, &guard, answer);
    };
    // Must be queued before the delete command, which does not return until the dialog is closed.
    QTimer::singleShot(0, &guard, answer);
    if (c.fromMain)
      dlg.OnDeleteItems();
    else
      editor.SendMessage(WM_COMMAND, MAKEWPARAM(1085, BN_CLICKED), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::string("Track: ") + c.title);
    EXPECT_TRUE(dlg.IsWindowEnabled());

    for (CMusicFinderGrid* g : {&own, &main}) {
      const char* which = g == &own ? "editor" : "main window";
      EXPECT_EQ(g->RowCount(), before - 1) << which;
      EXPECT_EQ(RowOf(*g, [&](CRecord* r) { return static_cast<CTrackRecord*>(r)->title == c.title; }), -1) << which;
      ExpectRowsNameLiveRecords(*g, lib.m_trackTable, which);
    }
  }
  app_->m_playlistEditor = nullptr;
  editor.DestroyWindow();
}

// Renames Bob to Ann in the editor, which merges the two artists, while the main window shows its
// CD page. Its finder must drop the merged artist even though it is out of sight.
TEST_F(Lists, AnArtistMergedInTheEditorIsListedOnceInTheMainWindowOnAnyPage) {
  auto& lib = app_->m_musicTables;
  const RecordId ann = lib.FindOrAddArtist("Ann", 0);
  const RecordId bob = lib.FindOrAddArtist("Bob", 0);
  lib.m_trackTable.Get(0)->artist = ann;
  lib.m_trackTable.Get(1)->artist = bob;
  lib.m_trackTable.Get(2)->artist = bob;
  lib.UpdateAllTableEntries();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  CPlaylistEditor editor(nullptr);
  app_->m_playlistEditor = &editor;
  editor.ShowWindow(SW_SHOW);
  editor.ShowFinderView(1, TRUE);
  CMusicFinderGrid& own = editor.Finder();
  CMusicFinderGrid& main = *dlg.FinderList();
  ASSERT_EQ(main.RowCount(), 2);
  // The main window has gone to another page meanwhile; its finder is out of sight.
  dlg.SetCDPage(TRUE);

  const int row = RowOf(own, [&](CRecord* r) { return r->id == bob; });
  ASSERT_GE(row, 0);
  // Puts the grid where an edit of the first column would start, then has it open the edit box
  // there.
  own.currentRow = row;
  own.editColumn = 0;
  own.editRow = row;
  ASSERT_TRUE(own.EditNextColumn(TRUE));
  ASSERT_NE(own.editBox, nullptr);
  // Written in lower case on purpose: it must still be taken as the existing "Ann". Key 13 is
  // Return, which ends the edit and leaves one artist.
  own.editBox->SetWindowText("ann");
  own.OnKey(13);
  ASSERT_EQ(lib.m_artistTable.GetCount(), 1);
  for (CMusicFinderGrid* g : {&own, &main}) {
    const char* which = g == &own ? "editor" : "main window";
    EXPECT_EQ(g->RowCount(), 1) << which;
    ExpectRowsNameLiveRecords(*g, lib.m_artistTable, which);
  }
  app_->m_playlistEditor = nullptr;
  editor.DestroyWindow();
}

TEST_F(Lists, TypingInTheEditorsSearchFiltersTheMainFinderAndLeavesNothingChosen) {
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  CPlaylistEditor editor(nullptr);
  app_->m_playlistEditor = &editor;
  editor.ShowWindow(SW_SHOW);
  editor.ShowFinderView(4, TRUE);
  CMusicFinderGrid& main = *dlg.FinderList();
  ASSERT_EQ(main.RowCount(), 3);
  // Everything is chosen first and the button is seen enabled, so the checks after the search show
  // a real change.
  main.SelectAll(TRUE);
  dlg.OnSelchangeFinderList();
  ASSERT_TRUE(dlg.GetDlgItem(1033)->IsWindowEnabled());

  // As typed: the box's text, then its edit-change notice.
  editor.m_searchCombo.SetWindowText("amm");
  ASSERT_EQ(editor.m_searchCombo.GetWindowText(), "amm");
  // The handler is called by hand after the text is set, because it works from what the box holds
  // by then.
  editor.OnSearchEditChange();
  QApplication::processEvents();
  EXPECT_EQ(main.RowCount(), 1) << "only Gamma matches";
  EXPECT_EQ(main.GetSelectedCount(), 0);
  EXPECT_FALSE(dlg.GetDlgItem(1033)->IsWindowEnabled());
  EXPECT_EQ(dlg.GetDlgItemText(1124), "amm");
  app_->m_playlistEditor = nullptr;
  editor.DestroyWindow();
}

TEST_F(Lists, TheWebListsTypeIsTheOnlyColumnASuppliedStationEditsAndTakesACategory) {
  app_->m_stations.AddRadioCategory("Jazz");
  app_->m_stations.AddRadioCategory("News");
  CControlTestDlg& dlg = Open();
  dlg.SetWebPage();
  CWebStationGrid& web = dlg.m_webGrid;
  ASSERT_EQ(web.header.columns.count(), 5);
  EXPECT_EQ(web.header.columns.at(4)->heading, "Type");
  const int supplied = RowOf(web, [](CRecord* r) { return !static_cast<CWebStationRecord*>(r)->supplier.empty(); });
  const int own = RowOf(web, [](CRecord* r) { return static_cast<CWebStationRecord*>(r)->supplier.empty(); });
  ASSERT_GE(supplied, 0);
  ASSERT_GE(own, 0);
  // The supplied station allows only heading 4. The user's own station allows 0, 2, 3 and 4, but
  // not 1.
  for (int h = 0; h < 5; ++h) {
    EXPECT_EQ(web.IsColumnEditable(h, web.RowRecord(supplied)), h == 4) << "heading " << h;
    EXPECT_EQ(web.IsColumnEditable(h, web.RowRecord(own)), h != 1) << "heading " << h;
  }
  // The supplied station's type, chosen from the radio categories.
  web.SetCurSel(supplied);
  // BeginEdit is given only the heading, so the row has to be set beforehand.
  web.editRow = supplied;
  ASSERT_TRUE(web.BeginEdit(4, TRUE));
  ASSERT_NE(web.editCombo, nullptr);
  std::vector<std::string> offered;
  for (int i = 0; i < web.editCombo->GetCount(); ++i) offered.push_back(web.editCombo->GetLBText(i));
  EXPECT_NE(std::find(offered.begin(), offered.end(), "Jazz"), offered.end());
  web.editCombo->SetWindowText("News");
  web.OnKey(13);
  // The record is read from the row again after the edit. The type is kept in text5, and the table
  // must be marked as changed too.
  auto* station = static_cast<CWebStationRecord*>(web.RowRecord(supplied));
  EXPECT_EQ(station->text5, "News");
  EXPECT_TRUE(app_->m_musicTables.m_webTable.IsDirty());
}
