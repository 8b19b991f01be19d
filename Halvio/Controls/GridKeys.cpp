// The grid window's keyboard, scrolling, wheel and context menu.
#include <QApplication>
#include <algorithm>
#include <cstring>

#include "Diag.h"
#include "Halvio/Controls/BmpDialog.h"
#include "Halvio/Controls/GridControl.h"
#include "Halvio/Controls/GridEdit.h"
#include "Halvio/Controls/GridOwner.h"
#include "platform/ui/Menu.h"

namespace {

// Turns keys, scroll requests, the wheel and the right button into changes of the grid's current
// row, selection, scroll position and menus. A key is tried first as a command and then as a move,
// which steps currentRow, adjusts the selection and brings the row into view. The wheel goes
// through the same scroll routines as the scroll bars, and these close an open editor before
// anything moves. A right press records the row and column it hit, and the menu items later act on
// those two values.
constexpr int kPlainTail = 0;
constexpr int kShiftTail = 1;
constexpr int kCtrlTail = 2;
// These values equal the standard SB_ codes, so scroll bar messages and the wheel can share one
// switch.
constexpr UINT kLineUp = 0;
constexpr UINT kLineDown = 1;
constexpr UINT kPageUp = 2;
constexpr UINT kPageDown = 3;
constexpr UINT kTop = 6;
constexpr UINT kBottom = 7;

void Beep() { MessageBeep(0); }

}  // namespace

void CancelParentToolTip(CWnd* grid) {
  if (!grid) return;
  // Only the bitmap-skinned dialogs have tooltips; a grid may sit in a small dialog too.
  if (auto* dialog = dynamic_cast<CBmpDialog*>(grid->GetParent())) dialog->CancelToolTip();
}

// Copies as much of the text as fits with its closing 0 byte and never cuts a UTF-8 character in
// half. A null buffer or zero size is returned untouched.
char* CopyTipText(char* buffer, std::size_t size, const std::string& text) {
  if (!buffer || size == 0) return buffer;
  std::size_t n = std::min(text.size(), size - 1);
  // text[n] is the first byte left out; while it is a continuation byte, the cut moves back. With
  // size 4 and the bytes 61 62 C3 A9, n starts at 3, finds A9, and drops to 2, so only "ab" is
  // copied.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

// ---- current row ----------------------------------------------------------------------------

void CGridControl::ShowCurrentRow() {
  // A row out of range, which includes any row of an empty grid, becomes -1, meaning no current
  // row.
  if (currentRow < 0 || currentRow >= RowCount()) {
    currentRow = -1;
    InvalidateOwner();
  } else if (!editBox && !editCombo) {
    // CenterAnchorRow takes no argument, so the anchor has to be set first. While an editor is
    // open neither step runs and the view stays put.
    anchorRow = currentRow;
    CenterAnchorRow();
  }
  CancelParentToolTip(this);
}

void CGridControl::SetCurSel(int row) {
  currentRow = row;
  ShowCurrentRow();
}

// Finishes a move after currentRow has changed. A plain move selects just the new row, a Shift
// move selects from the anchor to it, and a Ctrl move leaves the selection alone. Without
// multiSelect, plain and Shift moves only clear the selection.
void CGridControl::MoveTail(int kind, BOOL notify) {
  if (kind == kPlainTail) {
    SelectAll(FALSE);
    if (multiSelect && currentRow >= 0) {
      anchorRow = currentRow;
      SelectRange(currentRow, -1);
    }
  } else if (kind == kShiftTail) {
    SelectAll(FALSE);
    if (multiSelect && currentRow >= 0) SelectRange(anchorRow, currentRow);
  }
  // With the anchor at 3, Shift and a step down to 4 select 3 to 4. Restoring 3 afterwards lets
  // the next step select 3 to 5 instead of 4 to 5.
  int start = anchorRow;
  ShowCurrentRow();
  // The selection start stays where a Shift move began; showing the row moves the anchor.
  if (kind == kShiftTail) anchorRow = start;
  InvalidateOwner();
  if (notify) NotifyParent(GRID_NOTIFY_SELCHANGE);
}

BOOL CGridControl::OnKey(UINT code) {
  if (CommandKey(code)) return TRUE;
  return MoveKey(code);
}

// Returns true for every code listed, even when there was nothing to do, so such a key never goes
// on to MoveKey.
bool CGridControl::CommandKey(UINT code) {
  int n = RowCount();
  bool open = editBox || editCombo;
  switch (code) {
    case 13:
      if (open) {
        EndEdit(TRUE);
      } else {
        editRow = currentRow;
        EditNextColumn(TRUE);
      }
      return true;
    case 32:
      if (multiSelect && currentRow >= 0 && currentRow < n) {
        Row(currentRow)->selected = !Row(currentRow)->selected;
        InvalidateOwner();
      }
      return true;
    case 0x109:
    case 0x309:
      if (open) {
        // The edited row is saved across EndEdit, so the next column opens on the same row
        // whatever closing the editor does to editRow.
        int row = editRow;
        EndEdit(TRUE);
        editRow = row;
        EditNextColumn(code == 0x109);
      }
      return true;
    case 0x11B:
      EndEdit(FALSE);
      return true;
    case 0x12E:
      OnDeleteKey();
      return true;
    case 0x541:
      // An empty grid would ask for the range 0 to -1, so the call is skipped; the parent is
      // notified either way.
      if (n > 0) SelectRange(0, n - 1);
      InvalidateOwner();
      NotifyParent(GRID_NOTIFY_SELCHANGE);
      return true;
    case 0x926:
    case 0x928:
      MoveCurrentRowEntry(code == 0x926 ? -1 : 1);
      return true;
    default:
      return false;
  }
}

// Moves the current row one place up or down. Without sortableHeadings it only beeps; at either
// end of the list it does nothing.
void CGridControl::MoveCurrentRowEntry(int by) {
  if (!header.sortableHeadings) {
    Beep();
    return;
  }
  int n = RowCount();
  int to = currentRow + by;
  if (currentRow < 0 || currentRow >= n || to < 0 || to >= n) return;
  MoveRow(currentRow, to);
  currentRow = to;
  Renumber();
  ShowCurrentRow();
  OnContentChanged();
}

// Returns TRUE for each move key it recognises, even if the row could not move. For example, 0x328
// is 0x128 with the Shift bit 0x200, so it steps down and extends the selection. Ctrl and Shift
// together count as Shift.
BOOL CGridControl::MoveKey(UINT code) {
  int base = code & ~0x600u;  // the key with Shift and Ctrl taken off
  int kind = (code & 0x200) ? kShiftTail : (code & 0x400) ? kCtrlTail : kPlainTail;
  if ((code & 0x600) == 0x600) kind = kShiftTail;
  // Moves: PageUp, PageDown, End, Home, Up, Down with their Shift, Ctrl and Ctrl+Shift forms.
  if (base < 0x121 || base > 0x128 || base == 0x125 || base == 0x127) return FALSE;
  if ((code & 0x600) == 0x400 && (base == 0x121 || base == 0x122 || base == 0x123 || base == 0x124 ||
                                  base == 0x126 || base == 0x128))
    kind = kCtrlTail;
  if (code & 0x800) return FALSE;
  // A refused step ends here, before MoveTail, so the selection stays as it was and no
  // notification goes out.
  if (!StepCurrentRow(base, (code & 0x600) == 0)) return TRUE;
  // Shift with a page, End or Home key does not notify.
  BOOL notify = !(kind == kShiftTail && base != 0x126 && base != 0x128);
  MoveTail(kind, notify);
  return TRUE;
}

// Changes currentRow only; selection and view are left to MoveTail. False means the row is already
// at the limit. The page keys return true even there, after the beep, so their selection step
// still runs.
bool CGridControl::StepCurrentRow(int base, bool plain) {
  int n = RowCount();
  // Pages step at least one row, so one-row pages still move.
  int step = std::max(1, pageRows - 1);
  switch (base) {
    case 0x121:
      if (currentRow <= 0) Beep();
      // With ten rows to a page the step is 9, which keeps one row of the old page in view: row 25
      // goes to 16, and row 5 goes to 0.
      currentRow = currentRow > step ? currentRow - step : 0;
      return true;
    case 0x122:
      if (currentRow >= n - 1) Beep();
      // In 100 rows with a step of 9, row 89 goes to 98, while row 90 and later go to the last
      // row, 99.
      currentRow = currentRow < n - 1 - step ? currentRow + step : n - 1;
      return true;
    case 0x123:
      if (currentRow >= n - 1) return Beep(), false;
      currentRow = n - 1;
      return true;
    case 0x124:
      if (currentRow <= 0) return Beep(), false;
      currentRow = 0;
      return true;
    case 0x126:
      // A plain arrow stores and closes an open edit before the limit is tested, so the edit ends
      // even when the row cannot move.
      if (plain) EndEdit(TRUE);
      if (currentRow <= 0) return Beep(), false;
      --currentRow;
      return true;
    case 0x128:
      if (plain) EndEdit(TRUE);
      if (currentRow >= n - 1) return Beep(), false;
      ++currentRow;
      return true;
    default:
      return false;
  }
}

// Swaps neighbours step by step, so the rows passed over keep their order. Moving 1 to 3 in A B C
// D gives A C B D, then A C D B.
void CGridControl::MoveRow(int from, int to) {
  if (from < 0 || from >= RowCount() || to < 0 || to >= RowCount()) return;
  int step = to > from ? 1 : -1;
  for (int i = from; i != to; i += step) rows.swap(i, i + step);
  // The moved row is a new entry for the same record: not flagged selected.
  Row(to)->selected = FALSE;
}

// Moves the dragged row to just before the row under the drop point and returns 1, or returns 0 if
// nothing was moved. The source value must hold a CWnd pointer.
int CGridControl::DropOnItself(WPARAM screenPoint, LPARAM source) {
  CPoint point(GET_X_LPARAM(static_cast<LPARAM>(screenPoint)), GET_Y_LPARAM(static_cast<LPARAM>(screenPoint)));
  ScreenToClient(&point);
  CommentPrintf("CGridControl::OnDragDrop: (p.x=%d, p.y=%d), lParam=0x%x\n", static_cast<int>(point.x),
                static_cast<int>(point.y), static_cast<unsigned>(source));
  if (OnDropRows(&point, reinterpret_cast<CWnd*>(source)) != 1) return 0;
  // Rows dragged within this same grid can be reordered only when sortableHeadings is set.
  if (!header.sortableHeadings && reinterpret_cast<CWnd*>(source) == this) return 0;
  int line = 0;
  CellFromPoint(&point, &line, nullptr);
  if (line < 0 || line >= RowCount()) return 0;
  int target = RowFromLine(line, nullptr);
  ClearDropMark();
  if (m_dragRow < 0 || m_dragRow >= RowCount()) return 0;
  // Taken out first, so a row after the dragged one is one place higher.
  if (target > m_dragRow) --target;
  MoveRow(m_dragRow, target);
  Renumber();
  currentRow = target;
  ShowCurrentRow();
  OnContentChanged();
  return 1;
}

// ---- scrolling ------------------------------------------------------------------------------

void CGridControl::OnVScroll(UINT code, int count, CScrollBar*) {
  EndEdit(TRUE);
  int n = RowCount();
  int p = pageRows;
  int t = topRow;
  switch (code) {
    case kLineUp: {
      if (count > 0) break;
      int lines = count == 0 ? 1 : -count;
      for (int i = 0; i < lines && t > 0; ++i) --t;
      break;
    }
    case kLineDown: {
      int lines = count <= 0 ? 1 : count;
      for (int i = 0; i < lines && t < n - p; ++i) ++t;
      break;
    }
    case kPageUp: t = p - 1 < t ? t - (p - 1) : 0; break;
    case kTop: t = 0; break;
    // With 100 rows and 10 to a page, row 5 leads to 14, and row 85 stops at 90, where the last
    // page begins.
    case kPageDown: t = t + p - 1 < n - p ? t + p - 1 : n - p; break;
    case kBottom: t = p - 1 < n - 1 ? n - p : 0; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: t = count; break;
    default: return;
  }
  // When the rows do not fill a page, n - p is negative and the view must stay at row 0.
  if (t < 0) t = 0;
  if (t == topRow) return;
  topRow = t;
  UpdateScrollBars();
  if (m_hWnd) {
    // No erase is asked for, as painting goes through a memory bitmap. UpdateWindow paints at
    // once, so the rows keep up with a dragged thumb.
    Invalidate(FALSE);
    UpdateWindow();
  }
}

// The cast to short restores the sign of a negative step count: 0xFFFD becomes -3, which DoHScroll
// reads as three steps left.
void CGridControl::OnHScroll(UINT code, UINT pos, CWnd*) { DoHScroll(code, static_cast<short>(pos)); }

// Works in pixels: a line step is 8 and a page step 192. As in OnVScroll, steps to the left are
// passed as negative numbers.
void CGridControl::DoHScroll(UINT code, int pos) {
  EndEdit(TRUE);
  int s = hScroll;
  int w = 0;
  for (int i = 0; i < header.columns.count(); ++i) w += header.columns.at(i)->width;
  int c = dataWidth;
  switch (code) {
    case SB_LINELEFT: {
      if (pos > 0) break;
      int steps = pos == 0 ? 1 : -pos;
      for (int i = 0; i < steps; ++i) {
        if (s > 8) {
          s -= 8;
        } else {
          s = 0;
          break;
        }
      }
      break;
    }
    case SB_LINERIGHT: {
      int steps = pos <= 0 ? 1 : pos;
      for (int i = 0; i < steps; ++i) {
        // With headings 500 wide in all and 300 visible, the end lies at 217. From 208 a step
        // reaches 216, and the next one is cut to 217.
        if (s >= w - c + 9) {
          s = w - c + 17;
          break;
        }
        s += 8;
      }
      break;
    }
    case SB_PAGELEFT: s = s > 192 ? s - 192 : 0; break;
    case 6: s = 0; break;
    // The bound 175 is 192 - 17, so a page step never passes w - c + 17.
    case SB_PAGERIGHT: s = s < w - c - 175 ? s + 192 : w - c + 17; break;
    case 7: s = w - c + 16; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: s = pos; break;
    default: return;
  }
  // Headings narrower than the visible width make the right-hand limits negative, which ends as no
  // scroll at all.
  if (s < 0) s = 0;
  if (s == hScroll) return;
  hScroll = s;
  UpdateScrollBars();
  if (m_hWnd) {
    Invalidate(FALSE);
    UpdateWindow();
  }
}

// The value is kept in function statics shared by all grids, so a changed setting is noticed only
// by a call with force TRUE.
int CGridControl::WheelScrollLines(BOOL force) {
  static int cached = 0;
  static bool asked = false;
  if (!asked || force) {
    cached = QApplication::wheelScrollLines();
    asked = true;
  }
  return cached;
}

void CGridControl::OnWheel(UINT flags, short delta, CPoint screen) {
  CPoint point = screen;
  ScreenToClient(&point);
  CRect client;
  GetClientRect(&client);
  if (!client.PtInRect(point)) return;
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_CANCEL_TOOLTIP, 0, 0);
  if (flags & (MK_SHIFT | MK_CONTROL)) return;
  bool vertical = (GetStyle() & WS_VSCROLL) != 0;
  bool horizontal = (GetStyle() & WS_HSCROLL) != 0;
  if (!vertical && !horizontal) return;
  int lines = WheelScrollLines(FALSE);
  // Here the size of the turn does not matter: each event scrolls one step, and any collected part
  // of a notch is dropped.
  if (lines == -1 || lines == 0) {
    m_wheelSum = 0;
    if (vertical)
      OnVScroll(delta <= 0 ? kLineDown : kLineUp, delta <= 0 ? 1 : -1, nullptr);
    else
      DoHScroll(delta <= 0 ? SB_LINERIGHT : SB_LINELEFT, delta <= 0 ? 1 : -1);
    return;
  }
  // Fine-grained wheels send parts of a notch: they add up, and scroll per whole line.
  m_wheelSum += -delta * lines;
  int k = m_wheelSum / 120;
  if (k == 0) return;
  m_wheelSum -= k * 120;
  if (vertical) {
    k = std::min(k, pageRows);
    if (k > 0)
      OnVScroll(kLineDown, k, nullptr);
    else
      OnVScroll(kLineUp, k, nullptr);
  } else {
    k = std::min(k, dataWidth);
    if (k > 0)
      DoHScroll(SB_LINERIGHT, k);
    else
      DoHScroll(SB_LINELEFT, k);
  }
}

// ---- context menu ---------------------------------------------------------------------------

void CGridControl::OnRightButtonDown(UINT flags, CPoint point) {
  m_menuShown = FALSE;
  if (header.OnRButtonDown(flags, point.x, point.y)) {
    pressRow = -1;
    return;
  }
  CMenu menu;
  // The flags must equal MK_RBUTTON exactly, so a press with Shift or Ctrl held skips the menu and
  // only selects, as does a grid without a menu.
  if (flags == MK_RBUTTON && m_menuId && menu.LoadMenu(m_menuId) && menu.GetSubMenu(0)) {
    CMenu* popup = menu.GetSubMenu(0);
    m_menuColumn = HeadingAtX(point.x);
    int line = 0;
    CellFromPoint(&point, &line, nullptr);
    int row = line >= 0 && line < RowCount() ? RowFromLine(line, nullptr) : -1;
    if (row < 0) {
      // -2 marks a press that hit no row while the menu path ran; a press on the heading bar
      // leaves -1.
      pressRow = -2;
      if (m_menuColumn >= 0) {
        currentRow = -1;
        InvalidateOwner();
      }
    } else {
      EndEdit(TRUE);
      currentRow = pressRow = row;
      // A press on a row that is already selected keeps the whole selection, so the menu can act
      // on several rows.
      if (!Row(row)->selected) {
        SelectAll(FALSE);
        Row(row)->selected = TRUE;
      }
      InvalidateOwner();
      NotifyParent(GRID_NOTIFY_SELCHANGE);
    }
    CPoint screen = point;
    ClientToScreen(&screen);
    // Cleared before tracking, so that the first OnInitMenu of this menu prepares it and later
    // calls, as for a sub-menu, do not prepare it again.
    m_menuPrepared = FALSE;
    if (HasPopupMenu()) {
      m_menuShown = TRUE;
      popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
    }
    return;
  }
  EndEdit(TRUE);
  SelectAtPoint(point.x, point.y, 0);
  pressRow = currentRow;
}

// Below the heading bar no menu is opened here: the request arms an edit of the current row, in
// the column under the point.
void CGridControl::OnContextMenuRequest(CPoint screen) {
  CPoint point = screen;
  ScreenToClient(&point);
  if (point.y >= 0 && point.y < top) {
    header.OnContextMenu(this, screen);
    return;
  }
  if (currentRow < 0 || currentRow >= RowCount()) return;
  int heading = HeadingAtX(point.x);
  if (heading >= 0) ArmEdit(currentRow, heading);
}

void CGridControl::OnInitMenu(CMenu* menu) {
  CommentPrintf("CGridControl::OnInitMenuPopup\n");
  if (!menu) return;
  if (!m_menuPrepared) {
    m_menuPrepared = TRUE;
    PrepareMenu(menu, 0, FALSE);
  }
  // An item shows what OnUpdateMenuItem says of it, greyed where nothing handles it.
  auto update = [this](CMenu* in, UINT id) {
    GridMenuItemState state;
    BOOL handled = OnUpdateMenuItem(id, &state);
    in->EnableMenuItem(id, MF_BYCOMMAND | (handled && state.enabled ? MF_ENABLED : MF_GRAYED));
    in->CheckMenuItem(id, MF_BYCOMMAND | (state.checked ? MF_CHECKED : MF_UNCHECKED));
    if (!state.text.empty()) in->ModifyMenu(id, MF_BYCOMMAND | MF_STRING, id, state.text);
  };
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    UINT id = menu->GetMenuItemID(i);
    CMenu* sub = menu->GetSubMenu(i);
    if (sub) {
      // A sub-menu is updated through its items.
      for (int j = 0; j < sub->GetMenuItemCount(); ++j) update(sub, sub->GetMenuItemID(j));
      continue;
    }
    // Separators have the id 0, and ids from 0xF000 up belong to system commands.
    if (id == 0 || id >= 0xF000) continue;
    update(menu, id);
  }
}

// Handles six consecutive ids and returns FALSE for others, leaving the state untouched.
// ID_GRID_PRESET1 + 2 is preset 3, shown as "3:" when it has no text.
BOOL PresetMenuItemState(UINT id, GridMenuItemState* state) {
  if (id < ID_GRID_PRESET1 || id >= ID_GRID_PRESET1 + 6) return FALSE;
  int n = static_cast<int>(id - ID_GRID_PRESET1) + 1;
  std::string text = GridOwner()->GetPresetText(n);
  state->text = text.empty() ? std::to_string(n) + ":" : text;
  state->checked = GridOwner()->GetPagePreset() == n;
  return TRUE;
}

BOOL CGridControl::OnUpdateMenuItem(UINT id, GridMenuItemState* state) { return PresetMenuItemState(id, state); }

BOOL CGridControl::OnMenuCommand(UINT) { return FALSE; }

// Posted rather than sent, so the caller finishes before the parent handles the command.
void CGridControl::PostParentCommand(UINT id) {
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_COMMAND, id, 0);
}

// Judges the cell recorded by the last right press. The row must still have a record, the column
// must be editable for it, and the heading must carry an edit or combo flag.
BOOL CGridControl::CanEditEntry() {
  CRecord* record = IsPressRowValid() ? RowRecord(pressRow) : nullptr;
  if (!record || !IsColumnEditable(m_menuColumn, record)) return FALSE;
  ObjHeading* h = header.columns.at(m_menuColumn);
  return h && (h->flags & (HDF_EDIT | HDF_COMBO));
}

void CGridControl::EditEntry() {
  if (CanEditEntry()) ArmEdit(pressRow, m_menuColumn);
}

// ---- heading bar: right button and menu ------------------------------------------------------

BOOL ObjHeader::OnRButtonDown(UINT, int x, int y) {
  if (!InBar(x, y)) return FALSE;
  owner->SetFocus();
  // Remembered for OnContextMenu, which takes the heading from here and not from its own point. It
  // is -1 when no heading lies under x.
  hitHeading = HeadingAt(x);
  return TRUE;
}

BOOL ObjHeader::OnContextMenu(CWnd* window, POINT screenPoint) {
  if (!owner) return FALSE;
  CPoint point = screenPoint;
  owner->ScreenToClient(&point);
  if (!InBar(point.x, point.y)) return FALSE;
  CMenu menu;
  if (menuId && menu.LoadMenu(menuId) && columns.at(hitHeading))
    if (CMenu* popup = menu.GetSubMenu(0))
      popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screenPoint.x, screenPoint.y, window);
  // A point in the bar counts as handled even when no menu was shown.
  return TRUE;
}
