#include "Halvio/Controls/GridEdit.h"

#include <algorithm>

#include "Diag.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/GridControl.h"
#include "Halvio/Persistio/PersistTable.h"

namespace {

constexpr UINT kCbnKillFocus = 4;
constexpr DWORD kCbsAutoHScroll = 0x0040;
constexpr int kStartTicks = 6;
constexpr int kForgetTicks = 15;

CGridControl* WindowOf(ObjGrid* grid) { return dynamic_cast<CGridControl*>(grid); }

// Hands a key to the grid window; TRUE when the grid took it.
BOOL PassKey(ObjGrid* grid, UINT code) {
  CGridControl* window = WindowOf(grid);
  return code && window && window->OnKey(code);
}

}  // namespace

bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

UINT EditorKeyCode(const MSG& msg, BOOL comboBox) {
  if (msg.message == WM_CHAR) {
    if (msg.wParam == 13 && !KeyDown(VK_SHIFT)) return 13;
    return 0;
  }
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return 0;
  // Enter is taken at its key: the toolkit's edit fields hand an Enter they do not use on to
  // their parent, the grid, which would then open the next cell's editor after this one ends.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && !KeyDown(VK_SHIFT) && !KeyDown(VK_CONTROL) &&
      !KeyDown(VK_MENU))
    return 13;
  UINT code = GridKeyCode(static_cast<UINT>(msg.wParam), KeyDown(VK_SHIFT), KeyDown(VK_CONTROL), KeyDown(VK_MENU));
  switch (code) {
    case 0x109:
    case 0x309:
    case 0x11B:
      return code;
    case 0x126:
    case 0x128:
      return comboBox ? 0 : code;  // the combo box keeps Up and Down for its list
    default:
      return 0;
  }
}

// ---- edit box -------------------------------------------------------------------------------

BOOL CInPlaceEdit::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd != m_hWnd) return FALSE;
  if (UINT code = EditorKeyCode(*msg, FALSE)) return PassKey(m_grid, code);
  // The characters of the passed keys would only beep in the edit box.
  if (msg->message == WM_CHAR && (msg->wParam == 9 || msg->wParam == 27)) return TRUE;
  return FALSE;
}

LRESULT CInPlaceEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CHAR: {
      MSG m{m_hWnd, msg, wParam, lParam, 0, {}};
      if (UINT code = EditorKeyCode(m, FALSE)) {
        PassKey(m_grid, code);
        return 0;
      }
      break;
    }
    case WM_KILLFOCUS: {
      LRESULT r = CEdit::WindowProc(msg, wParam, lParam);
      if (m_grid && m_grid->editBox == this) m_grid->EndEdit(TRUE);
      return r;
    }
    default:
      break;
  }
  return CEdit::WindowProc(msg, wParam, lParam);
}

// ---- combo box ------------------------------------------------------------------------------

BOOL CInPlaceCombo::PreTranslateMessage(MSG* msg) {
  CWnd* edit = GetEditWindow();
  if (msg->hwnd != m_hWnd && !(edit && msg->hwnd == edit->m_hWnd)) return FALSE;
  if (UINT code = EditorKeyCode(*msg, TRUE)) return PassKey(m_grid, code);
  if (msg->message == WM_CHAR && (msg->wParam == 9 || msg->wParam == 27)) return TRUE;
  return FALSE;
}

LRESULT CInPlaceCombo::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_CHAR: {
      MSG m{m_hWnd, msg, wParam, lParam, 0, {}};
      if (UINT code = EditorKeyCode(m, TRUE)) {
        PassKey(m_grid, code);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return CComboBox::WindowProc(msg, wParam, lParam);
}

BOOL CInPlaceCombo::HasFocusInside() const {
  if (GetDroppedState()) return TRUE;
  CWnd* focus = CWnd::GetFocus();
  if (!focus) return FALSE;
  CWnd* edit = const_cast<CInPlaceCombo*>(this)->GetEditWindow();
  return focus == this || (edit && focus == edit);
}

// ---- the engine's edit state ----------------------------------------------------------------

std::string ObjGrid::CellFileText(CRecord* record, int heading) const {
  ObjHeading* h = header.columns.at(heading);
  if (!h || !table || !record || h->schemaIndex < 0 || h->schemaIndex >= table->m_schema.argc()) return {};
  std::string out;
  table->m_schema.FormatFileText(h->schemaIndex, out, record, '\x01', '\x02');
  const char* cursor = out.c_str();
  return parseCSVField(cursor, '\x02', '\x01', FALSE);
}

void ObjGrid::FreeRetiredEditors() {
  std::vector<CWnd*> retired;
  retired.swap(m_retiredEditors);
  for (CWnd* w : retired) delete w;
}

BOOL ObjGrid::BeginEdit(int column) {
  if (editRow < 0 || editBox || editCombo) return FALSE;
  ObjHeading* h = header.columns.at(column);
  CRecord* record = RowRecord(editRow);
  if (!h || !record || !IsColumnEditable(column, record)) return FALSE;
  if (!(h->flags & (HDF_EDIT | HDF_COMBO))) return FALSE;
  if (!owner || !owner->m_hWnd) return FALSE;
  FreeRetiredEditors();
  editColumn = column;

  CRect rect;
  rect.left = left + header.HeadingLeft(column);
  rect.top = top + (editRow - topRow) * rowHeight;
  rect.right = rect.left + h->width + 1;
  rect.bottom = rect.top + rowHeight + 1;
  bool edit = (h->flags & HDF_EDIT) != 0;
  if (edit) {
    rect.left += 1;
  } else {
    // The list drops as a popup of its own here, so the box is only the selection field.
    rect.top -= 3;
    rect.bottom = rect.top + rowHeight + 4;
  }
  // Bring the cell into view horizontally.
  CRect client;
  owner->GetClientRect(&client);
  int shift = 0;
  if (rect.left < 0)
    shift = rect.left;
  else if (rect.right > client.Width() - 17)
    shift = rect.right - (client.Width() - 17);
  if (shift) {
    hScroll = std::max(0, hScroll + shift);
    rect.OffsetRect(-shift, 0);
    UpdateScrollBars();
    InvalidateOwner();
  }

  std::string text = CellFileText(record, column);
  editRecordId = static_cast<int>(record->id);
  editEnding = FALSE;
  if (edit) {
    auto* box = new CInPlaceEdit(this);
    if (!box->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect, owner, IDC_INPLACE_EDIT)) {
      delete box;
      return FALSE;
    }
    editBox = box;
    if (CFont* f = RowFont()) box->SetFont(f);
    CTableColumn* c = table->m_schema.ColumnAt(h->schemaIndex);
    if (c && c->width) box->SetLimitText(c->width);
    box->SetWindowText(text);
    box->SetFocus();
    box->SetSel(0, -1);
  } else {
    auto* combo = new CInPlaceCombo(this);
    if (!combo->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | kCbsAutoHScroll | CBS_DROPDOWN, rect, owner,
                       IDC_INPLACE_COMBO)) {
      delete combo;
      return FALSE;
    }
    editCombo = combo;
    combo->m_selectBrush = listSelectBrush;
    combo->m_brush = listBrush;
    combo->m_selectTextColour = listSelectTextColour;
    combo->m_textColour = listTextColour;
    if (CFont* f = RowFont()) combo->SetFont(f);
    FillEditCombo(combo);
    combo->SetWindowText(text);
    combo->SetEditSel(-1, 0);
    combo->SetFocus();
    owner->PostMessage(WM_COMBO_BOX_READY, 0, 0);
  }
  return TRUE;
}

void ObjGrid::ArmEdit(int row, int column) {
  EndEdit(TRUE);
  editRow = row;
  editColumn = column;
  editPending = TRUE;
  cancelClick = FALSE;
  editTicks = kStartTicks;
}

void ObjGrid::EndEdit(BOOL save) {
  editEnding = TRUE;
  CWnd* editor = editBox ? static_cast<CWnd*>(editBox) : static_cast<CWnd*>(editCombo);
  if (!editor) return;
  // Detached before anything runs: storing may refresh the grid, which ends editing again.
  std::string text = editor->GetWindowText();
  bool hadFocus = CWnd::GetFocus() == editor || (editCombo && editCombo->HasFocusInside());
  editBox = nullptr;
  editCombo = nullptr;
  if (save) StoreEdit(text);
  // Owners read this as "an editor is open": it goes with the editor.
  editRecordId = 0;
  if (hadFocus && owner && owner->m_hWnd) owner->SetFocus();
  // The editor may be inside one of its own messages: its window goes now, the object later.
  if (editor->m_hWnd) editor->DestroyWindow();
  m_retiredEditors.push_back(editor);
}

void ObjGrid::StoreEdit(const std::string& text) {
  if (!table) return;
  CRecord* record = editRecordId ? table->FindRecord(static_cast<std::uint32_t>(editRecordId)) : nullptr;
  ObjHeading* h = header.columns.at(editColumn);
  if (!record || !h) return;
  table->m_schema.ParseText(h->schemaIndex, text, record);
  cacheStale = TRUE;
  // The edited text may move the record in the sort order.
  sortedColumn = -2;
  OnUpdateColumn(editColumn);
  NotifyParent(GRID_NOTIFY_EDITED);
}

CRecord* ObjGrid::EditedRecord() const {
  if (table && editRecordId) return table->FindRecord(static_cast<std::uint32_t>(editRecordId));
  return RowRecord(currentRow);
}

void ObjGrid::OnEditTimer() {
  bool open = editBox || editCombo;
  if (open && owner)
    if (CWnd* parent = owner->GetParent()) parent->SendMessage(WM_CANCEL_TOOLTIP, 0, 0);
  // A combo box whose focus went elsewhere stores its text like any other ended edit.
  if (editCombo && !editEnding && !editCombo->HasFocusInside() && owner)
    owner->PostMessage(WM_KILL_COMBO_BOX, 0, 0);
  if (!cancelClick && !open && editColumn >= 0 && editRow >= 0) {
    ++editTicks;
    // An armed edit ("Edit Entry", the context request) starts at the count itself and so
    // opens at the next tick.
    if (editTicks >= kStartTicks && editPending) {
      editTicks = 0;
      editPending = FALSE;
      BeginEdit(editColumn);
    } else if (editTicks > kForgetTicks) {
      editRow = -1;
      editColumn = -1;
    }
    return;
  }
  editTicks = 0;
}

BOOL ObjGrid::OnEditCommand(WPARAM wParam, LPARAM) {
  if (!header.columns.at(editColumn)) return FALSE;
  UINT id = LOWORD(wParam);
  UINT code = HIWORD(wParam);
  if (id == IDC_INPLACE_EDIT) return code == EN_CHANGE;
  if (id != IDC_INPLACE_COMBO) return FALSE;
  switch (code) {
    case CBN_SELCHANGE:
      return editCombo && editCombo->GetCurSel() >= 0;
    case CBN_EDITCHANGE:
      return TRUE;
    case kCbnKillFocus:
    case 0x200:
      if (!editEnding && owner) owner->PostMessage(WM_KILL_COMBO_BOX, 0, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- keyboard path of the grid window -------------------------------------------------------

BOOL CGridControl::BeginEdit(int column, BOOL force) {
  ObjHeading* h = header.columns.at(column);
  if (!h || editRow < 0) return FALSE;
  if (!force && (h->flags & HDF_COMPUTED) && !(h->flags & HDF_COMPUTED_EDITABLE)) return FALSE;
  editColumn = column;
  CRecord* record = RowRecord(currentRow);
  if (!record || !IsColumnEditable(column, record)) return FALSE;
  if (!(h->flags & (HDF_EDIT | HDF_COMBO)) && !force) return FALSE;
  BOOL opened = ObjGrid::BeginEdit(column);
  // The keyboard's edit box has no length limit and leaves the caret at the start.
  if (opened && editBox) {
    editBox->SetLimitText(0);
    editBox->SetSel(0, 0);
  }
  return opened;
}

BOOL CGridControl::EditNextColumn(BOOL forward) {
  int c = editColumn;
  int n = header.columns.count();
  if (forward) {
    for (int i = c + 1; i < n; ++i)
      if (BeginEdit(i, FALSE)) return TRUE;
    if (c > 0)
      for (int i = 0; i < c; ++i)
        if (BeginEdit(i, FALSE)) return TRUE;
  } else {
    for (int i = c - 1; i >= 0; --i)
      if (BeginEdit(i, FALSE)) return TRUE;
    for (int i = n - 1; i > c; --i)
      if (BeginEdit(i, FALSE)) return TRUE;
  }
  return FALSE;
}
