// Where a dragged playlist row or a drop may land in a playlist tree, and the playlist
// editor's own frame: the border hit test, the edge drag with its minimum size, and the
// layout of its controls for a client size.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace playlists {

// Drop rules: 1 insert before the target, 2 no drop, 3 into the target playlist.
enum DropRule { kInsertBefore = 1, kNoDrop = 2, kIntoPlaylist = 3 };

// Data from another control (the editor's finder) over a row (data 0: no row).
int GetDropAction(std::uint32_t targetData);

// How the target relates to the dragged row in the tree.
struct MoveRelation {
  bool same = false;               // the target is the dragged row
  bool nextSibling = false;        // the dragged row's next sibling
  bool child = false;              // one of the dragged row's children
  bool parentOfLastChild = false;  // its parent, while the dragged row is that parent's last child
};
// A row moved inside the tree (data 0: unreadable).
int GetMoveAction(std::uint32_t draggedData, std::uint32_t targetData, const MoveRelation& relation);

// Which row a drop at a point goes to, from the rows under the point (A) and half a row
// lower (B) with their rules, and whether a row lies half a row above the point.
enum class DropTarget {
  None,            // nothing happens
  PlaylistOfA,     // appended to A's playlist (the lower half of a playlist's last item)
  ParentOfAbove,   // below the last row: the parent of the row above (none for a playlist)
  B,               // before B
  A,
};
DropTarget ChooseDropTarget(bool hasA, int ruleA, bool hasB, int ruleB, bool hasAbove);

// ---- the editor's frame ----------------------------------------------------------------------

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Box&) const = default;
};

// Hit codes of the frame (the system's numbers).
enum FrameHit { kHitClient = 1, kHitLeft = 10, kHitRight = 11, kHitTop = 12, kHitTopLeft = 13,
                kHitTopRight = 14, kHitBottom = 15, kHitBottomLeft = 16, kHitBottomRight = 17 };

// A 3-pixel border with 15-pixel corners and the size grip in the bottom-right corner; every
// bound inclusive.
int FrameHitTest(int x, int y, const Box& window);

// One mouse move of an edge drag: the edges the hit code names follow the mouse from the
// anchor, clamped to the minimum size; the anchor moves by what the edges actually moved, so a
// clamped edge follows again only once the mouse is back where it stopped.
struct EdgeDrag {
  Box window;
  int anchorX = 0, anchorY = 0;
};
EdgeDrag DragEdges(const Box& window, int hit, int anchorX, int anchorY, int mouseX, int mouseY,
                   int minWidth, int minHeight);

// The editor's minimum window height for a client offset o (the window's top minus the
// client's top, 0 or less), and its minimum width: every stretched control keeps a positive
// size and the background's fixed middle and right pieces fit.
int EditorMinHeight(int o);
constexpr int kEditorMinWidth = 520;

// The split between tree and finder, and the middle of the view buttons.
int EditorSplit(int clientHeight, int o);
int EditorViewsMiddle(int clientHeight, int split);
// Where every control goes for a client size W x H, from the controls' current boxes (client
// coordinates); controls not named keep their place.
std::map<int, Box> EditorLayout(int W, int H, int o, const std::map<int, Box>& current);

// The background's pieces (source x range -> destination x range) for a window width W and
// its right edge R in client coordinates: a stretched 10-pixel strip, the fixed middle 284
// pixels, the strip again, the fixed right 65 pixels.
struct Slice {
  int srcLeft, srcRight, dstLeft, dstRight;
};
std::vector<Slice> BackgroundSlices(int srcLeft, int srcRight, int dstLeft, int W, int R);

}  // namespace playlists
