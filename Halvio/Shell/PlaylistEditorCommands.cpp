// The playlist editor's commands, tree and finder notifications, context menu and the drops
// of music files from outside.
#include "Diag.h"
#include "Halvio/Controls/Dib.h"
#include "Halvio/Dialogs/CDImageDialog.h"
#include "Halvio/Dialogs/ExportDialogs.h"
#include "platform/ui/CommonDialogs.h"
#include "Halvio/Player/PlaylistTreeRules.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/MainDlgFrame.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "platform/ui/Help.h"
#include "platform/ui/Menu.h"
#include "HalvioIds.h"

using namespace playlists;

namespace {
// Commands of the main window that the editor's menu forwards unchanged.
bool IsMainWindowCommand(UINT id) {
  switch (id) {
    case ID_ABOUT: case ID_LINK_MAKER: case ID_LINK_CDDB: case ID_LINK_MP3_CODEC: case ID_LINK_STREAMING_PLAYER: case ID_LINK_VTUNER:  // About, Links
    case ID_SOURCE_CD: case ID_SOURCE_AM: case ID_SOURCE_FM: case ID_SOURCE_WEB_RADIO: case ID_SOURCE_MUSIC_FILES: case ID_SOURCE_AUX:  // Source
    case ID_MUTE:                                                              // Mute
      return true;
    default:
      return false;
  }
}
}  // namespace

// Commands come from three places: the finder grid, the search box, and buttons, menus or keys.
// The first two are told apart by control id and read by notification code; the rest run through
// the id switch. TRUE means handled here, and whatever falls through goes to the base dialog.
BOOL CPlaylistEditor::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == IDC_EDITOR_FINDER_LIST) {
    switch (code) {
      case 0: OnFinderClicked(); break;
      case 1: OnFinderSelChange(); break;
      case 2: OnFinderDoubleClick(); break;
      default: break;
    }
    // Finder codes other than 0, 1 and 2 are swallowed too, so the base class does not see them.
    return TRUE;
  }
  if (id == IDC_SEARCH) {
    if (code == CBN_EDITCHANGE) OnSearchEditChange();
    else if (code == CBN_SELCHANGE) OnSearchSelChange();
    else if (code == 4) OnSearchKillFocus();  // focus lost
    return TRUE;
  }
  // The high word is 0 for a button click or a menu choice and 1 for an accelerator key, so one
  // switch serves all three. Other control notifications go to the base.
  if (code != BN_CLICKED && code != 1) return CBmpDialog::OnCommand(wParam, lParam);
  switch (id) {
    case IDC_CLOSE: OnCloseButton(); return TRUE;
    case IDC_MINIMIZE: OnMinimizeButton(); return TRUE;
    case IDC_CONTEXT_HELP: case ID_CONTEXT_HELP: case ID_HELP_COMMAND: OnContextHelp(); return TRUE;
    case IDC_VIEW_TYPES: ShowFinderView(0, FALSE); return TRUE;
    case IDC_VIEW_ARTISTS: ShowFinderView(1, FALSE); return TRUE;
    case IDC_VIEW_COMPOSERS: ShowFinderView(2, FALSE); return TRUE;
    case IDC_VIEW_ALBUMS: ShowFinderView(3, FALSE); return TRUE;
    case IDC_VIEW_TRACKS: ShowFinderView(4, FALSE); return TRUE;
    case IDC_VIEW_PLAYING_NOW: ShowFinderView(6, FALSE); return TRUE;
    case IDC_SHOW_ALL: OnShowAll(); return TRUE;
    case IDC_ADD_TO_PLAYLIST: OnAddToPlaylist(); return TRUE;
    // The menu item can be enabled with no tree row selected, since CommandEnabled asks just for a
    // non-empty tree. The command then does nothing but still counts as handled.
    case ID_EDITOR_ADD_TO_PLAYLIST:
      if (Tree().GetSelectedItem()) OnAddToPlaylist();
      return TRUE;
    case IDC_DELETE_ITEM: case ID_EDITOR_DELETE_FROM_DATABASE: OnDeleteFinderItems(); return TRUE;
    case IDC_NEW_PLAYLIST: case ID_EDITOR_NEW_PLAYLIST: OnNewPlaylist(); return TRUE;
    case IDC_EDITOR_DELETE_ITEM: case ID_EDITOR_DELETE_FROM_PLAYLIST: OnDeletePlaylistItem(); return TRUE;
    case IDC_UNDO: case ID_EDITOR_UNDO: OnUndo(); return TRUE;
    case IDC_PLAY_SELECTION: case ID_EDITOR_PLAY_SELECTION: case ID_GRID_PLAY_SELECTION: OnPlaySelection(); return TRUE;
    case IDC_STOP: case ID_EDITOR_STOP_PLAYING:
      SetButtonEnabled(m_btnStopPlayback, FALSE);
      if (CControlTestDlg* main = Main()) main->OnStop();
      return TRUE;
    case ID_HELP:
      m_helpShown = TRUE;
      HtmlHelp(GetSafeHwnd(), "HLVR_Help.chm::/Creating_playlists.htm>main", HH_DISPLAY_TOPIC, 0);
      return TRUE;
    case ID_DEFAULT_HELP:  // a control clicked in help mode: the editor's topic, no key involved
      HtmlHelp(GetSafeHwnd(), "HLVR_Help.chm::/Creating_playlists.htm>main", HH_DISPLAY_TOPIC, 0);
      return TRUE;
    case ID_MENU_POPUP: OnMenuPopup(); return TRUE;
    // Inside the editor this id works the other way round: it brings up the main window.
    case ID_SWITCH_TO_EDITOR: OnShowMainWindow(); return TRUE;
    case ID_NEXT_LIST: OnToggleFocus(); return TRUE;
    case ID_TREE_EXPORT_PLAYLIST: OnExportPlaylist(); return TRUE;
    case ID_TREE_COMMAND_32939: OnMakeCDImage(); return TRUE;
    default: break;
  }
  // The distance from the first sort id is the column number, so ID_FINDER_SORT_FIRST + 2 sorts by
  // column 2. OnInitMenuPopup hands out its ids by the same rule.
  if (id >= ID_FINDER_SORT_FIRST && id <= ID_FINDER_SORT_LAST) {
    m_finder.SortByColumn(static_cast<int>(id - ID_FINDER_SORT_FIRST), TRUE, -1, FALSE);
    return TRUE;
  }
  // SendMessage waits until the main window has dealt with the command. Without a main window the
  // command is dropped, yet still reported as handled.
  if (IsMainWindowCommand(id)) {
    if (CControlTestDlg* main = Main()) main->SendMessage(WM_COMMAND, id, 0);
    return TRUE;
  }
  return CBmpDialog::OnCommand(wParam, lParam);
}

BOOL CPlaylistEditor::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // The playlist tree's notifications are the ones handled here; those of other controls, and tree
  // codes not listed below, go to the base.
  if (!hdr || hdr->idFrom != IDC_PLAYLIST_TREE) return CBmpDialog::OnNotify(wParam, lParam, result);
  switch (hdr->code) {
    case NM_CLICK:
      *result = 0;
      return TRUE;
    case TVN_SELCHANGED:
      OnTreeSelChanged(reinterpret_cast<NMTREEVIEW*>(lParam)->itemNew);
      *result = 0;
      return TRUE;
    case TVN_ITEMEXPANDED: {
      auto* tv = reinterpret_cast<NMTREEVIEW*>(lParam);
      OnTreeItemExpanded(tv->itemNew, tv->action);
      *result = 0;
      return TRUE;
    }
    // For this notification a nonzero result forbids the edit, while for the end of the edit a
    // nonzero result accepts the new text. The two handlers' return values therefore have opposite
    // meanings.
    case TVN_BEGINLABELEDIT:
      *result = OnBeginLabelEdit(reinterpret_cast<NMTVDISPINFO*>(lParam));
      return TRUE;
    case TVN_ENDLABELEDIT:
      *result = OnEndLabelEdit(reinterpret_cast<NMTVDISPINFO*>(lParam));
      return TRUE;
    default:
      return CBmpDialog::OnNotify(wParam, lParam, result);
  }
}

void CPlaylistEditor::OnRButtonDown(UINT flags, int x, int y) {
  CPoint p(x, y);
  ClientToScreen(&p);
  CommentPrintf("CPlaylistEditor::OnRButtonDown: x=%d, y=%d\n", p.x, p.y);
  // The flags must be exactly the right button: with Shift, Ctrl or another mouse button held, no
  // menu opens.
  if (flags != MK_RBUTTON) return;
  CMenu menu;
  if (!menu.LoadMenu(IDR_MENU_PLAYLIST)) return;
  if (CMenu* popup = menu.GetSubMenu(0)) {
    // TPM_RETURNCMD makes the call return the chosen id instead of sending it, with 0 for a menu
    // closed without a choice. The id goes into OnCommand with a zero high word, just as an
    // ordinary menu command would arrive.
    const UINT command = popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y, this);
    if (command) OnCommand(command, 0);
  }
}

void CPlaylistEditor::OnMenuPopup() {
  CRect r;
  GetWindowRect(&r);
  CommentPrintf("CPlaylistEditor::OnMenuPopup: x=%d, y=%d\n", r.left + 100, r.top + 6);
  CMenu menu;
  if (!menu.LoadMenu(IDR_MENU_PLAYLIST)) return;
  if (CMenu* popup = menu.GetSubMenu(0)) {
    // The menu opens at a fixed offset from the window's corner, not at the pointer: a window at
    // 200,150 gets it at 300,156.
    const UINT command = popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, r.left + 100, r.top + 6, this);
    if (command) OnCommand(command, 0);
  }
}

void CPlaylistEditor::OnShowMainWindow() {
  CControlTestDlg* main = Main();
  if (!main) return;
  // A minimized window has to be restored first, because raising it in the window order would
  // leave it minimized.
  if (main->IsIconic()) main->ShowWindow(SW_RESTORE);
  if (IsWindowVisible()) main->BringWindowToTop();
  else main->ShowWindow(SW_SHOW);
}

// From the finder, focus moves on to the next control in tab order; from anywhere else it returns
// to the finder.
void CPlaylistEditor::OnToggleFocus() {
  if (GetFocus() == &m_finder) NextDlgCtrl();
  else m_finder.SetFocus();
}

void CPlaylistEditor::OnExportPlaylist() {
  HTREEITEM item = Tree().GetSelectedItem();
  if (!item) return;
  // A tree item's data packs the row's kind together with a record id. The id is looked up as a
  // playlist only when the kind says so, since on another kind of row it would name something
  // else.
  const auto data = static_cast<std::uint32_t>(Tree().GetItemData(item));
  CPlaylistRecord* playlist = KindOf(data) == kPlaylistRow ? Tables().m_playlistTable.Find(IdOf(data)) : nullptr;
  if (!playlist) return;
  CControlTestDlg* main = Main();
  // A modal dialog disables its parent, the editor, but the main window is a separate top-level
  // window and must be disabled by hand. It is remembered whether this was done, so that a window
  // someone else had disabled is not enabled at the end.
  const bool disable = main && main->GetSafeHwnd() && main->IsWindowEnabled();
  if (disable) main->EnableWindow(FALSE);
  CExportPlaylist dialog(*playlist, this);
  // The pointer leads to a dialog on the stack, so it has to be cleared as soon as DoModal
  // returns.
  m_modalChild = &dialog;
  dialog.DoModal();
  m_modalChild = nullptr;
  if (disable) main->EnableWindow(TRUE);
}

// Two dialogs run one after the other: the first collects image type, folder and contents, the
// second does the copying. Anything but OK in the first ends the command.
void CPlaylistEditor::OnMakeCDImage() {
  CRecordCDImage dialog(this);
  m_modalChild = &dialog;
  const auto answer = dialog.DoModal();
  m_modalChild = nullptr;
  if (answer != IDOK) return;
  // The copier is given the address of the first dialog's image, so that dialog must stay alive
  // until the copier has finished. Type 0 gives WAV, any other type MP3.
  CBuildImage copier(dialog.m_imageType == 0 ? kExportWav : kExportMp3, dialog.m_folderName, &dialog.m_image, this);
  m_modalChild = &copier;
  copier.DoModal();
  m_modalChild = nullptr;
}

// ---- the menu: the Sort items and every item's state ----------------------------------------

namespace {

constexpr UINT kSortFirst = ID_FINDER_SORT_FIRST;
constexpr UINT kSortLast = ID_FINDER_SORT_LAST;

// Each mark is loaded on first use and kept for the life of the program. If loading fails the
// result is null, and the next call tries again.
const CDib* SortMark(bool up) {
  static CDib marks[2];
  CDib& mark = marks[up ? 0 : 1];
  if (mark.IsNull()) mark.LoadResource(up ? 427 : 426);
  return mark.IsNull() ? nullptr : &mark;
}

}  // namespace

// Gives the state of a menu item at the moment its menu opens. Ids not listed, the Sort items
// among them, are enabled.
bool CPlaylistEditor::CommandEnabled(UINT id) {
  auto& app = theApp();
  CControlTestDlg* main = Main();
  const BOOL chosen = FinderHasChosenRows();
  switch (id) {
    case ID_EDITOR_ADD_TO_PLAYLIST: return chosen && Tree().GetCount() > 0;
    case ID_EDITOR_DELETE_FROM_DATABASE: case ID_EDITOR_PLAY_SELECTION: return chosen;
    case ID_EDITOR_DELETE_FROM_PLAYLIST: {
      HTREEITEM item = Tree().GetSelectedItem();
      // Playlists and their entries can be deleted, but a row of kind kTrackLine cannot, nor can
      // anything when no row is selected.
      return item && KindOf(static_cast<std::uint32_t>(Tree().GetItemData(item))) != kTrackLine;
    }
    case ID_EDITOR_STOP_PLAYING: return app.m_playState != 0;
    case ID_EDITOR_UNDO: return m_undoAvailable;
    case ID_SOURCE_AM: case ID_SOURCE_FM: case ID_SOURCE_AUX: return app.m_connected != 0;
    case ID_SOURCE_CD: return main && main->m_hasCDDrive;
    // Blocked only when a recording runs and the main window has m_analogCD set. Without a main
    // window this source stays enabled, whereas the CD source above is then disabled.
    case ID_SOURCE_MUSIC_FILES: return !(app.m_recording && main && main->m_analogCD);
    case ID_SOURCE_WEB_RADIO: return !(app.m_recording && main && main->m_analogCD) && !app.m_webRadioUnavailable;
    default: return true;
  }
}

void CPlaylistEditor::OnInitMenuPopup(CMenu* menu, BOOL systemMenu) {
  if (systemMenu || !menu) return;
  // The first pass looks for the submenu whose first item is still the placeholder kSortFirst.
  // Once filled, that submenu begins with kSortFirst + 1, so a repeated call does not fill it
  // twice.
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    CMenu* sub = menu->GetSubMenu(i);
    if (!sub || sub->GetMenuItemCount() == 0 || sub->GetMenuItemID(0) != kSortFirst) continue;
    // The placeholder gives way to one item per finder column from the second on; Playing
    // now has no Sort.
    if (m_view == 6) {
      menu->DeleteMenu(static_cast<UINT>(i), MF_BYPOSITION);
      break;
    }
    const int columns = m_finder.header.columns.count();
    // With four columns, columns 1 to 3 get the ids kSortFirst + 1 to kSortFirst + 3. The second
    // condition stops at kSortLast, beyond which OnCommand would not take an id for a sort.
    for (int c = 1; c < columns && kSortFirst + static_cast<UINT>(c) <= kSortLast; ++c)
      sub->AppendMenu(MF_STRING, kSortFirst + static_cast<UINT>(c), MenuTextAsTyped(m_finder.header.columns.at(c)->heading));
    sub->DeleteMenu(0, MF_BYPOSITION);
    break;
  }
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    const UINT id = menu->GetMenuItemID(i);
    // Separators have id 0 and items that open a submenu have -1; neither has a command whose
    // state could be asked for.
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    const auto at = static_cast<UINT>(i);
    menu->EnableMenuItem(at, MF_BYPOSITION | (CommandEnabled(id) ? MF_ENABLED : MF_GRAYED));
    if (id >= kSortFirst && id <= kSortLast && m_finder.sortColumn == static_cast<int>(id - kSortFirst)) {
      // The bitmaps are given in the order unchecked, checked. An ascending sort is checked and so
      // shows the up mark; a descending one is unchecked and shows the down mark.
      menu->SetMenuItemBitmaps(at, MF_BYPOSITION, SortMark(false), SortMark(true));
      menu->CheckMenuItem(at, MF_BYPOSITION | (!m_finder.descending ? MF_CHECKED : MF_UNCHECKED));
    }
  }
}

// ---- colours -----------------------------------------------------------------------------------

// Other controls keep the dialog's colours: no brush here, and the window procedure passes the
// message on.
HBRUSH CPlaylistEditor::OnCtlColor(CDC* dc, CWnd*, UINT ctlColor) { return SkinControlColours(dc, ctlColor); }

// ---- drops from outside --------------------------------------------------------------------------

CWnd* CPlaylistEditor::ChildAt(CPoint clientPoint) {
  CRect client;
  GetClientRect(&client);
  if (!client.PtInRect(clientPoint)) return nullptr;
  // The walk starts at the top of the window order, so where children overlap the uppermost
  // visible one wins. Bare background yields the editor itself, and a point outside the client
  // area yields null.
  for (CWnd* w = GetWindow(GW_CHILD); w; w = w->GetWindow(GW_HWNDNEXT)) {
    if (!w->IsWindowVisible()) continue;
    CRect r;
    w->GetWindowRect(&r);
    ScreenToClient(&r);
    if (r.PtInRect(clientPoint)) return w;
  }
  return this;
}

BOOL CPlaylistEditor::FinderTakesDrop(CPoint clientPoint) {
  if (m_view == 6) return FALSE;
  // The point goes by way of screen coordinates into the finder's own, because both the client
  // rectangle and top are measured there.
  CPoint p = clientPoint;
  ClientToScreen(&p);
  m_finder.ScreenToClient(&p);
  CRect r;
  m_finder.GetClientRect(&r);
  return r.PtInRect(p) && p.y >= m_finder.top;
}

namespace {
// One media file among the dropped files is enough; QueueShellFiles later leaves the others out.
bool AnyMediaFile(const std::vector<std::string>& files) {
  for (const std::string& f : files)
    if (IsMediaFile(f)) return true;
  return false;
}
}  // namespace

DROPEFFECT CPlaylistEditor::GetDropEffect(COleDataObject* data, CPoint point) {
  if (!data || !AnyMediaFile(data->GetFileNames())) return DROPEFFECT_NONE;
  CWnd* child = ChildAt(point);
  // The child from the previous call is saved before it is overwritten, because clearMark needs to
  // know whether the pointer has just come from the tree.
  CWnd* previous = m_lastDropChild;
  m_lastDropChild = child;
  if (!child) return DROPEFFECT_NONE;
  auto clearMark = [&] {
    if (previous == m_playlistTree.get()) Tree().ClearDropMark();
  };
  if (child == this || child == &m_btnTitle) {
    clearMark();
    return DROPEFFECT_COPY;
  }
  if (child == m_playlistTree.get()) {
    CPoint p = point;
    ClientToScreen(&p);
    // The tree expects the point in screen coordinates, as OnDropFiles does at the actual drop.
    Tree().TrackShellDrop(p);
    return DROPEFFECT_COPY;
  }
  if (child == &m_finder && m_view != 6) {
    clearMark();
    return FinderTakesDrop(point) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  return DROPEFFECT_NONE;
}

DROPEFFECT CPlaylistEditor::OnDragEnter(COleDataObject* data, DWORD, CPoint point) { return GetDropEffect(data, point); }
DROPEFFECT CPlaylistEditor::OnDragOver(COleDataObject* data, DWORD, CPoint point) { return GetDropEffect(data, point); }
void CPlaylistEditor::OnDragLeave() {}

void CPlaylistEditor::QueueShellFiles(const std::vector<std::string>& files) {
  auto& app = theApp();
  // Each drop replaces the list of the one before instead of adding to it.
  app.m_shellFiles.clear();
  for (const std::string& f : files)
    if (IsMediaFile(f)) app.m_shellFiles.add(f);
}

BOOL CPlaylistEditor::OnDrop(COleDataObject* data, DROPEFFECT, CPoint point) {
  // A missing data object counts as an empty list and so ends in the beep below.
  const std::vector<std::string> files = data ? data->GetFileNames() : std::vector<std::string>{};
  if (!AnyMediaFile(files)) {
    MessageBeep(MB_OK);
    return FALSE;
  }
  CWnd* child = ChildAt(point);
  if (child == m_playlistTree.get()) {
    // A row that takes files gets them; elsewhere the files make playlists of their own.
    CPoint p = point;
    ClientToScreen(&p);
    if (Tree().OnDropFiles(data, p)) return TRUE;
    MakePlaylistsFromDrop(Tables(), files, "New Playlist");
    // The new playlists must be in the tables before either window lists them, so both views are
    // refreshed after the playlists are made, and the edit is saved last.
    BuildPlaylistTree(0);
    if (CControlTestDlg* main = Main()) main->RefreshPlaylists(0, 0);
    SaveEdit();
    return TRUE;
  }
  // These are the places where GetDropEffect offered a copy outside the tree. The two conditions
  // have to change together, or the pointer would promise something the drop refuses.
  if ((child == &m_finder && FinderTakesDrop(point)) || child == &m_btnTitle || child == this) {
    QueueShellFiles(files);
    return theApp().m_shellFiles.argc() > 0;
  }
  MessageBeep(MB_OK);
  return FALSE;
}
