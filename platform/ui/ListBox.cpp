/*
 * Presents a QListWidget through index-based list box calls. Every operation first resolves the
 * wrapped widget with List and falls back to an error or neutral value when there is none. Text
 * crosses the boundary as UTF-8, and each item's caller data sits in the item itself, so it moves
 * and disappears with its row.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"

#include <QListWidget>

using namespace control_internal;

// ---- list boxes ----------------------------------------------------------------------------------

namespace {
// Yields null both for a missing widget and for one that is not a list. The const_cast lets the
// const getters share it.
QListWidget* List(const QWidget* w) { return qobject_cast<QListWidget*>(const_cast<QWidget*>(w)); }
constexpr int LB_ERR = -1;
}  // namespace

QWidget* CListBox::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("ListBox", m_style, parent); }

int CListBox::AddString(const std::string& text) {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  Quiet q(l);
  auto* item = new QListWidgetItem(QString::fromStdString(text));
  l->addItem(item);
  // The row is looked up after insertion because a sorting list may place the item somewhere other
  // than the end.
  return l->row(item);
}

int CListBox::InsertString(int index, const std::string& text) {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  Quiet q(l);
  // An index outside the list, including -1, means append: with 3 items, 7 becomes 3.
  if (index < 0 || index > l->count()) index = l->count();
  l->insertItem(index, QString::fromStdString(text));
  return index;
}

int CListBox::DeleteString(UINT index) {
  auto* l = List(m_widget);
  if (!l || static_cast<int>(index) >= l->count()) return LB_ERR;
  Quiet q(l);
  // takeItem hands ownership to the caller, so the item must be deleted here.
  delete l->takeItem(static_cast<int>(index));
  return l->count();
}

void CListBox::ResetContent() {
  if (auto* l = List(m_widget)) {
    Quiet q(l);
    l->clear();
  }
}

int CListBox::GetCount() const { return List(m_widget) ? List(m_widget)->count() : 0; }

int CListBox::GetCurSel() const {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  // The selection is read rather than the current row, since a row can be current without being
  // selected.
  const auto sel = l->selectedItems();
  return sel.isEmpty() ? LB_ERR : l->row(sel.front());
}

int CListBox::SetCurSel(int index) {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  Quiet q(l);
  if (index < 0 || index >= l->count()) {
    l->clearSelection();
    l->setCurrentRow(-1);
    return LB_ERR;
  }
  l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  return index;
}

int CListBox::GetText(int index, std::string& text) const {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  text = l->item(index)->text().toStdString();
  // This is a length in UTF-8 bytes, not characters: "é" counts as 2.
  return static_cast<int>(text.size());
}

std::string CListBox::GetText(int index) const {
  std::string s;
  GetText(index, s);
  return s;
}

int CListBox::SetItemData(int index, std::uintptr_t data) {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  l->item(index)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
  return 0;
}

// Zero means a bad index, no stored data or a stored zero; callers can't tell these apart.
std::uintptr_t CListBox::GetItemData(int index) const {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return 0;
  return static_cast<std::uintptr_t>(l->item(index)->data(Qt::UserRole).toULongLong());
}

int CListBox::GetSel(int index) const {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  return l->item(index)->isSelected() ? 1 : 0;
}

int CListBox::SetSel(int index, BOOL select) {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  Quiet q(l);
  if (index == -1) {
    for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(select);
    return 0;
  }
  if (index < 0 || index >= l->count()) return LB_ERR;
  l->item(index)->setSelected(select);
  return 0;
}

int CListBox::GetSelCount() const { return List(m_widget) ? static_cast<int>(List(m_widget)->selectedItems().size()) : LB_ERR; }

int CListBox::GetSelItems(int max, int* out) const {
  auto* l = List(m_widget);
  if (!l) return LB_ERR;
  int n = 0;
  // Indexes come out in ascending order and stop at max, so `out` needs room for max entries.
  for (int i = 0; i < l->count() && n < max; ++i)
    if (l->item(i)->isSelected()) out[n++] = i;
  return n;
}

int CListBox::FindStringExact(int start, const std::string& text) const {
  auto* l = List(m_widget);
  return l ? FindItem(l->count(), start, [&](int i) { return l->item(i)->text(); }, text, false) : LB_ERR;
}

int CListBox::GetTopIndex() const {
  auto* l = List(m_widget);
  if (!l) return 0;
  // Probes a point just inside the top left corner; an empty list has no item there and reports 0.
  QListWidgetItem* i = l->itemAt(1, 1);
  return i ? l->row(i) : 0;
}

int CListBox::SetTopIndex(int index) {
  auto* l = List(m_widget);
  if (!l || index < 0 || index >= l->count()) return LB_ERR;
  l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
  return 0;
}
