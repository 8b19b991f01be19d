// For fills of a tree control with many rows: clearing the selection as deleting every row
// does, and inserting a whole branch at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/Controls.h"

// The selection is cleared as deleting every row clears it, without a selection-change notice.
void ClearTreeSelectionQuietly(CTreeCtrl& tree);

// A row of a branch given in pre-order: its depth below the branch's top row (0), text and
// data; with rowsToCome the rows below it are still to come (below).
struct TreeBranchRow {
  int depth = 0;
  std::string_view text;
  std::uintptr_t data = 0;
  bool rowsToCome = false;
};
// Inserts the branch `rows` (its top row first) under `parent` after `after` as InsertItem
// would row by row, but the rows are made before they join the tree, which then hears of the
// branch once instead of once a row. Returns the top row; none for no rows or a parent gone.
HTREEITEM InsertTreeBranch(CTreeCtrl& tree, const std::vector<TreeBranchRow>& rows, HTREEITEM parent, HTREEITEM after);

// Rows still to come: a row so marked shows that it opens, and the rows below it are made by
// the tree's row maker only when they are first asked for (walked into, opened or counted).
// The maker inserts them below the row it is given.
void SetTreeRowMaker(CTreeCtrl& tree, std::function<void(HTREEITEM)> makeRows);
// Whether the rows below `item` are still to come (nothing is made here).
bool RowsToCome(CTreeCtrl& tree, HTREEITEM item);
// The rows below `item` go, to come again when next asked for.
void SetRowsToCome(CTreeCtrl& tree, HTREEITEM item);
