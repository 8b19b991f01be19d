// The grid window's keyboard, wheel, scrolling, in-place editors and menus on real (offscreen)
// windows, with the ticks of the edit timer called directly.
#include <QApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <functional>

#include "GridFixture.h"
#include "Halvio/Controls/GridControl.h"
#include "Halvio/Controls/GridEdit.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"

namespace {

// Vertical scroll codes.
constexpr UINT kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kTop = 6, kBottom = 7;

class Parent : public CWnd {
 public:
  std::vector<WPARAM> commands;
  int Count(int code) const {
    int n = 0;
    for (WPARAM w : commands) n += HIWORD(w) == code && LOWORD(w) == 1001;
    return n;
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_COMMAND) {
      commands.push_back(wParam);
      return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

// A grid that records its edit follow-ups and can refresh from inside them.
class EditGrid : public CGridControl {
 public:
  std::vector<std::pair<int, std::string>> updates;  // (column, title of the edited record)
  bool refreshInUpdate = false;
  void OnUpdateColumn(int column) override {
    auto* r = static_cast<SongRecord*>(EditedRecord());
    updates.emplace_back(column, r ? r->title : std::string("<none>"));
    if (refreshInUpdate) Refresh(TRUE);
  }
  void FillEditCombo(CComboBox* combo) override {
    combo->ResetContent();
    for (const char* s : {"Ann", "Bob"}) combo->AddString(s);
  }
  // "Edit Entry" as the program's grids offer it.
  BOOL OnMenuCommand(UINT id) override {
    if (id != ID_GRID_EDIT_ENTRY) return CGridControl::OnMenuCommand(id);
    EditEntry();
    return TRUE;
  }
  BOOL OnUpdateMenuItem(UINT id, GridMenuItemState* state) override {
    if (id != ID_GRID_EDIT_ENTRY) return CGridControl::OnUpdateMenuItem(id, state);
    state->enabled = CanEditEntry();
    return TRUE;
  }
};

class KeysTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    WriteBytes(Path("Info"), "Title,Title,100\r\nArtist,Artist,80\r\nPlays,Plays,40\r\n");
    for (int i = 0; i < 20; ++i) table.Add("t" + std::to_string(100 + i), i % 2 ? "Bob" : "Ann", i);
    ASSERT_TRUE(parent.CreateEx(0, "GridParent", "grid", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0));
    ASSERT_TRUE(grid.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | WS_VSCROLL, CRect(0, 0, 240, 118), &parent, 1001));
    ShowSongs(grid, {{0, HDF_SORTABLE | HDF_RESIZABLE | HDF_EDIT}, {1, HDF_SORTABLE | HDF_RESIZABLE | HDF_COMBO}});
    QApplication::processEvents();
  }
  // `g` shows the songs from the first row, with these flags for these columns.
  void ShowSongs(CGridControl& g, std::initializer_list<std::pair<int, UINT>> columnFlags) {
    g.SetTable(&table, Path("Info").c_str(), 0);
    for (const auto& [column, flags] : columnFlags) g.header.columns.at(column)->flags = flags;
    g.Init(18, TRUE, &g, 1252, 0);
    g.rowHeight = 10;
    g.SendMessage(WM_SIZE, 0, MAKELPARAM(240, 118));
    g.Refresh(TRUE);
    g.currentRow = 0;
  }
  void TearDown() override {
    grid.DestroyWindow();
    TempFolder::TearDown();
  }
  SongRecord* Rec(int i) { return static_cast<SongRecord*>(table.GetAt(i)); }

  SongTable table;
  Parent parent;
  EditGrid grid;
};

TEST_F(KeysTest, MovesBeepAndNotifyAsTheTableSays) {
  ASSERT_EQ(grid.pageRows, 10);
  struct Case {
    int start;
    UINT code;
    int row;
    int beeps;
    int notices;
  } cases[] = {
      {0, 0x124, 0, 1, 0},    // Home on row 0: beep, nothing else
      {19, 0x123, 19, 1, 0},  // End on the last row
      {0, 0x121, 0, 1, 1},    // PageUp on row 0 beeps and still reselects
      {0, 0x122, 9, 0, 1},    // PageDown steps a page less one
      {15, 0x122, 19, 0, 1},
      {19, 0x122, 19, 1, 1},
      {12, 0x121, 3, 0, 1},
      {5, 0x126, 4, 0, 1},
      {0, 0x126, 0, 1, 0},
      {19, 0x128, 19, 1, 0},
      {5, 0x328, 6, 0, 1},    // Shift+Down notifies
      {5, 0x322, 14, 0, 0},   // Shift+PageDown does not
      {5, 0x528, 6, 0, 1},    // Ctrl+Down
      {0, 0x524, 0, 1, 0},    // Ctrl+Home at the top stops
  };
  for (const Case& c : cases) {
    grid.currentRow = c.start;
    UINT beeps = MessageBeepCount();
    parent.commands.clear();
    EXPECT_TRUE(grid.OnKey(c.code)) << std::hex << c.code;
    EXPECT_EQ(grid.currentRow, c.row) << std::hex << c.code << " from " << std::dec << c.start;
    EXPECT_EQ(static_cast<int>(MessageBeepCount() - beeps), c.beeps) << std::hex << c.code;
    EXPECT_EQ(parent.Count(1), c.notices) << std::hex << c.code;
  }
  EXPECT_FALSE(grid.OnKey(0x170));  // F1 is not the grid's
}

TEST_F(KeysTest, OneRowPagesStillMove) {
  grid.SendMessage(WM_SIZE, 0, MAKELPARAM(240, 30));
  ASSERT_EQ(grid.pageRows, 1);
  grid.currentRow = 4;
  grid.OnKey(0x122);
  EXPECT_EQ(grid.currentRow, 5);
  grid.OnKey(0x121);
  grid.OnKey(0x121);
  EXPECT_EQ(grid.currentRow, 3);
}

TEST_F(KeysTest, MultiSelectShiftExtendsFromTheSelectionStart) {
  grid.multiSelect = TRUE;
  grid.currentRow = 3;
  grid.OnKey(0x128);  // plain move: the start is row 4
  grid.OnKey(0x328);
  grid.OnKey(0x328);
  EXPECT_EQ(grid.currentRow, 6);
  std::vector<int> selected;
  for (int i = 0; i < grid.RowCount(); ++i)
    if (grid.Row(i)->selected) selected.push_back(i);
  EXPECT_EQ(selected, (std::vector<int>{4, 5, 6}));
  grid.OnKey(0x541);
  EXPECT_EQ(grid.GetSelectedCount(), 20);
  grid.OnKey(32);
  EXPECT_FALSE(grid.Row(6)->selected);
}

TEST_F(KeysTest, AltArrowsReorderRowsOnlyInSortableGrids) {
  grid.multiSelect = TRUE;
  grid.currentRow = 2;
  grid.Row(2)->selected = TRUE;
  grid.Row(1)->selected = TRUE;
  grid.OnKey(0x926);
  EXPECT_EQ(grid.currentRow, 1);
  EXPECT_EQ(static_cast<SongRecord*>(grid.RowRecord(1))->title, "t102");
  EXPECT_FALSE(grid.Row(1)->selected);  // the moved row is a new, unselected entry
  EXPECT_TRUE(grid.Row(2)->selected);   // the other keeps its flag
  grid.currentRow = 0;
  grid.OnKey(0x926);
  EXPECT_EQ(grid.currentRow, 0);
  grid.header.sortableHeadings = FALSE;
  UINT beeps = MessageBeepCount();
  grid.OnKey(0x928);
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
}

TEST_F(KeysTest, WheelAndScrollSums) {
  auto wheel = [&](int delta, UINT keys = 0) {
    CPoint screen(50, 50);
    grid.ClientToScreen(&screen);
    grid.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta))),
                     MAKELPARAM(screen.x, screen.y));
  };
  int lines = CGridControl::WheelScrollLines(FALSE);
  ASSERT_GT(lines, 0);
  wheel(-120);
  EXPECT_EQ(grid.topRow, std::min(lines, 10));
  wheel(120);
  EXPECT_EQ(grid.topRow, 0);
  // Fine-grained deltas add up and scroll per whole line, in their own direction.
  int part = 120 / lines / 3;
  for (int i = 0; i < 3; ++i) wheel(-part);
  EXPECT_EQ(grid.topRow, part * 3 * lines >= 120 ? 1 : 0);
  for (int i = 0; i < 6; ++i) wheel(-part);
  EXPECT_GE(grid.topRow, 1);
  int before = grid.topRow;
  wheel(-120, MK_CONTROL);  // Ctrl: only the tooltip is cancelled
  EXPECT_EQ(grid.topRow, before);

  struct Case {
    UINT code;
    int count;
    int top;
  } scrolls[] = {
      {kLineDown, 0, 1}, {kLineDown, 4, 5}, {kLineUp, 3, 5}, {kLineUp, -2, 3}, {kPageDown, 0, 10},
      {kPageDown, 0, 10}, {kPageUp, 0, 1}, {kBottom, 0, 10}, {kTop, 0, 0}, {SB_THUMBTRACK, 7, 7},
      {SB_ENDSCROLL, 0, 7},
  };
  grid.topRow = 0;
  for (const auto& s : scrolls) {
    grid.OnVScroll(s.code, s.count, nullptr);
    EXPECT_EQ(grid.topRow, s.top) << s.code << "," << s.count;
  }
  // Horizontal: widths 220 against 240 - 0 visible.
  grid.dataWidth = 100;
  grid.DoHScroll(SB_LINERIGHT, 0);
  EXPECT_EQ(grid.hScroll, 8);
  grid.DoHScroll(SB_PAGERIGHT, 0);
  EXPECT_EQ(grid.hScroll, 137);  // 220 - 100 + 17
  grid.DoHScroll(SB_LINELEFT, -2);
  EXPECT_EQ(grid.hScroll, 121);
  grid.DoHScroll(SB_PAGELEFT, 0);
  EXPECT_EQ(grid.hScroll, 0);
}

TEST_F(KeysTest, KeyboardEditingStartsFromTheStoredTextAndStoresOnce) {
  Rec(0)->title = "A long, \"quoted\" title?x=1";
  grid.currentRow = 0;
  ASSERT_TRUE(grid.OnKey(13));  // Enter: the first editable column
  ASSERT_NE(grid.editBox, nullptr);
  EXPECT_EQ(grid.editColumn, 0);
  EXPECT_EQ(grid.editBox->GetWindowText(), Rec(0)->title);
  grid.OnKey(13);  // Enter again stores the same text unchanged
  EXPECT_EQ(grid.editBox, nullptr);
  EXPECT_EQ(Rec(0)->title, "A long, \"quoted\" title?x=1");
  ASSERT_EQ(grid.updates.size(), 1u);
  EXPECT_EQ(parent.Count(GRID_NOTIFY_EDITED), 1);

  grid.OnKey(13);  // Enter again: the next editable column, the combo box
  ASSERT_NE(grid.editCombo, nullptr);
  EXPECT_EQ(grid.editColumn, 1);
  EXPECT_EQ(grid.editCombo->GetCount(), 2);
  grid.editCombo->SetWindowText("Zed");
  grid.OnKey(0x11B);  // Esc: nothing is stored
  EXPECT_EQ(grid.editCombo, nullptr);
  EXPECT_EQ(Rec(0)->artist, "Ann");
  EXPECT_EQ(grid.updates.size(), 1u);
  grid.OnKey(13);  // wraps round to the title
  ASSERT_NE(grid.editBox, nullptr);
  EXPECT_EQ(grid.editColumn, 0);
  grid.OnKey(0x109);  // Tab stores it and opens the next column
  EXPECT_EQ(grid.updates.size(), 2u);
  ASSERT_NE(grid.editCombo, nullptr);
  grid.OnKey(0x309);  // Shift+Tab back
  ASSERT_NE(grid.editBox, nullptr);
  EXPECT_EQ(grid.editColumn, 0);
  grid.EndEdit(FALSE);
  grid.OnKey(0x109);  // Tab without an editor does nothing
  EXPECT_EQ(grid.editBox, nullptr);
  EXPECT_EQ(grid.editCombo, nullptr);
}

TEST_F(KeysTest, ComboEndedByFocusLossRunsTheFollowUpOnTheEditedRecord) {
  grid.currentRow = 3;
  grid.editRow = 3;
  ASSERT_TRUE(grid.BeginEdit(1, FALSE));
  ASSERT_NE(grid.editCombo, nullptr);
  grid.editCombo->SetWindowText("Cy");
  grid.currentRow = 7;  // the click that took the focus moved the current row
  grid.SendMessage(WM_KILL_COMBO_BOX, 0, 0);
  EXPECT_EQ(grid.editCombo, nullptr);
  EXPECT_EQ(Rec(3)->artist, "Cy");
  EXPECT_EQ(Rec(7)->artist, "Bob");
  ASSERT_EQ(grid.updates.size(), 1u);
  EXPECT_EQ(grid.updates[0], (std::pair<int, std::string>{1, "t103"}));
  EXPECT_EQ(parent.Count(GRID_NOTIFY_EDITED), 1);
  grid.SendMessage(WM_KILL_COMBO_BOX, 0, 0);  // a late second notice changes nothing
  EXPECT_EQ(grid.updates.size(), 1u);
}

TEST_F(KeysTest, AnEditThatRefreshesTheGridEndsCleanly) {
  grid.refreshInUpdate = true;
  grid.currentRow = 2;
  grid.OnKey(13);
  ASSERT_NE(grid.editBox, nullptr);
  grid.editBox->SetWindowText("renamed");
  // Enter comes through the edit box's own key handling.
  grid.editBox->SendMessage(WM_CHAR, 13, 0);
  EXPECT_EQ(grid.editBox, nullptr);
  EXPECT_EQ(Rec(2)->title, "renamed");
  EXPECT_EQ(grid.updates.size(), 1u);
  grid.SendMessage(WM_TIMER, GRID_TIMER_ID, 0);  // frees the closed editor
  QApplication::processEvents();
}

TEST_F(KeysTest, ClickTicksOpenTheEditorOnASlowSecondClick) {
  auto click = [&](int x, int y) {
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  };
  auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) grid.OnEditTimer();
  };
  click(20, 23);  // first click: row 0 current, cell (0, 0) the candidate
  EXPECT_EQ(grid.editColumn, 0);
  ticks(3);
  click(20, 23);  // second click arms
  ticks(5);
  EXPECT_EQ(grid.editBox, nullptr);
  ticks(1);
  ASSERT_NE(grid.editBox, nullptr);  // opens at the sixth tick
  grid.EndEdit(FALSE);

  // A second click later than 15 ticks only makes the cell the candidate again.
  click(20, 33);
  ticks(16);
  EXPECT_EQ(grid.editColumn, -1);
  click(20, 33);
  ticks(7);
  EXPECT_EQ(grid.editBox, nullptr);

  // A double click never edits; moving away after the second click cancels.
  click(20, 43);
  click(20, 43);
  grid.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 43));
  ticks(8);
  EXPECT_EQ(grid.editBox, nullptr);
  click(20, 53);  // the first release after a double click only clears it
  click(20, 53);
  grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 53));
  grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(20, 53));
  EXPECT_TRUE(grid.editPending);
  grid.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(30, 53));
  EXPECT_TRUE(grid.cancelClick);
  ticks(8);
  EXPECT_EQ(grid.editBox, nullptr);
}

TEST_F(KeysTest, NoRowsAfterASearchLeaveNothingToActOn) {
  grid.SetSearchText("no such text");
  EXPECT_EQ(grid.currentRow, -1);
  grid.OnKey(13);
  EXPECT_EQ(grid.editBox, nullptr);
  grid.OnKey(0x128);
  grid.OnKey(0x122);
  EXPECT_EQ(grid.GetFirstSelected(), -1);
  grid.editRow = 0;
  EXPECT_FALSE(grid.BeginEdit(0, FALSE));
}

TEST_F(KeysTest, PaintShowsRowsHeadingsSelectionAndEditors) {
  grid.header.SetSortMark(0, TRUE);
  grid.currentRow = 2;
  grid.SetSearchText("t10");
  grid.matchTextColour = RGB(200, 0, 0);
  grid.OnKey(13);
  grid.Invalidate(FALSE);
  QApplication::processEvents();
  QImage shot = parent.GetWidget()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  SaveShot(shot, "grid_search_edit.png");
  // The current row (y 18-28) is painted in the selection colour past its text.
  EXPECT_EQ(shot.pixelColor(170, 22), ToQColor(grid.selectBkColour));
}

TEST_F(KeysTest, RightClickMenusAfterPrepare) {
  grid.m_menuId = 520;
  std::vector<std::string> shown;
  SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
    shown.clear();
    for (const auto& item : menu.items()) shown.push_back(item.text);
    return 0;
  });
  grid.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 23));
  EXPECT_EQ(grid.pressRow, 0);
  EXPECT_EQ(grid.m_menuColumn, 0);
  EXPECT_EQ(shown.size(), 7u);  // the base grid removes nothing
  grid.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 117 + 400));
  EXPECT_EQ(grid.pressRow, -2);
  SetPopupMenuHandler(nullptr);
}

}  // namespace

namespace {

// A grid in a real dialog, as the finder and station windows hold theirs: what the keyboard
// gives it, and what its dialog does meanwhile.
class GridDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 7301;
  class Grid : public EditGrid {
   public:
    std::vector<UINT> codes;
    int deletes = 0;
    BOOL OnKey(UINT code) override {
      codes.push_back(code);
      return EditGrid::OnKey(code);
    }
    void OnDeleteKey() override { ++deletes; }
  };
  GridDialog() : CDialog(kTemplate) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    return grid.Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW | WS_VSCROLL, CRect(10, 10, 250, 128), this, 1001);
  }
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
  Grid grid;
  int oks = 0, cancels = 0;
};

}  // namespace

TEST_F(KeysTest, AGridInADialogGetsItsKeysThroughTheDialogCode) {
  DialogTemplate tpl;
  tpl.width = 300;
  tpl.height = 200;
  tpl.controls = {{10, "Edit", WS_CHILD | WS_VISIBLE | WS_TABSTOP, "", CRect(10, 140, 150, 160)},
                  {IDOK, "Button", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK", CRect(160, 170, 220, 194)},
                  {IDCANCEL, "Button", WS_CHILD | WS_VISIBLE | WS_TABSTOP, "Cancel", CRect(230, 170, 290, 194)}};
  RegisterDialogTemplate(GridDialog::kTemplate, tpl);
  GridDialog dlg;
  ASSERT_TRUE(dlg.Create(GridDialog::kTemplate));
  auto& g = dlg.grid;
  ShowSongs(g, {{1, HDF_SORTABLE | HDF_RESIZABLE | HDF_EDIT}});
  dlg.ShowWindow(SW_SHOW);
  QApplication::setActiveWindow(dlg.GetWidget());
  g.SetFocus();
  ASSERT_EQ(CWnd::GetFocus(), &g);
  // A key as the keyboard gives it: each half to the window that has the focus then (a press
  // may close the editor it went to).
  auto tap = [](Qt::Key key, const char* text = "") {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QWidget* w = QApplication::focusWidget();
      ASSERT_NE(w, nullptr);
      QKeyEvent e(type, key, Qt::NoModifier, text);
      QApplication::sendEvent(w, &e);
    }
  };
  const struct {
    Qt::Key key;
    const char* text;
    int row;  // after the key
  } moves[] = {{Qt::Key_Down, "", 1}, {Qt::Key_PageDown, "", 10}, {Qt::Key_Home, "", 0}, {Qt::Key_End, "", 19}};
  for (const auto& m : moves) {
    tap(m.key, m.text);
    EXPECT_EQ(g.currentRow, m.row) << m.key;
  }
  tap(Qt::Key_Delete);
  EXPECT_EQ(g.deletes, 1);
  // Enter opens the editor of the current row and Escape in it closes it; the dialog neither ends.
  tap(Qt::Key_Return, "\r");
  ASSERT_TRUE(g.editBox);
  EXPECT_EQ(g.editRow, 19);
  tap(Qt::Key_Escape, "\x1b");
  EXPECT_FALSE(g.editBox);
  EXPECT_EQ(dlg.oks + dlg.cancels, 0);
  // F2 and typed letters are offered to the grid too.
  g.codes.clear();
  g.SetFocus();
  tap(Qt::Key_F2);
  tap(Qt::Key_K, "k");
  ASSERT_GE(g.codes.size(), 2u);
  EXPECT_EQ(g.codes[0], GridKeyCode(VK_F1 + 1, false, false, false));
  EXPECT_EQ(g.codes.back(), GridCharCode('k', false));
  // Tab is the grid's too (it moves between editors); on a plain control Enter and Escape are
  // the dialog's again.
  tap(Qt::Key_Tab, "\t");
  EXPECT_EQ(CWnd::GetFocus(), &g);
  dlg.GetDlgItem(10)->SetFocus();
  tap(Qt::Key_Return, "\r");
  EXPECT_EQ(dlg.oks, 1);
  tap(Qt::Key_Escape, "\x1b");
  EXPECT_EQ(dlg.cancels, 1);
  dlg.DestroyWindow();
}

namespace {

// Serves the windows until pred holds; false after timeoutMs.
bool ServeUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  return true;
}

void RightClick(CGridControl& g, int x, int y) {
  QTest::mousePress(g.GetWidget(), Qt::RightButton, Qt::NoModifier, QPoint(x, y));
  QTest::mouseRelease(g.GetWidget(), Qt::RightButton, Qt::NoModifier, QPoint(x, y));
}

// The ticks of the grid's timer, sent as the timer would.
void Ticks(CGridControl& g, int n) {
  for (int i = 0; i < n; ++i) g.SendMessage(WM_TIMER, GRID_TIMER_ID, 0);
}

}  // namespace

TEST_F(KeysTest, ArmedEditsOpenAtTheNextTickAndAShownMenuArmsNone) {
  std::vector<std::string> shown;
  UINT choose = 0;
  SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
    shown.clear();
    for (const auto& item : menu.items()) shown.push_back(item.text);
    return choose;
  });
  // No menu: the right click makes the row current and its release arms the cell's editor,
  // which the grid's own timer opens.
  RightClick(grid, 20, 43);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(grid.currentRow, 2);
  Ticks(grid, 1);
  ASSERT_TRUE(grid.IsEditing()) << "the armed edit did not open at the next tick";
  EXPECT_EQ(grid.editRow, 2);
  EXPECT_EQ(grid.editRecordId, static_cast<int>(grid.RowRecord(2)->id));
  grid.OnKey(0x11B);
  EXPECT_FALSE(grid.IsEditing());
  EXPECT_EQ(grid.editRecordId, 0) << "a closed editor still reads as open";
  RightClick(grid, 20, 53);
  EXPECT_TRUE(ServeUntil([&] { return grid.IsEditing(); }, 3000)) << "the grid's timer never opened the armed edit";
  grid.OnKey(0x11B);

  // With a menu: dismissing it arms nothing; "Edit Entry" opens the clicked cell at the next tick.
  grid.m_menuId = 520;
  RightClick(grid, 20, 33);
  EXPECT_EQ(shown.size(), 7u);
  Ticks(grid, 8);
  EXPECT_FALSE(grid.IsEditing()) << "the release that closed the menu armed an edit";
  choose = ID_GRID_EDIT_ENTRY;
  RightClick(grid, 20, 63);
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  EXPECT_EQ(grid.editRow, 4);
  Ticks(grid, 1);
  ASSERT_TRUE(grid.IsEditing()) << "Edit Entry did not open the editor at the next tick";
  auto* edited = static_cast<SongRecord*>(grid.RowRecord(4));
  const std::string before = edited->title;
  QTest::keyClick(grid.editBox->GetWidget(), Qt::Key_End);
  QTest::keyClicks(grid.editBox->GetWidget(), "x");
  grid.OnKey(13);
  EXPECT_EQ(edited->title, before + "x");
  EXPECT_FALSE(grid.IsEditing());
  SetPopupMenuHandler(nullptr);
}

TEST_F(KeysTest, ASearchAfterAnEditOrOverAnotherTableListsTheCurrentOrder) {
  grid.SortByColumn(0, FALSE, 0, FALSE);
  auto titles = [&] {
    std::vector<std::string> t;
    for (int r = 0; r < grid.RowCount(); ++r) t.push_back(static_cast<SongRecord*>(grid.RowRecord(r))->title);
    return t;
  };
  grid.SetSearchText("t10");
  ASSERT_EQ(titles().front(), "t100");
  grid.SetSearchText("");
  // An edit moves t100 to the end of the order.
  int row = -1;
  for (int r = 0; r < grid.RowCount(); ++r)
    if (static_cast<SongRecord*>(grid.RowRecord(r))->title == "t100") row = r;
  ASSERT_GE(row, 0);
  grid.currentRow = grid.editRow = row;
  ASSERT_TRUE(grid.BeginEdit(0, TRUE));
  grid.editBox->SetWindowText("t109z");
  grid.OnKey(13);
  grid.SetSearchText("t10");
  std::vector<std::string> shown = titles();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "t109z") << "the search listed the order from before the edit";
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  grid.SetSearchText("");

  // Another table of the same size: its own records match.
  SongTable other;
  for (int i = 0; i < 20; ++i) other.Add("u" + std::to_string(200 + i), "Cy", i);
  grid.SetTable(&other, Path("Info").c_str(), 0);
  grid.Refresh(FALSE);
  grid.SetSearchText("u21");
  shown = titles();
  EXPECT_EQ(shown, (std::vector<std::string>{"u210", "u211", "u212", "u213", "u214", "u215", "u216", "u217", "u218", "u219"}));
  grid.SetSearchText("");
  grid.SetTable(&table, Path("Info").c_str(), 0);
}

TEST_F(KeysTest, ANonAsciiMatchIsColouredLikeAnyOther) {
  table.Add("Zoë Été", "Ann", 1);
  grid.Refresh(TRUE);
  grid.matchTextColour = RGB(220, 0, 0);
  grid.normalTextColour = RGB(0, 0, 0);
  grid.SetSearchText("été");
  ASSERT_EQ(grid.RowCount(), 1) << "the search lists the row";
  grid.currentRow = -1;
  grid.Invalidate(FALSE);
  QApplication::processEvents();
  QImage shot = parent.GetWidget()->grab().toImage();
  SaveShot(shot, "grid_search_nonascii.png");
  int red = 0;
  for (int y = 18; y < 28; ++y)
    for (int x = 0; x < 120; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++red;
    }
  EXPECT_GT(red, 0) << "the matching characters are not in the match colour";
}

TEST_F(KeysTest, TheBarShowsTheResizeCursorAtABoundaryWhileTheMouseIsOverIt) {
  const int boundary = grid.header.columns.at(0)->width;
  auto shape = [&] { return GetWidgetCursorForTest(&grid)->shape(); };
  QTest::mouseMove(grid.GetWidget(), QPoint(boundary, 8));
  QApplication::processEvents();
  EXPECT_TRUE(grid.header.captured);
  const HCURSOR resize = LoadCursorResource(1252);
  ASSERT_NE(resize, nullptr);
  EXPECT_EQ(shape(), resize->shape());
  EXPECT_NE(shape(), Qt::ArrowCursor);
  QTest::mouseMove(grid.GetWidget(), QPoint(boundary / 2, 8));
  QApplication::processEvents();
  EXPECT_EQ(shape(), Qt::ArrowCursor);
  QTest::mouseMove(grid.GetWidget(), QPoint(20, 60));
  QApplication::processEvents();
  EXPECT_FALSE(grid.header.captured) << "the bar kept the mouse below it";
  EXPECT_EQ(shape(), Qt::ArrowCursor);
}
