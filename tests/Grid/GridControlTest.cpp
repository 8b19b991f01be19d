// The grid window on real (offscreen) windows: notifications, heading clicks and resizes,
// row drags between windows, tooltips, key codes and the sort state in the profile.
#include <QApplication>
#include <functional>
#include <QPainter>

#include "GridFixture.h"
#include "Halvio/Controls/GridControl.h"
#include "platform/os/Profile.h"
#include "platform/ui/Messages.h"

namespace {

using Titles = std::vector<std::string>;

// The cast holds only for a grid bound to a SongTable; titles come in display order, so a sort
// shows up directly in the result.
Titles TitlesOf(const ObjGrid& g) {
  Titles out;
  for (int i = 0; i < g.RowCount(); ++i) out.push_back(static_cast<SongRecord*>(g.RowRecord(i))->title);
  return out;
}

// A window that records what reaches it and answers drags as told.
class Recorder : public CWnd {
 public:
  // Message and wParam in order of arrival, so back() is the latest one; tests clear it before
  // counting a new step.
  std::vector<std::pair<UINT, WPARAM>> log;
  // Returned for every WM_DRAGOVER. The drag test expects 1 to show the accepting cursor, 2 to
  // suppress the drop, and 0 to change the cursor yet still let the drop through.
  LRESULT dragAnswer = 1;
  std::function<void(WPARAM)> onCommand;  // the parent's answer to a notification
  int Count(UINT msg) const {
    int n = 0;
    for (auto& [m, w] : log) n += m == msg;
    return n;
  }
  // The listed messages end here and never reach CWnd; everything else must be passed on for the
  // window to work normally.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_COMMAND:
      case WM_GRID_SORTED:
      case WM_DRAGENTER:
      case WM_DRAGLEAVE:
      case WM_DRAGDROP:
        log.emplace_back(msg, wParam);
        // The entry is logged before the callback runs, so messages that the callback itself
        // triggers are logged after the one that caused them.
        if (msg == WM_COMMAND && onCommand) onCommand(wParam);
        return msg == WM_COMMAND ? 0 : 1;
      case WM_DRAGOVER:
        log.emplace_back(msg, wParam);
        return dragAnswer;
      default:
        return CWnd::WindowProc(msg, wParam, lParam);
    }
  }
};

class WindowTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // The last field of each line is the width: the first heading ends at x = 100 and the second
    // at x = 180, inside the 200 pixel wide grid.
    WriteBytes(Path("Info"), "Title,Title,100\r\nArtist,Artist,80\r\n");
    // Deliberately out of order, so both an ascending and a descending sort visibly move rows.
    for (const char* t : {"d", "b", "e", "a", "c"}) table.Add(t, std::string("by ") + t);
    ASSERT_TRUE(parent.CreateEx(0, "GridParent", "grid", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200), nullptr, 0));
    // The id 1001 comes back in the low word of each WM_COMMAND. The grid sits at the parent's
    // origin, so both share client coordinates.
    ASSERT_TRUE(grid.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 200, 100), &parent, 1001));
    // Covers x 250 to 350, beyond the grid's right edge at 200, so the grid point (300, 50) lies
    // over this window.
    ASSERT_TRUE(target.CreateEx(0, "DropTarget", "", WS_CHILD | WS_VISIBLE, CRect(250, 0, 350, 100), &parent, 1002));
    grid.SetTable(&table, Path("Info").c_str(), 0);
    grid.Init(18, TRUE, &grid, 1252, 0);
    // Must be set before WM_SIZE, which works out the rows per page from it.
    grid.rowHeight = 10;
    grid.SendMessage(WM_SIZE, 0, MAKELPARAM(200, 100));
    grid.Refresh(TRUE);
    QApplication::processEvents();
  }
  void TearDown() override {
    // The window goes first, while the program folder setting and the files it was set up with
    // still exist.
    grid.DestroyWindow();
    TempFolder::TearDown();
  }
  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
  static int RowY(int line) { return 18 + line * 10 + 5; }
  // SendMessage returns after the grid has handled the message, so tests can check the state right
  // after each call.
  void Mouse(UINT msg, UINT flags, int x, int y) { grid.SendMessage(msg, flags, At(x, y)); }

  // Declared before the grid, and so destroyed after it, because the grid is given a pointer to
  // this table.
  SongTable table;
  Recorder parent;
  CGridControl grid;
  Recorder target;
};

TEST_F(WindowTest, SizeSetsRowsPerPage) {
  EXPECT_EQ(grid.pageRows, 8);  // (100 - 18) / 10
  // (30 - 18) / 10 rounds down to one row; the partly visible second row does not count.
  grid.SendMessage(WM_SIZE, 0, MAKELPARAM(200, 30));
  EXPECT_EQ(grid.pageRows, 1);
}

TEST_F(WindowTest, ClicksNotifyTheParentWithTheGridsIdAndHandle) {
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, RowY(2));
  Mouse(WM_LBUTTONUP, 0, 10, RowY(2));
  EXPECT_EQ(grid.currentRow, 2);
  // Press and release together make a single notice, not one each.
  ASSERT_EQ(parent.Count(WM_COMMAND), 1);
  EXPECT_EQ(parent.log.back().second, MAKEWPARAM(1001, GRID_NOTIFY_SELCHANGE));

  Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 10, RowY(2));
  EXPECT_EQ(parent.log.back().second, MAKEWPARAM(1001, GRID_NOTIFY_DBLCLK));

  parent.log.clear();
  grid.SortByColumn(1, FALSE, 0, FALSE);
  EXPECT_EQ(parent.Count(WM_GRID_SORTED), 1);
}

// A double click answered by a list built anew (a drill-down) leaves the mouse to whatever
// window it reaches next.
TEST_F(WindowTest, ADoubleClickThatRebuildsTheListLeavesTheMouseFree) {
  // The rebuild runs inside the grid's own handling of the double click, so the rows it was
  // working on are replaced before that handler returns.
  parent.onCommand = [&](WPARAM w) {
    if (HIWORD(w) == GRID_NOTIFY_DBLCLK) grid.Refresh(TRUE);
  };
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, RowY(2));
  Mouse(WM_LBUTTONUP, 0, 10, RowY(2));
  Mouse(WM_LBUTTONDBLCLK, MK_LBUTTON, 10, RowY(2));
  Mouse(WM_LBUTTONUP, 0, 10, RowY(2));
  EXPECT_EQ(parent.log.back().second, MAKEWPARAM(1001, GRID_NOTIFY_DBLCLK));
  EXPECT_EQ(GetCapture(), nullptr) << "the list kept the mouse";
}

TEST_F(WindowTest, HeadingClicksSortAndBoundaryDragsWriteTheWidth) {
  // The point (20, 5) is in the first heading: left of its edge at 100 and above the rows, which
  // start at y = 18.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 20, 5);
  Mouse(WM_LBUTTONUP, 0, 20, 5);
  EXPECT_EQ(TitlesOf(grid), (Titles{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(parent.Count(WM_COMMAND), 0);  // the bar took the click, the rows did not
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 20, 5);
  Mouse(WM_LBUTTONUP, 0, 20, 5);
  EXPECT_EQ(TitlesOf(grid), (Titles{"e", "d", "c", "b", "a"}));

  // A press that leaves the heading before the release does not sort.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 20, 5);
  // y = 60 is below the heading. The direction was left descending by the second click, so a third
  // sort would have turned it back to ascending.
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 20, 60);
  Mouse(WM_LBUTTONUP, 0, 20, 60);
  EXPECT_TRUE(grid.descending);

  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 100, 5);  // the first heading's right edge
  // The edge moves by 40 pixels, from 100 to 140, and the release writes that width into the
  // heading file, leaving the other column's line as it was.
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 140, 5);
  Mouse(WM_LBUTTONUP, 0, 140, 5);
  EXPECT_EQ(grid.header.columns.at(0)->width, 140);
  EXPECT_EQ(ReadBytes(Path("Info")), "Title,Title,140\r\nArtist,Artist,80\r\n");
  EXPECT_TRUE(grid.descending);  // a resize is no sort
}

TEST_F(WindowTest, RowDragTalksToTheWindowUnderTheCursor) {
  grid.m_dragEnabled = TRUE;
  // A press and release without moving is a click, not a drag.
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, RowY(1));
  Mouse(WM_LBUTTONUP, 0, 10, RowY(1));
  EXPECT_EQ(target.log.size(), 0u);

  // One full drag per answer. The log is cleared each time, so the counts below belong to a single
  // drag.
  for (LRESULT answer : {1, 0, 2}) {
    SCOPED_TRACE(answer);
    target.log.clear();
    target.dragAnswer = answer;
    Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, RowY(1));
    // Two pixels sideways on the same row are enough to turn the press into a drag, with the
    // pointer still over the grid.
    Mouse(WM_MOUSEMOVE, MK_LBUTTON, 12, RowY(1));
    EXPECT_TRUE(grid.m_dragging);
    Mouse(WM_MOUSEMOVE, MK_LBUTTON, 300, 50);
    EXPECT_EQ(grid.m_dragCursor, answer == 1 ? 1092u : answer == 2 ? 1093u : 1171u);
    Mouse(WM_LBUTTONUP, 0, 300, 50);
    EXPECT_FALSE(grid.m_dragging);
    EXPECT_EQ(target.Count(WM_DRAGENTER), 1);
    // Only one move and the release happen over the target; together they account for both
    // messages.
    EXPECT_EQ(target.Count(WM_DRAGOVER), 2);
    // Only answer 2 holds the drop back. With answer 0 the window still receives WM_DRAGDROP and
    // can decide there.
    EXPECT_EQ(target.Count(WM_DRAGDROP), answer == 2 ? 0 : 1);
    EXPECT_GE(target.Count(WM_DRAGLEAVE), 1);
  }
  // Without the owner's consent rows never leave the grid.
  grid.m_dragEnabled = FALSE;
  // The last pass of the loop left its messages here; without this the final check would count
  // them.
  target.log.clear();
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, RowY(1));
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 300, 50);
  Mouse(WM_LBUTTONUP, 0, 300, 50);
  EXPECT_EQ(target.log.size(), 0u);
}

TEST_F(WindowTest, ScreenshotOfARowDragShowsTheDropMarkAndTheAcceptingCursor) {
  grid.m_dragEnabled = TRUE;
  grid.m_acceptReorder = TRUE;
  parent.GetWidget()->show();
  // Taken after the window is shown and before the press, so the comparison below picks up only
  // what the drag has changed.
  const QImage before = grid.GetWidget()->grab().toImage();
  Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, RowY(0));
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 12, RowY(0));
  Mouse(WM_MOUSEMOVE, MK_LBUTTON, 40, RowY(3));
  ASSERT_EQ(grid.m_dragCursor, IDC_GRID_DROP_OK);
  ASSERT_EQ(grid.m_dropMarkLine, 3);
  QImage shot = grid.GetWidget()->grab().toImage();
  // The mark is on the screen: the line between rows 2 and 3 changed, row 1 did not.
  int changed = 0, elsewhere = 0;
  for (int x = 0; x < shot.width(); ++x) {
    for (int y = 18 + 3 * 10 + 3; y <= 18 + 3 * 10 + 4; ++y) changed += shot.pixel(x, y) != before.pixel(x, y);
    elsewhere += shot.pixel(x, RowY(1)) != before.pixel(x, RowY(1));
  }
  EXPECT_GT(changed, 20);
  EXPECT_EQ(elsewhere, 0);
  HCURSOR cursor = LoadCursorResource(grid.m_dragCursor);
  ASSERT_NE(cursor, nullptr);
  QPainter p(&shot);
  // A widget grab does not contain the mouse cursor, so it is drawn in by hand, shifted by its hot
  // spot to make the active point land on (40, 53).
  p.drawPixmap(QPoint(40, RowY(3)) - cursor->hotSpot(), cursor->pixmap());
  p.end();
  SaveShot(shot, "grid_row_drag.png");
  // Released only after the picture is saved, because the release removes the mark.
  Mouse(WM_LBUTTONUP, 0, 40, RowY(3));
  EXPECT_EQ(grid.m_dropMarkLine, -1);
}

TEST_F(WindowTest, TheWindowsOwnBarShowsTheRowsAndMovesThem) {
  CGridControl scrolled;
  ASSERT_TRUE(scrolled.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | WS_VSCROLL, CRect(0, 100, 200, 148), &parent, 1003));
  // With the five rows from the fixture this makes 25, so the bar's range ends at 24, while the 48
  // pixel height gives a page of (48 - 18) / 10 = 3 rows.
  for (int i = 0; i < 20; ++i) table.Add("more " + std::to_string(i));
  scrolled.SetTable(&table, Path("Info").c_str(), 0);
  scrolled.Init(18, TRUE, &scrolled, 1252, 0);
  scrolled.InitScrollBars();  // as the owners do: the bars are set up here
  scrolled.rowHeight = 10;
  scrolled.SendMessage(WM_SIZE, 0, MAKELPARAM(200, 48));
  scrolled.Refresh(TRUE);
  SCROLLINFO info;
  ASSERT_TRUE(scrolled.GetScrollInfo(SB_VERT, &info));
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, scrolled.RowCount() - 1);
  EXPECT_EQ(static_cast<int>(info.nPage), scrolled.pageRows);
  // The bar's own actions: one line and one page, whatever the bar reports beside the code.
  scrolled.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 7), 0);
  EXPECT_EQ(scrolled.topRow, 1);
  EXPECT_EQ(scrolled.GetScrollPos(SB_VERT), 1);
  scrolled.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 9), 0);
  EXPECT_EQ(scrolled.topRow, 9);
  EXPECT_EQ(scrolled.GetScrollPos(SB_VERT), 9);
  scrolled.DestroyWindow();
}

TEST_F(WindowTest, ReorderDropAnswers) {
  CPoint onRow3(10, RowY(3));
  // Set by hand in place of a real press. The answers are those of WM_DRAGOVER: 0 for not
  // concerned, 1 for accepted, 2 for refused.
  grid.m_dragRow = 1;
  EXPECT_EQ(grid.OnDropRows(&onRow3, &grid), 0);  // reordering not accepted
  grid.m_acceptReorder = TRUE;
  EXPECT_EQ(grid.OnDropRows(&onRow3, &target), 0);  // rows of another window
  grid.currentRow = 1;
  EXPECT_EQ(grid.OnDropRows(&onRow3, &grid), 1);
  EXPECT_EQ(grid.m_dropMarkLine, 3);
  CPoint onItself(10, RowY(1));
  // A row dropped on its own place is refused, and the mark left by the previous call is taken
  // away.
  EXPECT_EQ(grid.OnDropRows(&onItself, &grid), 2);
  EXPECT_EQ(grid.m_dropMarkLine, -1);
  grid.multiSelect = TRUE;
  grid.SelectRange(0, 2);
  EXPECT_EQ(grid.OnDropRows(&onRow3, &grid), 2);  // several rows: refused
  CPoint onHeading(10, 5);
  EXPECT_EQ(grid.OnDropRows(&onHeading, &grid), 0);
  grid.header.sortableHeadings = FALSE;
  EXPECT_EQ(grid.OnDropRows(&onRow3, &grid), 2);
}

TEST_F(WindowTest, DraggingNearTheEdgeScrollsOneLineATick) {
  // With five rows and three to a page the top row can go no further than 2.
  grid.SendMessage(WM_SIZE, 0, MAKELPARAM(200, 48));  // three rows a page
  grid.m_acceptReorder = TRUE;
  grid.m_dragRow = 0;
  CPoint nearBottom(10, RowY(2));
  ASSERT_EQ(grid.OnDropRows(&nearBottom, &grid), 1);
  EXPECT_EQ(grid.m_autoScroll, 1);
  grid.SendMessage(WM_TIMER, GRID_TIMER_ID, 0);
  EXPECT_EQ(grid.topRow, 1);
  EXPECT_EQ(grid.m_dropMarkLine, 3);
  grid.SendMessage(WM_TIMER, GRID_TIMER_ID, 0);
  grid.SendMessage(WM_TIMER, GRID_TIMER_ID, 0);  // the mark is on the last row: no further
  EXPECT_EQ(grid.topRow, 2);
  EXPECT_EQ(grid.m_dropMarkLine, 4);
  // Clearing the mark also stops the scrolling, so a tick that still arrives afterwards leaves the
  // top row alone.
  grid.ClearDropMark();
  EXPECT_EQ(grid.m_autoScroll, 0);
  grid.SendMessage(WM_TIMER, GRID_TIMER_ID, 0);
  EXPECT_EQ(grid.topRow, 2);
}

TEST_F(WindowTest, DefaultTooltipShowsTheMousePoint) {
  // The default text is made from this last mouse point, so the move has to come before the
  // request.
  Mouse(WM_MOUSEMOVE, 0, 30, 40);
  // Filled beforehand to show that the grid overwrites the buffer; it also sets the flag and
  // returns the buffer's address.
  char buffer[256] = "junk";
  int flag = 0;
  LRESULT r = grid.SendMessage(WM_GET_TOOLTIP_TEXT, reinterpret_cast<WPARAM>(buffer),
                               reinterpret_cast<LPARAM>(&flag));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(r, reinterpret_cast<LRESULT>(buffer));
  EXPECT_STREQ(buffer, "(30,40)");
  EXPECT_EQ(grid.SendMessage(WM_GET_HELP_ID, 0, 0), 0);
}

TEST_F(WindowTest, SortStateIsReadWhenNamedAndWrittenOnSwitchAndDestruction) {
  WritePrivateProfileString("MainTrackSort", "SortColumn", "1", Path("Halvio.INI").c_str());
  // The key name has to be spelled exactly like this: it is the one from which the descending
  // order is expected below.
  WritePrivateProfileString("MainTrackSort", "SortOder", "1", Path("Halvio.INI").c_str());
  {
    CGridControl g;
    g.SetSortSection("MainTrackSort");
    EXPECT_EQ(g.sortColumn, 1);
    EXPECT_TRUE(g.descending);
    // Changes the members only; the profile gets them when the section is switched or the grid is
    // destroyed.
    g.sortColumn = 0;
    g.descending = FALSE;
    g.SetSortSection("MainWebSort");  // the old section is written first
    // A section with nothing stored gives no sort column, rather than keeping the one from the old
    // section.
    EXPECT_EQ(g.sortColumn, -1);
    EXPECT_EQ(ReadSortState("MainTrackSort").column, 0);
    EXPECT_EQ(ReadSortState("MainTrackSort").order, 0);
    g.sortColumn = 1;
    g.descending = TRUE;
  }
  EXPECT_EQ(ReadSortState("MainWebSort").column, 1);
  EXPECT_EQ(ReadSortState("MainWebSort").order, 1);
}

TEST(GridKeys, CodesOfCharactersAndKeys) {
  EXPECT_EQ(GridCharCode('a', false), 'a');
  EXPECT_EQ(GridCharCode(13, false), 13u);
  EXPECT_EQ(GridCharCode(13, true), 0u);
  EXPECT_EQ(GridCharCode(0x7F, false), 0u);
  // The code is 0x100 plus the virtual key, plus 0x200 for Shift, 0x400 for Ctrl and 0x800 for
  // Alt: Shift+Tab is 0x100 + 0x200 + 9 = 0x309. Ctrl+Shift+A gives the same code as Ctrl+A, and 0
  // means the key has no code.
  struct {
    UINT vk;
    bool shift, ctrl, alt;
    UINT code;
  } cases[] = {
      {VK_TAB, false, false, false, 0x109},  {VK_TAB, true, false, false, 0x309},
      {VK_ESCAPE, false, false, false, 0x11B}, {VK_UP, false, false, false, 0x126},
      {VK_DOWN, false, false, false, 0x128},   {VK_DELETE, false, false, false, 0x12E},
      {'A', false, true, false, 0x541},        {'A', true, true, false, 0x541},
      {'A', false, false, false, 0},           {VK_SPACE, false, false, false, 0},
      {VK_RETURN, false, true, false, 0x50D},  {VK_RETURN, false, false, false, 0},
      {VK_ESCAPE, false, true, false, 0},      {115, false, true, false, 0},  // Ctrl+F4
      {VK_ESCAPE, false, false, true, 0},      {115, false, false, true, 0},  // Alt+F4
      {VK_TAB, false, false, true, 0},         {112, false, false, false, 0x170},
      {VK_UP, false, false, true, 0x926},
  };
  for (auto c : cases)
    EXPECT_EQ(GridKeyCode(c.vk, c.shift, c.ctrl, c.alt), c.code) << c.vk << c.shift << c.ctrl << c.alt;
}

}  // namespace
