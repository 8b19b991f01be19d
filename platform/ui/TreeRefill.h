// For a refill of a tree control that keeps the rows that stay: the selection is cleared as
// deleting every row clears it, without a selection-change notice.
#pragma once

class CTreeCtrl;

void ClearTreeSelectionQuietly(CTreeCtrl& tree);
