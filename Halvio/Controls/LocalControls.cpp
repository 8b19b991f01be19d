/*
 * Gives a list box a check box on each line and paints a progress bar, on top of Qt widgets. A
 * line's check state and disabled flag are stored in its Qt item under two private roles, so they
 * move and vanish with the line. Mouse clicks and Space reach WindowProc, which calls Toggle to
 * change the state and tell the parent; painting comes back through a delegate into DrawItem. The
 * progress bar keeps only a range and a position and works out the filled width at each paint.
 */
#include "Halvio/Controls/LocalControls.h"

#include <QListWidget>
#include <QPainter>
#include <algorithm>
#include <cassert>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/ItemDelegate.h"

// The list classes name a member after a word Qt keeps as a macro.
#pragma push_macro("slots")
#undef slots
#include "Argv.h"
#pragma pop_macro("slots")

namespace {

constexpr UINT kCheckImages = 311;
constexpr int kCheckRole = Qt::UserRole + 7;
constexpr int kDisabledRole = Qt::UserRole + 8;

QListWidget* ListOf(const CWnd* wnd) { return qobject_cast<QListWidget*>(wnd->GetWidget()); }

}  // namespace

// ---- check-list box -------------------------------------------------------------------------

CLocalCheckListBox::CLocalCheckListBox() {
  const BOOL loaded = m_checkImages.LoadBitmap(kCheckImages);
  assert(loaded && "check images missing");
  (void)loaded;
  if (!m_checkImages.IsNull()) {
    const CSize s = m_checkImages.GetBitmapDimension();
    // The bitmap holds the three states side by side, so a strip of 39 by 13 gives images of 13 by
    // 13.
    m_checkSize = CSize(s.cx / 3, s.cy);
  }
}

CLocalCheckListBox::~CLocalCheckListBox() { m_checkImages.DeleteObject(); }

void CLocalCheckListBox::PreSubclassWindow() { InstallDelegate(); }
void CLocalCheckListBox::OnStyleChanged() { InstallDelegate(); }

// Runs when the window is attached and again after a style change. The property marks a widget
// that already has the delegate, so a repeated call does nothing.
void CLocalCheckListBox::InstallDelegate() {
  QListWidget* list = ListOf(this);
  if (!list || list->property("halvio.checklist").isValid()) return;
  list->setProperty("halvio.checklist", true);
  list->setItemDelegate(new OwnerDrawItemDelegate(
      this, 2 /* list box */, true, [this](DRAWITEMSTRUCT* dis) { DrawItem(dis); },
      [this](int) { return QSize(1, ItemHeight()); }, list));
  // Qt may then measure one line for all of them, which holds because the size callback ignores
  // its index.
  list->setUniformItemSizes(true);
}

int CLocalCheckListBox::ItemHeight() const {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  if (m_font) dc.SelectObject(m_font);
  return std::max(dc.GetTextHeight(), static_cast<int>(m_checkSize.cy) + 2);
}

void CLocalCheckListBox::SetCheck(int index, int state) {
  QListWidget* list = ListOf(this);
  if (!list || index < 0 || index >= list->count()) return;
  list->item(index)->setData(kCheckRole, std::clamp(state, 0, 2));
}

int CLocalCheckListBox::GetCheck(int index) const {
  QListWidget* list = ListOf(this);
  if (!list || index < 0 || index >= list->count()) return 0;
  return list->item(index)->data(kCheckRole).toInt();
}

void CLocalCheckListBox::Enable(int index, BOOL enabled) {
  QListWidget* list = ListOf(this);
  if (!list || index < 0 || index >= list->count()) return;
  // The inverse is stored, so a new line without data under this role reads as enabled.
  list->item(index)->setData(kDisabledRole, !enabled);
}

BOOL CLocalCheckListBox::IsEnabled(int index) const {
  QListWidget* list = ListOf(this);
  if (!list || index < 0 || index >= list->count()) return FALSE;
  return list->item(index)->data(kDisabledRole).toBool() ? FALSE : TRUE;
}

// State 0 or 2 becomes 1 and state 1 becomes 0, so the user cannot bring back the indeterminate
// state. IsEnabled is false for an index out of range, which ends the call here. The new state is
// stored before the parent is told, so its handler can read it with GetCheck; SetCheck alone sends
// nothing.
void CLocalCheckListBox::Toggle(int index) {
  if (!IsEnabled(index) || !IsWindowEnabled()) return;
  SetCheck(index, GetCheck(index) == 1 ? 0 : 1);
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(CLBN_CHKCHANGE)),
                        reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CLocalCheckListBox::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A click on a line's check box, or Space, turns its check on or off.
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
    if (QListWidget* list = ListOf(this)) {
      const QPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      // The limit matches the strip DrawItem reserves for the image, its width plus 2.
      if (QListWidgetItem* item = list->itemAt(p); item && p.x() < m_checkSize.cx + 2) Toggle(list->row(item));
    }
  } else if (msg == WM_KEYDOWN && wParam == VK_SPACE) {
    const int sel = GetCurSel();
    if (sel >= 0) Toggle(sel);
  }
  return CListBox::WindowProc(msg, wParam, lParam);
}

void CLocalCheckListBox::DrawItem(LPDRAWITEMSTRUCT item) {
  if (!item->hDC || static_cast<int>(item->itemID) < 0) return;
  CDC* dc = item->hDC;
  const int index = static_cast<int>(item->itemID);
  const int saved = dc->SaveDC();
  const bool enabled = IsWindowEnabled() && IsEnabled(index);
  // A disabled line is drawn without the selection colours even when it is selected.
  const bool selected = (item->itemState & ODS_SELECTED) && enabled;
  CRect r(item->rcItem);
  // The check box.
  const COLORREF back = selected ? m_selBackColor : m_backColor;
  const int imgW = m_checkSize.cx, imgH = m_checkSize.cy;
  const int y = r.top + std::max(0, (r.Height() - imgH) / 2) + 1;
  dc->FillSolidRect(CRect(r.left, r.top, r.left + imgW + 2, r.bottom), back);
  if (!m_checkImages.IsNull()) {
    const int state = std::clamp(GetCheck(index), 0, 2);
    dc->DrawImage(CRect(r.left + 1, y, r.left + 1 + imgW, y + imgH), m_checkImages.image(),
                  CRect(imgW * state, 0, imgW * state + imgW, imgH), SRCCOPY);
  }
  // The text.
  r.left += imgW + 2;
  if (m_font) dc->SelectObject(m_font);
  COLORREF text = enabled ? GetSysColor(COLOR_WINDOWTEXT) : 0x808080;
  COLORREF fill = m_backColor;
  if (selected) {
    text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    fill = m_selBackColor;
  }
  dc->FillSolidRect(r, fill);
  dc->SetTextColor(text);
  dc->SetBkColor(fill);
  dc->SetBkMode(OPAQUE);
  CRect tr = r;
  tr.top += std::max(0, (r.Height() - dc->GetTextHeight()) / 2);
  dc->DrawText(GetText(index), &tr, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  if (item->itemState & ODS_FOCUS) {
    static CBrush focus(0x808080);
    dc->FrameRect(r, &focus);
  }
  dc->RestoreDC(saved);
}

void CLocalCheckListBox::SetItems(const dualargv& list) {
  int sel = GetCurSel();
  ResetContent();
  for (int i = 0; i < list.argc(); ++i) {
    // The returned position is used rather than i, since a sorted list box may put the text
    // elsewhere.
    const int at = AddString(list.argv(i));
    SetCheck(at, static_cast<int>(reinterpret_cast<std::intptr_t>(list.value(i))));
  }
  // The old selection is kept by position, not by text. With none before, the first line is
  // selected; if the list became too short, nothing is.
  if (sel < 0) sel = 0;
  if (sel < GetCount()) SetCurSel(sel);
}

int CLocalCheckListBox::GetItems(dualargv& list) {
  list.clear();
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    const std::string text = GetText(i);
    list.add(text.empty() ? nullptr : text.c_str(), reinterpret_cast<void*>(static_cast<std::intptr_t>(GetCheck(i))));
  }
  return n;
}

BOOL CLocalCheckListBox::IsAnyChecked() {
  // Only state 1 counts; an indeterminate line does not.
  for (int i = 0; i < GetCount(); ++i)
    if (GetCheck(i) == 1) return TRUE;
  return FALSE;
}

// ---- progress bar ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLocalProgress, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

void CLocalProgress::SetRange(short lower, short upper) {
  assert(lower <= upper && "progress range reversed");
  m_lower = lower;
  m_upper = upper;
}

int CLocalProgress::SetPos(int pos) {
  // min/max rather than clamp: a reversed range must not be undefined behaviour.
  m_pos = std::max(std::min(pos, m_upper), m_lower);
  Invalidate(FALSE);
  return m_pos;
}

void CLocalProgress::PaintBar(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  // Equal ends would divide by zero below, so the range is then taken as 1.
  const int range = m_upper == m_lower ? 1 : m_upper - m_lower;
  // A bar 200 wide with range 0 to 100 and position 25 fills 50. The product is made in 64 bits,
  // and the clamp covers a position left outside by a later SetRange.
  const int filled = std::clamp(static_cast<int>(static_cast<long long>(r.Width()) * (m_pos - m_lower) / range), 0,
                                static_cast<int>(r.Width()));
  CControlsApp* app = ControlsApp();
  if (filled > 0) dc->FillRect(CRect(r.left, r.top, r.left + filled, r.bottom), &app->m_panelBrush);
  if (filled < r.Width()) dc->FillRect(CRect(r.left + filled, r.top, r.right, r.bottom), &app->m_dialogBrush);
}

void CLocalProgress::OnPaint() {
  CPaintDC dc(this);
  PaintBar(&dc);
}

void CLocalProgress::OnDrawItem(int, LPDRAWITEMSTRUCT item) {
  if (item && item->hDC) PaintBar(item->hDC);
}
