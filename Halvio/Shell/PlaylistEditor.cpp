// The playlist editor: construction, start-up, finder views with drill-down and back
// navigation, the playing row, Undo, the caption buttons and the activation look.
#include "Halvio/Shell/PlaylistEditor.h"

#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlayingRow.h"
#include "Halvio/Shell/MainDlgTables.h"
#include "Halvio/Player/PlaylistTreeRules.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Help.h"
#include "HalvioIds.h"

namespace {

// OnTimer compares against this id, so ticks of other timers go no further than the base class.
constexpr UINT kEditorTimer = 0x1234;

// What a view needs to show a complete list. `table` is a plain function pointer, made from a
// lambda without captures, so the struct holds no table itself and the caller passes in the tables
// object.
struct ViewTable {
  CPersistTable* (*table)(CVelkMusicTables&);
  const char* sort;
  const char* info;
  // The kind of list handed to SetTable, which is not the view number: view 1 has mode 2, and view
  // 4 has mode 1.
  int mode;
};

// Maps a view number to its complete list. Any number outside 0-3 falls to the tracks entry, so 4
// is not checked for by name.
ViewTable CompleteList(int view) {
  switch (view) {
    case 0: return {[](CVelkMusicTables& t) -> CPersistTable* { return &t.m_categoryTable; }, "EditCategorySort", "EditCategoryInfo", 0};
    case 1: return {[](CVelkMusicTables& t) -> CPersistTable* { return &t.m_artistTable; }, "EditArtistSort", "EditArtistInfo", 2};
    case 2: return {[](CVelkMusicTables& t) -> CPersistTable* { return &t.m_composerTable; }, "EditComposerSort", "EditComposerInfo", 3};
    case 3: return {[](CVelkMusicTables& t) -> CPersistTable* { return &t.m_albumTable; }, "EditAlbumSort", "EditAlbumInfo", 4};
    default: return {[](CVelkMusicTables& t) -> CPersistTable* { return &t.m_trackTable; }, "EditTrackSort", "EditTrackInfo", 1};
  }
}

}  // namespace

// The tree object must exist before Create, because DoDataExchange dereferences m_playlistTree.
// The trail is emptied before Create as well, so that the first ShowFinderView finds no drill-down
// to return to.
CPlaylistEditor::CPlaylistEditor(CWnd* parent) : CBmpDialog(IDD_PLAYLIST_EDITOR, parent), m_playlistTree(std::make_unique<CPlaylistTreeCtrl>()) {
  m_view = 4;
  theApp().m_finderTrailDepth = 0;
  Create(IDD_PLAYLIST_EDITOR, parent);
}

CPlaylistEditor::~CPlaylistEditor() {
  // The qualified call goes straight to the base class, so the position and size that this class's
  // DestroyWindow writes to the profile are not written on this path.
  if (GetSafeHwnd()) CBmpDialog::DestroyWindow();
}

// The second column's name in the legend: its key, as the main window's legend has it (a
// drilled-down list's heading also carries its owner's name, which the legend names anyway).
std::string CPlaylistEditor::SecondHeading() {
  // Columns count from 0, so index 1 is the second one. The answer is an empty string when there
  // is no such heading.
  ObjHeading* h = m_finder.header.columns.at(1);
  return h ? h->key : std::string();
}

// The result may be null, so each caller here tests it before use.
CControlTestDlg* CPlaylistEditor::Main() { return theApp().m_mainDlg; }
CVelkMusicTables& CPlaylistEditor::Tables() { return theApp().m_musicTables; }

// Finds a button by its control id. Members that have no window yet are passed over, so before the
// controls are attached the answer is nullptr, as it is for an unknown id.
CVlkButton* CPlaylistEditor::Button(UINT id) {
  CVlkButton* all[] = {&m_btnStopPlayback, &m_btnPlaySelection, &m_btnTitle,    &m_btnPlayingNow,
                       &m_btnUndo,         &m_btnTracks,        &m_btnDeletePlaylistItem, &m_btnNewPlaylist,
                       &m_btnMinimize,     &m_btnDeleteFinderItem, &m_btnContextHelp, &m_btnComposers,
                       &m_btnClose,        &m_btnShowAll,       &m_btnTypes,    &m_btnArtists,
                       &m_btnAlbums,       &m_btnAddToPlaylist};
  for (CVlkButton* b : all)
    if (b->GetSafeHwnd() && static_cast<UINT>(b->GetDlgCtrlID()) == id) return b;
  return nullptr;
}

void CPlaylistEditor::SetButtonEnabled(CVlkButton& b, BOOL enable) {
  if (!b.GetSafeHwnd()) return;
  // Both sides are reduced to TRUE or FALSE first, since a BOOL may hold any nonzero value.
  // EnableButton runs only on a real change, so frequent callers cause no needless work on the
  // button.
  if ((b.IsWindowEnabled() ? TRUE : FALSE) != (enable ? TRUE : FALSE)) b.EnableButton(enable);
}

// Ties the members to the controls of the dialog template. m_finder is absent because OnInitDialog
// creates it in code.
void CPlaylistEditor::DoDataExchange(CDataExchange* dx) {
  CBmpDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_STOP, m_btnStopPlayback);
  DDX_Control(dx, IDC_PLAY_SELECTION, m_btnPlaySelection);
  DDX_Control(dx, IDC_FINDER_LEGEND, m_btnTitle);
  DDX_Control(dx, IDC_VIEW_PLAYING_NOW, m_btnPlayingNow);
  DDX_Control(dx, IDC_SEARCH, m_searchCombo);
  DDX_Control(dx, IDC_PLAYLIST_TREE, *m_playlistTree);
  DDX_Control(dx, IDC_VIEWS_LABEL, m_staticViews);
  DDX_Control(dx, IDC_SEARCH_LABEL, m_staticSearch);
  DDX_Control(dx, IDC_PLAYLIST_LABEL, m_staticPlaylists);
  DDX_Control(dx, IDC_UNDO, m_btnUndo);
  DDX_Control(dx, IDC_VIEW_TRACKS, m_btnTracks);
  DDX_Control(dx, IDC_EDITOR_DELETE_ITEM, m_btnDeletePlaylistItem);
  DDX_Control(dx, IDC_NEW_PLAYLIST, m_btnNewPlaylist);
  DDX_Control(dx, IDC_MINIMIZE, m_btnMinimize);
  DDX_Control(dx, IDC_DELETE_ITEM, m_btnDeleteFinderItem);
  DDX_Control(dx, IDC_CONTEXT_HELP, m_btnContextHelp);
  DDX_Control(dx, IDC_VIEW_COMPOSERS, m_btnComposers);
  DDX_Control(dx, IDC_CLOSE, m_btnClose);
  DDX_Control(dx, IDC_SHOW_ALL, m_btnShowAll);
  DDX_Control(dx, IDC_VIEW_TYPES, m_btnTypes);
  DDX_Control(dx, IDC_VIEW_ARTISTS, m_btnArtists);
  DDX_Control(dx, IDC_VIEW_ALBUMS, m_btnAlbums);
  DDX_Control(dx, IDC_ADD_TO_PLAYLIST, m_btnAddToPlaylist);
}

// Builds the window in a fixed order: the finder grid and its first table, the base class, the
// tree, the saved view, the layout and timer, the skins, then the saved size. m_initialised is set
// near the end, and until then OnTimer does nothing of its own.
BOOL CPlaylistEditor::OnInitDialog() {
  auto& app = theApp();
  SetBackground(372, &app.m_dialogBrush, nullptr);
  const int o = GetClientOffset(nullptr, FALSE);
  // The smallest height allowed. It serves again below as the lower limit for the stored height.
  m_height = m_altHeight = playlists::EditorMinHeight(o);
  m_width = m_altWidth = 0;
  // WS_EX_APPWINDOW gives the window its own taskbar button although it has a parent.
  ModifyStyleEx(0, WS_EX_APPWINDOW | WS_EX_CONTEXTHELP);
  ModifyStyle(0, WS_SYSMENU | WS_MINIMIZEBOX);
  m_helpContext = 2006;

  // The finder grid, set up as the main window's.
  m_finder.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | WS_VSCROLL | WS_TABSTOP, CRect(8, 250, 487, 473), this, IDC_EDITOR_FINDER_LIST);
  // The sort section is named before SetTable, an order that ShowCompleteList and ShowPlayingNow
  // keep too.
  m_finder.SetSortSection("EditTrackSort");
  m_finder.Init(18, TRUE, &m_finder, 1252, IDR_RMENU_COLUMN);
  m_finder.m_menuId = IDR_RMENU_EDITOR_FINDER;
  m_finder.multiSelect = TRUE;
  m_finder.m_inEditor = TRUE;
  m_finder.SetTable(&app.m_musicTables.m_trackTable, "EditTrackInfo", FINDER_TRACKS);

  CBmpDialog::OnInitDialog();
  LoadAccelerators("2008");
  m_finder.InitScrollBars();
  // The saved view fills the list as it is shown below, except the playlists and playing-now
  // views and a view of none (-1), which keep these tracks: a 100,000-row list is filled once.
  const int view = app.GetProfileInt("Finder", "MainFinderMode", 4);
  if (view == -1 || view == 5 || view == 6) m_finder.Refresh(TRUE);
  // The tree: rows moved inside it and finder rows dropped on it, its own menu.
  CPlaylistTreeCtrl& tree = Tree();
  tree.SetBkColor(RGB(255, 251, 240));
  tree.m_owner = this;
  tree.m_dropSource = &m_finder;
  tree.m_dragEnabled = TRUE;
  tree.m_acceptSelf = TRUE;
  tree.m_menuId = IDR_RMENU_EDITOR_PLAYLIST;
  tree.m_editorMenu = TRUE;
  SetWindowText("Halvio - Playlists");
  // The constructor left 4 here. With that value a saved view of 4 would look like a second click
  // on the current view, and ShowFinderView would go to OnShowAll instead of filling the list.
  m_view = -1;
  ShowFinderView(view, FALSE);
  LoadLayout(IDR_PLAYLIST_EDITOR_LAYOUT, "Play_Coords.Dat");
  // Ticks 20 times a second. The returned id is kept because OnDestroy and DestroyWindow need it
  // to stop the timer.
  m_timerId = SetTimer(kEditorTimer, 50);

  // TRUE goes to exactly the six buttons that SetViewButtons checks and unchecks. The command
  // buttons further down get FALSE.
  for (CVlkButton* b : {&m_btnTypes}) SkinWideButton(*b, TRUE);
  for (CVlkButton* b : {&m_btnComposers, &m_btnArtists, &m_btnAlbums, &m_btnTracks}) SkinViewButton(*b, TRUE);
  SkinSourceButton(m_btnPlayingNow, TRUE);
  SkinWideButton(m_btnStopPlayback, FALSE);
  SkinSourceButton(m_btnPlaySelection, FALSE);
  SkinWideButton(m_btnNewPlaylist, FALSE);
  SkinViewButton(m_btnUndo, FALSE);
  SkinSourceButton(m_btnDeletePlaylistItem, FALSE);
  SkinPushButton(m_btnAddToPlaylist, FALSE);
  SkinPushButton(m_btnDeleteFinderItem, FALSE);
  SkinPushButton(m_btnShowAll, FALSE);
  m_btnTitle.SetBitmaps(419, 0, 0, 0, 0, 0);
  m_btnTitle.SizeToContent();
  // The legend names the user's artists, albums and playlists.
  ShowCaptionAsTyped(m_btnTitle);
  m_btnClose.SetBitmaps(313, 312, 0, 0, 0, 0);
  m_btnContextHelp.SetBitmaps(328, 327, 0, 0, 0, 0);
  m_btnMinimize.SetBitmaps(348, 347, 0, 0, 0, 0);
  m_staticSearch.SetText("Search:");
  m_staticViews.SetText("Views ");
  m_staticPlaylists.SetText("Playlist");

  int x = app.GetProfileInt("Settings", "PlaylistPosX", 0);
  int y = app.GetProfileInt("Settings", "PlaylistPosY", 0);
  // Only the exact pair is replaced: a stored 3000, 3000 becomes 20, 20, while 3000, 100 stays as
  // it is.
  if (x == 3000 && y == 3000) x = y = 20;
  m_restoreSize = CSize(app.GetProfileInt("Settings", "PlaylistWidth", 580), app.GetProfileInt("Settings", "PlaylistHeight", 480));
  m_restorePos = CPoint(x, y);
  SizeToBackground(x, y, TRUE);

  m_searchCombo.ResetContent();
  for (int i = 0; i < app.m_searchHistory.argc(); ++i) m_searchCombo.AddString(app.m_searchHistory.argv(i));
  if (app.m_searchHistory.argc()) {
    m_searchCombo.SetCurSel(0);
    // Selecting the first entry puts its text in the edit field. It is blanked again so that the
    // field does not show a search that is not in force.
    m_searchCombo.SetWindowText("");
  }
  EnableUndo(FALSE);
  // The tree is built before the delete button is updated, because that update depends on the
  // selected item.
  BuildPlaylistTree(0);
  UpdateDeleteItemButton(Tree().GetSelectedItem());
  SetButtonEnabled(m_btnAddToPlaylist, FALSE);
  SetButtonEnabled(m_btnDeleteFinderItem, FALSE);
  // A stored size below the minimum is raised, each side on its own: a stored 0 by 900 opens
  // kEditorMinWidth wide and, if m_height is less, 900 high.
  const int w = std::max(m_restoreSize.cx, static_cast<LONG>(playlists::kEditorMinWidth));
  const int h = std::max(m_restoreSize.cy, static_cast<LONG>(m_height));
  // SWP_NOMOVE makes the system ignore the 0, 0, so only the size changes here.
  SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_initialised = true;
  CRect client;
  GetClientRect(&client);
  LayoutControls(client.Width(), client.Height());
  return TRUE;
}

// Closing only hides the window. The object, its lists and its timer live on until DestroyWindow.
void CPlaylistEditor::OnCancel() { ShowWindow(SW_HIDE); }
void CPlaylistEditor::OnCloseButton() { ShowWindow(SW_HIDE); }

void CPlaylistEditor::OnMinimizeButton() {
  CRect r;
  // The rectangle is read before minimizing, since a minimized window no longer reports its normal
  // place. DestroyWindow writes these two values if the window is still minimized then.
  GetWindowRect(&r);
  m_restorePos = CPoint(r.left, r.top);
  m_restoreSize = CSize(r.Width(), r.Height());
  m_isMinimized = TRUE;
  ShowWindow(SW_MINIMIZE);
}

void CPlaylistEditor::OnContextHelp() { OnSysCommand(SC_CONTEXTHELP, 0); }

// ---- finder views -------------------------------------------------------------------------------

void CPlaylistEditor::ApplyDisplayForView(int view) {
  const bool playing = view == 6;
  for (CWnd* w : {static_cast<CWnd*>(&m_searchCombo), static_cast<CWnd*>(&m_btnShowAll), static_cast<CWnd*>(&m_staticSearch)})
    if (w->GetSafeHwnd()) w->ShowWindow(playing ? SW_HIDE : SW_SHOW);
  m_finder.m_menuId = IDR_RMENU_EDITOR_FINDER;
  m_finder.header.menuId = playing ? 0 : IDR_RMENU_COLUMN;
}

// Fills the grid with an unfiltered library list. The view buttons, the trail, the legend and the
// main window are left to the caller.
void CPlaylistEditor::ShowCompleteList(int view) {
  auto& t = Tables();
  const ViewTable v = CompleteList(view);
  // The library's lists lend their rows to the playlist tree by dragging; Playing now does not.
  m_finder.m_dragEnabled = TRUE;
  m_finder.SetSortSection(v.sort);
  m_finder.SetTable(v.table(t), v.info, v.mode);
  // A complete list has no owner, so a title left by a drill-down must not reach the legend.
  m_finder.m_title.clear();
  m_finder.SetSearchText("");
  m_finder.Refresh(TRUE);
}

// Shows an owner's list again from its id and kind, as a trail entry holds them; BuildFor finds
// the matching build. The legend and the buttons stay with the caller.
void CPlaylistEditor::FinderShowSub(int target, RecordId id, int fromKind, BOOL build) {
  m_finder.m_dragEnabled = TRUE;
  playui::SubView(m_finder, finder::BuildFor(target, fromKind), static_cast<int>(id), build, "Play");
}

// Shows an owner's list with the build flag false, where the drill-down in ShowFinderView passes
// true. It sets the list and the legend but not m_view, the buttons or the trail.
void CPlaylistEditor::ShowSubView(finder::Build b, RecordId owner) {
  m_finder.m_dragEnabled = TRUE;
  playui::SubView(m_finder, b, static_cast<int>(owner), false, "Play");
  SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
}

// Switches the list to a view, trying three sources in turn: a drill-down from the selected row,
// an owner's list still on the trail, then the complete list. View 5 changes nothing, and asking
// for the current view acts as Show All. Unless noPlayingRow is set, both windows then select the
// playing row.
void CPlaylistEditor::ShowFinderView(int view, BOOL noPlayingRow) {
  if (view == 5) return;
  if (view == m_view) {
    OnShowAll();
    return;
  }
  auto& app = theApp();
  m_finder.m_title.clear();
  if (m_searchCombo.GetSafeHwnd()) m_searchCombo.SetWindowText("");
  // Kept before m_view is overwritten, because DrillDown needs both the new view and the one left
  // behind.
  const int previous = m_view;
  m_view = view;
  ApplyDisplayForView(view);
  // Playing now returns early, so it neither uses the trail nor stores FinderMode, and the playing
  // row is not selected here.
  if (view == 6) {
    if (CControlTestDlg* main = Main()) main->ShowFinderView(6, FALSE);
    ShowPlayingNow();
    return;
  }
  // A drill-down from the selected row of the list shown before.
  const int row = m_finder.GetFirstSelected();
  CRecord* picked = row >= 0 ? m_finder.RowRecord(row) : nullptr;
  const finder::DrillRule rule = finder::DrillDown(view, previous);
  if (picked && rule.build != finder::Build::None) {
    m_finder.m_dragEnabled = TRUE;
    playui::SubView(m_finder, rule.build, static_cast<int>(picked->id), true, "Play");
    // m_title was cleared above, so the entry is made after SubView and takes the title as that
    // call leaves it.
    const finder::TrailEntry e{picked->id, rule.ownerKind, m_finder.m_title};
    SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
    SetViewButtons(view, FALSE);
    if (CControlTestDlg* main = Main()) main->ShowEditorSubView(rule.build, picked->id);
    playui::WriteTrail(e, rule.push);
  } else if (int i = view == 0 ? -1 : finder::TrailEntryFor(app.m_finderTrail, app.m_finderTrailDepth, view); i >= 0) {
    // A copy of the entry, so its values hold through the calls below. View 0 never comes here,
    // since it is given -1 in place of a lookup.
    const finder::TrailEntry e = app.m_finderTrail[i];
    m_finder.m_title = e.title;
    FinderShowSub(view, e.ownerId, e.ownerKind, TRUE);
    SetViewButtons(view, FALSE);
    if (CControlTestDlg* main = Main()) main->ShowEditorSubView(finder::BuildFor(view, e.ownerKind), e.ownerId);
    SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
    // Entries deeper than the one returned to are dropped: with a depth of 3 and i = 0, the depth
    // becomes 1.
    app.m_finderTrailDepth = i + 1;
  } else {
    auto& t = Tables();
    // A complete list ends the drill-down, so the owner lists are emptied and the trail depth goes
    // back to 0.
    t.m_subArtistTable.RemoveAll();
    t.m_subAlbumTable.RemoveAll();
    t.m_subTrackTable.RemoveAll();
    m_finder.m_title.clear();
    app.m_finderTrailDepth = 0;
    // The last FALSE makes SetViewButtons clear the search text without listing again, as
    // ShowCompleteList fills the grid on the next line.
    SetViewButtons(view, FALSE, FALSE);
    ShowCompleteList(view);
    if (CControlTestDlg* main = Main()) main->ShowEditorWholeTable(view);
    SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
    // Written only in this branch, so a drill-down leaves the stored view alone.
    app.WriteProfileInt("Finder", "FinderMode", view);
    OnFinderSelChange();
  }
  if (!noPlayingRow) {
    // GetPlayingRow searches the list now in the grid by m_view, so this must follow the switch.
    // The main window looks up its own row, as row numbers of one list need not fit the other.
    m_finder.SetCurSel(GetPlayingRow());
    if (CControlTestDlg* main = Main())
      if (CMusicFinderGrid* g = main->FinderList()) g->SetCurSel(main->FindPlayingRow());
  }
}

void CPlaylistEditor::ShowAllCategories() {
  m_view = 0;
  ShowCompleteList(0);
  SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
}
// Changes only the list and the legend. m_view, the buttons and the trail stay as they are, which
// holds for the three methods below as well.
void CPlaylistEditor::ShowAllArtists() {
  ShowCompleteList(1);
  SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
}
void CPlaylistEditor::ShowAllComposers() {
  ShowCompleteList(2);
  SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
}
void CPlaylistEditor::ShowAllAlbums() {
  ShowCompleteList(3);
  SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
}
void CPlaylistEditor::ShowAllTracks() {
  ShowCompleteList(4);
  SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
}

void CPlaylistEditor::ShowPlayingNow() {
  // TRUE keeps the call in this window, so the main window is not told to switch from here.
  SetViewButtons(6, TRUE);
  m_finder.m_dragEnabled = FALSE;
  m_finder.SetSortSection("SubPlayingTrackSort");
  m_finder.m_title = "Playing ";
  // The table is made only while a view shows it, and emptied at each change of the queue
  // while none does: an empty table is made now (a filled one is the queue's).
  if (Tables().m_playingTable.GetCount() == 0) theApp().SavePlayingTable();
  m_finder.SetTable(&Tables().m_playingTable, "EditPlayingTrackInfo", FINDER_PLAYING);
  m_finder.Refresh(TRUE);
  // The main window's wording: " Showing Playing Tracks".
  SetLegend("Playing Tracks", nullptr);
}

// The row of the playing track in the current list, or -1. OnTimer uses it for the mark and
// ShowFinderView for the selection.
int CPlaylistEditor::GetPlayingRow() {
  auto& app = theApp();
  if (m_view == 6) {
    // In this view the queue index is itself the row. The list can be shorter than the queue, so
    // an index of 7 in a list of 7 rows gives -1.
    const int index = app.GetPlayQueueIndex(1);
    return index >= 0 && index < m_finder.RowCount() ? index : -1;
  }
  if (app.m_page != shell::kPageFiles) return -1;
  CTrackRecord* track = app.GetPlayQueueItem(nullptr, 1);
  if (!track) return -1;
  // The timer asks every 50 ms and the answer seldom changes: the row found last is tried first.
  return playui::RowOfTrack(m_finder, m_view, *track, m_finder.m_playingRow);
}

// Selects the first row that stands for the track, comparing the id that suits the view: the
// artist's id in view 1, the track's own id in view 4. When no row matches, the selection stays as
// it was.
void CPlaylistEditor::SelectPlayingRow(CTrackRecord* track) {
  if (!track) return;
  for (int row = 0; row < m_finder.RowCount(); ++row) {
    CRecord* r = m_finder.RowRecord(row);
    if (!r) continue;
    const RecordId want = m_view == 0 ? track->category : m_view == 1 ? track->artist : m_view == 2 ? track->composer
                          : m_view == 3 ? track->album : track->id;
    if (r->id == want) {
      m_finder.SetCurSel(row);
      return;
    }
  }
}

// A skinned window swallows its Alt keys after its own accelerators: the main window's Alt
// keys (presets, play, record ...) are offered first, where the editor's own table has none.
BOOL CPlaylistEditor::PreTranslateHook(MSG* msg) {
  if (msg->message != WM_SYSKEYDOWN && msg->message != WM_SYSKEYUP) return FALSE;
  // Only key-down messages are tried on the editor's own table. TRUE tells the caller that the key
  // is used up; a key-up goes straight to the main window's check.
  if (msg->message == WM_SYSKEYDOWN && m_hAccel && TranslateAccelerator(m_hWnd, m_hAccel, msg)) return TRUE;
  return mainwnd::OfferKeyFromOtherWindow(msg);
}

// Makes a view current: button checks, search text, m_view and display. `fromMain` TRUE stops the
// change here, while FALSE hands it on to the main window. Callers such as OnFinderDoubleClick
// rely on it to set m_view.
void CPlaylistEditor::SetViewButtons(int view, BOOL fromMain, BOOL listAgain) {
  if (view == 5) return;
  const std::pair<CVlkButton*, int> buttons[] = {{&m_btnTypes, 0}, {&m_btnArtists, 1}, {&m_btnComposers, 2},
                                                 {&m_btnAlbums, 3}, {&m_btnTracks, 4},  {&m_btnPlayingNow, 6}};
  // Only a button whose check changes is redrawn, so a repeated call does not flicker.
  for (auto [b, v] : buttons)
    if (b->GetSafeHwnd() && (b->m_checked != 0) != (v == view)) {
      b->m_checked = v == view;
      b->Invalidate(FALSE);
    }
  // SetSearchText goes through the grid's own search, while the direct clear only drops the text,
  // for callers that fill the list themselves.
  if (listAgain)
    m_finder.SetSearchText("");
  else
    m_finder.searchText.clear();
  if (m_searchCombo.GetSafeHwnd()) m_searchCombo.SetWindowText("");
  m_view = view;
  ApplyDisplayForView(view);
  if (!fromMain)
    if (CControlTestDlg* main = Main()) main->SetViewButtons(view, TRUE);
}

// Sets the legend and decides whether Show All is enabled. With both arguments null the legend is
// kept and only the button is decided again.
void CPlaylistEditor::SetLegend(const char* text, const char* second) {
  if (text || second) {
    const std::string legend = finder::Legend(text, second);
    if (m_btnTitle.GetSafeHwnd()) {
      m_btnTitle.SetWindowText(legend);
      FitCaption(m_btnTitle);
    }
  }
  const std::string shown = m_btnTitle.GetSafeHwnd() ? m_btnTitle.GetWindowText() : std::string();
  // Show All is enabled while a search is in force or the legend lacks "Showing All". m_searchText
  // must therefore be up to date before this method is called.
  SetButtonEnabled(m_btnShowAll, !m_searchText.empty() || shown.find("Showing All") == std::string::npos);
}

// Stores the text before SetLegend, which reads it. The field is cleared only for an empty text,
// so what the user is typing is not overwritten. The main window is not told; the callers do that.
void CPlaylistEditor::SetSearchText(const char* text) {
  m_searchText = text ? text : "";
  if (m_searchText.empty() && m_searchCombo.GetSafeHwnd()) m_searchCombo.SetWindowText("");
  SetLegend(nullptr, nullptr);
  m_finder.SetSearchText(m_searchText.c_str());
}

void CPlaylistEditor::OnSearchEditChange() {
  // Typing inside a drill-down first drops the selection, so Play Selection is disabled with it.
  if (theApp().m_finderTrailDepth) {
    m_finder.SelectAll(FALSE);
    SetButtonEnabled(m_btnPlaySelection, FALSE);
  }
  SetSearchText(m_searchCombo.GetWindowText().c_str());
  if (CControlTestDlg* main = Main()) main->FollowEditorSearch(m_searchText.c_str());
}

void CPlaylistEditor::OnSearchSelChange() {
  auto& app = theApp();
  const int sel = m_searchCombo.GetCurSel();
  // A combo box without a selection answers -1, and the index must also lie inside the history.
  if (sel < 0 || sel >= app.m_searchHistory.argc()) return;
  // Copied before the history is reordered, because afterwards `sel` may name a different entry.
  const std::string text = app.m_searchHistory.argv(sel);
  MoveSearchHistoryEntry(app.m_searchHistory, sel);
  m_searchCombo.ResetContent();
  for (int i = 0; i < app.m_searchHistory.argc(); ++i) m_searchCombo.AddString(app.m_searchHistory.argv(i));
  m_searchCombo.SetCurSel(0);
  SetSearchText(text.c_str());
  if (CControlTestDlg* main = Main()) main->SetSearchText(text.c_str());
}

// A search text enters the history when the field loses the focus, not at each key, so half-typed
// words are not recorded. An empty field leaves the history unchanged.
void CPlaylistEditor::OnSearchKillFocus() {
  auto& app = theApp();
  const std::string text = m_searchCombo.GetWindowText();
  if (text.empty()) return;
  // The editor's own cut; the main window keeps its own when it records a text.
  PushSearchHistory(app.m_searchHistory, text, 10);
  m_searchCombo.ResetContent();
  for (int i = 0; i < app.m_searchHistory.argc(); ++i) m_searchCombo.AddString(app.m_searchHistory.argv(i));
  m_searchCombo.SetCurSel(0);
  // ResetContent also empties the edit field and SetCurSel writes the entry's text there, so the
  // user's text is put back last.
  m_searchCombo.SetWindowText(text);
}

// Clears the search and, inside a drill-down, goes back to the complete list of the same view in
// both windows.
void CPlaylistEditor::OnShowAll() {
  if (m_searchCombo.GetSafeHwnd()) m_searchCombo.SetWindowText("");
  if (theApp().m_finderTrailDepth) {
    // A row left selected could make ShowFinderView drill down again instead of showing
    // everything. Setting the depth to 0 likewise closes the way back through the trail.
    m_finder.SelectAll(FALSE);
    SetButtonEnabled(m_btnPlaySelection, FALSE);
    theApp().m_finderTrailDepth = 0;
    const int view = m_view;
    // Without this, ShowFinderView would see the same view, call this method again with a depth of
    // 0 and only clear the search.
    m_view = -1;
    ShowFinderView(view, FALSE);
    if (CControlTestDlg* main = Main()) main->ShowFinderView(view, FALSE);
  }
  SetSearchText("");
  if (CControlTestDlg* main = Main()) main->SetSearchText("");
}

// Plays a track row, or opens the list that belongs to any other row. The row must hold a record
// and something must be selected.
void CPlaylistEditor::OnFinderDoubleClick() {
  const int row = m_finder.currentRow;
  CRecord* r = m_finder.RowRecord(row);
  if (!r || !FinderHasChosenRows()) {
    CommentPrintf("CPlaylistEditor::OnFinderDoubleClick: row %d %s\n", row, r ? "is not chosen" : "holds no record");
    return;
  }
  const int mode = m_finder.m_viewKind;
  if (mode == FINDER_TRACKS || mode == FINDER_PLAYING) {
    // The playing list passes its row, since an id alone does not tell which queue entry is meant.
    // From the track list the row is -1.
    if (CControlTestDlg* main = Main()) main->PlayTrackFromEditor(static_cast<int>(r->id), mode == FINDER_PLAYING ? row : -1);
  } else {
    // Here the kind of list in the grid, not m_view, decides which view is opened and from where.
    const playui::Opening open = playui::OpenedBy(mode);
    const finder::DrillRule rule = finder::DrillDown(open.view, open.from);
    if (rule.build == finder::Build::None) return;
    const int target = open.view;
    playui::SubView(m_finder, rule.build, static_cast<int>(r->id), true, "Play");
    playui::WriteTrail({r->id, rule.ownerKind, m_finder.m_title}, rule.push);
    SetLegend(m_finder.m_title.c_str(), SecondHeading().c_str());
    // Both windows are called with TRUE, so neither passes the change on to the other.
    SetViewButtons(target, TRUE);
    if (CControlTestDlg* main = Main()) {
      main->SetViewButtons(target, TRUE);
      main->ShowEditorSubView(rule.build, r->id);
    }
    m_finder.SetSearchText("");
  }
  // The grid may hold new rows by now, so the buttons are decided again from the present
  // selection.
  OnFinderSelChange();
}

void CPlaylistEditor::OnFinderSelChange() {
  const BOOL chosen = FinderHasChosenRows();
  // Adding needs both a source and a target: a chosen finder row and a selected item in the tree.
  SetButtonEnabled(m_btnAddToPlaylist, chosen && Tree().GetSelectedItem());
  SetButtonEnabled(m_btnPlaySelection, chosen);
  if (m_btnDeleteFinderItem.GetSafeHwnd()) {
    m_btnDeleteFinderItem.ShowWindow(m_view == 6 ? SW_HIDE : SW_SHOW);
    SetButtonEnabled(m_btnDeleteFinderItem, chosen);
  }
}

BOOL CPlaylistEditor::FinderHasChosenRows() { return m_finder.GetSafeHwnd() && m_finder.GetSelectedCount() > 0; }

// The ids of the selected rows in the order shown; rows without a record are left out.
std::vector<RecordId> CPlaylistEditor::ChosenRecords() {
  std::vector<RecordId> ids;
  for (int row = 0; row < m_finder.RowCount(); ++row) {
    ObjRow* r = m_finder.Row(row);
    if (!r || !r->selected) continue;
    if (CRecord* rec = m_finder.RowRecord(row)) ids.push_back(rec->id);
  }
  return ids;
}

// Turns rows into track ids in m_playSelection, in list order. An owner row gives the tracks built
// for it, a track row gives itself. With nothing selected all rows are taken, even when allRows is
// FALSE.
void CPlaylistEditor::CollectPlaySelection(BOOL allRows) {
  m_playSelection.clear();
  auto& t = Tables();
  const bool onlyChosen = FinderHasChosenRows() && !allRows;
  for (int row = 0; row < m_finder.RowCount(); ++row) {
    ObjRow* r = m_finder.Row(row);
    if (!r || (onlyChosen && !r->selected)) continue;
    CRecord* rec = m_finder.RowRecord(row);
    if (!rec) continue;
    dualargv list;
    switch (m_finder.m_viewKind) {
      case FINDER_CATEGORIES: t.BuildTracksByCategory(list, static_cast<CCategoryRecord*>(rec)); break;
      case FINDER_ARTISTS: t.BuildTracksByArtist(list, static_cast<CArtistRecord*>(rec)); break;
      case FINDER_COMPOSERS: t.BuildTracksByComposer(list, static_cast<CComposerRecord*>(rec)); break;
      case FINDER_ALBUMS: t.BuildTracksByAlbum(list, static_cast<CAlbumRecord*>(rec)); break;
      default:
        // A track without a path is left out. `continue` goes to the next row, as `list` is empty
        // here.
        if (!static_cast<CTrackRecord*>(rec)->path.empty()) m_playSelection.push_back(rec->id);
        continue;
    }
    // Each value is the id itself stored in a pointer, not the address of one, so it is turned
    // back into a number and never followed.
    for (int i = 0; i < list.argc(); ++i)
      m_playSelection.push_back(static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(list.value(i))));
  }
}

void CPlaylistEditor::OnPlaySelection() {
  if (!FinderHasChosenRows()) return;
  // Rows of the playing list are already queued, so the current one is played in place and no new
  // queue is made.
  if (m_finder.m_viewKind == FINDER_PLAYING) {
    OnFinderDoubleClick();
    return;
  }
  CollectPlaySelection(FALSE);
  std::vector<QueueEntry> entries;
  for (RecordId id : m_playSelection) entries.push_back({static_cast<int>(id), 0, 0});
  if (CControlTestDlg* main = Main()) main->PlayItemList(entries);
}

void CPlaylistEditor::RefreshPlaylistsAndFinder() {
  CWaitCursor wait;
  HTREEITEM sel = Tree().GetSelectedItem();
  // The item data is read before the rebuild, because the old handle is of no use once the items
  // are made anew. 0 stands for no selection.
  BuildPlaylistTree(sel ? static_cast<unsigned>(Tree().GetItemData(sel)) : 0);
  if (m_finder.IsEditing())
    m_finder.SetSearchText(m_searchText.c_str());
  else
    m_finder.Rebuild();
}

// ---- Undo ---------------------------------------------------------------------------------------

void CPlaylistEditor::EnableUndo(BOOL enable) {
  m_undoAvailable = enable;
  if (!enable) m_undo.Disable();
  SetButtonEnabled(m_btnUndo, enable);
}

void CPlaylistEditor::SaveEdit() {
  m_undo.SaveEdit(Tables());
  EnableUndo(TRUE);
}

void CPlaylistEditor::OnUndo() {
  auto& t = Tables();
  // The timer's check may be up to a tick old, so availability is asked again here before anything
  // is changed.
  if (!m_undoAvailable || !m_undo.Available(t)) {
    EnableUndo(FALSE);
    return;
  }
  m_undo.Undo(t);
  BuildPlaylistTree(0);
  // Undo works for one step: once used, it stays off until SaveEdit is called again.
  EnableUndo(FALSE);
  if (CControlTestDlg* main = Main()) main->RefreshPlaylists(0, 0);
  SetButtonEnabled(m_btnDeletePlaylistItem, FALSE);
  SetButtonEnabled(m_btnAddToPlaylist, FALSE);
}

// ---- activation, paint ---------------------------------------------------------------------------

LRESULT CPlaylistEditor::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // The message goes on to the base class, since its answer tells the system whether the change
    // of activation may proceed. Only the strip covered by the bitmap is redrawn, across the whole
    // client width.
    case WM_NCACTIVATE: {
      auto& app = theApp();
      SetBackground(wParam ? 371 : 372, &app.m_dialogBrush, nullptr);
      if (m_background && !m_background->IsNull()) {
        CRect strip(0, 0, 0, m_background->GetSize().cy);
        CRect client;
        GetClientRect(&client);
        strip.right = client.right;
        InvalidateRect(&strip, TRUE);
      }
      break;
    }
    case WM_SETCURSOR: {
      // The frame's own size cursors.
      m_hitCode = LOWORD(lParam);
      const int hit = m_hitCode;
      // The system's size cursors: west-east, north-south, northwest-southeast, northeast-southwest.
      constexpr auto kSizeWE = static_cast<CursorId>(32644), kSizeNS = static_cast<CursorId>(32645),
                     kSizeNWSE = static_cast<CursorId>(32642), kSizeNESW = static_cast<CursorId>(32643);
      CursorId id = IDC_ARROW;
      bool sized = true;
      switch (hit) {
        case playlists::kHitLeft: case playlists::kHitRight: id = kSizeWE; break;
        case playlists::kHitTop: case playlists::kHitBottom: id = kSizeNS; break;
        case playlists::kHitTopLeft: case playlists::kHitBottomRight: id = kSizeNWSE; break;
        case playlists::kHitTopRight: case playlists::kHitBottomLeft: id = kSizeNESW; break;
        default: sized = false;
      }
      if (sized) {
        ::SetCursor(LoadCursor(nullptr, id));
        // TRUE ends the handling; passed on, the message could set the cursor back to the arrow.
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN: case WM_NCLBUTTONDOWN: case WM_LBUTTONUP: case WM_NCLBUTTONUP: case WM_CANCELMODE:
      m_sizing = false;  // the next edge drag starts from the window as it stands then
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits for itself, so they are masked off: 0xF122 is also taken
      // as restore, 0xF120.
      switch (wParam & 0xFFF0) {
        // Handled in full here, so the position is always recorded before the window shrinks.
        // Passing the command on would minimize it without that.
        case SC_MINIMIZE: OnMinimizeButton(); return 0;
        case 0xF120:  // restore
          // With the flag cleared, DestroyWindow goes back to reading the window's real rectangle.
          m_isMinimized = FALSE;
          ShowWindow(SW_RESTORE);
          return 0;
        case SC_CLOSE: ShowWindow(SW_HIDE); return 0;
        default: break;
      }
      break;
    case WM_DELETE_SELECTION:
      OnDeleteFinderItems();
      return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<CMenu*>(wParam), HIWORD(lParam) != 0);
      return 0;
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      // The seven messages have consecutive numbers, so the difference is the control type from 0
      // (message box) to 6 (static). Without a brush the base class answers.
      if (HBRUSH brush = OnCtlColor(reinterpret_cast<CDC*>(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)),
                                    msg - WM_CTLCOLORMSGBOX))
        return reinterpret_cast<LRESULT>(brush);
      break;
    default:
      break;
  }
  return CBmpDialog::WindowProc(msg, wParam, lParam);
}

// Draws the frame for the part of a tall window that lies below the bitmap. When the window is no
// taller than the bitmap, nothing is drawn.
void CPlaylistEditor::PaintOverlay(CDC* dc) {
  if (!m_background || m_background->IsNull() || !dc) return;
  CRect client;
  GetClientRect(&client);
  const int top = m_background->GetSize().cy;
  if (client.Height() <= top) return;
  const int saved = dc->SaveDC();
  // The bitmap's own bottom edge (its raised border's last two rows) lies inside a taller
  // window: the row above it, sliced as the background is, goes over it, and the edge is drawn
  // at the window's bottom below.
  constexpr int kEdge = 2;
  CRect offset;
  GetClientOffset(&offset, FALSE);
  const int width = m_background->GetSize().cx;
  // With a bitmap 100 rows high, `edge` covers rows 98 and 99, and `above` is row 97, which is
  // stretched over them.
  CRect edge(offset.left, top - kEdge, offset.left + width, top), above(0, top - kEdge - 1, width, top - kEdge);
  DrawBackground(dc, m_background, &edge, &above);
  // A rectangle's right and bottom lie just outside it, so the last visible column and row are one
  // less.
  const int l = client.left, r = client.right - 1, b = client.bottom - 1;
  // The old pen is selected back before `pen` goes out of scope, because a GDI pen should not be
  // deleted while a device context still holds it.
  auto line = [&](int x1, int y1, int x2, int y2, COLORREF c) {
    CPen pen(PS_SOLID, 1, c);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
    dc->SelectObject(old);
  };
  line(l, top, l, b, RGB(255, 255, 255));
  line(l + 1, top, l + 1, b - 1, RGB(0xE3, 0xE3, 0xE3));
  // LineTo leaves out its end point, so b + 1 is needed to paint the corner pixel in row b.
  line(r, top, r, b + 1, RGB(0, 0, 0));
  line(l, b, r, b, RGB(0, 0, 0));
  line(r - 1, top, r - 1, b, RGB(0x77, 0x77, 0x77));
  line(l + 1, b - 1, r - 1, b - 1, RGB(0x77, 0x77, 0x77));
  dc->RestoreDC(saved);
}

// ---- timer --------------------------------------------------------------------------------------

void CPlaylistEditor::OnTimer(UINT_PTR id) {
  CBmpDialog::OnTimer(id);
  if (id != kEditorTimer || !m_initialised) return;
  auto& app = theApp();
  const BOOL chosen = FinderHasChosenRows();
  // `chosen` and `playing` come from logical expressions and are exactly 0 or 1, so they can be
  // compared directly.
  if ((m_btnPlaySelection.IsWindowEnabled() ? TRUE : FALSE) != chosen) m_btnPlaySelection.EnableButton(chosen);
  const BOOL playing = app.m_playState != 0;
  if ((m_btnStopPlayback.IsWindowEnabled() ? TRUE : FALSE) != playing) m_btnStopPlayback.EnableButton(playing);
  // Withdraws Undo as soon as the saved edit no longer applies to the tables.
  if (m_undoAvailable && !m_undo.Available(Tables())) EnableUndo(FALSE);
  // The playing row's mark.
  const int row = GetPlayingRow();
  // The grid is redrawn only when the mark moves. The stored row is also the hint GetPlayingRow
  // tries first at the next tick.
  if (row != m_finder.m_playingRow) {
    m_finder.m_playingRow = row;
    m_finder.Invalidate();
  }
  if (row < 0) playui::KeepCurrentRowShown(m_finder);
}

// Stops the timer when the window goes without this class's DestroyWindow, as from the destructor.
// Whichever method runs first sets the id to 0, so the timer is not killed twice.
void CPlaylistEditor::OnDestroy() {
  if (m_timerId) {
    KillTimer(m_timerId);
    m_timerId = 0;
  }
  CBmpDialog::OnDestroy();
}

// Saves the window's place under the keys OnInitDialog reads, then destroys it. This must come
// before the base call, as there is no rectangle to read afterwards; without a window nothing is
// written.
BOOL CPlaylistEditor::DestroyWindow() {
  if (m_timerId) {
    KillTimer(m_timerId);
    m_timerId = 0;
  }
  auto& app = theApp();
  if (GetSafeHwnd()) {
    CRect r;
    GetWindowRect(&r);
    // A window minimized from 40, 60 is stored at 40, 60, taken from m_restorePos, not at the
    // place the system gives a minimized window.
    const CPoint pos = m_isMinimized ? m_restorePos : CPoint(r.left, r.top);
    const CSize size = m_isMinimized ? m_restoreSize : CSize(r.Width(), r.Height());
    app.WriteProfileInt("Settings", "PlaylistPosX", pos.x);
    app.WriteProfileInt("Settings", "PlaylistPosY", pos.y);
    app.WriteProfileInt("Settings", "PlaylistWidth", size.cx);
    app.WriteProfileInt("Settings", "PlaylistHeight", size.cy);
    app.WriteProfileInt("Settings", "EditorIsMinimized", m_isMinimized ? 1 : 0);
  }
  return CBmpDialog::DestroyWindow();
}
