// For fills of a tree control with many rows: clearing the selection as deleting every row
// does, and inserting a whole branch at once.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ui/Controls.h"

// The selection is cleared as deleting every row clears it, without a selection-change notice.
void ClearTreeSelectionQuietly(CTreeCtrl& tree);

// A row of a branch given in pre-order: its depth below the branch's top row (0), text and data.
struct TreeBranchRow {
  int depth = 0;
  std::string_view text;
  std::uintptr_t data = 0;
};
// Inserts the branch `rows` (its top row first) under `parent` after `after` as InsertItem
// would row by row, but the rows are made before they join the tree, which then hears of the
// branch once instead of once a row. Returns the top row; none for no rows or a parent gone.
HTREEITEM InsertTreeBranch(CTreeCtrl& tree, const std::vector<TreeBranchRow>& rows, HTREEITEM parent, HTREEITEM after);
