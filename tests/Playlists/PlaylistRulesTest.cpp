// Where playlist rows may be dragged and dropped, and the playlist editor's frame.
#include <gtest/gtest.h>

#include "Halvio/Player/PlaylistRows.h"
#include "Halvio/Player/PlaylistTreeRules.h"

using namespace playlists;

namespace {
constexpr std::uint32_t kList = MakeData(kPlaylistRow, 1);
constexpr std::uint32_t kAlbum = MakeData(kAlbumItem, 2);
constexpr std::uint32_t kTrack = MakeData(kTrackItem, 3);
constexpr std::uint32_t kLine = MakeData(kTrackLine, 4);
}  // namespace

TEST(PlaylistRules, DropAndMoveActions) {
  EXPECT_EQ(GetDropAction(0), kNoDrop);
  EXPECT_EQ(GetDropAction(kLine), kNoDrop);
  EXPECT_EQ(GetDropAction(kList), kIntoPlaylist);
  EXPECT_EQ(GetDropAction(kAlbum), kInsertBefore);
  EXPECT_EQ(GetDropAction(kTrack), kInsertBefore);

  struct Case {
    std::uint32_t dragged, target;
    MoveRelation relation;
    int expected;
  } cases[] = {
      {kAlbum, kTrack, {}, kInsertBefore},
      {kAlbum, kList, {}, kIntoPlaylist},
      {kTrack, kAlbum, {.same = true}, kNoDrop},
      {kTrack, kAlbum, {.nextSibling = true}, kNoDrop},
      {kAlbum, kLine, {.child = true}, kNoDrop},
      {kTrack, kList, {.parentOfLastChild = true}, kNoDrop},
      {kLine, kTrack, {}, kNoDrop},
      {kList, kTrack, {}, kNoDrop},
      {kAlbum, kLine, {}, kNoDrop},
      {0, kTrack, {}, kNoDrop},
      {kTrack, 0, {}, kNoDrop},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetMoveAction(c.dragged, c.target, c.relation), c.expected) << std::hex << c.dragged << " " << c.target;
}

TEST(PlaylistRules, DropTargetFromTheRowsUnderThePoint) {
  // The lower half of a playlist's last item, just above the next playlist: appended to it.
  EXPECT_EQ(ChooseDropTarget(true, kInsertBefore, true, kIntoPlaylist, true), DropTarget::PlaylistOfA);
  // Below the last row: the parent of the row above, or nothing.
  EXPECT_EQ(ChooseDropTarget(false, 0, false, 0, true), DropTarget::ParentOfAbove);
  EXPECT_EQ(ChooseDropTarget(false, 0, false, 0, false), DropTarget::None);
  // The upper half of a row goes before the next one half a row down.
  EXPECT_EQ(ChooseDropTarget(true, kInsertBefore, true, kInsertBefore, true), DropTarget::B);
  EXPECT_EQ(ChooseDropTarget(true, kIntoPlaylist, false, 0, true), DropTarget::A);
}

TEST(EditorFrame, HitTestTable) {
  const Box w{100, 50, 700, 600};
  struct Case {
    int x, y, hit;
  } cases[] = {
      {103, 70, kHitLeft},          {104, 70, kHitClient},       {685, 585, kHitBottomRight},
      {684, 584, kHitClient},       {100, 50, kHitTopLeft},      {115, 53, kHitTopLeft},
      {116, 53, kHitTop},           {690, 52, kHitTopRight},     {101, 60, kHitTopLeft},
      {101, 590, kHitBottomLeft},   {300, 598, kHitBottom},      {110, 599, kHitBottomLeft},
      {699, 300, kHitRight},        {699, 60, kHitTopRight},     {400, 300, kHitClient},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameHitTest(c.x, c.y, w), c.hit) << c.x << "," << c.y;
}

TEST(EditorFrame, EdgeStopsAtTheMinimumAndFollowsOnlyPastIt) {
  const Box start{0, 0, 600, 520};
  // The bottom edge dragged up beyond the minimum height 508 stops there.
  EdgeDrag d = DragEdges(start, kHitBottom, 300, 520, 300, 450, kEditorMinWidth, 508);
  EXPECT_EQ(d.window, (Box{0, 0, 600, 508}));
  EXPECT_EQ(d.anchorY, 508);
  // Moving back down below the stopped edge does nothing until the mouse passes it.
  d = DragEdges(d.window, kHitBottom, 300, d.anchorY, 300, 480, kEditorMinWidth, 508);
  EXPECT_EQ(d.window.bottom, 508);
  EXPECT_EQ(d.anchorY, 508);
  d = DragEdges(d.window, kHitBottom, 300, d.anchorY, 300, 530, kEditorMinWidth, 508);
  EXPECT_EQ(d.window.bottom, 530);
  EXPECT_EQ(d.anchorY, 530);
  // The left edge against the minimum width, the top-right corner moving two edges.
  d = DragEdges(start, kHitLeft, 0, 10, 200, 10, kEditorMinWidth, 508);
  EXPECT_EQ(d.window, (Box{600 - kEditorMinWidth, 0, 600, 520}));
  EXPECT_EQ(d.anchorX, 600 - kEditorMinWidth);
  d = DragEdges(start, kHitTopRight, 600, 0, 650, -20, kEditorMinWidth, 508);
  EXPECT_EQ(d.window, (Box{0, -20, 650, 520}));
}

TEST(EditorFrame, LayoutSplitsTreeAndFinder) {
  const int o = -28;  // a caption of 28 pixels above the client
  const int H = 480 - o;
  EXPECT_EQ(EditorMinHeight(o), 508);
  EXPECT_EQ(EditorSplit(H, o), 226);
  std::map<int, Box> current = {{1179, {8, 30, 480, 200}}, {1127, {8, 240, 480, 400}}, {1063, {560, 4, 576, 20}},
                                {1124, {200, 210, 380, 231}}, {1028, {500, 300, 572, 322}}, {1033, {500, 400, 572, 423}}};
  const int W = 700;
  auto moved = EditorLayout(W, H, o, current);
  EXPECT_EQ(moved[1179], (Box{8, 30, W - 93, 221})) << "the tree ends 221 pixels below the client top";
  EXPECT_EQ(moved[1127], (Box{8, 226 + 23, W - 93, H - 7}));
  EXPECT_EQ(moved[1063], (Box{W - 4 - 16, 4, W - 4, 20}));
  EXPECT_EQ(moved[1124], (Box{W - 93 - 180, 226, W - 93, 247}));
  const int V = EditorViewsMiddle(H, 226);
  EXPECT_EQ(V, 226 + (H - 226) * 3 / 7);
  EXPECT_EQ(moved[1028], (Box{W - 7 - 72, V - 71, W - 7, V - 71 + 22}));
  EXPECT_EQ(moved[1033].top, H - 35);
  EXPECT_EQ(moved.count(1249), 0u);
  // At the minimum width the stretched controls keep a positive width and the fixed pieces of
  // the background fit between the stretched strips.
  auto narrow = EditorLayout(kEditorMinWidth, H, o, current);
  EXPECT_GT(narrow[1179].Width(), 0);
  EXPECT_GT(narrow[1127].Width(), 0);
  EXPECT_GE(narrow[1124].left, 0);
  auto slices = BackgroundSlices(0, 580, 0, kEditorMinWidth, kEditorMinWidth);
  for (const Slice& s : slices) EXPECT_LE(s.dstLeft, s.dstRight);
  EXPECT_EQ(slices[2].dstRight - slices[2].dstLeft, 284);
  EXPECT_EQ(slices[4].dstLeft, kEditorMinWidth - 65);
  // The legend reaches to the "Search:" label and holds two lines above the list, at any width.
  current[1249] = {8, 200, 222, 220};
  current[1340] = {290, 229, 340, 245};
  for (int width : {W, kEditorMinWidth}) {
    auto placed = EditorLayout(width, H, o, current);
    EXPECT_EQ(placed[1249], (Box{8, 226, width - 296, 249})) << width;
    EXPECT_LT(placed[1249].right, placed[1340].left) << width;
    EXPECT_LE(placed[1249].bottom, placed[1127].top) << width;
  }
}

#include "Halvio/Player/FinderRules.h"
#include "Halvio/Player/FinderTrail.h"

TEST(FinderTrail, LegendsAndTheSearchHistory) {
  EXPECT_EQ(finder::Legend("Playing Tracks", nullptr), " Showing Playing Tracks");
  EXPECT_EQ(finder::Legend("", "Albums"), " Showing Albums");
  EXPECT_EQ(finder::Legend("Ann", "Albums"), " Showing Albums with Ann tracks");
  EXPECT_EQ(finder::Legend("First", "tracks"), " Showing First tracks");
  EXPECT_EQ(finder::Legend("\x01" "Exactly this", "x"), "Exactly this");

  strargv history;
  for (int i = 1; i <= 11; ++i) PushSearchHistory(history, "text" + std::to_string(i), 10);
  ASSERT_EQ(history.argc(), 10);
  EXPECT_STREQ(history.argv(0), "text11");
  EXPECT_STREQ(history.argv(9), "text2") << "the eleventh text drops the oldest";
  PushSearchHistory(history, "TEXT5", 10);
  EXPECT_EQ(history.argc(), 10);
  EXPECT_STREQ(history.argv(0), "TEXT5");
  EXPECT_EQ(history.findNoCase("text5", 1), 0) << "no duplicate";
  // The main window keeps 20 on its own insertions.
  for (int i = 0; i < 15; ++i) PushSearchHistory(history, "main" + std::to_string(i), 20);
  EXPECT_EQ(history.argc(), 20);
  MoveSearchHistoryEntry(history, 5);
  EXPECT_EQ(history.argc(), 20);
}
