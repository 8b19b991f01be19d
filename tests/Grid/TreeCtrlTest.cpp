// The hooked tree on real (offscreen) windows, driven by Qt's own mouse events: dragging items
// out to other windows, the drop rules and marks, scrolling at the edges, the context menus,
// tooltips, and a grid row dropped on the tree.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "GridFixture.h"
#include "Halvio/Controls/GridControl.h"
#include "Halvio/Controls/TreeCtrl.h"
#include "platform/ui/Menu.h"

namespace {

// A window that writes down the messages that reach it and answers drags as told.
class Target : public CWnd {
 public:
  // Only the four drag messages go in here, in order of arrival. Commands are kept apart, so
  // counting drag messages is not disturbed by menu tests.
  std::vector<UINT> log;
  std::vector<UINT> commands;
  // The reply to WM_DRAGOVER alone; enter, leave and drop are answered with 1 whatever this holds.
  LRESULT dragAnswer = 1;
  int Count(UINT msg) const { return static_cast<int>(std::count(log.begin(), log.end(), msg)); }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_DRAGENTER:
      case WM_DRAGLEAVE:
      case WM_DRAGDROP:
        log.push_back(msg);
        return 1;
      case WM_DRAGOVER:
        log.push_back(msg);
        return dragAnswer;
      case WM_COMMAND:
        // The low word is the command ID. The high word, where Windows puts the notification code,
        // is dropped, so tests compare plain IDs.
        commands.push_back(LOWORD(wParam));
        return 0;
      default:
        return CWnd::WindowProc(msg, wParam, lParam);
    }
  }
};

// The playlists' rules: a top item is a playlist (drops go into it), the rest are its entries
// (drops go before them); an entry is not dropped on itself.
class PlaylistLikeTree : public CHookedTreeCtrl {
 public:
  // Both message parameters as they came: the packed screen point of the drop, then the source
  // window's pointer cast to an integer.
  std::vector<std::pair<WPARAM, LPARAM>> drops;
  // The result is the kind of place: 1 is a line before an entry, 3 a box on a playlist, 2 no
  // place at all. The tests see 1 and 3 again in m_markKind, while 2 leaves it at -1.
  int Rule(HTREEITEM target) { return !target ? 2 : GetParentItem(target) ? 1 : 3; }
  int CanDropFrom(HTREEITEM target, CWnd*) override { return Rule(target); }
  int CanDropOnSelf(HTREEITEM dragged, HTREEITEM target) override { return target == dragged ? 2 : Rule(target); }
  std::string GetItemToolTip(HTREEITEM item) override { return "Tip: " + GetItemText(item); }
  // Records the drop and changes no items, so the item handles and row positions a test has taken
  // stay good.
  int OnDragDrop(WPARAM at, LPARAM source) override {
    drops.emplace_back(at, source);
    return 1;
  }
};

// The tree fills the left 200 pixels of the parent and the target starts at x = 300, so a point
// picked inside one window never falls in the other.
class TreeTest : public TempFolder {
 protected:
  // Builds two expanded playlists of three entries. entries[0] to entries[2] belong to lists[0]
  // and entries[3] to entries[5] to lists[1], so on screen the rows run lists[0], its three
  // entries, lists[1], its three entries.
  void SetUp() override {
    TempFolder::SetUp();
    ASSERT_TRUE(parent.CreateEx(0, "TreeParent", "trees", WS_POPUP | WS_VISIBLE, CRect(0, 0, 500, 300), nullptr, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 220), &parent, 1179));
    ASSERT_TRUE(target.CreateEx(0, "DropTarget", "", WS_CHILD | WS_VISIBLE, CRect(300, 0, 400, 100), &parent, 1002));
    view = static_cast<QAbstractScrollArea*>(tree.GetWidget())->viewport();
    for (const char* name : {"Morning", "Evening"}) {
      HTREEITEM list = tree.InsertItem(name);
      lists.push_back(list);
      for (int i = 1; i <= 3; ++i) entries.push_back(tree.InsertItem(std::string(name) + " " + std::to_string(i), list));
      tree.Expand(list, TVE_EXPAND);
    }
    QApplication::processEvents();
    h = tree.GetItemHeight();
  }
  // The menu handler goes first because the one set by the menu test captures that test's local
  // variables by reference, and those are gone by now.
  void TearDown() override {
    SetPopupMenuHandler(nullptr);
    parent.DestroyWindow();
    TempFolder::TearDown();
  }
  // FALSE asks for the whole row and TRUE, in Label, for the text part only. Rows give the
  // vertical positions, labels the indent at which marks are expected.
  CRect Row(HTREEITEM item) {
    CRect r;
    tree.GetItemRect(item, &r, FALSE);
    return r;
  }
  CRect Label(HTREEITEM item) {
    CRect r;
    tree.GetItemRect(item, &r, TRUE);
    return r;
  }
  // Two pixels below the row's top, so the point also lies in the upper part of the item, which
  // the drop rules tell apart from the lower half.
  QPoint OnLabel(HTREEITEM item) { return QPoint(Label(item).left + 4, Row(item).top + 2); }
  // The tree's client point of a point in another window.
  QPoint InView(CWnd* wnd, int x, int y) { return view->mapFromGlobal(wnd->GetWidget()->mapToGlobal(QPoint(x, y))); }
  // A move has no button that caused it, so the left button appears only in the held state, which
  // is what makes it a drag. sendEvent returns after delivery, so checks may follow at once.
  void MoveWithButton(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  }
  // WM_DRAGOVER at a client point of the tree from `source`.
  LRESULT DragOver(int x, int y, CWnd* source) {
    // The message carries a screen point packed into two 16-bit halves, so the client point is
    // converted before packing.
    CPoint screen(x, y);
    tree.ClientToScreen(&screen);
    return tree.SendMessage(WM_DRAGOVER, static_cast<WPARAM>(MAKELPARAM(screen.x, screen.y)), reinterpret_cast<LPARAM>(source));
  }

  // The parent is a Target too, so that commands the tree's menu sends to its parent end up in
  // parent.commands.
  Target parent;
  PlaylistLikeTree tree;
  Target target;
  QWidget* view = nullptr;
  std::vector<HTREEITEM> lists, entries;
  int h = 0;
};

}  // namespace

// Each pass is a full press, move and release with a different answer from the target. The press
// only arms the drag; the three pixel move starts it, and the move onto the target brings the
// answer that picks the cursor.
TEST_F(TreeTest, DraggingAnItemOutTalksToTheWindowUnderTheCursor) {
  tree.m_dragEnabled = TRUE;
  const QPoint press = OnLabel(entries[1]);
  const QPoint over = InView(&target, 50, 50);
  for (LRESULT answer : {1, 0, 2}) {
    SCOPED_TRACE(answer);
    target.log.clear();
    target.dragAnswer = answer;
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_EQ(tree.m_dragItem, entries[1]);
    EXPECT_EQ(tree.GetSelectedItem(), entries[1]);  // the tree selected first
    MoveWithButton(press + QPoint(3, 0));
    EXPECT_TRUE(tree.m_dragging);
    MoveWithButton(over);
    EXPECT_EQ(tree.m_dragCursor, answer == 1 ? 1092u : answer == 2 ? 1093u : 1171u);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, over);
    EXPECT_FALSE(tree.m_dragging);
    EXPECT_FALSE(tree.m_dragArmed);
    EXPECT_EQ(target.Count(WM_DRAGENTER), 1);
    // One move onto the target and one release there give two WM_DRAGOVER messages, but a single
    // WM_DRAGENTER.
    EXPECT_EQ(target.Count(WM_DRAGOVER), 2);
    // Only the answer 2 holds back the drop. With 0 the cursor differs, yet WM_DRAGDROP is still
    // sent.
    EXPECT_EQ(target.Count(WM_DRAGDROP), answer == 2 ? 0 : 1);
    EXPECT_GE(target.Count(WM_DRAGLEAVE), 1);
  }
  // Without the owner's consent, or when the item may not go, nothing leaves the tree.
  tree.m_dragEnabled = FALSE;
  target.log.clear();
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, press);
  MoveWithButton(press + QPoint(3, 0));
  MoveWithButton(over);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, over);
  EXPECT_TRUE(target.log.empty());
}

TEST_F(TreeTest, DropRulesPlaceTheMarkBetweenOrOnItems) {
  // A separate window serves as the permitted source, which leaves target free to play the source
  // that must be turned down.
  Target finder;
  ASSERT_TRUE(finder.CreateEx(0, "Finder", "", WS_CHILD | WS_VISIBLE, CRect(300, 150, 400, 200), &parent, 1127));
  tree.m_dropSource = &finder;
  const int x = Label(entries[0]).left + 4;
  struct Case {
    const char* what;
    int y;
    LRESULT answer;
    int kind;
    HTREEITEM markedItem;  // its label rectangle carries the mark
    int shift;              // in item heights
  };
  // Rows two and three of the first playlist, the second playlist's own row, and the last row of
  // the tree.
  const CRect a2 = Row(entries[1]), a3 = Row(entries[2]), p2 = Row(lists[1]), b3 = Row(entries[5]);
  const Case cases[] = {
      {"upper part of an entry: a line above it", a2.top + 1, 1, 1, entries[1], 0},
      {"lower half of an entry: a line above the next", a2.bottom - 2, 1, 1, entries[2], 0},
      {"lower half of a playlist's last entry: after it, into its playlist", a3.bottom - 2, 1, 1, entries[2], 1},
      {"on a playlist: a box", p2.top + 1, 1, 3, lists[1], 0},
      {"lower half of the tree's last item", b3.bottom - 2, 1, 1, entries[5], 0},
      {"just below the last item: appended to its playlist", b3.bottom + h / 4, 1, 1, entries[5], 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DragOver(x, c.y, &finder), c.answer);
    EXPECT_EQ(tree.m_markKind, c.kind);
    // The expected mark is the item's label moved down by whole rows. For entries[2] with shift 1
    // the top is that of lists[1]'s row, but the left edge stays at the entry's indent, which
    // shows that the drop belongs to the first playlist.
    CRect want = Label(c.markedItem);
    want.OffsetRect(0, c.shift * h);
    EXPECT_EQ(tree.m_markRect.top, want.top);
    EXPECT_EQ(tree.m_markRect.left, want.left);
  }
  // Far below every item there is no place: 0, or 2 for an owner that asks for it.
  const int empty = Row(entries[5]).bottom + 2 * h;
  EXPECT_EQ(DragOver(x, empty, &finder), 0);
  EXPECT_EQ(tree.m_markKind, -1);
  tree.m_acceptAnswer2 = TRUE;
  EXPECT_EQ(DragOver(x, empty, &finder), 2);
  // Only the chosen source, and the tree itself when moves are allowed.
  EXPECT_EQ(DragOver(x, a2.top + 1, &target), 0);
  // Set by hand because no mouse press started this drag; CanDropOnSelf compares it with the item
  // under the point.
  tree.m_dragItem = entries[1];
  EXPECT_EQ(DragOver(x, a2.top + 1, &tree), 0);
  tree.m_acceptSelf = TRUE;
  EXPECT_EQ(DragOver(x, a2.top + 1, &tree), 2);  // onto itself: refused
  EXPECT_EQ(tree.m_markKind, -1);
  // Line and box places are both reported to the sender as 1. Only m_markKind tells them apart.
  EXPECT_EQ(DragOver(x, p2.top + 1, &tree), 1);
  EXPECT_EQ(tree.m_markKind, 3);
  tree.SendMessage(WM_DRAGLEAVE, 0, 0);
  EXPECT_EQ(tree.m_markKind, -1);

  // A tree with the default rules answers 2 everywhere: no mark.
  CHookedTreeCtrl plain;
  // Placed from y = 230, below the fixture's tree, which ends at 220.
  ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE, CRect(0, 230, 200, 290), &parent, 1077));
  plain.InsertItem("Folder");
  plain.m_dropSource = &finder;
  CPoint screen(10, 2);
  plain.ClientToScreen(&screen);
  EXPECT_EQ(plain.SendMessage(WM_DRAGOVER, static_cast<WPARAM>(MAKELPARAM(screen.x, screen.y)), reinterpret_cast<LPARAM>(&finder)), 2);
  EXPECT_EQ(plain.m_markKind, -1);
}

TEST_F(TreeTest, BothDropMarksShowAndGoAgain) {
  Target finder;
  ASSERT_TRUE(finder.CreateEx(0, "Finder", "", WS_CHILD | WS_VISIBLE, CRect(300, 150, 400, 200), &parent, 1127));
  tree.m_dropSource = &finder;
  // The picture without a mark is the baseline that changed() counts against, so it has to be
  // taken before the first drag message.
  const QImage before = tree.GetWidget()->grab().toImage();
  const int x = Label(entries[0]).left + 4;
  ASSERT_EQ(DragOver(x, Row(lists[1]).top + 1, &finder), 1);
  const QImage box = tree.GetWidget()->grab().toImage();
  ASSERT_EQ(DragOver(x, Row(entries[1]).top + 1, &finder), 1);
  const QImage line = tree.GetWidget()->grab().toImage();
  tree.ClearDropMark();
  const QImage after = tree.GetWidget()->grab().toImage();
  auto changed = [&](const QImage& img, const CRect& r) {
    int n = 0;
    // Only the rectangle's top and bottom count: full rows are compared from two above it to three
    // past its last one, cut to the image. For the bar below, from top - 1 to top + 1, that means
    // the rows top - 3 to top + 4.
    for (int y = std::max(0, static_cast<int>(r.top) - 2); y < std::min(img.height(), static_cast<int>(r.bottom) + 4); ++y)
      for (int xx = 0; xx < img.width(); ++xx) n += img.pixel(xx, y) != before.pixel(xx, y);
    return n;
  };
  const CRect boxRect = Label(lists[1]), lineRect = Label(entries[1]);
  EXPECT_GT(changed(box, boxRect), 20);    // a dotted frame round the playlist
  // One row, entries[2], lies between the playlist and the marked entry, which keeps the two
  // compared bands apart.
  EXPECT_EQ(changed(box, lineRect), 0);
  EXPECT_GT(changed(line, CRect(0, lineRect.top - 1, 200, lineRect.top + 1)), 10);  // a dotted bar above the entry
  EXPECT_EQ(changed(line, boxRect), 0);  // the box went
  // The whole picture is compared, so a leftover dot anywhere in the tree fails this.
  EXPECT_EQ(after, before);
  // Box and line side by side with an 8 pixel white gap, for looking at; no expectation here reads
  // it.
  QImage both(box.width() * 2 + 8, box.height(), QImage::Format_RGB32);
  both.fill(Qt::white);
  QPainter p(&both);
  p.drawImage(0, 0, box);
  p.drawImage(box.width() + 8, 0, line);
  p.end();
  SaveShot(both, "tree_drop_marks.png");
}

// The edge position only sets a direction in m_autoScroll; the scrolling happens on WM_TIMER. The
// test sends the ticks itself and checks the first visible item after each.
TEST_F(TreeTest, HoveringAtAnEdgeScrollsALineEachTick) {
  // Brings the tree to twenty rows, more than its height shows, so there is something to scroll.
  for (int i = 0; i < 12; ++i) tree.InsertItem("More " + std::to_string(i), lists[1]);
  QApplication::processEvents();
  tree.m_dropSource = &target;
  for (int i = 0; i < 3; ++i) tree.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  QApplication::processEvents();
  HTREEITEM top = tree.GetFirstVisibleItem();
  // Three lines down from lists[0] pass it, entries[0] and entries[1], which puts entries[2] at
  // the top.
  ASSERT_EQ(top, entries[2]);
  const int x = Label(entries[0]).left + 4;
  ASSERT_EQ(DragOver(x, 1, &target), 1);
  EXPECT_EQ(tree.m_autoScroll, -1);
  tree.SendMessage(WM_TIMER, TREE_TIMER_ID, 0);
  QApplication::processEvents();
  EXPECT_EQ(tree.GetFirstVisibleItem(), entries[1]);
  tree.SendMessage(WM_TIMER, TREE_TIMER_ID, 0);
  QApplication::processEvents();
  EXPECT_EQ(tree.GetFirstVisibleItem(), entries[0]);
  // Near the bottom it goes the other way; leaving stops it.
  CRect client;
  tree.GetClientRect(&client);
  ASSERT_EQ(DragOver(x, client.bottom - h / 2 - 1, &target), 1);
  EXPECT_EQ(tree.m_autoScroll, 1);
  tree.SendMessage(WM_TIMER, TREE_TIMER_ID, 0);
  QApplication::processEvents();
  EXPECT_EQ(tree.GetFirstVisibleItem(), entries[1]);
  tree.SendMessage(WM_DRAGLEAVE, 0, 0);
  tree.SendMessage(WM_TIMER, TREE_TIMER_ID, 0);
  QApplication::processEvents();
  EXPECT_EQ(tree.GetFirstVisibleItem(), entries[1]);
}

TEST_F(TreeTest, RightClickSelectsThenShowsTheMenuOfTheTreeAndItem) {
  // The two buttons carry the same text but differ in ID and state: "Delete Item" is expected
  // enabled in menu 2009 and grayed in menu 2010, where its button is disabled.
  CButton mainDelete, editorDelete;
  ASSERT_TRUE(mainDelete.Create("Delete Item", WS_CHILD | WS_VISIBLE, CRect(420, 0, 490, 20), &parent, 1085));
  ASSERT_TRUE(editorDelete.Create("Delete Item", WS_CHILD | WS_VISIBLE | WS_DISABLED, CRect(420, 30, 490, 50), &parent, 1224));
  struct Shown {
    std::string text;
    bool enabled;
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> shown;
  std::vector<std::string> presets;
  UINT choose = 0;
  // Takes the place of the user: it notes the items with their state and returns the chosen
  // command. While choose is 0, as in the first loop, nothing is picked.
  SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
    shown.clear();
    for (const auto& item : menu.items()) {
      shown.push_back({item.text, !(item.flags & MF_GRAYED)});
      if (item.popup) {
        presets.clear();
        for (const auto& sub : item.popup->items()) presets.push_back(sub.text);
      }
    }
    return choose;
  });
  struct Case {
    UINT menu;
    BOOL editor;
    HTREEITEM item;
    std::vector<Shown> want;
  };
  const Case cases[] = {
      {2009, FALSE, entries[1], {{"Play Selection", true}, {"Set Preset", true}, {"Delete Item", true}}},
      {2009, FALSE, lists[0],
       {{"Play Selection", true}, {"Set Preset", true}, {"Delete Playlist", true}, {"Export Playlist...", true}}},
      {2010, TRUE, entries[4], {{"Add to Playlist", false}, {"Delete Item", false}, {"Make CD Image...", true}}},
      {2010, TRUE, lists[1],
       {{"Add to Playlist", false},
        {"Edit Playlist Name", true},
        {"Delete Playlist", false},
        {"Export Playlist...", true},
        {"Make CD Image...", true}}},
      {2012, FALSE, entries[2], {{"Play Selection", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    tree.m_menuId = c.menu;
    tree.m_editorMenu = c.editor;
    QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, OnLabel(c.item));
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, OnLabel(c.item));
    // Each case clicks another item than the case before, so a selection left over from the last
    // click cannot pass.
    EXPECT_EQ(tree.GetSelectedItem(), c.item);
    EXPECT_EQ(shown, c.want);
  }
  // The handler empties this list only when it meets a submenu, so it still holds the one from the
  // last menu that had any.
  EXPECT_EQ(presets, (std::vector<std::string>{"1:", "2:", "3:", "4:", "5:", "6:"}));

  // A chosen command goes to the parent as its button's.
  tree.m_menuId = 2009;
  tree.m_editorMenu = FALSE;
  // Command 32938 arrives as 1085, the ID of the Delete button made above. The other two have no
  // button in this test and arrive unchanged.
  for (auto [command, button] : {std::pair{32938u, 1085u}, {32918u, 32918u}, {32940u, 32940u}}) {
    parent.commands.clear();
    choose = command;
    QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, OnLabel(lists[0]));
    // The second round lets through whatever the first one queued, before the parent's commands
    // are read.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(parent.commands, std::vector<UINT>{button});
  }
  tree.m_menuId = 2010;
  tree.m_editorMenu = TRUE;
  parent.commands.clear();
  choose = 32939;
  QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, OnLabel(entries[4]));
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(parent.commands, std::vector<UINT>{32939});
  // "Edit Playlist Name" opens the label editor on the selected playlist.
  choose = 32936;
  QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, OnLabel(lists[1]));
  QApplication::processEvents();
  // Stops the test here if no editor opened, since the next line uses the pointer.
  ASSERT_NE(tree.GetEditControl(), nullptr);
  EXPECT_EQ(tree.GetEditControl()->GetWindowText(), "Evening");
  // Closes the editor so that none is open when the windows are destroyed.
  tree.EndEditLabelNow(TRUE);
}

TEST_F(TreeTest, TooltipOfTheItemUnderTheMouse) {
  QTest::mouseMove(view, OnLabel(entries[3]));
  // Filled beforehand, so text that merely happened to be in the buffer cannot pass for a tip.
  char buffer[GRID_TIP_BUFFER] = "junk";
  int flag = 0;
  LRESULT r = tree.SendMessage(WM_GET_TOOLTIP_TEXT, reinterpret_cast<WPARAM>(buffer), reinterpret_cast<LPARAM>(&flag));
  EXPECT_EQ(flag, 1);
  ASSERT_NE(r, -1);
  // The reply is itself the text's address, with -1 meaning no tip, so it is read only after the
  // check for -1.
  EXPECT_STREQ(reinterpret_cast<const char*>(r), "Tip: Evening 1");
  QTest::mouseMove(view, QPoint(10, Row(entries[5]).bottom + 3 * h));
  EXPECT_EQ(tree.SendMessage(WM_GET_TOOLTIP_TEXT, reinterpret_cast<WPARAM>(buffer), 0), -1);
}

TEST_F(TreeTest, AGridRowDraggedOntoTheTreeReachesItsDrop) {
  // Declared before the grid, which is given its address, so that the table outlives it.
  SongTable table;
  for (const char* t : {"a", "b", "c"}) table.Add(t, "x");
  WriteBytes(Path("Info"), "Title,Title,100\r\n");
  CGridControl grid;
  ASSERT_TRUE(grid.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(220, 120, 420, 220), &parent, 1128));
  grid.SetTable(&table, Path("Info").c_str(), 0);
  grid.Init(18, TRUE, &grid, 1252, 0);
  grid.rowHeight = 10;
  grid.SendMessage(WM_SIZE, 0, MAKELPARAM(200, 100));
  grid.Refresh(TRUE);
  grid.m_dragEnabled = TRUE;
  tree.m_dropSource = &grid;
  // Where the first playlist's label is, in the grid's client coordinates.
  QPoint onList = grid.GetWidget()->mapFromGlobal(view->mapToGlobal(OnLabel(lists[0])));
  grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 23));
  // Two pixels from the press are enough to start the row's drag; the next move then goes to the
  // tree.
  grid.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(12, 23));
  // The tree lies to the left of the grid and the label above it, so both coordinates are negative
  // here. The 16-bit halves carry them as signed values.
  grid.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(onList.x(), onList.y()));
  // The same cursor as when a target answers 1 to a tree drag.
  EXPECT_EQ(grid.m_dragCursor, 1092u);
  EXPECT_EQ(tree.m_markKind, 3);
  grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(onList.x(), onList.y()));
  ASSERT_EQ(tree.drops.size(), 1u);
  EXPECT_EQ(reinterpret_cast<CWnd*>(tree.drops[0].second), &grid);
  const QPoint screen = view->mapToGlobal(OnLabel(lists[0]));
  // The drop point is in screen coordinates, although the grid got the release in its own client
  // coordinates.
  EXPECT_EQ(GET_X_LPARAM(static_cast<LPARAM>(tree.drops[0].first)), screen.x());
  EXPECT_EQ(GET_Y_LPARAM(static_cast<LPARAM>(tree.drops[0].first)), screen.y());
  EXPECT_EQ(tree.m_markKind, -1);
  grid.DestroyWindow();
}
