#include "GridFixture.h"
#include "platform/ui/Messages.h"

namespace {

using Titles = std::vector<std::string>;

class GridTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // The view shows title, artist and plays; the note is listed but not shown.
    WriteBytes(Path("Info"), "Title,Title,100\r\nArtist,Artist,80\r\nPlays,Plays,40\r\nid,Id,10\r\n");
  }
  void Bind(TestGrid& g) {
    g.SetTable(&table, Path("Info").c_str(), 0);
    g.Init(18, TRUE, nullptr, 1252, 0);
    g.rowHeight = 10;
    g.pageRows = 3;
    g.Refresh(TRUE);
  }
  // y of the middle of display line `line` while the top row is 0.
  static int LineY(int line) { return 18 + line * 10 + 5; }

  SongTable table;
  TestGrid grid;
};

TEST_F(GridTest, RowsFollowTheTableUntilSorted) {
  table.Add("b");
  table.Add("a");
  table.Add("c");
  Bind(grid);
  EXPECT_EQ(grid.Titles(), (Titles{"b", "a", "c"}));
  EXPECT_EQ(grid.Row(2)->position, 2);
  EXPECT_EQ(grid.Row(2)->value, 2);
  grid.SortByColumn(-1, FALSE, 1, FALSE);  // nothing happens, not even the direction
  EXPECT_EQ(grid.sortColumn, -1);
  EXPECT_FALSE(grid.descending);
  EXPECT_EQ(grid.Titles(), (Titles{"b", "a", "c"}));

  table.Add("0");
  grid.Refresh(FALSE);  // the table grew: rows are made again
  EXPECT_EQ(grid.RowCount(), 4);
}

TEST_F(GridTest, HeadingClicksToggleDirectionAndAnotherHeadingSortsAscending) {
  table.Add("b", "z");
  table.Add("a", "y");
  table.Add("c", "x");
  Bind(grid);
  grid.SortByColumn(0, FALSE, -1, FALSE);
  EXPECT_EQ(grid.Titles(), (Titles{"a", "b", "c"}));
  grid.SortByColumn(0, FALSE, -1, FALSE);
  EXPECT_TRUE(grid.descending);
  EXPECT_EQ(grid.Titles(), (Titles{"c", "b", "a"}));
  grid.SortByColumn(1, FALSE, -1, FALSE);
  EXPECT_FALSE(grid.descending);
  EXPECT_EQ(grid.Titles(), (Titles{"c", "a", "b"}));
  for (int i = 0; i < grid.RowCount(); ++i) EXPECT_EQ(grid.Row(i)->position, i);
  // A direction given outright.
  grid.SortByColumn(1, FALSE, 1, FALSE);
  EXPECT_EQ(grid.Titles(), (Titles{"b", "a", "c"}));
}

TEST_F(GridTest, SortIgnoresCaseOfEveryScriptAndOrdersNumbersByValue) {
  table.Add("éclair", "", 100);
  table.Add("Banana", "", 9);
  table.Add("ÉLAN", "", 10);
  table.Add("apple", "", 0);
  Bind(grid);
  grid.SortByColumn(0, FALSE, 0, FALSE);
  EXPECT_EQ(grid.Titles(), (Titles{"apple", "Banana", "éclair", "ÉLAN"}));
  grid.SortByColumn(0, FALSE, 1, FALSE);
  EXPECT_EQ(grid.Titles(), (Titles{"ÉLAN", "éclair", "Banana", "apple"}));
  grid.SortByColumn(2, FALSE, 0, FALSE);
  EXPECT_EQ(grid.Titles(), (Titles{"apple", "Banana", "ÉLAN", "éclair"}));
  grid.SortByColumn(2, FALSE, 1, FALSE);
  EXPECT_EQ(grid.Titles(), (Titles{"éclair", "ÉLAN", "Banana", "apple"}));
}

class NoFurtherKeys : public TestGrid {
 public:
  int GetSortKeyColumn(int, int) override { return -1; }
};

TEST_F(GridTest, FurtherKeyLevelsBreakTiesAndSchemaColumnZeroNeverSorts) {
  table.Add("x", "b", 2);
  table.Add("x", "a", 1);
  table.Add("a", "c", 3);
  Bind(grid);
  // The default further keys are schema columns 1, 2 and 3 (title, artist, plays).
  grid.SortByColumn(1, FALSE, 0, FALSE);  // artist first
  EXPECT_EQ(grid.Titles(), (Titles{"x", "x", "a"}));
  grid.SortByColumn(3, FALSE, 0, FALSE);  // the id heading sorts by the further keys only
  EXPECT_EQ(static_cast<SongRecord*>(grid.RowRecord(0))->artist, "c");
  EXPECT_EQ(static_cast<SongRecord*>(grid.RowRecord(1))->artist, "a");

  NoFurtherKeys bare;
  Bind(bare);
  bare.SortByColumn(3, FALSE, 0, FALSE);  // every key empty: the rows stay as they were
  EXPECT_EQ(bare.RowCount(), 3);
  EXPECT_EQ(bare.sortColumn, 3);
}

TEST_F(GridTest, CurrentRowIsFoundAgainAfterSortAndCentred) {
  for (const char* t : {"g", "f", "e", "d", "c", "b", "a", "e"}) table.Add(t);
  Bind(grid);
  grid.currentRow = 2;  // the first "e"
  grid.SortByColumn(0, FALSE, 0, FALSE);
  EXPECT_EQ(grid.Titles()[static_cast<std::size_t>(grid.currentRow)], "e");
  EXPECT_EQ(grid.currentRow, 4);  // first of the two rows with that key
  EXPECT_EQ(grid.anchorRow, 4);
  EXPECT_EQ(grid.topRow, 3);  // anchor about mid-page

  grid.currentRow = 7;
  grid.SortByColumn(0, FALSE, 1, TRUE);  // keeping the view leaves the current index alone
  EXPECT_EQ(grid.currentRow, 7);
  grid.currentRow = 42;
  grid.SortByColumn(0, FALSE, 0, FALSE);
  EXPECT_EQ(grid.currentRow, -1);
}

TEST_F(GridTest, LongKeysAreCutAndStaleSortColumnsLeaveTheViewUnsorted) {
  table.Add(std::string(3000, 'b'));
  table.Add(std::string(3000, 'a'));
  Bind(grid);
  grid.SortByColumn(0, FALSE, 0, FALSE);
  EXPECT_EQ(grid.Titles()[0][0], 'a');
  EXPECT_LE(grid.RowSortKey(grid.RowRecord(0)).size(), 1023u);

  grid.SortByColumn(9, FALSE, 0, FALSE);  // a heading the view no longer has
  EXPECT_EQ(grid.sortColumn, -1);
  grid.sortColumn = 17;
  grid.Refresh(TRUE);
  EXPECT_EQ(grid.RowCount(), 2);
}

TEST_F(GridTest, SearchMatchesEveryListedColumnIgnoringCase) {
  table.Add("One", "Ann", 1, "hidden gem");
  table.Add("Two", "Bob", 2, "");
  table.Add("Élan", "Cy", 3, "");
  Bind(grid);
  grid.currentRow = 2;

  grid.SetSearchText("GEM");  // only in the listed column the view does not show
  EXPECT_EQ(grid.Titles(), (Titles{"One"}));
  EXPECT_EQ(grid.searchText, "GEM");
  EXPECT_EQ(grid.Row(0)->value, 0);

  grid.SetSearchText("élan");
  EXPECT_EQ(grid.Titles(), (Titles{"Élan"}));
  EXPECT_EQ(grid.Row(0)->value, 2);

  grid.SetSearchText("nothing like it");
  EXPECT_EQ(grid.RowCount(), 0);
  EXPECT_EQ(grid.currentRow, -1);  // no row to be current
  EXPECT_EQ(grid.GetSelectedCount(), 0);
  EXPECT_EQ(grid.GetFirstSelected(), -1);
  EXPECT_EQ(grid.RowRecord(grid.currentRow), nullptr);

  grid.SetSearchText("o");  // widening after a narrow search still sees every record
  EXPECT_EQ(grid.Titles(), (Titles{"One", "Two"}));

  grid.SetSearchText("");
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_TRUE(grid.searchText.empty());
}

TEST_F(GridTest, SearchResultsKeepTheSortAndRefreshReappliesTheSearch) {
  table.Add("b1");
  table.Add("a1");
  table.Add("c2");
  Bind(grid);
  grid.SortByColumn(0, FALSE, 1, FALSE);
  grid.SetSearchText("1");
  EXPECT_EQ(grid.Titles(), (Titles{"b1", "a1"}));
  table.Add("d1");
  grid.Refresh(FALSE);
  EXPECT_EQ(grid.Titles(), (Titles{"d1", "b1", "a1"}));
}

TEST_F(GridTest, CacheRebuiltWhileFilteredStillFindsEveryRecord) {
  table.Add("alpha");
  table.Add("beta");
  table.Add("gamma");
  Bind(grid);
  grid.SetSearchText("ALPHA");
  grid.SortByColumn(0, TRUE, 0, FALSE);  // an owner's sort that rebuilds the cache
  grid.SetSearchText("a");
  EXPECT_EQ(grid.Titles(), (Titles{"alpha", "beta", "gamma"}));
}

TEST_F(GridTest, RowFromLine) {
  EXPECT_EQ(grid.RowFromLine(0, nullptr), -1);  // no rows
  table.Add("a");
  table.Add("b");
  Bind(grid);
  struct {
    int line, row, offset;
  } cases[] = {{-3, 0, -3}, {0, 0, 0}, {1, 1, 0}, {2, -1, 99}};
  for (auto c : cases) {
    int offset = 99;
    EXPECT_EQ(grid.RowFromLine(c.line, &offset), c.row) << c.line;
    EXPECT_EQ(offset, c.offset) << c.line;
  }
}

class SelectTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    for (const char* t : {"a", "b", "c", "d", "e"}) table.Add(t);
    Bind(grid);
  }
  std::vector<int> Flagged() {
    std::vector<int> out;
    for (int i = 0; i < grid.RowCount(); ++i)
      if (grid.Row(i)->selected) out.push_back(i);
    return out;
  }
};

TEST_F(SelectTest, SingleSelectionIsTheCurrentRow) {
  grid.SelectAtPoint(0, LineY(2), MK_CONTROL);  // modifiers mean nothing here
  EXPECT_EQ(grid.currentRow, 2);
  EXPECT_EQ(grid.GetFirstSelected(), 2);
  EXPECT_EQ(grid.GetSelectedCount(), 1);
  grid.SelectAtPoint(0, LineY(40), 0);  // below the last row: no row, the selection stays
  EXPECT_EQ(grid.currentRow, 2);
  EXPECT_EQ(grid.GetFirstSelected(), 2);
  grid.currentRow = -1;
  EXPECT_EQ(grid.GetSelectedCount(), 0);
  grid.SelectAtPoint(0, 3, 0);  // above the rows: the row above the top, clamped to row 0
  EXPECT_EQ(grid.currentRow, 0);
}

TEST_F(SelectTest, CtrlTogglesAndShiftSelectsARangeFromTheCurrentRow) {
  grid.multiSelect = TRUE;
  grid.SelectAtPoint(0, LineY(1), 0);
  EXPECT_EQ(Flagged(), (std::vector<int>{1}));
  grid.SelectAtPoint(0, LineY(3), MK_CONTROL);
  EXPECT_EQ(Flagged(), (std::vector<int>{1, 3}));
  EXPECT_EQ(grid.currentRow, 3);
  EXPECT_TRUE(grid.cancelClick);
  grid.SelectAtPoint(0, LineY(3), MK_CONTROL);
  EXPECT_EQ(Flagged(), (std::vector<int>{1}));

  grid.SelectAtPoint(0, LineY(0), MK_SHIFT);  // current row 3 to row 0
  EXPECT_EQ(Flagged(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(grid.currentRow, 3);
  EXPECT_EQ(grid.anchorRow, 3);
  EXPECT_EQ(grid.GetFirstSelected(), 0);
  EXPECT_EQ(grid.GetSelectedCount(), 4);

  grid.currentRow = -1;  // no current row: the clicked row alone
  grid.SelectAtPoint(0, LineY(4), MK_SHIFT);
  EXPECT_EQ(Flagged(), (std::vector<int>{4}));

  grid.SelectAll(TRUE);
  EXPECT_EQ(grid.GetSelectedCount(), 5);
  grid.SelectAll(FALSE);
  EXPECT_EQ(grid.GetFirstSelected(), -1);
}

TEST_F(SelectTest, SelectRange) {
  grid.multiSelect = TRUE;
  grid.SelectRange(-1, 3);
  EXPECT_EQ(Flagged(), (std::vector<int>{}));
  grid.SelectRange(2, -1);
  EXPECT_EQ(Flagged(), (std::vector<int>{2}));
  grid.SelectRange(4, 3);
  EXPECT_EQ(Flagged(), (std::vector<int>{2, 3, 4}));
  grid.SelectAll(FALSE);
  grid.SelectRange(3, 99);  // stops at the last row
  EXPECT_EQ(Flagged(), (std::vector<int>{3, 4}));
}

TEST_F(SelectTest, PressOnOneOfSeveralSelectedRowsKeepsThemUntilRelease) {
  grid.multiSelect = TRUE;
  grid.SelectRange(1, 3);
  grid.currentRow = 1;
  grid.OnLButtonDown(0, 0, LineY(2));
  EXPECT_EQ(grid.pressRow, 2);
  EXPECT_EQ(Flagged(), (std::vector<int>{1, 2, 3}));  // a multi-row drag may start
  grid.OnLButtonUp(0, 0, LineY(2));
  EXPECT_EQ(Flagged(), (std::vector<int>{2}));
  EXPECT_EQ(grid.currentRow, 2);

  TestGrid empty;
  SongTable none;
  empty.SetTable(&none, Path("Info").c_str(), 0);
  empty.rowHeight = 10;
  empty.OnLButtonDown(0, 0, 50);
  EXPECT_EQ(empty.pressRow, -1);
}

}  // namespace
