/*
 * Carries the classic combo box calls over to a QComboBox that CreateControlWidget builds. The
 * items, their data and the selection live in that widget, so each call looks it up through Combo
 * and answers with an error value, zero or nothing when there is none. Calls that change items,
 * selection or edit text do so under a Quiet object, the counterpart of the IsQuiet test that
 * keeps CBN_EDITCHANGE from the parent. Indexes shift as items come and go, above all with
 * CBS_SORT, where AddString chooses the place.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"

#include <QComboBox>
#include <QLineEdit>

using namespace control_internal;

// ---- combo boxes --------------------------------------------------------------------------------

namespace {
// Gives null both for a missing widget and for one of another class, so callers need one test.
QComboBox* Combo(const QWidget* w) { return qobject_cast<QComboBox*>(const_cast<QWidget*>(w)); }
constexpr int CB_ERR = -1;
}  // namespace

QWidget* CComboBox::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("ComboBox", m_style, parent); }

void CComboBox::ApplyText() {
  if (auto* c = Combo(m_widget); c && c->isEditable()) {
    Quiet q(c);
    c->setEditText(QString::fromStdString(m_text));
  }
}

LRESULT CComboBox::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) { return CWnd::DefWindowProc(msg, wParam, lParam); }

int CComboBox::AddString(const std::string& text) {
  auto* c = Combo(m_widget);
  if (!c) return CB_ERR;
  Quiet q(c);
  const QString s = QString::fromStdString(text);
  int at = c->count();
  if (m_style & CBS_SORT) {
    // After the items that sort before it or equal it.
    int lo = 0, hi = c->count();
    // The search relies on items already in this case-insensitive order. Adding "C" to a, c, e:
    // mid 1 holds c, so lo becomes 2; mid 2 holds e, so hi becomes 2, and the item goes in at 2.
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (QString::compare(c->itemText(mid), s, Qt::CaseInsensitive) <= 0) lo = mid + 1;
      else hi = mid;
    }
    at = lo;
  }
  c->insertItem(at, s);
  // QComboBox makes the first item of an empty box current, which would write that item's text
  // into the edit field.
  if (c->isEditable() && c->count() == 1) c->setCurrentIndex(-1);
  return at;
}

void CComboBox::AddStrings(const std::vector<std::string>& texts) {
  auto* c = Combo(m_widget);
  if (!c || texts.empty()) return;
  if (m_style & CBS_SORT) {
    // Each text needs a search of its own, because the ones added before it move its place.
    for (const std::string& t : texts) AddString(t);
    return;
  }
  Quiet q(c);
  const bool wasEmpty = c->count() == 0;
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& t : texts) list.push_back(QString::fromStdString(t));
  c->insertItems(c->count(), list);
  if (c->isEditable() && wasEmpty) c->setCurrentIndex(-1);
}

int CComboBox::InsertString(int index, const std::string& text) {
  auto* c = Combo(m_widget);
  if (!c) return CB_ERR;
  Quiet q(c);
  // An index out of range, -1 included, appends. CBS_SORT is not looked at here.
  if (index < 0 || index > c->count()) index = c->count();
  c->insertItem(index, QString::fromStdString(text));
  return index;
}

int CComboBox::DeleteString(UINT index) {
  auto* c = Combo(m_widget);
  if (!c || static_cast<int>(index) >= c->count()) return CB_ERR;
  Quiet q(c);
  c->removeItem(static_cast<int>(index));
  return c->count();
}

void CComboBox::ResetContent() {
  if (auto* c = Combo(m_widget)) {
    Quiet q(c);
    c->clear();
  }
}

int CComboBox::GetCount() const { return Combo(m_widget) ? Combo(m_widget)->count() : 0; }
int CComboBox::GetCurSel() const { return Combo(m_widget) ? Combo(m_widget)->currentIndex() : CB_ERR; }

int CComboBox::SetCurSel(int index) {
  auto* c = Combo(m_widget);
  if (!c) return CB_ERR;
  Quiet q(c);
  // Clearing with -1 also returns CB_ERR, so the result does not tell it from a bad index.
  if (index < 0 || index >= c->count()) {
    c->setCurrentIndex(-1);
    return CB_ERR;
  }
  c->setCurrentIndex(index);
  return index;
}

int CComboBox::GetLBText(int index, std::string& text) const {
  auto* c = Combo(m_widget);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  text = c->itemText(index).toStdString();
  // The length counts UTF-8 bytes, not characters: "é" gives 2.
  return static_cast<int>(text.size());
}

std::string CComboBox::GetLBText(int index) const {
  std::string s;
  GetLBText(index, s);
  return s;
}

int CComboBox::GetLBTextLen(int index) const {
  std::string s;
  return GetLBText(index, s);
}

int CComboBox::SetItemData(int index, std::uintptr_t data) {
  auto* c = Combo(m_widget);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  c->setItemData(index, QVariant::fromValue<qulonglong>(data));
  return 0;
}

std::uintptr_t CComboBox::GetItemData(int index) const {
  auto* c = Combo(m_widget);
  if (!c || index < 0 || index >= c->count()) return 0;
  // An item without data gives 0, the same as a bad index.
  return static_cast<std::uintptr_t>(c->itemData(index).toULongLong());
}

int CComboBox::FindStringExact(int start, const std::string& text) const {
  auto* c = Combo(m_widget);
  return c ? FindItem(c->count(), start, [&](int i) { return c->itemText(i); }, text, false) : CB_ERR;
}

int CComboBox::SelectString(int start, const std::string& text) {
  auto* c = Combo(m_widget);
  const int i = c ? FindItem(c->count(), start, [&](int k) { return c->itemText(k); }, text, true) : CB_ERR;
  return i < 0 ? CB_ERR : SetCurSel(i);
}

void CComboBox::ShowDropDown(BOOL show) {
  if (auto* c = Combo(m_widget)) {
    if (show) c->showPopup();
    else c->hidePopup();
  }
}

BOOL CComboBox::GetDroppedState() const {
  auto* c = dynamic_cast<ComboWidget*>(Combo(m_widget));
  return c && c->dropped ? TRUE : FALSE;
}

BOOL CComboBox::SetEditSel(int start, int end) {
  auto* c = Combo(m_widget);
  if (!c || !c->lineEdit()) return FALSE;
  const int len = static_cast<int>(c->lineEdit()->text().size());
  // A negative end means the end of the text: with "abc", (1, -1) selects 3 - 1 = 2 characters.
  if (start < 0) c->lineEdit()->deselect();
  else c->lineEdit()->setSelection(start, (end < 0 ? len : end) - start);
  return TRUE;
}

void CComboBox::LimitText(int max) {
  if (auto* c = Combo(m_widget); c && c->lineEdit()) c->lineEdit()->setMaxLength(max <= 0 ? 32767 : max);
}

// The edit window wraps the combo box's own line edit, is made on first request and is reused
// while it has a handle.
CWnd* CComboBox::GetEditWindow() {
  if (m_editWnd && m_editWnd->m_hWnd) return m_editWnd;
  auto* c = Combo(m_widget);
  if (!c || !c->lineEdit()) return nullptr;
  auto* edit = new CEdit;
  edit->m_layerOwned = true;
  if (!edit->AttachWidget(c->lineEdit(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, this, 1001)) {
    delete edit;
    return nullptr;
  }
  m_editWnd = edit;
  return edit;
}
