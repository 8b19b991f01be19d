/*
 * Gives a playlist tree its drag and drop behaviour and a fill that reuses existing rows.
 * OnDragDrop turns a drag message into a target row, and DropAt checks that row again before
 * moving a play item or handing the finder's choice to the owning editor. Files from outside pass
 * through FileDropRow both while hovering and when dropped, so the marked row and the accepting
 * row follow one rule. The item data of each row holds its kind and record id, and records are
 * looked up from it. Track lines may be left out by the fill and made later by a callback.
 */
#include "Halvio/Shell/PlaylistTreeCtrl.h"

#include "Diag.h"
#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Player/PlaylistRows.h"
#include "Halvio/Player/PlaylistTreeRules.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "platform/ui/Busy.h"
#include "platform/ui/TreeRefill.h"
#include "platform/ui/CommonDialogs.h"

using namespace playlists;

namespace {

// The whole width of a row counts as a hit, while the empty area below the last row does not.
constexpr UINT kOnItemOrRight = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON |
                                TVHT_ONITEMRIGHT | TVHT_ONITEMSTATEICON;
// Files from outside are taken on the row itself, not right of its label.
constexpr UINT kOnItem = kOnItemOrRight & ~static_cast<UINT>(TVHT_ONITEMRIGHT);

CVelkMusicTables& Tables() { return theApp().m_musicTables; }

}  // namespace

BOOL CPlaylistTreeCtrl::CanDrag(HTREEITEM item) {
  CommentPrintf("OnBeginDrag(%d)\n", static_cast<int>(reinterpret_cast<std::uintptr_t>(item)));
  return item && KindOf(static_cast<std::uint32_t>(GetItemData(item))) != kTrackLine;
}

// The source window plays no part in the answer, which is why the file drop code can pass null for
// it.
int CPlaylistTreeCtrl::CanDropFrom(HTREEITEM target, CWnd*) {
  return target ? GetDropAction(static_cast<std::uint32_t>(GetItemData(target))) : kNoDrop;
}

int CPlaylistTreeCtrl::CanDropOnSelf(HTREEITEM dragItem, HTREEITEM target) {
  if (!dragItem || !target) return kNoDrop;
  MoveRelation rel;
  rel.same = target == dragItem;
  // MoveItem inserts in front of an item, so a drop on the next sibling would leave the dragged
  // row where it is.
  rel.nextSibling = GetNextSiblingItem(dragItem) == target;
  rel.child = GetParentItem(target) == dragItem;
  // A drop on a playlist appends, so the playlist's own last item would not move either.
  rel.parentOfLastChild = GetParentItem(dragItem) == target && !GetNextSiblingItem(dragItem);
  return GetMoveAction(static_cast<std::uint32_t>(GetItemData(dragItem)), static_cast<std::uint32_t>(GetItemData(target)),
                       rel);
}

void CPlaylistTreeCtrl::OnLButtonDown(UINT flags, int x, int y) { CHookedTreeCtrl::OnLButtonDown(flags, x, y); }

std::string CPlaylistTreeCtrl::GetItemToolTip(HTREEITEM item) {
  return item ? TooltipText(Tables(), static_cast<std::uint32_t>(GetItemData(item))) : std::string();
}

// ---- drops of the drag messages ------------------------------------------------------------------

int CPlaylistTreeCtrl::OnDragDrop(WPARAM screenPoint, LPARAM sourceParam) {
  auto* source = reinterpret_cast<CWnd*>(sourceParam);
  const bool fromSelf = source == this;
  // Accepts a message only from the registered drop source, or from this tree itself when that is
  // allowed.
  if (!source || !(source == m_dropSource || (fromSelf && m_acceptSelf))) return FALSE;
  // The packed coordinates are read as signed values, as a screen left of or above the main one
  // gives negative ones.
  CPoint point(GET_X_LPARAM(static_cast<LPARAM>(screenPoint)), GET_Y_LPARAM(static_cast<LPARAM>(screenPoint)));
  ScreenToClient(&point);
  auto rule = [&](HTREEITEM item) { return fromSelf ? CanDropOnSelf(m_dragItem, item) : CanDropFrom(item, source); };
  HTREEITEM first = GetFirstVisibleItem();
  // An empty tree gives a height of 0, and then all probes fall on the same point.
  const int h = first ? GetItemHeight() : 0;
  UINT flagsA = 0, flagsB = 0, flagsC = 0;
  HTREEITEM a = HitTest(point, &flagsA);
  // The second probe lies half a row lower, so near the edge of two rows `a` and `b` differ.
  HTREEITEM b = HitTest(CPoint(point.x, point.y + h / 2), &flagsB);
  HTREEITEM target = nullptr;
  UINT flags = 0;
  // Both rules are evaluated even without a row under the probe; they answer kNoDrop for null.
  switch (ChooseDropTarget(a != nullptr, rule(a), b != nullptr, rule(b), true)) {
    case DropTarget::PlaylistOfA:
      target = GetParentItem(a);
      flags = flagsA;
      break;
    case DropTarget::ParentOfAbove: {
      // Probes half a row above the point: with a height of 16 the offset is 8 - 16 = -8.
      HTREEITEM c = HitTest(CPoint(point.x, point.y + h / 2 - h), &flagsC);
      if (!c) return FALSE;
      // A playlist has no parent: the drop then does nothing.
      target = GetParentItem(c);
      flags = flagsC;
      break;
    }
    case DropTarget::B:
      target = b;
      flags = flagsB;
      break;
    case DropTarget::A:
      target = a;
      flags = flagsA;
      break;
    case DropTarget::None:
      return FALSE;
  }
  // The message counts as handled even when DropAt turns the drop down.
  DropAt(flags, target, source);
  return TRUE;
}

void CPlaylistTreeCtrl::DropAt(UINT hitFlags, HTREEITEM target, CWnd* source) {
  if (!(hitFlags & kOnItemOrRight)) {
    MessageBeep(MB_OK);
    return;
  }
  if (!target || !m_owner) return;
  if (source != this) {
    // The rule is asked again because the target may be the parent of the row that was hit.
    if (CanDropFrom(target, source) != kNoDrop) m_owner->AddSelectionToPlaylist(target, TRUE);
    return;
  }
  if (CanDropOnSelf(m_dragItem, target) != kNoDrop) MoveItem(m_dragItem, target);
}

// With `before`, hInsertAfter comes in as the row to go in front of and is overwritten with the
// row to go after.
HTREEITEM CPlaylistTreeCtrl::InsertItemBefore(TVINSERTSTRUCT* insert, BOOL before) {
  if (!insert) return nullptr;
  if (before) {
    HTREEITEM prev = nullptr;
    bool found = false;
    for (HTREEITEM c = GetChildItem(insert->hParent); c && !found; c = GetNextSiblingItem(c)) {
      if (c == insert->hInsertAfter) found = true;
      else prev = c;
    }
    // Among A, B and C, B becomes A and A becomes TVI_FIRST. A row that is not a child of the
    // parent becomes TVI_LAST.
    insert->hInsertAfter = !found ? TVI_LAST : prev ? prev : TVI_FIRST;
  }
  return InsertItem(insert);
}

// The tree row is deleted and made anew at its new place, so everything needed from it is read
// beforehand. A target playlist gets the item at its end, a target item gets it in front.
void CPlaylistTreeCtrl::MoveItem(HTREEITEM dragged, HTREEITEM target) {
  auto& t = Tables();
  const auto data = static_cast<std::uint32_t>(GetItemData(dragged));
  const bool intoPlaylist = KindOf(static_cast<std::uint32_t>(GetItemData(target))) == kPlaylistRow;
  HTREEITEM parent = intoPlaylist ? target : GetParentItem(target);
  CPlayItemRecord* item = t.m_playItemTable.Find(IdOf(data));
  // Leaves before anything has been changed.
  if (!parent || !item) return;
  // The record changes playlists only when the parent differs; a move within one playlist is done
  // by Renumber alone. The namespace must be written out, as this method has the same name.
  if (GetParentItem(dragged) != parent) playlists::MoveItem(t, item->id, IdOf(static_cast<std::uint32_t>(GetItemData(parent))));
  const std::string text = GetItemText(dragged);
  DeleteItem(dragged);
  // The handle died with the row and must not be used by a later drop.
  m_dragItem = nullptr;
  TVINSERTSTRUCT insert;
  insert.hParent = parent;
  insert.hInsertAfter = intoPlaylist ? TVI_LAST : target;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  // Points into `text`, which has to live until the insertion is done.
  insert.item.pszText = text.c_str();
  insert.item.lParam = data;
  HTREEITEM moved = InsertItemBefore(&insert, !intoPlaylist);
  if (!moved) return;
  SetItemData(moved, data);
  // Deleting the row took its track lines along, so they are built again from the record. A single
  // track has none.
  if (item->type != PLAYITEM_TRACK) {
    Row rebuilt;
    if (MakeItemRow(t, *item, &rebuilt, true))
      for (const Row& line : rebuilt.children) SetItemData(InsertItem(line.text, moved, TVI_LAST), line.data);
  }
  // The playlist the item left keeps its positions.
  std::vector<RecordId> order;
  // The new order is read from the tree, which is why it happens after the insertion.
  for (HTREEITEM c = GetChildItem(parent); c; c = GetNextSiblingItem(c)) {
    const auto d = static_cast<std::uint32_t>(GetItemData(c));
    if (IsPlayItemKind(KindOf(d))) order.push_back(IdOf(d));
  }
  Renumber(t, IdOf(static_cast<std::uint32_t>(GetItemData(parent))), order);
  EnsureVisible(moved);
  SelectItem(moved);
  t.UpdatePlaylistTotals();
  // The owner needs no test here, since DropAt returns early without one.
  m_owner->SaveEdit();
  if (CControlTestDlg* main = theApp().m_mainDlg) main->RefreshPlaylists(static_cast<int>(data), 0);
}

// ---- music files from outside ----------------------------------------------------------------------

HTREEITEM CPlaylistTreeCtrl::FileDropRow(CPoint client) {
  UINT flags = 0;
  HTREEITEM item = HitTest(client, &flags);
  if (!item || !(flags & kOnItem)) return nullptr;
  // A null source stands for files from outside. Any answer other than inserting before or into
  // the playlist refuses the row.
  const int rule = CanDropFrom(item, nullptr);
  return rule == kInsertBefore || rule == kIntoPlaylist ? item : nullptr;
}

BOOL CPlaylistTreeCtrl::TrackShellDrop(CPoint screen) {
  CPoint client = screen;
  ScreenToClient(&client);
  HTREEITEM row = FileDropRow(client);
  CRect rect;
  // TRUE asks for the rectangle of the label alone, not of the full row.
  if (!row || !GetItemRect(row, &rect, TRUE)) {
    ClearDropMark();
    return FALSE;
  }
  m_markKind = CanDropFrom(row, nullptr);
  m_markRect = rect;
  DrawDropMark();
  CRect area;
  GetClientRect(&area);
  const int h = GetItemHeight();
  // Scrolling starts when the marked row is less than one row from an edge: -1 at the top, 1 at
  // the bottom. With a height of 16, an area of 200 and a row ending at 196, 200 - 196 = 4 gives
  // 1.
  m_autoScroll = rect.top - area.top < h ? -1 : area.bottom - rect.bottom < h ? 1 : 0;
  return TRUE;
}

BOOL CPlaylistTreeCtrl::OnDropFiles(COleDataObject* data, CPoint screen) {
  // Comes before the tests so that no mark stays behind on an early return.
  ClearDropMark();
  if (!data || !m_owner) return FALSE;
  CPoint client = screen;
  ScreenToClient(&client);
  HTREEITEM row = FileDropRow(client);
  if (!row) return FALSE;
  auto& t = Tables();
  const DropImport imported = ImportDroppedFiles(t, data->GetFileNames());
  if (!imported.anyMedia) return FALSE;
  // The import has to come first, because the new play items refer to the imported tracks by id.
  // An empty track list still counts as a taken drop.
  m_owner->AddTracksToPlaylist(row, imported.tracks, TRUE);
  if (!imported.tracks.empty()) {
    t.UpdateAllTableEntries();
    t.UpdatePlaylistTotals();
  }
  return TRUE;
}

// ---- the fill ----------------------------------------------------------------------------------------

namespace {

std::size_t RowsIn(const Row& row) {
  std::size_t n = 1;
  for (const Row& child : row.children) n += RowsIn(child);
  return n;
}

// Writes each row before its children, with the depth standing in for the nesting. A playlist with
// item A (two lines) and item B gives the depths 0, 1, 2, 2, 1, and RowsIn counts the same 5.
void Flatten(const Row& row, int depth, std::vector<TreeBranchRow>* out) {
  out->push_back({depth, row.text, row.data, row.linesToCome});
  for (const Row& child : row.children) Flatten(child, depth + 1, out);
}

}  // namespace

HTREEITEM InsertPlaylistRow(CTreeCtrl& tree, const Row& row, HTREEITEM parent, HTREEITEM after) {
  // A playlist's rows join the tree as one branch: a first fill makes tens of thousands.
  std::vector<TreeBranchRow> branch;
  branch.reserve(RowsIn(row));
  Flatten(row, 0, &branch);
  return InsertTreeBranch(tree, branch, parent, after);
}

namespace {

// The rows below `parent` (TVI_ROOT: the top rows) made to match `rows`, keeping the rows that
// stay: a refill after a small change compares most rows instead of making them anew. A row that
// left the middle (a deleted playlist or item) is passed over, not rewritten. The expansion ends
// as a fill from nothing leaves it: playlist rows by their records, every other row closed.
void SyncRows(CTreeCtrl& tree, HTREEITEM parent, const std::vector<Row>& rows) {
  const bool top = parent == TVI_ROOT;
  // The top level is asked for with null here, while insertions name it TVI_ROOT.
  HTREEITEM item = tree.GetChildItem(top ? nullptr : parent);
  for (const Row& row : rows) {
    if (item && tree.GetItemData(item) != row.data) {
      HTREEITEM next = tree.GetNextSiblingItem(item);
      // Looks one row ahead only. With A, B, C in the tree and A, C wanted, B is deleted and C
      // kept. If the next row does not match either, the present row is overwritten below.
      if (next && tree.GetItemData(next) == row.data) {
        tree.DeleteItem(item);
        item = next;
      }
    }
    if (!item) {
      HTREEITEM made = InsertPlaylistRow(tree, row, parent, TVI_LAST);
      if (made && top && row.expanded) tree.Expand(made, TVE_EXPAND);
      continue;
    }
    tree.SetItemData(item, row.data);
    tree.SetItemText(item, row.text);
    // Rows with lines to come are not compared further, since walking into them would make the
    // lines.
    if (!row.linesToCome) {
      SyncRows(tree, item, row.children);
    } else if (!RowsToCome(tree, item)) {
      // Lines made since the last fill are left to come again, closed as after a fill.
      if (tree.GetItemState(item, TVIS_EXPANDED)) tree.Expand(item, TVE_COLLAPSE);
      SetRowsToCome(tree, item);
    }
    const bool open = top && row.expanded;
    // Expand is called only when the state differs, so unchanged rows are left alone.
    if ((tree.GetItemState(item, TVIS_EXPANDED) != 0) != open) tree.Expand(item, open ? TVE_EXPAND : TVE_COLLAPSE);
    item = tree.GetNextSiblingItem(item);
  }
  while (item) {
    // Fetched before the deletion, which ends the use of `item`.
    HTREEITEM next = tree.GetNextSiblingItem(item);
    tree.DeleteItem(item);
    item = next;
  }
}

// The last row below a playlist (an item or a track line under it) whose data is the key.
// Only a track line's key needs the lines, which are then made.
HTREEITEM FindSelectKey(CTreeCtrl& tree, std::uint32_t selectKey) {
  HTREEITEM selected = nullptr;
  if (!selectKey) return nullptr;
  const bool line = KindOf(selectKey) == kTrackLine;
  for (HTREEITEM p = tree.GetRootItem(); p; p = tree.GetNextSiblingItem(p))
    for (HTREEITEM c = tree.GetChildItem(p); c; c = tree.GetNextSiblingItem(c)) {
      // The search goes on after a match, so that a later one replaces it.
      if (tree.GetItemData(c) == selectKey) selected = c;
      if (!line) continue;
      for (HTREEITEM t = tree.GetChildItem(c); t; t = tree.GetNextSiblingItem(t))
        if (tree.GetItemData(t) == selectKey) selected = t;
    }
  return selected;
}

// The track lines of an item row, made when first asked for, as the fill makes them.
void MakeTrackLines(CTreeCtrl& tree, HTREEITEM itemRow) {
  const auto data = static_cast<std::uint32_t>(tree.GetItemData(itemRow));
  // Playlist rows and items whose record is gone get no lines.
  const CPlayItemRecord* item = IsPlayItemKind(KindOf(data)) ? Tables().m_playItemTable.Find(IdOf(data)) : nullptr;
  Row row;
  if (!item || !MakeItemRow(Tables(), *item, &row)) return;
  // Only the children are inserted, as the item row itself is already in the tree.
  for (const Row& line : row.children) InsertPlaylistRow(tree, line, itemRow, TVI_LAST);
}

}  // namespace

void FillPlaylistTree(CTreeCtrl& tree, const std::vector<Row>& rows, std::uint32_t selectKey) {
  // Set before the rows come, because the sync and the key search may already ask for lines. The
  // callback refers to the tree, which must outlive it.
  SetTreeRowMaker(tree, [&tree](HTREEITEM item) { MakeTrackLines(tree, item); });
  HTREEITEM selected = nullptr;
  {
    // A few playlists paint as they come; more would flicker row by row.
    CRedrawHold hold(&tree, rows.size() > 2);
    // As after deleting every row, nothing is selected until the key's row is.
    ClearTreeSelectionQuietly(tree);
    SyncRows(tree, TVI_ROOT, rows);
    selected = FindSelectKey(tree, selectKey);
  }
  // Runs after the block that holds the redraw has ended.
  if (selected) {
    tree.EnsureVisible(selected);
    tree.SelectItem(selected);
  }
}

// Passes handles as plain integers, so the walking code needs no tree types. The functions keep a
// pointer to the tree and are valid only as long as it exists.
playlists::TreeWalk WalkOf(CTreeCtrl& tree) {
  playlists::TreeWalk walk;
  CTreeCtrl* t = &tree;
  walk.firstChild = [t](std::uintptr_t h) {
    return reinterpret_cast<std::uintptr_t>(t->GetChildItem(reinterpret_cast<HTREEITEM>(h)));
  };
  walk.nextSibling = [t](std::uintptr_t h) {
    return reinterpret_cast<std::uintptr_t>(t->GetNextSiblingItem(reinterpret_cast<HTREEITEM>(h)));
  };
  walk.data = [t](std::uintptr_t h) { return static_cast<std::uint32_t>(t->GetItemData(reinterpret_cast<HTREEITEM>(h))); };
  return walk;
}
