/*
 * Hands the tree's mouse, drag and menu messages to virtual operations; where a mouse operation
 * returns FALSE, CTreeCtrl handles the message as usual. As a drag source, a press arms the drag,
 * the first move with the button held starts it, and DragSender follows the pointer until the
 * release. As a drop target, OnDragOver picks an item and stores the mark's kind and rectangle;
 * DrawDropMark only invalidates, and the next WM_PAINT draws the mark over the finished tree. A
 * timer scrolls while a drag hovers near an edge. Menu commands go to the parent as posted
 * commands, except presets and renaming.
 */
#include "Halvio/Controls/TreeCtrl.h"

#include <QAbstractScrollArea>
#include <cstdint>

#include "Diag.h"
#include "Halvio/Controls/DragSender.h"
#include "Halvio/Controls/GridControl.h"
#include "Halvio/Controls/GridOwner.h"
#include "platform/ui/Menu.h"

namespace {

// Buttons and the finder grid of the main window and the playlist editor the menu looks at.
constexpr int kEditorDeleteButton = 1224;
constexpr int kMainDeleteButton = 1085;
constexpr int kAddToPlaylistButton = 1002;
constexpr int kEditorFinderGrid = 1127;

constexpr UINT kOnItem = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON | TVHT_ONITEMRIGHT |
                         TVHT_ONITEMSTATEICON;

}  // namespace

BEGIN_MESSAGE_MAP(CHookedTreeCtrl, CTreeCtrl)
  ON_WM_TIMER()
  ON_COMMAND(ID_TREE_PLAY_SELECTION, &CHookedTreeCtrl::OnPlaySelection)
  ON_COMMAND_RANGE(ID_TREE_PRESET1, ID_TREE_PRESET1 + 5, &CHookedTreeCtrl::OnSetPreset)
  ON_COMMAND(ID_TREE_DELETE_EDITOR_ITEM, &CHookedTreeCtrl::OnDeleteEditorItem)
  ON_COMMAND(ID_TREE_ADD_TO_PLAYLIST, &CHookedTreeCtrl::OnAddToPlaylist)
  ON_COMMAND(ID_TREE_EDIT_PLAYLIST_NAME, &CHookedTreeCtrl::OnEditPlaylistName)
  ON_COMMAND(ID_TREE_DELETE_ITEM, &CHookedTreeCtrl::OnDeleteItem)
  ON_COMMAND(ID_TREE_COMMAND_32939, &CHookedTreeCtrl::OnCommand32939)
  ON_COMMAND(ID_TREE_EXPORT_PLAYLIST, &CHookedTreeCtrl::OnExportPlaylist)
  ON_UPDATE_COMMAND_UI_RANGE(ID_TREE_PRESET1, ID_TREE_PRESET1 + 5, &CHookedTreeCtrl::OnUpdatePreset)
  ON_UPDATE_COMMAND_UI(ID_TREE_DELETE_EDITOR_ITEM, &CHookedTreeCtrl::OnUpdateDeleteEditorItem)
  ON_UPDATE_COMMAND_UI(ID_TREE_ADD_TO_PLAYLIST, &CHookedTreeCtrl::OnUpdateAddToPlaylist)
  ON_UPDATE_COMMAND_UI(ID_TREE_DELETE_ITEM, &CHookedTreeCtrl::OnUpdateDeleteItem)
END_MESSAGE_MAP()

CHookedTreeCtrl::CHookedTreeCtrl() = default;

// During this destructor virtual calls resolve to this class, so messages sent while the window
// goes still reach this WindowProc; the base destructor would be too late for that.
CHookedTreeCtrl::~CHookedTreeCtrl() {
  if (m_hWnd) DestroyWindow();
}

// ---- the window procedure ------------------------------------------------------------------

LRESULT CHookedTreeCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  const UINT flags = static_cast<UINT>(wParam);
  switch (msg) {
    case WM_PAINT: {
      // The first paint starts the timer and m_timerId keeps later paints from starting another;
      // WM_NCDESTROY stops it.
      if (!m_timerId) m_timerId = SetTimer(TREE_TIMER_ID, TREE_TIMER_MS);
      if (auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget()))
        area->setHorizontalScrollBarPolicy(m_noHScroll ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
      // The tree paints first, since it would otherwise cover the mark.
      const LRESULT r = CTreeCtrl::WindowProc(msg, wParam, lParam);
      PaintDropMark();
      return r;
    }
    case WM_NCDESTROY:
      if (m_timerId) {
        KillTimer(m_timerId);
        m_timerId = 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (OnMouseMove(flags, x, y)) return 1;
      break;
    case WM_LBUTTONUP:
      if (OnLButtonUp(flags, x, y)) return 1;
      break;
    case WM_LBUTTONDBLCLK:
      if (OnLButtonDblClk(flags, x, y)) return 1;
      break;
    case WM_RBUTTONDOWN:
      if (OnRButtonDown(flags, x, y)) return 1;
      break;
    case WM_RBUTTONUP:
      if (OnRButtonUp(flags, x, y)) return 1;
      break;
    case WM_RBUTTONDBLCLK:
      if (OnRButtonDblClk(flags, x, y)) return 1;
      break;
    case WM_LBUTTONDOWN: {
      // The tree selects first.
      const HWND self = m_hWnd;
      // Selecting can run handlers that destroy this tree, so the handle is kept in a local and
      // looked up afterwards; members may be touched only if it still leads to this object.
      CTreeCtrl::WindowProc(msg, wParam, lParam);
      if (CWnd::FromHandle(self) == this) OnLButtonDown(flags, x, y);
      return 1;
    }
    case WM_DRAGOVER: {
      CPoint point(GET_X_LPARAM(static_cast<LPARAM>(wParam)), GET_Y_LPARAM(static_cast<LPARAM>(wParam)));
      ScreenToClient(&point);
      return OnDragOver(&point, reinterpret_cast<CWnd*>(lParam));
    }
    case WM_DRAGENTER:
      OnDragEnter();
      return 1;
    case WM_DRAGLEAVE:
      ClearDropMark();
      return 1;
    case WM_DRAGDROP:
      return OnDragDrop(wParam, lParam);
    case WM_GET_TOOLTIP_TEXT:
      return GetToolTipText(reinterpret_cast<char*>(wParam), reinterpret_cast<int*>(lParam));
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<CMenu*>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_HSCROLL:
      if (m_noHScroll) return 0;
      break;
    default:
      break;
  }
  return CTreeCtrl::WindowProc(msg, wParam, lParam);
}

// ---- the default operations ----------------------------------------------------------------

BOOL CHookedTreeCtrl::CanDrag(HTREEITEM) { return TRUE; }
// 2 is neither 1 nor 3, so a tree takes no drops until a derived class overrides these two.
int CHookedTreeCtrl::CanDropOnSelf(HTREEITEM, HTREEITEM) { return 2; }
int CHookedTreeCtrl::CanDropFrom(HTREEITEM, CWnd*) { return 2; }
void CHookedTreeCtrl::OnDragEnter() {}
BOOL CHookedTreeCtrl::OnLButtonDblClk(UINT, int, int) { return FALSE; }
BOOL CHookedTreeCtrl::OnRButtonUp(UINT, int, int) { return FALSE; }
BOOL CHookedTreeCtrl::OnRButtonDblClk(UINT, int, int) { return FALSE; }
std::string CHookedTreeCtrl::GetItemToolTip(HTREEITEM) { return {}; }
int CHookedTreeCtrl::OnDragDrop(WPARAM, LPARAM) { return 0; }

// Only arms the drag; OnMouseMove decides whether it starts. m_dragItem is null when the press
// hits no item, and CanDrag is then asked about null.
void CHookedTreeCtrl::OnLButtonDown(UINT, int x, int y) {
  m_downPoint = POINT{x, y};
  m_dragArmed = TRUE;
  m_dragItem = HitTest(CPoint(x, y));
  CommentPrintf("Button down (%d, %d): m_dragItem=%d\n", x, y,
                static_cast<int>(reinterpret_cast<std::uintptr_t>(m_dragItem)));
}

// ---- dragging out ----------------------------------------------------------------------------

void CHookedTreeCtrl::EndDrag() {
  // m_dropTarget is left as it is, because OnLButtonUp still passes it to DragSender::Release
  // after this call.
  if (GetCapture() == this) ReleaseCapture();
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  m_dragCursor = 0;
  m_dragging = FALSE;
}

BOOL CHookedTreeCtrl::OnMouseMove(UINT flags, int x, int y) {
  const CPoint point(x, y);
  // The button may have gone up without a WM_LBUTTONUP reaching this window; the drag then ends
  // here without a drop.
  if (!(flags & MK_LBUTTON)) {
    m_dragArmed = FALSE;
    if (m_dragging) EndDrag();
  }
  if (m_dragArmed && m_dragEnabled && !m_dragging) {
    m_autoScroll = 0;
    CRect client;
    GetClientRect(&client);
    const bool moved = x != m_downPoint.x || y != m_downPoint.y;
    // There is no distance threshold: a press at (40, 12) and a move to (41, 12) are enough.
    // CanDrag comes last, so it is asked only when the other conditions hold.
    if (moved && x < client.right && y < client.bottom && CanDrag(m_dragItem)) {
      m_dragging = TRUE;
      // Capture keeps the moves coming here while the pointer is over other windows.
      SetCapture();
    }
  }
  // Also entered by the move that has just started the drag. m_lastMouse is not updated while
  // dragging, so it keeps the last position outside a drag for the tooltip.
  if (m_dragging) {
    CPoint screen = point;
    ClientToScreen(&screen);
    DragSender::Over(this, screen, &m_dropTarget, &m_dragCursor);
    return TRUE;
  }
  m_lastMouse = point;
  return FALSE;
}

BOOL CHookedTreeCtrl::OnLButtonUp(UINT, int x, int y) {
  if (!m_dragging) {
    m_dragArmed = FALSE;
    return FALSE;
  }
  CPoint screen(x, y);
  ClientToScreen(&screen);
  CommentPrintf("Releasing capture\n");
  // Capture, cursor and m_dragging are reset before DragSender::Release, so code run by the drop
  // finds this tree no longer dragging.
  EndDrag();
  DragSender::Release(this, screen, &m_dropTarget, true);
  m_dragArmed = FALSE;
  return TRUE;
}

// ---- dropping in ------------------------------------------------------------------------------

int CHookedTreeCtrl::OnDragOver(CPoint* clientPoint, CWnd* source) {
  // Accepts only m_dropSource, or the tree itself when m_acceptSelf is set; other sources get 0
  // and the mark stays untouched.
  if (!clientPoint || !source || !(source == m_dropSource || (source == this && m_acceptSelf))) return 0;
  const CPoint p = *clientPoint;
  HTREEITEM first = GetFirstVisibleItem();
  const int h = first ? GetItemHeight() : 0;
  // Called below with items that may be null, so overrides of CanDropOnSelf and CanDropFrom must
  // cope with a null target.
  auto check = [&](HTREEITEM item) { return source == this ? CanDropOnSelf(m_dragItem, item) : CanDropFrom(item, source); };
  const int refused = m_acceptAnswer2 ? 2 : 0;
  UINT flagsA = 0, flagsB = 0, hit = 0;
  HTREEITEM a = HitTest(p, &flagsA);
  // Probing half a row lower moves the target on at the middle of a row. With rows 20 high from y
  // = 0, y = 25 probes 35 and stays on the second row, while y = 33 probes 43 and gives the third,
  // whose top edge is the nearest gap.
  HTREEITEM b = HitTest(CPoint(p.x, p.y + h / 2), &flagsB);
  HTREEITEM item = nullptr, other = nullptr;
  if (check(a) == 1 && check(b) == 3) {
    // The lower half of a playlist's last item: after it, into its playlist.
    item = a;
    other = GetParentItem(a);
    hit = flagsB;
  } else if (a && !b) {
    // The lower half of the last row, with nothing beneath it: the row itself is the target.
    item = other = a;
    hit = flagsA;
  } else if (b) {
    item = other = b;
    hit = flagsB;
  } else {
    // Just below the last row a probe half a row higher still finds it. If that row spans 40 to
    // 60, y = 63 probes 53 and means the gap after it, while y = 75 probes 65 and is refused.
    UINT flagsC = 0;
    HTREEITEM c = HitTest(CPoint(p.x, p.y - h / 2), &flagsC);
    if (!c) {
      ClearDropMark();
      return refused;
    }
    item = c;
    other = GetParentItem(c);
    hit = flagsC;
  }
  CRect rect;
  if (!(hit & kOnItem) || !GetItemRect(item, &rect, TRUE)) {
    ClearDropMark();
    return refused;
  }
  if (item != other) rect.OffsetRect(0, h);  // the gap after the item
  // The asked item is the one that would receive the drop: the parent when dropping after an item,
  // which is null for a top-level one.
  const int answer = check(other);
  if (answer != 1 && answer != 3) {
    ClearDropMark();
    return answer;
  }
  // After an item the mark is a line even if the parent answered 3, as the drop goes between items
  // and not onto the parent.
  m_markKind = item == other ? answer : 1;
  m_markRect = rect;
  DrawDropMark();
  CRect client;
  GetClientRect(&client);
  // Less than a row from an edge sets the scroll direction. With rows of 20 in a client height of
  // 200, a target whose top is at 10 scrolls up and one whose bottom is at 185 scrolls down.
  if (rect.top - client.top < h) m_autoScroll = -1;
  else if (client.bottom - rect.bottom < h) m_autoScroll = 1;
  else m_autoScroll = 0;
  return 1;
}

void CHookedTreeCtrl::ClearDropMark() {
  m_markKind = -1;
  DrawDropMark();
  m_autoScroll = 0;
}

// For m_markRect (10, 40, 90, 60), kind 3 gives the box (12, 42, 92, 62) and kind 1 the two-pixel
// line (12, 39, 92, 41) around the top edge.
CRect CHookedTreeCtrl::MarkArea() const {
  const CRect r(m_markRect);
  if (m_markKind == 3) return CRect(r.left + 2, r.top + 2, r.right + 2, r.bottom + 2);
  if (m_markKind == 1) return CRect(r.left + 2, r.top - 1, r.right + 2, r.top + 1);
  return CRect();
}

// Returns early when the mark has not moved, so repeated drag-over messages cause no repainting.
// Otherwise both the old and the new area are invalidated, each a pixel larger, and m_shownMark
// becomes what PaintDropMark draws.
void CHookedTreeCtrl::DrawDropMark() {
  const CRect now = MarkArea();
  if (now.left == m_shownMark.left && now.top == m_shownMark.top && now.right == m_shownMark.right &&
      now.bottom == m_shownMark.bottom)
    return;
  for (CRect r : {m_shownMark, now}) {
    if (r.IsRectEmpty()) continue;
    r.InflateRect(1, 1);
    InvalidateRect(&r, FALSE);
  }
  m_shownMark = now;
}

void CHookedTreeCtrl::PaintDropMark() {
  if (m_shownMark.IsRectEmpty()) return;
  // Inverted dots, as a focus frame.
  CPaintDC dc(this);
  dc.DrawFocusRect(m_shownMark);
}

void CHookedTreeCtrl::OnTimer(UINT_PTR id) {
  if (id == TREE_TIMER_ID && m_autoScroll != 0) {
    const int kind = m_markKind;
    // The mark is taken off before scrolling and put back afterwards. m_markRect is not
    // recomputed, so the mark keeps its place in the window while the items move, until the next
    // WM_DRAGOVER.
    m_markKind = -1;
    DrawDropMark();
    SendMessage(WM_VSCROLL, m_autoScroll > 0 ? SB_LINEDOWN : SB_LINEUP, 0);
    m_markKind = kind;
    DrawDropMark();
  }
  Default();
}

// ---- right button, menu and commands ----------------------------------------------------------

BOOL CHookedTreeCtrl::OnRButtonDown(UINT, int x, int y) {
  // A full left click first, so that the item is selected when the menu asks.
  const HWND self = m_hWnd;
  // Both messages run through WindowProc at once, so the release also disarms the drag that the
  // press armed. Either may destroy the tree, hence the check after each.
  SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  if (CWnd::FromHandle(self) != this) return TRUE;
  SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  if (CWnd::FromHandle(self) != this || !m_menuId) return TRUE;
  CMenu menu;
  if (!menu.LoadMenu(m_menuId)) return TRUE;
  if (CMenu* popup = menu.GetSubMenu(0)) {
    CPoint screen(x, y);
    ClientToScreen(&screen);
    // Reset for each tracked menu, so that OnInitMenuPopup removes entries once and not again when
    // a submenu opens.
    m_menuPrepared = FALSE;
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
  }
  return TRUE;
}

void CHookedTreeCtrl::OnInitMenuPopup(CMenu* menu, UINT, BOOL sysMenu) {
  CommentPrintf("CHookedTreeCtrl::OnInitMenuPopup\n");
  if (sysMenu || !menu) return;
  if (!m_menuPrepared) {
    // Once for the tracked menu: a playlist's item has no export (and in the editor no rename).
    m_menuPrepared = TRUE;
    HTREEITEM selected = GetSelectedItem();
    if (selected && GetParentItem(selected)) {
      if (m_editorMenu) {
        // The higher position goes first; deleting entry 1 before it would move entry 3 to
        // position 2.
        menu->DeleteMenu(3, MF_BYPOSITION);
        menu->DeleteMenu(1, MF_BYPOSITION);
      } else if (menu->GetSubMenu(1)) {
        menu->DeleteMenu(3, MF_BYPOSITION);
      }
    }
  }
  // Runs for submenus too, so their entries are also brought up to date as they open.
  UpdateMenuCommands(menu, this);
}

// Posted, not sent: the parent acts after the menu handler has returned, so it may change the tree
// freely.
void CHookedTreeCtrl::PostParentCommand(UINT id) {
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_COMMAND, id, 0);
}

BOOL CHookedTreeCtrl::ParentButtonEnabled(int id) const {
  CWnd* parent = GetParent();
  CWnd* button = parent ? parent->GetDlgItem(id) : nullptr;
  return button && button->IsWindowEnabled();
}

void CHookedTreeCtrl::OnPlaySelection() { PostParentCommand(ID_TREE_PLAY_SELECTION); }
// Ids map to presets from 1: 32923 - 32921 + 1 gives preset 3.
void CHookedTreeCtrl::OnSetPreset(UINT id) { GridOwner()->OnSetPreset2(static_cast<int>(id - ID_TREE_PRESET1) + 1, 0); }
// Carries the button's id with notification code 0, which is BN_CLICKED, so the parent sees it as
// a click on that button.
void CHookedTreeCtrl::OnDeleteEditorItem() { PostParentCommand(kEditorDeleteButton); }
void CHookedTreeCtrl::OnAddToPlaylist() { PostParentCommand(kAddToPlaylistButton); }
void CHookedTreeCtrl::OnDeleteItem() { PostParentCommand(kMainDeleteButton); }
void CHookedTreeCtrl::OnCommand32939() { PostParentCommand(ID_TREE_COMMAND_32939); }
void CHookedTreeCtrl::OnExportPlaylist() { PostParentCommand(ID_TREE_EXPORT_PLAYLIST); }

void CHookedTreeCtrl::OnEditPlaylistName() {
  if (HTREEITEM selected = GetSelectedItem()) EditLabel(selected);
}

void CHookedTreeCtrl::OnUpdatePreset(CCmdUI* ui) {
  GridMenuItemState state;
  PresetMenuItemState(ui->m_nID, &state);
  ui->Enable(TRUE);
  ui->SetText(state.text);
  ui->SetCheck(state.checked ? 1 : 0);
}

void CHookedTreeCtrl::OnUpdateDeleteEditorItem(CCmdUI* ui) {
  HTREEITEM selected = GetSelectedItem();
  if (selected && !GetParentItem(selected)) ui->SetText("Delete Playlist");
  // Follows the parent's button, so the menu does not offer a deletion the button refuses; a
  // missing button also disables the entry.
  ui->Enable(selected && ParentButtonEnabled(kEditorDeleteButton));
}

void CHookedTreeCtrl::OnUpdateAddToPlaylist(CCmdUI* ui) {
  CWnd* parent = GetParent();
  auto* finder = parent ? dynamic_cast<CGridControl*>(parent->GetDlgItem(kEditorFinderGrid)) : nullptr;
  ui->Enable(finder && finder->GetSelectedCount() > 0 && GetSelectedItem() && ParentButtonEnabled(kAddToPlaylistButton));
}

void CHookedTreeCtrl::OnUpdateDeleteItem(CCmdUI* ui) {
  HTREEITEM selected = GetSelectedItem();
  if (selected && !GetParentItem(selected)) ui->SetText("Delete Playlist");
  ui->Enable(selected && ParentButtonEnabled(kMainDeleteButton));
}

// ---- tooltips -----------------------------------------------------------------------------------

LRESULT CHookedTreeCtrl::GetToolTipText(char* buffer, int* flag) {
  if (flag) *flag = 1;
  if (!buffer) return -1;
  buffer[0] = '\0';
  UINT hit = 0;
  HTREEITEM item = HitTest(CPoint(m_lastMouse.x, m_lastMouse.y), &hit);
  if (!item) return -1;
  const std::string text = GetItemToolTip(item);
  if (text.empty()) return -1;
  return reinterpret_cast<LRESULT>(CopyTipText(buffer, GRID_TIP_BUFFER, text));
}
