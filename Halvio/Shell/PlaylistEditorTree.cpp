// The playlist editor's tree: the fill from the library, New Playlist, renaming in place,
// Delete Item, adding finder rows and tracks, and the refill after a finder click.
#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Player/PlaylistTreeRules.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/TreeRefill.h"

using namespace playlists;

namespace {

// Where a row goes before an existing child: after the previous sibling, or first.
HTREEITEM AfterFor(CTreeCtrl& tree, HTREEITEM beforeItem) {
  // With children A, B and C, asking for B gives A, so the new row lands between A and B; asking
  // for A finds no previous sibling and gives TVI_FIRST.
  HTREEITEM prev = tree.GetPrevSiblingItem(beforeItem);
  return prev ? prev : TVI_FIRST;
}

}  // namespace

HTREEITEM CPlaylistEditor::InsertRow(const Row& row, HTREEITEM parent, HTREEITEM after) {
  return InsertPlaylistRow(Tree(), row, parent, after);
}

// Called with a key of 0, the fill selects no row. It does nothing at all while the tree has no
// window.
void CPlaylistEditor::BuildPlaylistTree(unsigned selectKey) {
  if (!m_playlistTree->GetSafeHwnd()) return;
  FillPlaylistTree(Tree(), BuildPlaylistRows(Tables(), false), selectKey);
  // Read only after the fill, because the fill drops the old selection and selects a row only when
  // it finds selectKey.
  SetButtonEnabled(m_btnDeletePlaylistItem, Tree().GetSelectedItem() != nullptr);
}

// Climbs from the row through its parents until a playlist row is met. A playlist row returns
// itself; null comes back for a null row or when no playlist row lies above, so callers must test
// the result.
HTREEITEM CPlaylistEditor::PlaylistRowOf(HTREEITEM item) {
  CTreeCtrl& tree = Tree();
  while (item && KindOf(static_cast<std::uint32_t>(tree.GetItemData(item))) != kPlaylistRow) item = tree.GetParentItem(item);
  return item;
}

// The order of the rows on screen is taken as the playlist's order: the ids are collected from top
// to bottom and handed to Renumber. New rows must therefore already stand in their places when
// this runs.
void CPlaylistEditor::RenumberChildren(HTREEITEM playlistRow) {
  CTreeCtrl& tree = Tree();
  std::vector<RecordId> ids;
  for (HTREEITEM c = tree.GetChildItem(playlistRow); c; c = tree.GetNextSiblingItem(c)) {
    const auto data = static_cast<std::uint32_t>(tree.GetItemData(c));
    if (IsPlayItemKind(KindOf(data))) ids.push_back(IdOf(data));
  }
  Renumber(Tables(), IdOf(static_cast<std::uint32_t>(tree.GetItemData(playlistRow))), ids);
}

// Shared ending of the add operations. The totals are updated first, since both the saved data and
// the row's text are taken from the tables afterwards. A null playlistRow skips only the text.
void CPlaylistEditor::AfterTreeEdit(HTREEITEM playlistRow, unsigned refreshKey) {
  auto& t = Tables();
  t.UpdatePlaylistTotals();
  SaveEdit();
  if (playlistRow)
    if (CPlaylistRecord* p = t.m_playlistTable.Find(IdOf(static_cast<std::uint32_t>(Tree().GetItemData(playlistRow)))))
      Tree().SetItemText(playlistRow, PlaylistText(*p, true));
  if (CControlTestDlg* main = Main()) main->RefreshPlaylists(static_cast<int>(refreshKey), 0);
}

// Adds the one new row directly instead of refilling the tree, so the other rows keep their
// handles and expansion.
void CPlaylistEditor::OnNewPlaylist() {
  auto& t = Tables();
  CPlaylistRecord* p = t.CreatePlaylist("New Playlist", 1);
  Row row;
  // The item data packs the row's kind and record id into one number, which KindOf and IdOf take
  // apart again everywhere else.
  row.data = MakeData(kPlaylistRow, p->id);
  row.text = p->name;
  HTREEITEM item = InsertRow(row, TVI_ROOT, TVI_LAST);
  Tree().SelectItem(item);
  EnableUndo(TRUE);
  if (CControlTestDlg* main = Main()) main->RefreshPlaylists(static_cast<int>(row.data), 0);
  // Comes last, when the row is selected and the main window already lists the playlist. The typed
  // name then arrives in OnEndLabelEdit.
  Tree().EditLabel(item);
}

BOOL CPlaylistEditor::OnBeginLabelEdit(NMTVDISPINFO* info) {
  const auto data = static_cast<std::uint32_t>(info->item.lParam);
  // TRUE refuses the edit: item rows and track lines cannot be renamed, nor can a playlist whose
  // record is not found.
  if (KindOf(data) != kPlaylistRow) return TRUE;
  CPlaylistRecord* p = Tables().m_playlistTable.Find(IdOf(data));
  if (!p) return TRUE;
  // Names the tree whose label is being edited until OnEndLabelEdit sets it back to null.
  m_labelEdit = m_playlistTree.get();
  // The edit starts from the bare name, without the totals.
  Tree().SetItemText(info->item.hItem, p->name);
  return FALSE;
}

BOOL CPlaylistEditor::OnEndLabelEdit(NMTVDISPINFO* info) {
  m_labelEdit = nullptr;
  auto& t = Tables();
  BOOL keep = FALSE;
  // The text is null when the edit was cancelled. In that case, or when RenamePlaylist refuses the
  // name, keep stays FALSE and the tree discards what was typed.
  if (info->item.pszText) {
    const auto data = static_cast<std::uint32_t>(info->item.lParam);
    if (RenamePlaylist(t, IdOf(data), info->item.pszText)) {
      t.UpdatePlaylistTotals();
      SaveEdit();
      // The record is used without a null test, because a successful rename of the same id came
      // just before.
      CPlaylistRecord* p = t.m_playlistTable.Find(IdOf(data));
      Tree().SetItemText(info->item.hItem, PlaylistText(*p, false));
      if (CControlTestDlg* main = Main()) main->RefreshPlaylists(static_cast<int>(data), 0);
      keep = TRUE;
    }
  }
  SetButtonEnabled(m_btnDeletePlaylistItem, TRUE);
  SetButtonEnabled(m_btnAddToPlaylist, FinderHasChosenRows() && Tree().GetSelectedItem());
  return keep;
}

// Removes the record first and then its row, and moves the selection to a neighbour. The
// neighbours are looked up before anything is deleted, as the row's own handle is no use
// afterwards.
void CPlaylistEditor::OnDeletePlaylistItem() {
  CTreeCtrl& tree = Tree();
  HTREEITEM item = tree.GetSelectedItem();
  if (!item) return;
  auto& t = Tables();
  // The visible rows around the row and its descendants.
  HTREEITEM above = tree.GetPrevVisibleItem(item);
  HTREEITEM below = nullptr;
  // Takes the next sibling of the row, or else of its nearest ancestor that has one, which skips
  // the row's own descendants. For the last item of the first playlist this gives the second
  // playlist's row.
  for (HTREEITEM up = item; up && !below; up = tree.GetParentItem(up)) below = tree.GetNextSiblingItem(up);
  const auto data = static_cast<std::uint32_t>(tree.GetItemData(item));
  const std::uint32_t kind = KindOf(data);
  if (kind == kPlaylistRow) {
    DeletePlaylist(t, IdOf(data));
    tree.DeleteItem(item);
  } else if (IsPlayItemKind(kind)) {
    // Fetched while the item row still exists; its text is rewritten below, once the totals no
    // longer include the item.
    HTREEITEM parent = tree.GetParentItem(item);
    DeleteItem(t, IdOf(data));
    tree.DeleteItem(item);
    t.UpdatePlaylistTotals();
    if (parent)
      if (CPlaylistRecord* p = t.m_playlistTable.Find(IdOf(static_cast<std::uint32_t>(tree.GetItemData(parent)))))
        tree.SetItemText(parent, PlaylistText(*p, false));
  }
  if (kind == kTrackLine) {
    // A track under an item is not deleted; the selection still moves on.
    if (below) above = nullptr;
  }
  // The row below is preferred; the one above serves only when the deleted row was the last.
  HTREEITEM next = below ? below : above;
  if (next) {
    tree.EnsureVisible(next);
    tree.SelectItem(next);
  }
  if (!tree.GetCount()) SetButtonEnabled(m_btnDeletePlaylistItem, FALSE);
  t.UpdatePlaylistTotals();
  SaveEdit();
  SetButtonEnabled(m_btnAddToPlaylist, FinderHasChosenRows() && tree.GetSelectedItem());
  if (CControlTestDlg* main = Main()) main->RefreshPlaylists(0, 0);
}

void CPlaylistEditor::OnAddToPlaylist() {
  // FALSE puts the new rows after the selected item, while a drop on the tree passes TRUE and gets
  // them in front of the target.
  if (HTREEITEM item = Tree().GetSelectedItem()) AddSelectionToPlaylist(item, FALSE);
}

void CPlaylistEditor::AddSelectionToPlaylist(HTREEITEM target, BOOL before) {
  CTreeCtrl& tree = Tree();
  auto& t = Tables();
  // New rows belong on the level of the items, so a track line stands in for the item it lies
  // under.
  if (target && KindOf(static_cast<std::uint32_t>(tree.GetItemData(target))) == kTrackLine) target = tree.GetParentItem(target);
  HTREEITEM playlistRow = PlaylistRowOf(target);
  if (!playlistRow) return;
  const RecordId playlistId = IdOf(static_cast<std::uint32_t>(tree.GetItemData(playlistRow)));
  const bool onPlaylist = target == playlistRow;
  const int type = ItemTypeOfFinderMode(m_finder.m_viewKind);
  HTREEITEM last = nullptr;
  unsigned refreshKey = 0;
  for (RecordId record : ChosenRecords()) {
    // A finder view without a matching item type gives a negative type, and then every chosen
    // record is skipped.
    if (type < 0 || !ItemQualifies(t, type, record)) continue;
    const RecordId itemId = AddPlayItem(t, playlistId, record, type);
    CPlayItemRecord* item = t.m_playItemTable.Find(itemId);
    Row row;
    if (!item || !MakeItemRow(t, *item, &row)) continue;
    HTREEITEM parent = playlistRow, after = TVI_LAST;
    // Each new row follows the one before it, which keeps the finder's order. Adding X and Y
    // before B in A, B puts X after A and Y after X, giving A, X, Y, B.
    if (last) after = last;
    else if (!onPlaylist) after = before ? AfterFor(tree, target) : target;
    last = InsertRow(row, parent, after);
    // The key ends up naming the last row added, or its last track line when it has any.
    refreshKey = row.children.empty() ? row.data : row.children.back().data;
  }
  RenumberChildren(playlistRow);
  // When nothing was added, the target itself is shown and selected.
  HTREEITEM show = last ? last : target;
  tree.EnsureVisible(show);
  tree.SelectItem(show);
  AfterTreeEdit(playlistRow, refreshKey);
}

void CPlaylistEditor::AddTracksToPlaylist(HTREEITEM target, const std::vector<RecordId>& tracks, BOOL before) {
  CTreeCtrl& tree = Tree();
  auto& t = Tables();
  if (!target) return;
  const bool onPlaylist = KindOf(static_cast<std::uint32_t>(tree.GetItemData(target))) == kPlaylistRow;
  // The target must be a playlist row or an item directly below one, because only one step up is
  // taken.
  HTREEITEM playlistRow = onPlaylist ? target : tree.GetParentItem(target);
  if (!playlistRow) return;
  const RecordId playlistId = IdOf(static_cast<std::uint32_t>(tree.GetItemData(playlistRow)));
  unsigned refreshKey = 0;
  for (RecordId track : tracks) {
    const RecordId itemId = AddPlayItem(t, playlistId, track, PLAYITEM_TRACK);
    CPlayItemRecord* item = t.m_playItemTable.Find(itemId);
    Row row;
    if (!item || !MakeItemRow(t, *item, &row)) continue;
    // With `before`, the previous sibling is asked for anew for each track and is then the row
    // just inserted. Tracks 1 and 2 dropped on T in S, T give S, 1, T and then S, 1, 2, T.
    HTREEITEM after = onPlaylist ? TVI_LAST : before ? AfterFor(tree, target) : target;
    InsertRow(row, playlistRow, after);
    refreshKey = row.data;
  }
  RenumberChildren(playlistRow);
  tree.EnsureVisible(target);
  tree.SelectItem(target);
  AfterTreeEdit(playlistRow, refreshKey);
}

void CPlaylistEditor::OnFinderClicked() {
  HTREEITEM sel = Tree().GetSelectedItem();
  // The key is remembered rather than the handle, since the refill may delete the selected row.
  const unsigned key = sel ? static_cast<unsigned>(Tree().GetItemData(sel)) : 0;
  // The fill is given no key because it would never select a playlist row; the search below looks
  // at playlist rows too.
  BuildPlaylistTree(0);
  if (key) {
    CTreeCtrl& tree = Tree();
    // Only a track line's key needs the track lines, which are then made.
    const bool line = KindOf(key) == kTrackLine;
    std::vector<HTREEITEM> stack;
    for (HTREEITEM r = tree.GetRootItem(); r; r = tree.GetNextSiblingItem(r)) stack.push_back(r);
    while (!stack.empty()) {
      HTREEITEM h = stack.back();
      stack.pop_back();
      if (tree.GetItemData(h) == key) {
        tree.EnsureVisible(h);
        tree.SelectItem(h);
        break;
      }
      // Asking such a row for its children would make its track lines, so it is passed over unless
      // a track line is wanted.
      if (!line && RowsToCome(tree, h)) continue;
      for (HTREEITEM c = tree.GetChildItem(h); c; c = tree.GetNextSiblingItem(c)) stack.push_back(c);
    }
  }
  if (CControlTestDlg* main = Main()) main->UpdatePlayStatus();
}

void CPlaylistEditor::UpdateDeleteItemButton(HTREEITEM item) {
  if (!item) {
    SetButtonEnabled(m_btnDeletePlaylistItem, FALSE);
  } else {
    const std::uint32_t kind = KindOf(static_cast<std::uint32_t>(Tree().GetItemData(item)));
    m_btnDeletePlaylistItem.SetWindowText(kind == kPlaylistRow ? "Delete List" : "Delete Item");
    SetButtonEnabled(m_btnDeletePlaylistItem, kind != kTrackLine);
  }
  // The Add button follows the Delete button, so both are off on a track line or when no row is
  // selected.
  if (!m_btnDeletePlaylistItem.IsWindowEnabled())
    SetButtonEnabled(m_btnAddToPlaylist, FALSE);
  else
    SetButtonEnabled(m_btnAddToPlaylist, FinderHasChosenRows() && Tree().GetSelectedItem());
}

void CPlaylistEditor::OnTreeSelChanged(HTREEITEM item) { UpdateDeleteItemButton(item); }

void CPlaylistEditor::OnTreeItemExpanded(HTREEITEM item, UINT action) {
  const auto data = static_cast<std::uint32_t>(Tree().GetItemData(item));
  // Only the expansion of playlist rows is stored, and it is what a later fill restores. An action
  // other than TVE_EXPAND is stored as closed.
  if (KindOf(data) == kPlaylistRow) SetExpanded(Tables(), IdOf(data), action == TVE_EXPAND);
}
