// The playlist tree of the playlist editor and of the main window: which rows may be dragged,
// where a dragged row or the editor's finder rows may land, the move of a play item (with
// renumbering, the save and Undo), music files dragged in from outside, and each row's
// tooltip summary.
#pragma once

#include <string>
#include <vector>

#include "Halvio/Controls/TreeCtrl.h"
#include "Halvio/Player/PlaylistRows.h"
#include "platform/ui/Ole.h"

class CPlaylistEditor;

class CPlaylistTreeCtrl : public CHookedTreeCtrl {
 public:
  // The base's operations: a track line cannot be dragged; the move and drop rules of the
  // playlist rows; the tooltip summary; a drop of the drag messages.
  BOOL CanDrag(HTREEITEM item) override;
  int CanDropOnSelf(HTREEITEM dragItem, HTREEITEM target) override;
  int CanDropFrom(HTREEITEM target, CWnd* source) override;
  void OnLButtonDown(UINT flags, int x, int y) override;
  std::string GetItemToolTip(HTREEITEM item) override;
  int OnDragDrop(WPARAM screenPoint, LPARAM source) override;
  using CHookedTreeCtrl::OnLButtonDown;

  // Carries out a drop on the target row found for a point with these hit flags.
  void DropAt(UINT hitFlags, HTREEITEM target, CWnd* source);
  // Inserts; with `before` the insertion point names an existing child that the new row goes
  // in front of.
  HTREEITEM InsertItemBefore(TVINSERTSTRUCT* insert, BOOL before);
  // Music files dragged from outside over a screen point: marks the row that would take
  // them; TRUE when one does.
  BOOL TrackShellDrop(CPoint screen);
  // Music files dropped at a screen point: imported into the library and added at the row
  // there; FALSE when no row there takes files or none of them is a media file.
  BOOL OnDropFiles(COleDataObject* data, CPoint screen);

  // The editor that owns this tree (none in the main window: nothing is dropped there).
  CPlaylistEditor* m_owner = nullptr;

 private:
  // The row under a client point that takes files from outside, with its hit flags.
  HTREEITEM FileDropRow(CPoint client);
  void MoveItem(HTREEITEM dragged, HTREEITEM target);
};

// A row and the rows below it, inserted under `parent` after `after`.
HTREEITEM InsertPlaylistRow(CTreeCtrl& tree, const playlists::Row& row, HTREEITEM parent, HTREEITEM after);
// Refills a playlist tree (the editor's or the main window's) with the playlists' rows, opens
// the playlists marked expanded and selects the item row (never a playlist row) whose item
// data is `selectKey`, the last one when several match. An item's track lines left to come
// are made, as a fill makes them, when first asked for (walked into, opened or counted).
void FillPlaylistTree(CTreeCtrl& tree, const std::vector<playlists::Row>& rows, std::uint32_t selectKey);
// The way through a playlist tree's rows, for collecting their play entries.
playlists::TreeWalk WalkOf(CTreeCtrl& tree);
