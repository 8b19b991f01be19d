/*
 * Turns window messages into operations of the grid engine and adds row dragging, tooltips and
 * colours. WindowProc sees every message first and leaves mouse moves, left clicks, the timer,
 * sizes and colours to the message map. A left press arms a drag, a move starts it and asks the
 * windows under the cursor through DragSender, and the release delivers it. As a target, the grid
 * marks an insertion line that the timer scrolls along. Plain keys act while WM_GETDLGCODE is
 * answered, not on WM_KEYDOWN.
 */
#include "Halvio/Controls/GridControl.h"

#include <cstdio>
#include <cstring>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/GridColumns.h"
#include "Halvio/Controls/GridEdit.h"
#include "Diag.h"

namespace {

// A bar's action: the thumb codes carry the position; the others one step (count 0).
int BarCount(WPARAM wParam) {
  const UINT code = LOWORD(wParam);
  return code == SB_THUMBPOSITION || code == SB_THUMBTRACK ? static_cast<short>(HIWORD(wParam)) : 0;
}

}  // namespace

namespace {

// The same values as SB_LINEUP and SB_LINEDOWN, for scrolling without a scroll bar message.
constexpr UINT kLineUp = 0;
constexpr UINT kLineDown = 1;

}  // namespace

// Passes printable ASCII and plain Enter unchanged. These codes stay below 0x100, while
// GridKeyCode sets that bit, so a full stop (0x2E) and Delete (0x12E) cannot be confused in OnKey.
UINT GridCharCode(UINT ch, bool shift) {
  if (ch >= 0x20 && ch <= 0x7E) return ch;
  if (ch == 13 && !shift) return 13;
  return 0;
}

// Adds 0x100 for a key, 0x200 for Shift, 0x400 for Ctrl and 0x800 for Alt to the virtual key.
// Ctrl+Shift+Delete is 0x2E + 0x100 + 0x200 + 0x400 = 0x72E.
UINT GridKeyCode(UINT vk, bool shift, bool ctrl, bool alt) {
  UINT mods = (ctrl ? 0x400u : 0u) | (alt ? 0x800u : 0u);
  // Covers editing and navigation keys and F1 to F12. Space (32) is left out because it comes as a
  // character through GridCharCode.
  bool ranged = (vk >= 8 && vk <= 12) || (vk >= 27 && vk <= 47 && vk != 32) || (vk >= 112 && vk <= 123);
  if (ranged) {
    if (alt && vk == VK_TAB) return 0;  // left to the system
    UINT code = vk | 0x100u | (shift ? 0x200u : 0u) | mods;
    // Ctrl+Escape, Ctrl+F4, Alt+Escape and Alt+F4 without Shift are not taken by the grid.
    if (code == 0x51B || code == 0x573 || code == 0x91B || code == 0x973) return 0;
    return code;
  }
  // Shift is not recorded for letters and Enter: Ctrl+C and Ctrl+Shift+C both give 0x543.
  if ((ctrl || alt) && ((vk >= 'A' && vk <= 'Z') || vk == VK_RETURN)) return vk | 0x100u | mods;
  return 0;
}

BEGIN_MESSAGE_MAP(CGridControl, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_SIZE()
  ON_WM_TIMER()
  ON_WM_CTLCOLOR()
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CGridControl::CGridControl() = default;

CGridControl::~CGridControl() {
  if (!sortSection.empty()) WriteSortState(sortSection, SortState{sortColumn, descending ? 1 : 0});
  // Destroyed while this class's WindowProc can still be reached, so that WM_NCDESTROY stops the
  // timer.
  if (m_hWnd) DestroyWindow();
}

// ---- sort state -----------------------------------------------------------------------------

void CGridControl::SetSortSection(const char* name) {
  // Saves under the old section name first; after the name changes, the old view's order would be
  // stored for the new one.
  SaveSortState();
  ObjGrid::SetSortSection(name);
  SortState s = ReadSortState(sortSection);
  sortColumn = s.column;
  descending = s.order == 1;
  if (header.HasSortArrows()) header.SetSortMark(sortColumn, s.order == 0);
}

void CGridControl::SaveSortState() {
  if (!sortSection.empty()) WriteSortState(sortSection, SortState{sortColumn, descending ? 1 : 0});
}

// ---- messages before the map ----------------------------------------------------------------

LRESULT CGridControl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      PaintWithDropMark();
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, so it is not cleared before WM_PAINT draws over it.
      return 1;
    case WM_NCDESTROY:
      if (m_timerId) {
        KillTimer(m_timerId);
        m_timerId = 0;
      }
      break;
    case WM_GETDLGCODE:
      if (LRESULT code = 0; DialogCode(reinterpret_cast<const MSG*>(lParam), &code)) return code;
      break;
    case WM_SYSKEYDOWN: {
      UINT code = GridKeyCode(static_cast<UINT>(wParam), KeyDown(VK_SHIFT), KeyDown(VK_CONTROL), KeyDown(VK_MENU));
      if (code && OnKey(code)) return 0;
      break;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      // These keys have had their chance in DialogCode. Handling them here would act twice, and
      // the button base would take Space as a press.
      return 0;
    case WM_VSCROLL:
      OnVScroll(LOWORD(wParam), BarCount(wParam), nullptr);
      return 0;
    case WM_DRAGOVER:
    case WM_DRAGDROP:
    case WM_DRAGENTER:
    case WM_DRAGLEAVE:
      return DragMessage(msg, wParam, lParam);
    case WM_GET_TOOLTIP_TEXT:
      return ToolTipRequest(wParam, lParam);
    case WM_GET_HELP_ID:
      return GetHelpId(wParam, lParam);
    case WM_KILL_COMBO_BOX:
      // Focus left the combo box: stored like any other ended edit, with its follow-up.
      if (!editEnding && editCombo) {
        CommentPrintf("WM_KILL_COMBO_BOX: window text = %s\n", editCombo->GetWindowText().c_str());
        EndEdit(TRUE);
      }
      return 0;
    case WM_HSCROLL:
      DoHScroll(LOWORD(wParam), BarCount(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      OnWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_RBUTTONDOWN:
      OnRightButtonDown(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_RBUTTONUP:
      RightButtonUp(lParam);
      return 0;
    case WM_CONTEXTMENU_MSG:
      OnContextMenuRequest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_INITMENUPOPUP:
      // A non-zero high word marks the window's system menu, which is left alone.
      if (!HIWORD(lParam)) OnInitMenu(reinterpret_cast<CMenu*>(wParam));
      return 0;
    case WM_COMMAND:
      if (OnEditCommand(wParam, lParam)) return 0;
      // A zero lParam means a menu or accelerator command, not a control's notification.
      if (lParam == 0 && OnMenuCommand(LOWORD(wParam))) return 0;
      break;
    case WM_KILLFOCUS: {
      LRESULT r = CButton::WindowProc(msg, wParam, lParam);
      // Opening an editor also takes the focus from the grid, so the edited cell is forgotten only
      // when no editor exists.
      if (!editBox && !editCombo) {
        editRow = -1;
        editColumn = -1;
      }
      return r;
    }
    case WM_COMBO_BOX_READY:
      // While editEnding is set, WM_KILL_COMBO_BOX is swallowed without ending the edit; clearing
      // it lets the combo box close normally.
      editEnding = FALSE;
      return 0;
    case WM_CANCELMODE:
      header.OnCancelMode();
      break;
    case WM_SIZE:
      DefWindowProc(msg, wParam, lParam);
      break;
    default:
      break;
  }
  return CButton::WindowProc(msg, wParam, lParam);
}

void CGridControl::PaintWithDropMark() {
  // The timer starts with the first paint, and the stored id keeps later paints from starting
  // another.
  if (!m_timerId) m_timerId = SetTimer(GRID_TIMER_ID, GRID_TIMER_MS);
  CPaintDC dc(this);
  Paint(&dc);
  if (m_dropMarkLine >= 0) {
    // The insertion mark: a 2-pixel dotted bar 3 px below the top of its line.
    CRect client;
    GetClientRect(&client);
    const int y = top + (m_dropMarkLine - topRow) * std::max(1, rowHeight) + 3;
    dc.DrawFocusRect(CRect(client.left, y, client.right, y + 2));
  }
}

bool CGridControl::DialogCode(const MSG* m, LRESULT* result) {
  *result = DLGC_WANTMESSAGE;
  // Without a message the question is general, not about one key, so the grid asks for all keys.
  if (!m) {
    *result = DLGC_WANTALLKEYS;
    return true;
  }
  bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL), alt = KeyDown(VK_MENU);
  UINT code = 0;
  // A plain Enter acts as its character, so its key must pass the dialog, which would
  // otherwise press a button with it.
  if (m->message == WM_KEYDOWN && m->wParam == VK_RETURN && !shift && !ctrl && !alt) return true;
  if (m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN)
    code = GridKeyCode(static_cast<UINT>(m->wParam), shift, ctrl, alt);
  else if (m->message == WM_CHAR)
    code = GridCharCode(static_cast<UINT>(m->wParam), shift);
  else if (m->message == WM_KEYUP)
    return true;
  // The key is carried out here, inside the dialog's question. If it has no code or OnKey refuses
  // it, WindowProc lets the base class answer instead.
  return code && OnKey(code);
}

LRESULT CGridControl::DragMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DRAGOVER: {
      CPoint pt(GET_X_LPARAM(static_cast<LPARAM>(wParam)), GET_Y_LPARAM(static_cast<LPARAM>(wParam)));
      ScreenToClient(&pt);
      // The result goes back to DragSender, which picks the cursor from it: 1 accepts, 2 refuses
      // quietly, 0 refuses.
      return OnDropRows(&pt, reinterpret_cast<CWnd*>(lParam));
    }
    case WM_DRAGDROP:
      if (reinterpret_cast<CWnd*>(lParam) != this) {
        // Rows from another window are for the top-level parent to handle. The test against this
        // keeps a grid without a parent from sending the message to itself forever.
        if (CWnd* top = GetTopLevelParent(); top && top != this) top->SendMessage(WM_DRAGDROP, wParam, lParam);
      } else {
        OnDragDrop(wParam, lParam);
      }
      return 1;
    case WM_DRAGENTER:
      OnDragEnter();
      return 1;
    default:  // WM_DRAGLEAVE
      ClearDropMark();
      return 1;
  }
}

LRESULT CGridControl::ToolTipRequest(WPARAM wParam, LPARAM lParam) {
  if (int* flag = reinterpret_cast<int*>(lParam)) *flag = 1;
  char* buffer = reinterpret_cast<char*>(wParam);
  if (!buffer) return -1;
  buffer[0] = '\0';
  // The request carries no position, so the last mouse move decides the row; it is negative when
  // the mouse is on no row.
  int row = RowFromLine(LineAt(m_lastMouse.y), nullptr);
  char* text = GetToolTipText(buffer, row);
  // The returned pointer is answered, not the buffer, so an override may hand out its own text as
  // long as that outlives the call. -1 means no tooltip.
  return text && *text ? reinterpret_cast<LRESULT>(text) : -1;
}

void CGridControl::RightButtonUp(LPARAM lParam) {
  // The context request follows the release, as the system's default handling does;
  // a release that ends a shown menu belongs to that menu.
  if (m_menuShown) {
    m_menuShown = FALSE;
    return;
  }
  CPoint screen(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  ClientToScreen(&screen);
  SendMessage(WM_CONTEXTMENU_MSG, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(screen.x, screen.y));
}

// Nothing to draw on an owner-draw request: WM_PAINT paints the whole grid.
void CGridControl::DrawItem(LPDRAWITEMSTRUCT) {}

// ---- mouse ----------------------------------------------------------------------------------

bool CGridControl::InRows(CPoint point) const {
  RECT client{};
  GetClientRect(&client);
  return point.y >= top && point.x >= client.left && point.x < client.right && point.y < client.bottom;
}

void CGridControl::OnLButtonDown(UINT flags, CPoint point) {
  // The heading bar has first claim on a press; one it takes neither arms a drag nor reaches the
  // rows.
  if (header.OnLButtonDown(flags, point.x, point.y)) return;
  clickPoint = point;
  m_dragRow = RowFromLine(LineAt(point.y), nullptr);
  // Only a press on a row starts a drag: one below the rows holds nothing to carry.
  m_dragArmed = m_dragRow >= 0;
  ObjGrid::OnLButtonDown(flags, point.x, point.y);
}

void CGridControl::EndDrag() {
  if (GetCapture() == this) ReleaseCapture();
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  // Zero matches none of the drag cursors, so the first move of the next drag sets its cursor
  // again.
  m_dragCursor = 0;
  m_dragging = FALSE;
}

void CGridControl::OnMouseMove(UINT flags, CPoint point) {
  bool editorOpen = editBox || editCombo;
  // A move without the left button means the release went elsewhere, so the drag ends without a
  // drop.
  if (!(flags & MK_LBUTTON) || editorOpen) {
    m_dragArmed = FALSE;
    if (m_dragging) EndDrag();
  }
  if (m_dragArmed && m_dragEnabled && !m_dragging && !editorOpen) {
    m_autoScroll = 0;
    if (!InRows(point)) {
      ObjGrid::OnMouseMove(flags, point.x, point.y);
      return;
    }
    // One pixel away from the press is enough to start, provided the subclass agrees.
    if ((point.x != clickPoint.x || point.y != clickPoint.y) && CanStartDrag(0)) {
      m_dragging = TRUE;
      // With the capture, moves and the release still arrive here when the cursor is over other
      // windows.
      SetCapture();
    }
  }
  if (m_dragging) {
    CPoint screen = point;
    ClientToScreen(&screen);
    DragSender::Over(this, screen, &m_dropTarget, &m_dragCursor);
  }
  m_lastMouse = point;
  ObjGrid::OnMouseMove(flags, point.x, point.y);
}

void CGridControl::OnLButtonUp(UINT flags, CPoint point) {
  if (header.OnLButtonUp(flags, point.x, point.y)) {
    m_dragArmed = FALSE;
    return;
  }
  if (m_dragging) {
    CPoint screen = point;
    ClientToScreen(&screen);
    // Capture and cursor are given back before the drop is sent, since its handler may open a
    // window that needs the mouse.
    EndDrag();
    DragSender::Release(this, screen, &m_dropTarget, false);
    m_dragArmed = FALSE;
    return;
  }
  m_dragArmed = FALSE;
  ObjGrid::OnLButtonUp(flags, point.x, point.y);
}

void CGridControl::OnLButtonDblClk(UINT flags, CPoint point) {
  cancelClick = TRUE;
  // Cancels an edit waiting from the first click, so a double click does not also open the cell
  // editor.
  editPending = FALSE;
  if (!editBox && !editCombo) {
    editRow = -1;
    editColumn = -1;
  }
  // The system sends the double click in place of a second press, so the heading bar and the cells
  // get it as a press.
  if (header.OnLButtonDown(flags, point.x, point.y)) return;
  if (OnCellLButtonDown(flags, point.x, point.y)) return;
  // Cleared again in case the cell press above set it.
  editPending = FALSE;
  // A double click below the rows is on no row: nothing to open or play.
  if (RowFromLine(LineAt(point.y), nullptr) < 0) {
    CommentPrintf("CGridControl::OnLButtonDblClk: %d,%d is on no row of %d\n", point.x, point.y, RowCount());
    return;
  }
  NotifyParent(GRID_NOTIFY_DBLCLK);
}

// ---- dropping rows on the grid --------------------------------------------------------------

int CGridControl::OnDropRows(CPoint* clientPoint, CWnd* source) {
  m_autoScroll = 0;
  if (!clientPoint || !InRows(*clientPoint)) {
    ClearDropMark();
    return 0;
  }
  // Where headings cannot sort, the grid's own rows get 2, and DragSender::Release then sends no
  // drop.
  if (!header.sortableHeadings && source == this) return 2;
  if (!m_acceptReorder || source != this) {
    ClearDropMark();
    return 0;
  }
  int line = LineAt(clientPoint->y);
  // Only a single selected row can be reordered, and only onto an existing line other than the one
  // it was pressed on.
  if (GetSelectedCount() == 1 && line >= 0 && line < RowCount() && line != m_dragRow) {
    m_dropMarkLine = line;
    Invalidate(FALSE);
    if (line <= topRow + 1)
      m_autoScroll = -1;
    else if (line >= topRow + pageRows - 1)
      m_autoScroll = 1;
    return 1;
  }
  ClearDropMark();
  return 2;
}

// Ends marking and scrolling together; the grid is repainted only if a mark was shown.
void CGridControl::ClearDropMark() {
  if (m_dropMarkLine >= 0) {
    m_dropMarkLine = -1;
    Invalidate(FALSE);
  }
  m_autoScroll = 0;
}

void CGridControl::OnTimer(UINT_PTR id) {
  if (id != GRID_TIMER_ID) return;
  FreeRetiredEditors();
  TickAutoScroll();
  OnEditTimer();
}

void CGridControl::TickAutoScroll() {
  // m_autoScroll keeps its value between drag messages, so a resting mouse goes on scrolling, one
  // line per timer tick. The mark moves with the list to stay at the same height, and stops at the
  // last row.
  if (m_autoScroll > 0 && m_dropMarkLine >= 0 && m_dropMarkLine < RowCount() - 1) {
    OnVScroll(kLineDown, 0, nullptr);
    ++m_dropMarkLine;
    Invalidate(FALSE);
  } else if (m_autoScroll < 0 && m_dropMarkLine >= 1) {
    OnVScroll(kLineUp, 0, nullptr);
    --m_dropMarkLine;
    Invalidate(FALSE);
  }
}

// ---- colours of the editors and scroll bars ------------------------------------------------

HBRUSH CGridControl::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  CControlsApp* app = ControlsApp();
  switch (ctlColor) {
    case CTLCOLOR_MSGBOX:
    case CTLCOLOR_EDIT:
      dc->SetBkColor(RGB(255, 251, 240));
      dc->SetTextColor(RGB(0, 0, 0));
      // The brush belongs to the application object and is only lent to the caller.
      return &app->m_editBrush;
    case CTLCOLOR_SCROLLBAR:
    case CTLCOLOR_STATIC:
      dc->SetBkColor(RGB(166, 202, 240));
      dc->SetTextColor(RGB(0, 0, 0));
      return &app->m_dialogBrush;
    default:
      return CButton::OnCtlColor(dc, wnd, ctlColor);
  }
}

HBRUSH CGridControl::CtlColor(CDC*, UINT) { return normalBrush; }

// ---- scrolling and size ---------------------------------------------------------------------

// The engine's layout, which runs inside any message (RecalcLayout): default processing here
// would replay that message instead of a size, and a double click replayed to the button below
// takes the mouse for good. The size message gets its default processing in WindowProc.
void CGridControl::OnSize(UINT type, int cx, int cy) { ObjGrid::OnSize(type, cx, cy); }

// ---- defaults of the window's own operations ------------------------------------------------

void CGridControl::OnDragEnter() {}
BOOL CGridControl::CanStartDrag(int) { return TRUE; }
BOOL CGridControl::HasPopupMenu() { return TRUE; }
void CGridControl::PrepareMenu(CMenu*, UINT, BOOL) {}
void CGridControl::OnContentChanged() {}
void CGridControl::OnDeleteKey() {}
int CGridControl::GetHelpId(WPARAM, LPARAM) { return 0; }
// DragMessage comes here just for this grid's own rows, so the default drop is the reorder.
void CGridControl::OnDragDrop(WPARAM screenPoint, LPARAM source) { DropOnItself(screenPoint, source); }

char* CGridControl::GetToolTipText(char* buffer, int) {
  // No tooltip while a column is being resized; ToolTipRequest turns the null into -1.
  if (header.resizing) return nullptr;
  // The caller's buffer must hold at least 32 bytes.
  std::snprintf(buffer, 32, "(%d,%d)", static_cast<int>(m_lastMouse.x), static_cast<int>(m_lastMouse.y));
  return buffer;
}
