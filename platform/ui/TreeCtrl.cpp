/*
 * Runs the classic tree-view calls and messages on a QTreeWidget, whose items serve directly as
 * the handles. Each row keeps its label and data in its own fields, and a set of live items per
 * tree tells whether a handle still stands. Rows can be made late: a row marked so calls the
 * tree's row maker when it is opened or walked into. Expanding, dragging, keys and label edits are
 * reported to the parent by WM_NOTIFY. A handler may destroy the tree or the row, so handles and
 * guarded pointers are checked again before work goes on.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"

#include "platform/ui/TreeRefill.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <unordered_set>

using namespace control_internal;

// ---- trees ---------------------------------------------------------------------------------------

namespace {

// Makes the rows below `item` that are still to come (see TreeRefill.h).
void MakeRowsToCome(QTreeWidget* t, QTreeWidgetItem* item);

}  // namespace

namespace control_internal {

// Sent, not posted, so the parent's answer comes back to the caller. The structure lives on the
// stack and must not be kept by the handler. Without a parent the answer is 0, which ExpandChanged
// reads as consent.
LRESULT NotifyTree(QWidget* w, int code, HTREEITEM oldItem, HTREEITEM newItem, UINT action) {
  CWnd* wnd = CWnd::FromWidget(w);
  if (!wnd || !wnd->m_hWnd) return 0;
  CWnd* parent = wnd->GetParent();
  if (!parent) return 0;
  NMTREEVIEW nm;
  nm.hdr.hwndFrom = wnd->m_hWnd;
  nm.hdr.idFrom = static_cast<std::uintptr_t>(wnd->GetDlgCtrlID());
  nm.hdr.code = code;
  nm.itemOld = oldItem;
  nm.itemNew = newItem;
  nm.action = action;
  return parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(wnd->GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
}

void ExpandChanged(QTreeWidget* t, QTreeWidgetItem* item, bool expanded) {
  // Comes before the test for children, since a row still to come has none until this call.
  if (expanded) MakeRowsToCome(t, item);
  if (t->property("halvio.expanding").isValid() || item->childCount() == 0) return;
  // The property marks a change under way: the setExpanded calls below would otherwise come back
  // here and ask the parent again.
  t->setProperty("halvio.expanding", true);
  const QPointer<QTreeWidget> tree(t);
  // The row already stands in its new state, so it is put back while the parent is asked. Opening
  // a closed row runs: open, closed again, TVN_ITEMEXPANDING, open, TVN_ITEMEXPANDED. A refusal
  // simply leaves it closed.
  item->setExpanded(!expanded);
  const UINT action = expanded ? TVE_EXPAND : TVE_COLLAPSE;
  const bool refused = NotifyTree(t, TVN_ITEMEXPANDING, nullptr, item, action) != 0;
  // The handler may have destroyed the tree; nothing of it may be touched then.
  if (!tree) return;
  if (!refused) item->setExpanded(expanded);
  // Cleared before the last notice, so that rows the handler opens in answer get notices of their
  // own.
  t->setProperty("halvio.expanding", QVariant());
  if (!refused) NotifyTree(t, TVN_ITEMEXPANDED, nullptr, item, action);
}

}  // namespace control_internal

namespace {
// Gives null for a missing widget or one of another kind, which the callers test before use.
QTreeWidget* Tree(const QWidget* w) { return qobject_cast<QTreeWidget*>(const_cast<QWidget*>(w)); }
// These handles are markers, not items, and must never be followed as pointers.
bool Special(HTREEITEM i) { return i == TVI_ROOT || i == TVI_FIRST || i == TVI_LAST; }
// The picture numbers are stored apart from the icon, so that ShowImages can build the icon again
// when the image list changes.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;

// Whether `item` is `ancestor` or lies below it.
bool Within(HTREEITEM item, HTREEITEM ancestor) {
  for (HTREEITEM i = item; i; i = i->parent())
    if (i == ancestor) return true;
  return false;
}

// The items each tree holds, so that a handle is checked without walking the tree (a fill of
// many rows under their parents stays linear). Kept for the program's whole life: a tree may go
// after static objects do.
// The set's entries come from a pool of the tree's own: a fill of many rows would otherwise
// ask the heap for each.
struct LiveSet {
  // Declared before the set that draws on it: members go in reverse order, so the set hands its
  // memory back while the pool still exists.
  std::pmr::unsynchronized_pool_resource pool;
  std::pmr::unordered_set<HTREEITEM> items{&pool};
  std::function<void(HTREEITEM)> makeRows;  // of rows still to come
};
using LiveItemSet = std::pmr::unordered_set<HTREEITEM>;

std::unordered_map<const QTreeWidget*, std::unique_ptr<LiveSet>>& LiveItems() {
  static auto* all = new std::unordered_map<const QTreeWidget*, std::unique_ptr<LiveSet>>();
  return *all;
}

LiveItemSet& LiveItemsOf(QTreeWidget* t) {
  auto& all = LiveItems();
  auto it = all.find(t);
  if (it == all.end()) {
    it = all.emplace(t, std::make_unique<LiveSet>()).first;
    // Without this a later tree at the same address would take over the old one's handles and row
    // maker.
    QObject::connect(t, &QObject::destroyed, [t] { LiveItems().erase(t); });
  }
  return it->second->items;
}

// A tree row. Its label and data are fields: as the item's roles they would cost each row two
// lists and a text in the toolkit's form, made for every row though only the rows shown need
// that form.
class TreeRow : public QTreeWidgetItem {
 public:
  // A type of its own lets RowOf tell these rows from plain items before casting.
  static constexpr int kType = QTreeWidgetItem::UserType + 1;
  TreeRow() : QTreeWidgetItem(kType) {}
  // The label is turned into a QString only when Qt asks for it, which is mainly when the row is
  // shown or measured.
  QVariant data(int column, int role) const override {
    if (IsLabel(column, role)) return QString::fromStdString(label);
    return QTreeWidgetItem::data(column, role);
  }
  // Qt's setText and the label editor both end here, so the field stays the one place the label is
  // kept.
  void setData(int column, int role, const QVariant& value) override {
    if (IsLabel(column, role)) SetLabel(value.toString().toStdString());
    else QTreeWidgetItem::setData(column, role, value);
  }
  // A label set to what it holds is left alone: the tree would repaint the row for nothing.
  void SetLabel(std::string_view text) {
    if (text == label) return;
    label.assign(text);
    // Qt cannot see a change to a plain field; this tells the tree to draw the row again.
    emitDataChanged();
  }
  // The rows below are still to come: the row shows that it opens all the same.
  void SetRowsToCome(bool toCome) {
    rowsToCome = toCome;
    setChildIndicatorPolicy(toCome ? ShowIndicator : DontShowIndicatorWhenChildless);
  }
  std::string label;  // UTF-8
  std::uintptr_t value = 0;  // the item data
  bool rowsToCome = false;

 private:
  static bool IsLabel(int column, int role) { return column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole); }
};

// Null for an empty handle, a marker or an item of another type. The type is read from the item
// itself, so a handle that may be stale goes through StillInTree first.
TreeRow* RowOf(HTREEITEM item) {
  return item && !Special(item) && item->type() == TreeRow::kType ? static_cast<TreeRow*>(item) : nullptr;
}

void MakeRowsToCome(QTreeWidget* t, QTreeWidgetItem* item) {
  TreeRow* row = RowOf(item);
  if (!row || !row->rowsToCome) return;
  // The mark goes before the maker runs: the maker may walk or fill this row through calls that
  // lead back here, and they must not start it again. If it makes no rows, the expand button is
  // gone too.
  row->SetRowsToCome(false);
  auto it = LiveItems().find(t);
  if (it != LiveItems().end() && it->second->makeRows && it->second->items.count(item)) it->second->makeRows(item);
}

// An item and everything below it leave the tree.
void ForgetLive(LiveItemSet& live, HTREEITEM item) {
  // Walks the children, so it has to run while the items still exist.
  live.erase(item);
  for (int i = 0; i < item->childCount(); ++i) ForgetLive(live, item->child(i));
}

bool StillInTree(QTreeWidget* t, HTREEITEM item) {
  // Only the pointer's value is compared and the item is never read, so a handle that was already
  // deleted may be asked about.
  auto it = LiveItems().find(t);
  return it != LiveItems().end() && it->second->items.count(item) != 0;
}

// Whether rows may go under `parent`: the top, or a row still in the tree.
bool TakesRows(QTreeWidget* t, HTREEITEM parent) {
  return !parent || parent == TVI_ROOT || (!Special(parent) && StillInTree(t, parent));
}

// A made row, with any rows below it, joins the tree under `parent` after `after`.
void JoinTree(QTreeWidget* t, HTREEITEM parent, HTREEITEM after, HTREEITEM item) {
  const bool top = !parent || parent == TVI_ROOT;
  const int count = top ? t->topLevelItemCount() : parent->childCount();
  // The end is the default. It serves TVI_LAST, a null `after` and a row that is not a child of
  // this parent; a sibling found at place 2 puts the new row at 3.
  int at = count;
  if (after == TVI_FIRST) at = 0;
  else if (after && !Special(after)) {
    const int i = top ? t->indexOfTopLevelItem(after) : parent->indexOfChild(after);
    if (i >= 0) at = i + 1;
  }
  Quiet q(t);
  if (top) t->insertTopLevelItem(at, item);
  else parent->insertChild(at, item);
  auto& live = LiveItemsOf(t);
  // The rows below come in with the item, so each is entered as well, or later checks would turn
  // their handles away. The list stands in for recursion, so a deep branch costs no call stack.
  std::vector<HTREEITEM> pending{item};
  while (!pending.empty()) {
    HTREEITEM i = pending.back();
    pending.pop_back();
    live.insert(i);
    for (int c = 0; c < i->childCount(); ++c) pending.push_back(i->child(c));
  }
}

// The line edit the tree opened to edit a label.
QLineEdit* OpenLabelEditor(QTreeWidget* t) {
  // An editor that was closed may linger hidden until Qt deletes it, so hidden ones are passed
  // over.
  for (QLineEdit* e : t->viewport()->findChildren<QLineEdit*>())
    if (!e->isHidden()) return e;
  return nullptr;
}

}  // namespace

// The label editor answers for itself, so that the dialog around the tree leaves it Enter and Esc.
class CTreeLabelEdit : public CEdit {
 public:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_GETDLGCODE) return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    return CEdit::DefWindowProc(msg, wParam, lParam);
  }
};

CTreeCtrl::~CTreeCtrl() {
  // While this is still a tree: its label editor goes with it.
  if (m_hWnd) DestroyWindow();
}

QWidget* CTreeCtrl::CreateWidget(const char*, QWidget* parent) { return CreateControlWidget("SysTreeView32", m_style, parent); }

// Drops the remembered handles that point into the branch about to go. It climbs from each through
// its parents, so it has to run before the item is deleted.
void CTreeCtrl::Forget(HTREEITEM item) {
  if (m_dropHilite && Within(m_dropHilite, item)) m_dropHilite = nullptr;
  if (m_pressItem && Within(m_pressItem, item)) m_pressItem = nullptr;
  if (m_insertMark && Within(m_insertMark, item)) m_insertMark = nullptr;
}

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCT insert;
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = text.c_str();
  // The structure only points at the text; the row takes its own copy during the call.
  return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCT insert;
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = text.c_str();
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCT* insert) {
  auto* t = Tree(m_widget);
  // The parent is checked before anything is made, so a refusal leaves no row to clean up.
  if (!t || !insert || !TakesRows(t, insert->hParent)) return nullptr;
  // The fields go in before the row joins the tree, which then hears of the row once and not of
  // each field; its state needs the tree.
  auto* item = new TreeRow();
  TVITEM fields = insert->item;
  fields.hItem = item;
  fields.mask &= ~static_cast<UINT>(TVIF_STATE);
  SetItem(&fields);
  JoinTree(t, insert->hParent, insert->hInsertAfter, item);
  if (insert->item.mask & TVIF_STATE) SetItemState(item, insert->item.state, insert->item.stateMask);
  // A new row has no picture: it needs one only from an image list.
  if (m_images) ShowImages(item);
  return item;
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  auto* t = Tree(m_widget);
  // TVI_ROOT stands for the whole tree and empties it; null and the other markers fail.
  if (!t || !item || Special(item)) return item == TVI_ROOT ? DeleteAllItems() : FALSE;
  if (!StillInTree(t, item)) return FALSE;
  Quiet q(t);
  // Both steps read the item's links, so they come before the delete, which takes the rows below
  // along and unhooks the item from the tree.
  Forget(item);
  ForgetLive(LiveItemsOf(t), item);
  delete item;
  return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems() {
  auto* t = Tree(m_widget);
  if (!t) return FALSE;
  Quiet q(t);
  // Cleared together with the live set before Qt deletes the items, so that no remembered handle
  // outlives them.
  m_dropHilite = m_pressItem = m_insertMark = nullptr;
  LiveItemsOf(t).clear();
  t->clear();
  return TRUE;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const {
  const TreeRow* row = RowOf(item);
  return row ? row->label : std::string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const std::string& text) {
  TreeRow* row = RowOf(item);
  if (!row) return FALSE;
  row->SetLabel(text);
  return TRUE;
}

std::uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const {
  const TreeRow* row = RowOf(item);
  return row ? row->value : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, std::uintptr_t data) {
  TreeRow* row = RowOf(item);
  if (!row) return FALSE;
  row->value = data;
  return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  if (!item || Special(item)) return FALSE;
  // A row whose pictures were never set gives 0 for both.
  image = item->data(0, kImageRole).toInt();
  selectedImage = item->data(0, kSelectedImageRole).toInt();
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  if (!item || Special(item)) return FALSE;
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  ShowImages(item);
  return TRUE;
}

// Builds the icon from the row's two picture numbers; Qt shows the second while the row is
// selected. Without an image list the icon is emptied, and a number the list has no picture for is
// left out.
void CTreeCtrl::ShowImages(HTREEITEM item) const {
  if (!item || Special(item)) return;
  QIcon icon;
  if (m_images) {
    if (const QPixmap* normal = m_images->Image(item->data(0, kImageRole).toInt())) icon.addPixmap(*normal, QIcon::Normal);
    if (const QPixmap* selected = m_images->Image(item->data(0, kSelectedImageRole).toInt()))
      icon.addPixmap(*selected, QIcon::Selected);
  }
  item->setIcon(0, icon);
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
  auto* t = Tree(m_widget);
  // The lists belong to the caller, who gets the former one back; neither is freed here.
  CImageList* old = which == TVSIL_STATE ? m_stateImages : m_images;
  if (which == TVSIL_STATE) {
    // State pictures (check boxes and the like) are kept for the caller only.
    m_stateImages = list;
    return old;
  }
  m_images = list;
  if (t) {
    if (list && list->GetImageSize().cx > 0) t->setIconSize(QSize(list->GetImageSize().cx, list->GetImageSize().cy));
    // The rows hold finished icons and not references into the list, so each one is built again.
    for (QTreeWidgetItemIterator it(t); *it; ++it) ShowImages(*it);
  }
  return old;
}

CImageList* CTreeCtrl::GetImageList(int which) const { return which == TVSIL_STATE ? m_stateImages : m_images; }

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return 0;
  UINT state = 0;
  // A row without children reads as closed, whatever Qt has noted for it.
  if (item->isExpanded() && item->childCount() > 0) state |= TVIS_EXPANDED;
  // The current row counts as selected even when Qt's selection does not hold it.
  if (item->isSelected() || t->currentItem() == item) state |= TVIS_SELECTED;
  if (item->font(0).bold()) state |= TVIS_BOLD;
  if (item == m_dropHilite) state |= TVIS_DROPHILITED;
  return state & mask;
}

// Only the bits in the mask change: state 0 with mask TVIS_BOLD takes the bold away and leaves the
// rest as it is.
BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return FALSE;
  if (mask & TVIS_BOLD) {
    QFont f = item->font(0);
    f.setBold(state & TVIS_BOLD);
    item->setFont(0, f);
  }
  if (mask & TVIS_EXPANDED) {
    // The rows are made first, so that the row has something to open onto.
    if (state & TVIS_EXPANDED) MakeRowsToCome(t, item);
    // Set, not done by the user: no notifications.
    t->setProperty("halvio.expanding", true);
    item->setExpanded(state & TVIS_EXPANDED);
    t->setProperty("halvio.expanding", QVariant());
  }
  if (mask & TVIS_SELECTED) {
    Quiet q(t);
    item->setSelected(state & TVIS_SELECTED);
  }
  // Taking the mark off a row that does not carry it passes the present target again, so another
  // row's highlight survives.
  if (mask & TVIS_DROPHILITED) SelectDropTarget((state & TVIS_DROPHILITED) ? item : (m_dropHilite == item ? nullptr : m_dropHilite));
  return TRUE;
}

// Fills in data, pictures and state as the mask asks. The text is not among them: pszText stays as
// the caller left it, and GetItemText gives the label. Asking for one picture fills both.
BOOL CTreeCtrl::GetItem(TVITEM* item) const {
  if (!item || !item->hItem || Special(item->hItem)) return FALSE;
  if (item->mask & TVIF_PARAM) item->lParam = GetItemData(item->hItem);
  if (item->mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) GetItemImage(item->hItem, item->iImage, item->iSelectedImage);
  if (item->mask & TVIF_STATE) item->state = GetItemState(item->hItem, item->stateMask);
  return TRUE;
}

BOOL CTreeCtrl::SetItem(const TVITEM* item) {
  if (!item || !item->hItem || Special(item->hItem)) return FALSE;
  HTREEITEM i = item->hItem;
  if ((item->mask & TVIF_TEXT) && item->pszText) SetItemText(i, item->pszText);
  if (item->mask & TVIF_PARAM) SetItemData(i, item->lParam);
  if (item->mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) {
    int image = 0, selected = 0;
    // The present pair is read first, so that setting one picture keeps the other: with 3 and 4
    // stored, a mask of TVIF_IMAGE alone and 7 gives 7 and 4.
    GetItemImage(i, image, selected);
    SetItemImage(i, (item->mask & TVIF_IMAGE) ? item->iImage : image,
                 (item->mask & TVIF_SELECTEDIMAGE) ? item->iSelectedImage : selected);
  }
  if (item->mask & TVIF_STATE) SetItemState(i, item->state, item->stateMask);
  return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const {
  auto* t = Tree(m_widget);
  return t && t->topLevelItemCount() ? t->topLevelItem(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  // Null and TVI_ROOT both mean the top level, so a walk can start without a handle.
  if (!item || item == TVI_ROOT) return GetRootItem();
  if (Special(item)) return nullptr;
  // Whoever walks below a row finds its rows, made now if they were still to come.
  if (auto* t = Tree(m_widget)) MakeRowsToCome(t, item);
  return item->childCount() ? item->child(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return nullptr;
  if (QTreeWidgetItem* p = item->parent()) {
    // A walk along the children asks for each one's place: the last answer is tried first, as
    // looking the place up runs through the children.
    static const QTreeWidgetItem* lastNext = nullptr;
    static int lastIndex = -1;
    // The remembered pointer is only compared, and the place is confirmed against this parent
    // before it is used, so an outdated answer costs one search and never gives a wrong row. Going
    // forward through 1000 children, the search runs once and not 1000 times.
    const int i = lastNext == item && lastIndex < p->childCount() && p->child(lastIndex) == item ? lastIndex : p->indexOfChild(item);
    HTREEITEM next = i + 1 < p->childCount() ? p->child(i + 1) : nullptr;
    lastNext = next;
    lastIndex = i + 1;
    return next;
  }
  const int i = t->indexOfTopLevelItem(item);
  return i + 1 < t->topLevelItemCount() ? t->topLevelItem(i + 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return nullptr;
  if (QTreeWidgetItem* p = item->parent()) {
    const int i = p->indexOfChild(item);
    return i > 0 ? p->child(i - 1) : nullptr;
  }
  const int i = t->indexOfTopLevelItem(item);
  return i > 0 ? t->topLevelItem(i - 1) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return item && !Special(item) ? item->parent() : nullptr; }

// Sends each relation to the method that answers it. Some codes, such as TVGN_ROOT and TVGN_CARET,
// ignore `item`.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  switch (code) {
    case TVGN_ROOT: return GetRootItem();
    case TVGN_NEXT: return GetNextSiblingItem(item);
    case TVGN_PREVIOUS: return GetPrevSiblingItem(item);
    case TVGN_PARENT: return GetParentItem(item);
    case TVGN_CHILD: return GetChildItem(item);
    case TVGN_FIRSTVISIBLE: return GetFirstVisibleItem();
    case TVGN_NEXTVISIBLE: return GetNextVisibleItem(item);
    case TVGN_PREVIOUSVISIBLE: return GetPrevVisibleItem(item);
    case TVGN_DROPHILITE: return m_dropHilite;
    case TVGN_CARET: return GetSelectedItem();
    case TVGN_LASTVISIBLE: return GetLastVisibleItem();
    default: return nullptr;
  }
}

HTREEITEM CTreeCtrl::GetSelectedItem() const {
  auto* t = Tree(m_widget);
  // Qt's current item, of which there is at most one, stands for the selection.
  return t ? t->currentItem() : nullptr;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t) return FALSE;
  // Null or a marker leaves the tree without a current row.
  t->setCurrentItem(item && !Special(item) ? item : nullptr);
  return TRUE;
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  if (!item || Special(item)) return FALSE;
  // Opening or toggling needs the rows first, as the test below turns away a row without children.
  // Closing must not make rows nobody will see.
  if (code != TVE_COLLAPSE)
    if (auto* t = Tree(m_widget)) MakeRowsToCome(t, item);
  if (item->childCount() == 0) return FALSE;
  const bool want = code == TVE_TOGGLE ? !item->isExpanded() : code == TVE_EXPAND;
  if (code != TVE_EXPAND && code != TVE_COLLAPSE && code != TVE_TOGGLE) return FALSE;
  if (item->isExpanded() == want) return TRUE;
  item->setExpanded(want);
  // The parent may refuse (TVN_ITEMEXPANDING).
  return item->isExpanded() == want ? TRUE : FALSE;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item)) return FALSE;
  // Opens the parents from the nearest one up. A parent whose opening is refused stays closed, and
  // the scrolling is tried all the same.
  for (HTREEITEM p = item->parent(); p; p = p->parent())
    if (!p->isExpanded()) Expand(p, TVE_EXPAND);
  t->scrollToItem(item);
  return TRUE;
}

UINT CTreeCtrl::GetCount() const {
  auto* t = Tree(m_widget);
  if (!t) return 0;
  // Rows still to come count: they are made first.
  for (bool made = true; made;) {
    // The waiting rows are gathered before any is filled, because filling changes the tree under
    // the iterator. New rows may themselves be waiting, so the passes repeat until one finds none.
    std::vector<QTreeWidgetItem*> waiting;
    for (QTreeWidgetItemIterator it(t); *it; ++it)
      if (const TreeRow* row = RowOf(*it); row && row->rowsToCome) waiting.push_back(*it);
    for (QTreeWidgetItem* item : waiting) MakeRowsToCome(t, item);
    made = !waiting.empty();
  }
  UINT n = 0;
  for (QTreeWidgetItemIterator it(t); *it; ++it) ++n;
  return n;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  const TreeRow* row = RowOf(item);
  // Answers yes for rows still to come without making them, so it is cheap to ask while filling a
  // tree.
  return row && (row->childCount() > 0 || row->rowsToCome) ? TRUE : FALSE;
}

namespace {

// The label's box of an item's row: after the indentation and the icon.
QRect LabelRect(QTreeWidget* t, QTreeWidgetItem* item) {
  // With a row starting at 20, icons 16 wide and a text of 50, the box starts at 38 and is 56
  // wide: 2 between icon and text, 6 of margin. HitTest, GetItemRect and the insert mark all use
  // this box.
  const QRect row = t->visualItemRect(item);
  int left = row.left();
  if (!item->icon(0).isNull()) left += t->iconSize().width() + 2;
  const int width = t->fontMetrics().horizontalAdvance(item->text(0)) + 6;
  return QRect(left, row.top(), width, row.height());
}

}  // namespace

// The point is in viewport coordinates. Above and below are tested before left and right, so a
// point beyond a corner reads as above or below. The item is returned for its whole row,
// indentation and empty space included, so callers need the flags to tell the parts apart.
HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  auto* t = Tree(m_widget);
  UINT f = TVHT_NOWHERE;
  HTREEITEM found = nullptr;
  if (t) {
    const QWidget* view = t->viewport();
    const QPoint p(point.x, point.y);
    if (p.y() < 0) f = TVHT_ABOVE;
    else if (p.y() >= view->height()) f = TVHT_BELOW;
    else if (p.x() < 0) f = TVHT_TOLEFT;
    else if (p.x() >= view->width()) f = TVHT_TORIGHT;
    else if (QTreeWidgetItem* item = t->itemAt(p)) {
      found = item;
      const QRect row = t->visualItemRect(item);
      const QRect label = LabelRect(t, item);
      if (p.x() < row.left()) {
        // The indentation; its last step holds the expand button.
        const TreeRow* r = RowOf(item);
        const bool opens = item->childCount() > 0 || (r && r->rowsToCome);
        // With the row starting at 40 and an indentation of 20, x from 20 to 39 is the button and
        // anything less is plain indentation. A row that cannot open has no button.
        f = opens && p.x() >= row.left() - t->indentation() ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
      } else if (!item->icon(0).isNull() && p.x() < label.left()) {
        f = TVHT_ONITEMICON;
      } else if (p.x() < label.right() + 1) {
        // QRect's right edge is the last column inside, so one is added to take that column in.
        f = TVHT_ONITEMLABEL;
      } else {
        f = TVHT_ONITEMRIGHT;
      }
    }
  }
  if (flags) *flags = f;
  return found;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item) || !rect) return FALSE;
  QRect r = t->visualItemRect(item);
  // A row inside a closed branch has no place on screen and so no rectangle.
  if (r.isEmpty()) return FALSE;
  if (textOnly) r = LabelRect(t, item);
  else r = QRect(0, r.top(), t->viewport()->width(), r.height());
  *rect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  return TRUE;
}

HTREEITEM CTreeCtrl::GetFirstVisibleItem() const {
  auto* t = Tree(m_widget);
  // The middle of the top edge is probed because it falls within a row even when the rows are
  // indented; an empty tree gives null.
  return t ? t->itemAt(QPoint(t->viewport()->width() / 2, 0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextVisibleItem(HTREEITEM item) const {
  auto* t = Tree(m_widget);
  // Moves along the rows that open branches show, including those scrolled out of the viewport.
  return t && item && !Special(item) ? t->itemBelow(item) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevVisibleItem(HTREEITEM item) const {
  auto* t = Tree(m_widget);
  return t && item && !Special(item) ? t->itemAbove(item) : nullptr;
}

// The last row that open branches show, which may lie below the viewport.
HTREEITEM CTreeCtrl::GetLastVisibleItem() const {
  auto* t = Tree(m_widget);
  if (!t || t->topLevelItemCount() == 0) return nullptr;
  // The last top-level item, then down its last expanded children.
  HTREEITEM item = t->topLevelItem(t->topLevelItemCount() - 1);
  while (item->isExpanded() && item->childCount() > 0) item = item->child(item->childCount() - 1);
  return item;
}

int CTreeCtrl::GetItemHeight() const {
  auto* t = Tree(m_widget);
  if (!t) return 0;
  // The first row stands for all of them; an empty tree falls back on the font's height with a
  // small margin.
  if (t->topLevelItemCount() > 0) return t->visualItemRect(t->topLevelItem(0)).height();
  return t->fontMetrics().height() + 2;
}

UINT CTreeCtrl::GetVisibleCount() const {
  auto* t = Tree(m_widget);
  const int h = GetItemHeight();
  // Counts whole rows only: a viewport 205 high with rows of 20 gives 10.
  return t && h > 0 ? static_cast<UINT>(t->viewport()->height() / h) : 0;
}

COLORREF CTreeCtrl::SetBkColor(COLORREF color) {
  const COLORREF old = m_bkColor;
  m_bkColor = color;
  if (auto* t = Tree(m_widget)) {
    QPalette pal = t->palette();
    // CLR_NONE and CLR_DEFAULT bring back the application's own background, while the value as
    // given is what the next call returns.
    pal.setColor(QPalette::Base, color == CLR_NONE || color == CLR_DEFAULT ? QApplication::palette(t).color(QPalette::Base)
                                                                           : ToQColor(color));
    t->setPalette(pal);
  }
  return old;
}

BOOL CTreeCtrl::SetInsertMark(HTREEITEM item, BOOL after) {
  auto* t = Tree(m_widget);
  if (!t) return FALSE;
  // Null or a marker removes the mark; the repaint below clears it from the screen.
  m_insertMark = item && !Special(item) ? item : nullptr;
  m_insertAfter = after;
  t->viewport()->update();
  return TRUE;
}

COLORREF CTreeCtrl::SetInsertMarkColor(COLORREF color) {
  const COLORREF old = m_insertMarkColor;
  m_insertMarkColor = color;
  if (auto* t = Tree(m_widget); t && m_insertMark) t->viewport()->update();
  return old;
}

// Runs after the normal painting, so that the mark lies over the rows and is not drawn over by
// them.
void CTreeCtrl::PaintInsertMark() {
  auto* t = Tree(m_widget);
  if (!t || !m_insertMark) return;
  const QRect row = t->visualItemRect(m_insertMark);
  if (row.isEmpty()) return;
  const QRect label = LabelRect(t, m_insertMark);
  // The strip is two pixels high and ends at y: before a row whose top is 40 it covers 39 and 40.
  // It runs from the label's left edge to the viewport's right, so its indentation shows the
  // level.
  const int y = m_insertAfter ? row.bottom() : row.top();
  CPaintDC dc(this);
  if (!dc.painter()) return;
  dc.painter()->fillRect(QRect(label.left(), y - 1, t->viewport()->width() - label.left(), 2), ToQColor(m_insertMarkColor));
}

BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t) return FALSE;
  // The old target gives up its colours first, so that only one row is highlighted. An empty value
  // lets the tree's own colours through again.
  if (m_dropHilite) {
    m_dropHilite->setData(0, Qt::BackgroundRole, QVariant());
    m_dropHilite->setData(0, Qt::ForegroundRole, QVariant());
  }
  m_dropHilite = item && !Special(item) ? item : nullptr;
  if (m_dropHilite) {
    m_dropHilite->setData(0, Qt::BackgroundRole, t->palette().brush(QPalette::Highlight));
    m_dropHilite->setData(0, Qt::ForegroundRole, t->palette().brush(QPalette::HighlightedText));
  }
  return TRUE;
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM item) {
  auto* t = Tree(m_widget);
  if (!t || !item || Special(item) || !m_hWnd) return nullptr;
  // Only one label is edited at a time: an edit still open is cancelled, and its ending has run,
  // before the next begins.
  if (m_labelEdit) EndEditLabelNow(TRUE);
  // Rows are editable only while an edit runs; otherwise Qt could open an editor on its own
  // without the parent being asked.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  t->editItem(item, 0);
  QLineEdit* line = OpenLabelEditor(t);
  if (!line) {
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return nullptr;
  }
  // The edit control is a window of its own, there when the parent is asked.
  auto* edit = new CTreeLabelEdit;
  edit->m_layerOwned = true;
  if (!edit->AttachWidget(line, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, this, 1)) {
    delete edit;
    return nullptr;
  }
  m_labelEdit = edit;
  // Handles are kept and not pointers: the parent's handler may destroy the tree or the editor,
  // and a handle can still be looked up afterwards.
  const HWND self = m_hWnd, editHwnd = edit->m_hWnd;
  const std::string before = GetItemText(item);
  NMTVDISPINFO info;
  info.hdr.hwndFrom = m_hWnd;
  info.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
  info.hdr.code = TVN_BEGINLABELEDIT;
  info.item.hItem = item;
  info.item.lParam = GetItemData(item);
  info.item.pszText = before.c_str();
  CWnd* parent = GetParent();
  // A non-zero answer refuses the edit.
  const bool refused = parent && parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&info));
  // The control itself is gone, so no member may be touched from here on.
  if (CWnd::FromHandle(self) != this) return nullptr;
  // Destroys the edit control if it still exists. The tree's pointer to it is dropped only when
  // that handle is really gone and the tree itself still stands.
  auto endEditor = [self, editHwnd] {
    if (CWnd* e = CWnd::FromHandle(editHwnd)) e->DestroyWindow();
    if (auto* wnd = dynamic_cast<CTreeCtrl*>(CWnd::FromHandle(self)); wnd && !CWnd::FromHandle(editHwnd)) wnd->m_labelEdit = nullptr;
  };
  if (refused || !CWnd::FromHandle(editHwnd)) {
    // The ending below is not connected yet, so a refused edit closes without a TVN_ENDLABELEDIT.
    if (QLineEdit* open = OpenLabelEditor(t)) Q_EMIT t->itemDelegate()->closeEditor(open, QAbstractItemDelegate::RevertModelCache);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    endEditor();
    return nullptr;
  }
  // The end: the parent keeps the typed text (or the one it puts in its place) by answering
  // TRUE, else the label stays as it was.
  const QPointer<QTreeWidget> tree(t);
  const QPointer<QLineEdit> editor(line);
  // The handler has to cut its own connection, which exists only once connect has returned; the
  // shared holder lets it find the value later.
  auto conn = std::make_shared<QMetaObject::Connection>();
  *conn = QObject::connect(
      t->itemDelegate(), &QAbstractItemDelegate::closeEditor, t,
      [tree, editor, self, item, before, conn, endEditor](QWidget* closed, QAbstractItemDelegate::EndEditHint hint) {
        // One delegate serves all the tree's editors, so the ending of any other is ignored.
        if (closed != editor.data()) return;
        // Cut before the parent is told, so that this ending runs once even if the handler starts
        // another edit.
        QObject::disconnect(*conn);
        auto* wnd = dynamic_cast<CTreeCtrl*>(CWnd::FromHandle(self));
        // The row may have been deleted while its label was being edited; then only the editor is
        // cleared away.
        if (!tree || !wnd || !StillInTree(tree, item)) {
          endEditor();
          return;
        }
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        const bool cancelled = hint == QAbstractItemDelegate::RevertModelCache;
        // When the edit was accepted, Qt has already put the typed text into the row, so it is
        // read here and the old label is put back. Changing "Old" to "New", the parent sees "Old"
        // in the row and "New" in the notice, and the row takes "New" only on a non-zero answer.
        const std::string typed = item->text(0).toStdString();
        {
          Quiet q(tree);
          item->setText(0, QString::fromStdString(before));
        }
        NMTVDISPINFO end;
        end.hdr.hwndFrom = self;
        end.hdr.idFrom = static_cast<std::uintptr_t>(wnd->GetDlgCtrlID());
        end.hdr.code = TVN_ENDLABELEDIT;
        end.item.hItem = item;
        end.item.lParam = wnd->GetItemData(item);
        // No text tells the parent that the edit was cancelled.
        end.item.pszText = cancelled ? nullptr : typed.c_str();
        CWnd* owner = wnd->GetParent();
        const LRESULT keep =
            owner ? owner->SendMessage(WM_NOTIFY, static_cast<WPARAM>(wnd->GetDlgCtrlID()), reinterpret_cast<LPARAM>(&end)) : 0;
        // The handler may have pointed pszText at a text of its own, or have deleted the row or
        // the tree, so all of it is checked again after the call.
        if (keep && end.item.pszText && tree && StillInTree(tree, item)) item->setText(0, QString::fromUtf8(end.item.pszText));
        endEditor();
      });
  return edit;
}

// Ends an open edit through the delegate's signals, as Qt would, so that the ending set up in
// EditLabel runs before this returns. FALSE means no edit was open.
BOOL CTreeCtrl::EndEditLabelNow(BOOL cancel) {
  auto* t = Tree(m_widget);
  QLineEdit* line = m_labelEdit ? qobject_cast<QLineEdit*>(m_labelEdit->GetWidget()) : nullptr;
  if (!t || !line) return FALSE;
  QAbstractItemDelegate* delegate = t->itemDelegate();
  // Has to come before the closing, which reads the typed text back from the row.
  if (!cancel) Q_EMIT delegate->commitData(line);
  Q_EMIT delegate->closeEditor(line, cancel ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::SubmitModelCache);
  return TRUE;
}

// Adds the classic tree's behaviour ahead of the common handling: a case that breaks goes on to
// CWnd, one that returns ends here. The point means something only for mouse messages.
LRESULT CTreeCtrl::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* t = Tree(m_widget);
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (msg) {
    case WM_VSCROLL:
      // A non-zero lParam names a scroll bar control; such messages take the common way.
      if (t && !lParam) {
        // Sent by the program: one item per line.
        QScrollBar* bar = t->verticalScrollBar();
        // At least one row, so that paging still moves in a viewport lower than a row.
        const int page = std::max(1, static_cast<int>(GetVisibleCount()));
        switch (LOWORD(wParam)) {
          case SB_LINEUP: bar->setValue(bar->value() - 1); break;
          case SB_LINEDOWN: bar->setValue(bar->value() + 1); break;
          case SB_PAGEUP: bar->setValue(bar->value() - page); break;
          case SB_PAGEDOWN: bar->setValue(bar->value() + page); break;
          case SB_TOP: bar->setValue(bar->minimum()); break;
          case SB_BOTTOM: bar->setValue(bar->maximum()); break;
          case SB_THUMBPOSITION:
          case SB_THUMBTRACK: bar->setValue(static_cast<int>(HIWORD(wParam))); break;
          default: break;
        }
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      UINT flags = 0;
      HTREEITEM item = HitTest(point, &flags);
      // Remembers where a drag could start: on the icon or label, and right of the label only when
      // the whole row selects. A press on the button or the indentation starts none.
      m_pressItem = (flags & TVHT_ONITEM) || ((m_style & TVS_FULLROWSELECT) && (flags & TVHT_ONITEMRIGHT)) ? item : nullptr;
      m_pressPoint = point;
      if (msg == WM_LBUTTONDOWN && !HasToolkitDefault(this, msg) && item) {
        // A press the program sends selects as the user's would.
        if (flags & TVHT_ONITEMBUTTON) Expand(item, TVE_TOGGLE);
        else if (m_pressItem || (flags & TVHT_ONITEMINDENT) == 0) SelectItem(item);
        return 0;
      }
      break;
    }
    case WM_MOUSEMOVE:
      // A drag begins once the pointer has gone far enough along either axis: with a distance of
      // 10 and a press at 50,50, a move to 57,50 is still a click and one to 60,50 a drag.
      if (m_pressItem && (wParam & MK_LBUTTON) &&
          (std::abs(point.x - m_pressPoint.x) >= QApplication::startDragDistance() ||
           std::abs(point.y - m_pressPoint.y) >= QApplication::startDragDistance())) {
        HTREEITEM item = m_pressItem;
        // Forgotten before the parent is told, so that one press reports at most one drag, even if
        // the handler runs a message loop of its own.
        m_pressItem = nullptr;
        if (!(m_style & TVS_DISABLEDRAGDROP)) {
          CWnd* parent = GetParent();
          NMTREEVIEW nm;
          nm.hdr.hwndFrom = m_hWnd;
          nm.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
          nm.hdr.code = TVN_BEGINDRAG;
          nm.itemNew = item;
          // The place of the press and not the pointer's present one, so the parent knows where
          // the row was taken hold of.
          nm.ptDrag = m_pressPoint;
          if (parent) parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
          return 0;  // the tree's own handling does not see the drag
        }
      }
      // Covers a release this control never saw: the next move with the button up ends the press.
      if (!(wParam & MK_LBUTTON)) m_pressItem = nullptr;
      break;
    case WM_LBUTTONUP:
      m_pressItem = nullptr;
      break;
    case WM_KEYDOWN: {
      // Kept because the key handler may destroy this control, for instance by closing its dialog;
      // the handle tells afterwards.
      const HWND self = m_hWnd;
      if (CWnd* parent = GetParent()) {
        NMTVKEYDOWN key;
        key.hdr.hwndFrom = m_hWnd;
        key.hdr.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
        key.hdr.code = TVN_KEYDOWN;
        key.wVKey = static_cast<WORD>(wParam);
        parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&key));
        // Enter is reported a second time as NM_RETURN, after the key itself and only if the tree
        // survived the first notice.
        if (wParam == VK_RETURN && CWnd::FromHandle(self) == this) {
          NMHDR ret;
          ret.hwndFrom = m_hWnd;
          ret.idFrom = static_cast<std::uintptr_t>(GetDlgCtrlID());
          ret.code = NM_RETURN;
          parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&ret));
        }
      }
      if (CWnd::FromHandle(self) != this) return 0;
      break;
    }
    case TVM_ENDEDITLABELNOW:
      // A non-zero wParam cancels, zero keeps the typed text.
      return EndEditLabelNow(static_cast<BOOL>(wParam));
    case WM_PAINT: {
      const LRESULT r = CWnd::DefWindowProc(msg, wParam, lParam);
      PaintInsertMark();
      return r;
    }
    case WM_DESTROY:
      if (m_labelEdit) {
        CEdit* edit = m_labelEdit;
        // Cleared before the editor is destroyed, so that nothing running during its end finds the
        // pointer still set.
        m_labelEdit = nullptr;
        edit->DestroyWindow();
      }
      break;
    default:
      break;
  }
  return CWnd::DefWindowProc(msg, wParam, lParam);
}

// Puts a whole branch into the tree from a flat list in which each row gives its depth, and
// returns the branch's top row. Without an image list the branch is built outside the tree and
// joined in one step; with one, the rows go in singly.
HTREEITEM InsertTreeBranch(CTreeCtrl& tree, const std::vector<TreeBranchRow>& rows, HTREEITEM parent, HTREEITEM after) {
  auto* t = Tree(tree.GetWidget());
  if (!t || rows.empty() || !TakesRows(t, parent)) return nullptr;
  auto rowOf = [](const TreeBranchRow& r) {
    auto* item = new TreeRow();
    // The fields are set directly, as no tree holds the row yet and there is nothing to repaint.
    item->label.assign(r.text);
    item->value = r.data;
    if (r.rowsToCome) item->SetRowsToCome(true);
    return item;
  };
  if (tree.GetImageList(TVSIL_NORMAL)) {
    // Each row needs its picture from the tree: row by row.
    std::vector<HTREEITEM> under{parent};
    HTREEITEM first = nullptr;
    for (const TreeBranchRow& r : rows) {
      // A negative depth counts as 0, later rows are at least 1 so that they stay below the first,
      // and none goes deeper than one below its predecessor. Depths 0, 1, 1, 5 put the second and
      // third rows under the first and the fourth under the third.
      const std::size_t depth = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(r.depth, 0)), first ? 1 : 0, under.size() - 1);
      under.resize(depth + 1);
      HTREEITEM made = tree.InsertItem(std::string(r.text), under.back(), depth == 0 ? after : TVI_LAST);
      // The rows made so far stay in the tree, and the first of them is still returned.
      if (!made) break;
      tree.SetItemData(made, r.data);
      if (r.rowsToCome) SetRowsToCome(tree, made);
      if (!first) first = made;
      under.push_back(made);
    }
    return first;
  }
  // The rows above the next one, by depth; a row deeper than one below its predecessor hangs
  // under the predecessor.
  HTREEITEM top = rowOf(rows.front());
  std::vector<HTREEITEM> above{top};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // `above` is cut back to the ancestors of this row, whose parent is then the last entry. The
    // depth of the first row is not read: it is the top in any case.
    const std::size_t depth = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(rows[i].depth, 1)), 1, above.size());
    above.resize(depth);
    HTREEITEM made = rowOf(rows[i]);
    above.back()->addChild(made);
    above.push_back(made);
  }
  // Only here does the tree hear of the branch, and every row in it becomes a live handle.
  JoinTree(t, parent, after, top);
  return top;
}

void SetTreeRowMaker(CTreeCtrl& tree, std::function<void(HTREEITEM)> makeRows) {
  if (auto* t = Tree(tree.GetWidget())) {
    // Called for its effect: it makes the tree's entry, with its clean-up, which the next line
    // relies on.
    LiveItemsOf(t);
    LiveItems()[t]->makeRows = std::move(makeRows);
  }
}

bool RowsToCome(CTreeCtrl& tree, HTREEITEM item) {
  auto* t = Tree(tree.GetWidget());
  // The live set is asked first, because RowOf reads the item. Asking makes no rows.
  const TreeRow* row = t && StillInTree(t, item) ? RowOf(item) : nullptr;
  return row && row->rowsToCome;
}

// Turns a row back into one whose rows are made on demand. Its present rows are deleted, so
// handles into them are no longer good after this.
void SetRowsToCome(CTreeCtrl& tree, HTREEITEM item) {
  TreeRow* row = RowOf(item);
  auto* t = Tree(tree.GetWidget());
  if (!row || !t || !StillInTree(t, item)) return;
  while (row->childCount()) tree.DeleteItem(row->child(0));
  // Closed, as a row without rows below: the rows made later must not show open.
  t->setProperty("halvio.expanding", true);
  row->setExpanded(false);
  t->setProperty("halvio.expanding", QVariant());
  // Marked last, when the old rows are gone and the row is closed, so that the maker later fills
  // an empty row.
  row->SetRowsToCome(true);
}

void ClearTreeSelectionQuietly(CTreeCtrl& tree) {
  auto* t = Tree(tree.GetWidget());
  if (!t || !t->currentItem()) return;
  Quiet q(t);
  // Qt keeps the current row and the selection apart, so both are cleared; otherwise a row could
  // stay highlighted with none current.
  t->setCurrentItem(nullptr);
  t->clearSelection();
}
