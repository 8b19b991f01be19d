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

using namespace playlists;

namespace {
// Commands of the main window that the editor's menu forwards unchanged.
bool IsMainWindowCommand(UINT id) {
  switch (id) {
    case 32771: case 32792: case 32793: case 32794: case 32795: case 32796:  // About, Links
    case 32778: case 32773: case 32791: case 32840: case 32788: case 32774:  // Source
    case 32798:                                                              // Mute
      return true;
    default:
      return false;
  }
}
}  // namespace

BOOL CPlaylistEditor::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == 1127) {
    switch (code) {
      case 0: OnFinderClicked(); break;
      case 1: OnFinderSelChange(); break;
      case 2: OnFinderDoubleClick(); break;
      default: break;
    }
    return TRUE;
  }
  if (id == 1124) {
    if (code == CBN_EDITCHANGE) OnSearchEditChange();
    else if (code == CBN_SELCHANGE) OnSearchSelChange();
    else if (code == 4) OnSearchKillFocus();  // focus lost
    return TRUE;
  }
  if (code != BN_CLICKED && code != 1) return CBmpDialog::OnCommand(wParam, lParam);
  switch (id) {
    case 1063: OnCloseButton(); return TRUE;
    case 1150: OnMinimizeButton(); return TRUE;
    case 1071: case 57669: case 32822: OnContextHelp(); return TRUE;
    case 1028: ShowFinderView(0, FALSE); return TRUE;
    case 1010: ShowFinderView(1, FALSE); return TRUE;
    case 1066: ShowFinderView(2, FALSE); return TRUE;
    case 1008: ShowFinderView(3, FALSE); return TRUE;
    case 1377: ShowFinderView(4, FALSE); return TRUE;
    case 1176: ShowFinderView(6, FALSE); return TRUE;
    case 1058: OnShowAll(); return TRUE;
    case 1002: OnAddToPlaylist(); return TRUE;
    case 32802:
      if (Tree().GetSelectedItem()) OnAddToPlaylist();
      return TRUE;
    case 1085: case 32803: OnDeleteFinderItems(); return TRUE;
    case 1166: case 32805: OnNewPlaylist(); return TRUE;
    case 1224: case 32804: OnDeletePlaylistItem(); return TRUE;
    case 1386: case 32808: OnUndo(); return TRUE;
    case 1033: case 32806: case 32918: OnPlaySelection(); return TRUE;
    case 1366: case 32807:
      SetButtonEnabled(m_btnStopPlayback, FALSE);
      if (CControlTestDlg* main = Main()) main->OnStop();
      return TRUE;
    case 57670:
      m_helpShown = TRUE;
      HtmlHelp(GetSafeHwnd(), "HLVR_Help.chm::/Creating_playlists.htm>main", HH_DISPLAY_TOPIC, 0);
      return TRUE;
    case 32797: OnMenuPopup(); return TRUE;
    case 32941: OnShowMainWindow(); return TRUE;
    case 32943: OnToggleFocus(); return TRUE;
    case 32940: OnExportPlaylist(); return TRUE;
    case 32939: OnMakeCDImage(); return TRUE;
    default: break;
  }
  if (id >= 32900 && id <= 32916) {
    m_finder.SortByColumn(static_cast<int>(id - 32900), TRUE, -1, FALSE);
    return TRUE;
  }
  if (IsMainWindowCommand(id)) {
    if (CControlTestDlg* main = Main()) main->SendMessage(WM_COMMAND, id, 0);
    return TRUE;
  }
  return CBmpDialog::OnCommand(wParam, lParam);
}

BOOL CPlaylistEditor::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->idFrom != 1179) return CBmpDialog::OnNotify(wParam, lParam, result);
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
  if (flags != MK_RBUTTON) return;
  CMenu menu;
  if (!menu.LoadMenu(2006)) return;
  if (CMenu* popup = menu.GetSubMenu(0)) {
    const UINT command = popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, p.x, p.y, this);
    if (command) OnCommand(command, 0);
  }
}

void CPlaylistEditor::OnMenuPopup() {
  CRect r;
  GetWindowRect(&r);
  CommentPrintf("CPlaylistEditor::OnMenuPopup: x=%d, y=%d\n", r.left + 100, r.top + 6);
  CMenu menu;
  if (!menu.LoadMenu(2006)) return;
  if (CMenu* popup = menu.GetSubMenu(0)) {
    const UINT command = popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, r.left + 100, r.top + 6, this);
    if (command) OnCommand(command, 0);
  }
}

void CPlaylistEditor::OnShowMainWindow() {
  CControlTestDlg* main = Main();
  if (!main) return;
  if (main->IsIconic()) main->ShowWindow(SW_RESTORE);
  if (IsWindowVisible()) main->BringWindowToTop();
  else main->ShowWindow(SW_SHOW);
}

void CPlaylistEditor::OnToggleFocus() {
  if (GetFocus() == &m_finder) NextDlgCtrl();
  else m_finder.SetFocus();
}

void CPlaylistEditor::OnExportPlaylist() {
  HTREEITEM item = Tree().GetSelectedItem();
  if (!item) return;
  const auto data = static_cast<std::uint32_t>(Tree().GetItemData(item));
  CPlaylistRecord* playlist = KindOf(data) == kPlaylistRow ? Tables().m_playlistTable.Find(IdOf(data)) : nullptr;
  if (!playlist) return;
  CControlTestDlg* main = Main();
  const bool disable = main && main->GetSafeHwnd() && main->IsWindowEnabled();
  if (disable) main->EnableWindow(FALSE);
  CExportPlaylist dialog(*playlist, this);
  m_modalChild = &dialog;
  dialog.DoModal();
  m_modalChild = nullptr;
  if (disable) main->EnableWindow(TRUE);
}

void CPlaylistEditor::OnMakeCDImage() {
  CRecordCDImage dialog(this);
  m_modalChild = &dialog;
  const auto answer = dialog.DoModal();
  m_modalChild = nullptr;
  if (answer != IDOK) return;
  CBuildImage copier(dialog.m_imageType == 0 ? kExportWav : kExportMp3, dialog.m_folderName, &dialog.m_image, this);
  m_modalChild = &copier;
  copier.DoModal();
  m_modalChild = nullptr;
}

// ---- the menu: the Sort items and every item's state ----------------------------------------

namespace {

constexpr UINT kSortFirst = 32900;
constexpr UINT kSortLast = 32916;

const CDib* SortMark(bool up) {
  static CDib marks[2];
  CDib& mark = marks[up ? 0 : 1];
  if (mark.IsNull()) mark.LoadResource(up ? 427 : 426);
  return mark.IsNull() ? nullptr : &mark;
}

}  // namespace

bool CPlaylistEditor::CommandEnabled(UINT id) {
  auto& app = theApp();
  CControlTestDlg* main = Main();
  const BOOL chosen = FinderHasChosenRows();
  switch (id) {
    case 32802: return chosen && Tree().GetCount() > 0;
    case 32803: case 32806: return chosen;
    case 32804: {
      HTREEITEM item = Tree().GetSelectedItem();
      return item && KindOf(static_cast<std::uint32_t>(Tree().GetItemData(item))) != kTrackLine;
    }
    case 32807: return app.m_playState != 0;
    case 32808: return m_undoAvailable;
    case 32773: case 32791: case 32774: return app.m_connected != 0;
    case 32778: return main && main->m_hasCDDrive;
    case 32788: return !(app.m_recording && main && main->m_analogCD);
    case 32840: return !(app.m_recording && main && main->m_analogCD) && !app.m_webRadioUnavailable;
    default: return true;
  }
}

void CPlaylistEditor::OnInitMenuPopup(CMenu* menu, BOOL systemMenu) {
  if (systemMenu || !menu) return;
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
    for (int c = 1; c < columns && kSortFirst + static_cast<UINT>(c) <= kSortLast; ++c)
      sub->AppendMenu(MF_STRING, kSortFirst + static_cast<UINT>(c), m_finder.header.columns.at(c)->heading);
    sub->DeleteMenu(0, MF_BYPOSITION);
    break;
  }
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    const UINT id = menu->GetMenuItemID(i);
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    const auto at = static_cast<UINT>(i);
    menu->EnableMenuItem(at, MF_BYPOSITION | (CommandEnabled(id) ? MF_ENABLED : MF_GRAYED));
    if (id >= kSortFirst && id <= kSortLast && m_finder.sortColumn == static_cast<int>(id - kSortFirst)) {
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
  CPoint p = clientPoint;
  ClientToScreen(&p);
  m_finder.ScreenToClient(&p);
  CRect r;
  m_finder.GetClientRect(&r);
  return r.PtInRect(p) && p.y >= m_finder.top;
}

namespace {
bool AnyMediaFile(const std::vector<std::string>& files) {
  for (const std::string& f : files)
    if (IsMediaFile(f)) return true;
  return false;
}
}  // namespace

DROPEFFECT CPlaylistEditor::GetDropEffect(COleDataObject* data, CPoint point) {
  if (!data || !AnyMediaFile(data->GetFileNames())) return DROPEFFECT_NONE;
  CWnd* child = ChildAt(point);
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
  app.m_shellFiles.clear();
  for (const std::string& f : files)
    if (IsMediaFile(f)) app.m_shellFiles.add(f);
}

BOOL CPlaylistEditor::OnDrop(COleDataObject* data, DROPEFFECT, CPoint point) {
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
    BuildPlaylistTree(0);
    if (CControlTestDlg* main = Main()) main->RefreshPlaylists(0, 0);
    SaveEdit();
    return TRUE;
  }
  if ((child == &m_finder && FinderTakesDrop(point)) || child == &m_btnTitle || child == this) {
    QueueShellFiles(files);
    return theApp().m_shellFiles.argc() > 0;
  }
  MessageBeep(MB_OK);
  return FALSE;
}
