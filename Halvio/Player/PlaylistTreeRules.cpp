/*
 * Plain functions of their arguments, with no state kept between calls. For a drop, each row near
 * the point gets a rule, and ChooseDropTarget weighs the two rules to pick the row. For the frame,
 * FrameHitTest yields the code that tells DragEdges which edges to move. EditorLayout hangs its
 * controls on the lines from EditorSplit and EditorViewsMiddle, so a change to either formula
 * shifts a whole group of them.
 */
#include "Halvio/Player/PlaylistTreeRules.h"

#include <algorithm>

#include "Halvio/Player/PlaylistRows.h"
#include "HalvioIds.h"

namespace playlists {

int GetDropAction(std::uint32_t targetData) {
  if (!targetData || KindOf(targetData) == kTrackLine) return kNoDrop;
  if (KindOf(targetData) == kPlaylistRow) return kIntoPlaylist;
  return IsPlayItemKind(KindOf(targetData)) ? kInsertBefore : kNoDrop;
}

// The relations come first because they mark moves that would change nothing: inserting before the
// next sibling leaves the row where it is, and so does appending a last child to its own parent.
int GetMoveAction(std::uint32_t dragged, std::uint32_t target, const MoveRelation& r) {
  if (r.same || r.nextSibling || r.child || r.parentOfLastChild) return kNoDrop;
  if (!dragged || !target) return kNoDrop;
  if (KindOf(dragged) == kTrackLine || KindOf(dragged) == kPlaylistRow || !IsPlayItemKind(KindOf(dragged)))
    return kNoDrop;
  if (KindOf(target) == kTrackLine) return kNoDrop;
  if (KindOf(target) == kPlaylistRow) return kIntoPlaylist;
  return IsPlayItemKind(KindOf(target)) ? kInsertBefore : kNoDrop;
}

DropTarget ChooseDropTarget(bool hasA, int ruleA, bool hasB, int ruleB, bool hasAbove) {
  // Half a row lower the next playlist already begins, so the point is in the lower half of an
  // item that ends its playlist. This must precede the hasB test, which would send the drop to
  // that next playlist.
  if (hasA && hasB && ruleA == kInsertBefore && ruleB == kIntoPlaylist) return DropTarget::PlaylistOfA;
  if (!hasA && !hasB) return hasAbove ? DropTarget::ParentOfAbove : DropTarget::None;
  if (hasB) return DropTarget::B;
  return DropTarget::A;
}

// The size grip is tested before the thin strips, so it also answers for points well inside the
// border. In a box from 0,0 to 600,500, (590, 490) is bottom-right, (3, 200) is left and (4, 200)
// is client.
int FrameHitTest(int x, int y, const Box& w) {
  auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (in(x, w.right - 15, w.right) && in(y, w.bottom - 15, w.bottom)) return kHitBottomRight;
  if (in(y, w.top, w.top + 3)) {
    if (in(x, w.left, w.left + 15)) return kHitTopLeft;
    if (in(x, w.right - 15, w.right)) return kHitTopRight;
    return kHitTop;
  }
  if (in(x, w.left, w.left + 3)) {
    if (in(y, w.top, w.top + 15)) return kHitTopLeft;
    if (in(y, w.bottom - 15, w.bottom)) return kHitBottomLeft;
    return kHitLeft;
  }
  if (in(y, w.bottom - 3, w.bottom)) {
    if (in(x, w.left, w.left + 15)) return kHitBottomLeft;
    if (in(x, w.right - 15, w.right)) return kHitBottomRight;
    return kHitBottom;
  }
  if (in(x, w.right - 3, w.right)) {
    if (in(y, w.top, w.top + 15)) return kHitTopRight;
    if (in(y, w.bottom - 15, w.bottom)) return kHitBottomRight;
    return kHitRight;
  }
  return kHitClient;
}

// Example for the left edge: window 0 to 600, minimum 520, anchor 2, mouse 102. Left becomes 100,
// the width of 500 is too small, left goes back to 80 and the anchor returns as 82. The next move
// has to start from the returned box and anchor together.
EdgeDrag DragEdges(const Box& window, int hit, int anchorX, int anchorY, int mouseX, int mouseY, int minWidth,
                   int minHeight) {
  const bool left = hit == kHitLeft || hit == kHitTopLeft || hit == kHitBottomLeft;
  const bool right = hit == kHitRight || hit == kHitTopRight || hit == kHitBottomRight;
  const bool top = hit == kHitTop || hit == kHitTopLeft || hit == kHitTopRight;
  const bool bottom = hit == kHitBottom || hit == kHitBottomLeft || hit == kHitBottomRight;
  const int dx = mouseX - anchorX, dy = mouseY - anchorY;
  Box r = window;
  if (left) r.left += dx;
  if (right) r.right += dx;
  if (top) r.top += dy;
  if (bottom) r.bottom += dy;
  // The dragged edge gives way and the opposite one stays; otherwise the window would slide along
  // with the mouse.
  if (r.Width() < minWidth) {
    if (left) r.left = r.right - minWidth;
    else if (right) r.right = r.left + minWidth;
  }
  if (r.Height() < minHeight) {
    if (top) r.top = r.bottom - minHeight;
    else if (bottom) r.bottom = r.top + minHeight;
  }
  EdgeDrag out;
  out.window = r;
  out.anchorX = anchorX + (left ? r.left - window.left : right ? r.right - window.right : 0);
  out.anchorY = anchorY + (top ? r.top - window.top : bottom ? r.bottom - window.bottom : 0);
  return out;
}

int EditorMinHeight(int o) { return 480 - o; }

// Multiplies before dividing, since 226 / 480 alone is 0 in integers. A client height of 500 with
// o = -20 gives 480 * 226 / 480 = 226.
int EditorSplit(int clientHeight, int o) { return (clientHeight + o) * 226 / 480; }

// With a height of 480 and a split of 226 this is 226 + 254 * 3 / 7 = 334, the fraction dropped.
int EditorViewsMiddle(int clientHeight, int split) { return split + (clientHeight - split) * 3 / 7; }

std::map<int, Box> EditorLayout(int W, int H, int o, const std::map<int, Box>& current) {
  std::map<int, Box> out;
  // INT32_MIN leaves that axis untouched. An id absent from current is skipped, so it gets no
  // entry in the result either.
  auto place = [&](int id, int right, int top) {  // size kept
    auto it = current.find(id);
    if (it == current.end()) return;
    Box b = it->second;
    const int w = b.Width(), h = b.Height();
    if (right != INT32_MIN) b.left = right - w, b.right = right;
    if (top != INT32_MIN) b.top = top, b.bottom = top + h;
    out[id] = b;
  };
  constexpr int keep = INT32_MIN;
  place(1063, W - 4, keep);
  place(1150, W - 22, keep);
  place(1071, W - 38, keep);
  for (int id : {IDC_PLAYLIST_LABEL, IDC_NEW_PLAYLIST, IDC_UNDO, IDC_EDITOR_DELETE_ITEM, IDC_ADD_TO_PLAYLIST}) place(id, W - 7, keep);
  const int S = EditorSplit(H, o);
  if (auto it = current.find(1179); it != current.end()) {
    Box b = it->second;
    b.right = W - 93;
    b.bottom = S - 5;
    out[1179] = b;
  }
  place(1058, W - 7, S);
  place(1124, W - 93, S);
  place(1340, W - 240, S);
  // The legend reaches to the "Search:" label and holds two lines of small type above the list.
  if (auto it = current.find(1249); it != current.end()) {
    Box b = it->second;
    b.top = S;
    b.bottom = S + 23;
    // Stays at least one pixel wide when W - 296 falls left of the box.
    b.right = std::max(b.left + 1, W - 296);
    out[1249] = b;
  }
  if (auto it = current.find(1127); it != current.end()) {
    Box b = it->second;
    // The same S + 23 that ends box 1249 above; the two must change together.
    b.top = S + 23;
    b.right = W - 93;
    b.bottom = H - 7;
    out[1127] = b;
  }
  const int V = EditorViewsMiddle(H, S);
  place(1356, W - 7, V - 85);
  const int views[] = {IDC_VIEW_TYPES, IDC_VIEW_ARTISTS, IDC_VIEW_COMPOSERS, IDC_VIEW_ALBUMS, IDC_VIEW_TRACKS, IDC_VIEW_PLAYING_NOW};
  for (int i = 0; i < 6; ++i) place(views[i], W - 7, V - 71 + 22 * i);
  place(1085, W - 7, H - 81);
  place(1366, W - 7, H - 57);
  place(1033, W - 7, H - 35);
  return out;
}

// With W = R = 520 and dstLeft = 0 the middle piece covers 118 to 402, the strips fill 10 to 118
// and 402 to 455, and the right piece ends at 520. The second piece starts 10 pixels into the
// first, so the order of the list matters when they are drawn over each other.
std::vector<Slice> BackgroundSlices(int srcLeft, int srcRight, int dstLeft, int W, int R) {
  const int mid = W / 2;
  return {
      {srcLeft, srcRight, dstLeft, dstLeft + (srcRight - srcLeft)},
      {srcLeft + 10, srcLeft + 20, dstLeft + 10, mid - 142},
      {124, 408, mid - 142, mid + 142},
      {srcLeft + 10, srcLeft + 20, mid + 142, R - 65},
      {srcRight - 65, srcRight, R - 65, R},
  };
}

}  // namespace playlists
