/*
 * Three controls whose messages are answered from member fields, so owners set fields and the
 * message maps route painting, text and help queries to them. The label takes text through SetText
 * or WM_SETTEXT, and both end in a repaint from the same string. The combo box draws its items
 * through a Qt item delegate that calls back into MeasureItem and DrawItem. Its first paint hooks
 * two window procedures, one on the edit field and one on the box, so that a dialog-code query
 * about Enter reaches EditProc from either window. Both hooks are undone when their window is
 * destroyed.
 */
#include "Halvio/Controls/SkinControls.h"

#include <QComboBox>
#include <QPainter>
#include <cstring>
#include <map>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/ItemDelegate.h"

// ---- label ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinStatic, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(WM_GET_HELP_ID, &CSkinStatic::OnGetHelpId)
  ON_MESSAGE(WM_SETTEXT, &CSkinStatic::OnSetTextMessage)
  ON_MESSAGE(WM_GETTEXT, &CSkinStatic::OnGetTextMessage)
END_MESSAGE_MAP()

void CSkinStatic::SetText(const std::string& text) {
  m_text = text;
  Invalidate(TRUE);
}

// Claiming the erase leaves whatever lies under the label in place; OnPaint lays a background only
// when m_fill and m_fillBrush are both set.
BOOL CSkinStatic::OnEraseBkgnd(CDC*) { return TRUE; }

LRESULT CSkinStatic::OnGetHelpId(WPARAM, LPARAM) { return -1; }

// The text goes to m_text alone and is not passed on to the base class; a null pointer clears it.
LRESULT CSkinStatic::OnSetTextMessage(WPARAM, LPARAM lParam) {
  SetText(lParam ? reinterpret_cast<const char*>(lParam) : "");
  return TRUE;
}

// The result counts the terminator. With "abc", a size of 10 copies three characters and returns
// 4, while a size of 3 copies "ab" and returns 3.
LRESULT CSkinStatic::OnGetTextMessage(WPARAM size, LPARAM lParam) {
  auto* buf = reinterpret_cast<char*>(lParam);
  if (!buf || size == 0) return 0;
  const size_t n = std::min<size_t>(m_text.size(), size - 1);
  std::memcpy(buf, m_text.data(), n);
  buf[n] = 0;
  return m_text.size() + 1 <= size ? static_cast<LRESULT>(m_text.size() + 1) : static_cast<LRESULT>(size);
}

void CSkinStatic::OnPaint() {
  CPaintDC dc(this);
  // Leave only after CPaintDC exists: it validates the update region, and without that WM_PAINT
  // would keep coming.
  if (m_hidden) return;
  const int saved = dc.SaveDC();
  if (m_font) dc.SelectObject(m_font);
  CRect r;
  GetClientRect(&r);
  // The low five bits hold one alignment or type value, not separate flags, hence the comparison
  // by equality.
  const DWORD align = m_style & 0x1F;
  UINT fmt = align == SS_CENTER ? DT_CENTER : align == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  fmt |= DT_END_ELLIPSIS;
  if (m_style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  // DT_VCENTER takes effect only together with DT_SINGLELINE.
  if (m_style & SS_CENTERIMAGE) fmt |= DT_SINGLELINE | DT_VCENTER;
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(m_textColor);
  if (m_fill) {
    if (m_palette) {
      dc.SelectPalette(m_palette, FALSE);
      dc.RealizePalette();
    }
    if (m_fillBrush) dc.FillRect(r, m_fillBrush);
  }
  // The cut to 1023 comes before the padding, so up to 1025 characters are drawn with SS_SUNKEN.
  std::string text = m_text.substr(0, 1023);
  text.insert(0, (m_style & SS_SUNKEN) ? "  " : " ");
  dc.DrawText(text, &r, fmt);
  dc.RestoreDC(saved);
}

// ---- combo box ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinComboBox, CComboBox)
  ON_WM_PAINT()
  ON_WM_CTLCOLOR()
  ON_CBN_DROPDOWN_REFLECT(&CSkinComboBox::OnDropDown)
  ON_CBN_CLOSEUP_REFLECT(&CSkinComboBox::OnCloseUp)
  ON_MESSAGE(WM_GET_TOOLTIP_TEXT, &CSkinComboBox::OnGetTooltipText)
  ON_MESSAGE(WM_GET_HELP_ID, &CSkinComboBox::OnGetHelpId)
END_MESSAGE_MAP()

CSkinComboBox::~CSkinComboBox() {
  // m_oldEditProc is null once the field has been destroyed, so this runs only when the combo
  // object goes first.
  if (m_edit && m_oldEditProc && m_edit->m_hWnd) SetWindowLongPtr(m_edit->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_oldEditProc));
}

void CSkinComboBox::PreSubclassWindow() { InstallDelegate(); }
void CSkinComboBox::OnStyleChanged() { InstallDelegate(); }

// Reached from subclassing and from style changes; the property marks the widget, so a second call
// does not stack another delegate. The delegate is a child of the Qt combo, which deletes it, but
// its callbacks hold this object.
void CSkinComboBox::InstallDelegate() {
  auto* combo = qobject_cast<QComboBox*>(m_widget.data());
  if (!combo || combo->property("halvio.skin").isValid()) return;
  combo->setProperty("halvio.skin", true);
  combo->setItemDelegate(new OwnerDrawItemDelegate(
      this, ODT_COMBOBOX, false, [this](DRAWITEMSTRUCT* dis) { DrawItem(dis); },
      [this](int row) {
        MEASUREITEMSTRUCT mis;
        mis.itemID = static_cast<UINT>(row);
        MeasureItem(&mis);
        return QSize(static_cast<int>(mis.itemWidth), std::max<int>(1, static_cast<int>(mis.itemHeight)));
      },
      combo));
}

// Items are as wide as the client area and one line of m_font high, measured on a memory DC
// because no paint is under way.
void CSkinComboBox::MeasureItem(LPMEASUREITEMSTRUCT item) {
  CRect r;
  GetClientRect(&r);
  item->itemWidth = static_cast<UINT>(r.Width());
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  if (m_font) dc.SelectObject(m_font);
  item->itemHeight = static_cast<UINT>(dc.GetTextHeight());
}

void CSkinComboBox::DrawItem(LPDRAWITEMSTRUCT item) {
  // An itemID of -1 stands for no item, as in an empty combo.
  if (static_cast<int>(item->itemID) < 0 || !item->hDC) return;
  CDC* dc = item->hDC;
  const int saved = dc->SaveDC();
  dc->SetBkMode(TRANSPARENT);
  const bool selected = item->itemState & ODS_SELECTED;
  CBrush* brush = selected ? m_selBrush : m_brush;
  dc->SetTextColor(selected ? m_selTextColor : m_textColor);
  const CRect r(item->rcItem);
  if (brush) dc->FillRect(r, brush);
  if (m_font) dc->SelectObject(m_font);
  CRect text = r;
  dc->DrawText(GetLBText(static_cast<int>(item->itemID)), &text, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  dc->RestoreDC(saved);
}

namespace {

// Previous procedures of the hooked boxes, added by SubclassEdit and removed at WM_NCDESTROY.
std::map<HWND, WNDPROC>& BoxProcs() {
  static std::map<HWND, WNDPROC> procs;
  return procs;
}

bool IsEnter(LPARAM lParam) {
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  return m && (m->message == WM_KEYDOWN || m->message == WM_CHAR || m->message == WM_SYSKEYDOWN) && m->wParam == VK_RETURN;
}

LRESULT BoxKeysProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = BoxProcs().find(hwnd);
  const WNDPROC old = it != BoxProcs().end() && it->second ? it->second : &AfxWndProc;
  if (msg == WM_GETDLGCODE && lParam && IsEnter(lParam)) {
    auto* box = dynamic_cast<CSkinComboBox*>(CWnd::FromHandle(hwnd));
    CWnd* edit = box && box->m_oldEditProc ? box->m_edit : nullptr;
    if (edit && edit->m_hWnd) {
      // Reading the current procedure, instead of naming EditProc, also includes any hook laid
      // over it later.
      auto field = reinterpret_cast<WNDPROC>(GetWindowLongPtr(edit->m_hWnd, GWLP_WNDPROC));
      return CallWindowProc(field, edit->m_hWnd, msg, wParam, lParam);
    }
  }
  // The entry must go before the handle can be reused; the local copy of the old procedure still
  // gets the message below.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    BoxProcs().erase(hwnd);
  }
  return CallWindowProc(old, hwnd, msg, wParam, lParam);
}

}  // namespace

// If no edit window is found, m_oldEditProc stays null and the next paint tries again.
void CSkinComboBox::SubclassEdit() {
  if (!m_subclassEdit || m_oldEditProc || !m_hWnd) return;
  m_edit = GetEditWindow();
  if (m_edit && m_edit->m_hWnd)
    m_oldEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(m_edit->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
  // The toolkit gives the keys typed into the field to the box itself, so the box asks the
  // field's procedure what it does with Enter, as the field is asked where it holds the focus.
  if (m_oldEditProc && !BoxProcs().count(m_hWnd))
    BoxProcs()[m_hWnd] = reinterpret_cast<WNDPROC>(SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoxKeysProc)));
}

void CSkinComboBox::OnPaint() {
  SubclassEdit();
  Default();
}

// WM_GETDLGCODE carries the pending key message in lParam, or null. For Enter the combo's parent
// is posted WM_COMBO_ENTER, which it handles after this query has returned, and 0 claims no keys
// for the field.
LRESULT CSkinComboBox::EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd* edit = CWnd::FromHandle(hwnd);
  auto* combo = edit ? dynamic_cast<CSkinComboBox*>(edit->GetParent()) : nullptr;
  WNDPROC old = combo && combo->m_oldEditProc ? combo->m_oldEditProc : &AfxWndProc;
  if (msg == WM_GETDLGCODE && lParam) {
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    if ((m->message == WM_KEYDOWN || m->message == WM_CHAR || m->message == WM_SYSKEYDOWN) && m->wParam == VK_RETURN) {
      if (CWnd* dialog = combo ? combo->GetParent() : nullptr) dialog->PostMessage(WM_COMBO_ENTER, 0, 0);
      return 0;
    }
  }
  // The fields are cleared only after the old procedure has run; SubclassEdit can then hook a new
  // edit field.
  if (msg == WM_NCDESTROY && combo && combo->m_subclassEdit) {
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    const LRESULT r = CallWindowProc(old, hwnd, msg, wParam, lParam);
    combo->m_oldEditProc = nullptr;
    combo->m_edit = nullptr;
    return r;
  }
  return CallWindowProc(old, hwnd, msg, wParam, lParam);
}

HBRUSH CSkinComboBox::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (ctlColor == CTLCOLOR_LISTBOX) {
    // COLORREF stores blue highest, so 0xF0FBFF is red 255, green 251, blue 240, equal to
    // kDisplayTextColor.
    dc->SetBkColor(0xF0FBFF);
    dc->SetTextColor(RGB(0, 0, 0));
    return &ControlsApp()->m_editBrush;
  }
  return CComboBox::OnCtlColor(dc, wnd, ctlColor);
}

void CSkinComboBox::OnDropDown() { m_droppedDown = TRUE; }
void CSkinComboBox::OnCloseUp() { m_droppedDown = FALSE; }

// The returned pointer refers to m_tooltip itself, so it holds only until that string changes or
// the control goes.
LRESULT CSkinComboBox::OnGetTooltipText(WPARAM, LPARAM) {
  return m_tooltip.empty() ? 0 : reinterpret_cast<LRESULT>(m_tooltip.c_str());
}

LRESULT CSkinComboBox::OnGetHelpId(WPARAM, LPARAM) { return m_helpId; }

// ---- edit -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkinEdit, CEdit)
  ON_MESSAGE(WM_GET_TOOLTIP_TEXT, &CSkinEdit::OnGetTooltipText)
  ON_MESSAGE(WM_GET_HELP_ID, &CSkinEdit::OnGetHelpId)
END_MESSAGE_MAP()

LRESULT CSkinEdit::OnGetTooltipText(WPARAM, LPARAM) {
  return m_tooltip.empty() ? 0 : reinterpret_cast<LRESULT>(m_tooltip.c_str());
}

LRESULT CSkinEdit::OnGetHelpId(WPARAM, LPARAM) { return m_helpId; }
