// A window's own scroll bars, the wheel, text metrics and XOR drawing, drawing outside a
// paint, and command update handlers on menus and commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/ui/Busy.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TreeRefill.h"

namespace {

// Needs a live application object, since applicationDirPath() asks it for the program's folder.
// create_directories does nothing when the folder is already there, so each test may call this
// again.
std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

// A window that scrolls as the classic windows do: it sets the new position itself.
class ScrollWnd : public CWnd {
 public:
  std::vector<std::pair<UINT, int>> vscrolls;  // code, position
  // Signed wheel deltas as they arrive: 120 is one notch up, -120 one notch down.
  std::vector<short> wheels;
  // Counts the WM_PAINT messages. Tests take its value before an action and compare afterwards,
  // because the number of paints during showing is not fixed.
  int paints = 0;
  COLORREF face = RGB(40, 90, 200);
  // Records the message first and then acts on it, so a test can compare what was sent with what
  // the window made of it. Messages not listed here go to CWnd.
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_VSCROLL: {
        const UINT code = LOWORD(wp);
        // The position sits in the high word of wp, so the recorded value is limited to 16 bits.
        vscrolls.emplace_back(code, static_cast<int>(HIWORD(wp)));
        int pos = GetScrollPos(SB_VERT);
        // Only line down, page down and the final thumb position move the bar. SB_LINEUP,
        // SB_THUMBTRACK and SB_ENDSCROLL are recorded and change nothing, which lets a test show
        // that the bar does not move by itself.
        if (code == SB_LINEDOWN) SetScrollPos(SB_VERT, pos + 1);
        else if (code == SB_PAGEDOWN) SetScrollPos(SB_VERT, pos + 10);
        else if (code == SB_THUMBPOSITION) SetScrollPos(SB_VERT, HIWORD(wp));
        return 0;
      }
      case WM_MOUSEWHEEL:
        wheels.push_back(GET_WHEEL_DELTA_WPARAM(wp));
        return 0;
      case WM_PAINT: {
        ++paints;
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        dc.FillSolidRect(r, face);
        return 0;
      }
      case WM_ERASEBKGND:
        // A nonzero answer says the background is done, so the face colour comes from WM_PAINT
        // alone and paints counts every fill.
        return 1;
      default:
        return CWnd::WindowProc(msg, wp, lp);
    }
  }
  // Searches all descendants of the window's widget and returns the first bar with this
  // orientation, or nullptr when there is none. A hidden bar is found as well, so callers check
  // visibility themselves.
  QScrollBar* Bar(Qt::Orientation o) {
    for (auto* s : GetWidget()->findChildren<QScrollBar*>())
      if (s->orientation() == o) return s;
    return nullptr;
  }
};

// Opens a visible 200 by 150 popup with the extra style bits and hands its ownership to the
// caller. The checks are EXPECT because gtest's ASSERT macros return without a value and so cannot
// be used in a function that returns one.
std::unique_ptr<ScrollWnd> Open(DWORD style) {
  auto w = std::make_unique<ScrollWnd>();
  EXPECT_TRUE(w->CreateEx(0, "HalvioScroll", "scroll", WS_POPUP | WS_VISIBLE | style, CRect(40, 40, 240, 190), nullptr, 0));
  // Waits until the window is really on the screen; without this, later checks of focus, painting
  // and visibility would depend on timing.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w->GetWidget()));
  QApplication::setActiveWindow(w->GetWidget());
  return w;
}

}  // namespace

TEST(WindowScrollBars, BarsBesideTheClientAreaSendScrollCodesAndMoveWhenTheWindowSays) {
  auto w = Open(WS_VSCROLL | WS_HSCROLL);
  CRect client;
  w->GetClientRect(&client);
  // Each bar takes 16 pixels from its side: 200 - 16 = 184 wide and 150 - 16 = 134 high.
  EXPECT_EQ(client, CRect(0, 0, 200 - 16, 150 - 16));
  SCROLLINFO si;
  // The mask names the fields that count. A later call leaves out SIF_POS, and the nPos still in
  // the structure is then not applied.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 99;
  si.nPage = 10;
  si.nPos = 5;
  w->SetScrollInfo(SB_VERT, &si);
  QScrollBar* v = w->Bar(Qt::Vertical);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(v->width(), 16);
  EXPECT_EQ(v->palette().color(QPalette::Window), QColor(217, 233, 249));
  // The highest reachable position is nMax - nPage + 1, here 99 - 10 + 1 = 90, because the last
  // page must still fit in the range.
  EXPECT_EQ(w->GetScrollLimit(SB_VERT), 90);
  EXPECT_EQ(v->value(), 5);

  // Line and page: the code with the position; the bar follows the window's SetScrollPos.
  v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  v->triggerAction(QAbstractSlider::SliderPageStepAdd);
  v->triggerAction(QAbstractSlider::SliderSingleStepSub);  // this window ignores going up
  // Each action sends its code with the position before the move, then SB_ENDSCROLL with 0.
  // Starting at 5, line down moves to 6 and page down to 16; line up reports 16 and the window
  // leaves it there.
  const std::vector<std::pair<UINT, int>> want = {{SB_LINEDOWN, 5},  {SB_ENDSCROLL, 0}, {SB_PAGEDOWN, 6},
                                                  {SB_ENDSCROLL, 0}, {SB_LINEUP, 16},   {SB_ENDSCROLL, 0}};
  EXPECT_EQ(w->vscrolls, want);
  EXPECT_EQ(w->GetScrollPos(SB_VERT), 16);
  EXPECT_EQ(v->value(), 16);

  // The thumb: tracking positions, then the final one.
  w->vscrolls.clear();
  // A slider that is held down reports its moves as tracking. Setting the position without this
  // would not stand for a drag.
  v->setSliderDown(true);
  v->setSliderPosition(40);
  SCROLLINFO track;
  w->GetScrollInfo(SB_VERT, &track, SIF_TRACKPOS | SIF_POS);
  // While the thumb is held the two positions differ: nTrackPos follows the thumb to 40, and nPos
  // stays at 16 because the window ignores SB_THUMBTRACK.
  EXPECT_EQ(track.nTrackPos, 40);
  EXPECT_EQ(track.nPos, 16);
  v->setSliderDown(false);
  // Must be an ASSERT: the lines below read the first and the last but one entry, which would be
  // out of bounds on a shorter list. The exact number of tracking messages is left open.
  ASSERT_GE(w->vscrolls.size(), 3u);
  EXPECT_EQ(w->vscrolls.front(), std::make_pair(SB_THUMBTRACK, 40));
  // The last but one entry, since the release sends the final position and SB_ENDSCROLL closes the
  // list.
  EXPECT_EQ(w->vscrolls[w->vscrolls.size() - 2], std::make_pair(SB_THUMBPOSITION, 40));
  // The window's own SB_THUMBPOSITION branch put the 40 there; it was 16 during the drag.
  EXPECT_EQ(w->GetScrollPos(SB_VERT), 40);

  // A page that covers the range hides the bar and gives its room to the client area.
  si.fMask = SIF_RANGE | SIF_PAGE;
  // The range 0 to 9 holds ten positions and a page of 20 covers them all, so there is nothing
  // left to scroll.
  si.nMax = 9;
  si.nPage = 20;
  w->SetScrollInfo(SB_VERT, &si);
  EXPECT_FALSE(v->isVisible());
  // The style bit goes together with the bar, so code that reads the style sees the same state as
  // the user.
  EXPECT_FALSE(w->GetStyle() & WS_VSCROLL);
  w->GetClientRect(&client);
  EXPECT_EQ(client.Width(), 200);
  // With SIF_DISABLENOSCROLL the same useless range keeps the bar in its place and greys it,
  // instead of hiding it.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
  w->SetScrollInfo(SB_VERT, &si);
  EXPECT_TRUE(v->isVisible());
  EXPECT_FALSE(v->isEnabled());
  ASSERT_TRUE(w->GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/window_scroll_bars.png")));
  // A toolkit control keeps its own bars: the style adds none.
  CComboBox combo;
  // Asks for WS_VSCROLL on purpose: were a window bar added here, the client width would come out
  // below 100.
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN, CRect(0, 0, 100, 24), w.get(), 3));
  CRect comboClient;
  combo.GetClientRect(&comboClient);
  EXPECT_EQ(comboClient.Width(), 100);
  w->DestroyWindow();
}

TEST(WindowScrollBars, WheelComesInWholeNotchesToTheFocusWindow) {
  auto top = Open(0);
  ScrollWnd child;
  ASSERT_TRUE(child.Create("HalvioScroll", "", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 60), top.get(), 5));
  // The focus, not the mouse position, decides who gets the wheel: the events below go to the top
  // window's widget at a point outside the child, and the child must still record them.
  child.SetFocus();
  ASSERT_EQ(CWnd::GetFocus(), &child);
  auto wheel = [&](int delta) {
    QWidget* w = top->GetWidget();
    // The delta goes in as the angle delta, in eighths of a degree, where 120 is one notch. The
    // empty point before it is the pixel delta, so there is no second measure of the turn.
    QWheelEvent e(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  };
  // The dropped remainder matters. Were the waiting 60 kept, 60 - 30 - 90 - 120 would be -180 and
  // give one notch down instead of the two expected.
  for (int d : {40, 40, 40, 240, 60, -30, -90, -120}) wheel(d);
  // 40+40+40 make a notch; 240 two; 60 waits; turning back drops it; -30-90 one notch down.
  EXPECT_EQ(child.wheels, (std::vector<short>{120, 240, -120, -120}));
  EXPECT_TRUE(top->wheels.empty());
  QApplication::setWheelScrollLines(5);
  UINT lines = 0;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines));
  EXPECT_EQ(lines, 5u);
  // The setting belongs to the whole application, so it is put back to 3 for the tests that run
  // later.
  QApplication::setWheelScrollLines(3);
  top->DestroyWindow();
}

TEST(Drawing, TextMetricsAndMarksThatASecondDrawingRemoves) {
  CBitmap bmp;
  bmp.CreateBitmap(60, 40);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  // From here on the DC draws into the bitmap, whose image can then be read pixel by pixel without
  // a window.
  dc.SelectObject(&bmp);
  dc.FillSolidRect(CRect(0, 0, 60, 40), RGB(200, 180, 20));
  CFont font;
  font.CreateFont(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  dc.SelectObject(&font);
  TEXTMETRIC tm;
  ASSERT_TRUE(dc.GetTextMetrics(&tm));
  // The metrics and the measured extent must come from the same font. Code that lays out lines
  // with one and draws with the other would otherwise drift apart.
  EXPECT_EQ(tm.tmHeight, dc.GetTextExtent("Wg").cy);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_GT(tm.tmAveCharWidth, 0);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  // Finishes the drawing before the image is read. The tests here end each DC before they look at
  // its bitmap.
  dc.End();
  // A deep copy, so the reference picture stays as it is while the marks are drawn into the
  // bitmap.
  const QImage plain = bmp.image().copy();

  // A named way to draw a mark. The function sets up everything it needs in the DC it is given,
  // because each pass starts with a newly created one.
  struct Mark {
    const char* what;
    std::function<void(CDC&)> draw;
  } marks[] = {
      {"focus frame", [](CDC& d) { d.DrawFocusRect(CRect(5, 5, 25, 16)); }},
      {"inverted block", [](CDC& d) { d.PatBlt(10, 10, 20, 8, DSTINVERT); }},
      {"R2_NOT frame", [](CDC& d) {
         // R2_NOT inverts the pixels under the pen whatever its colour is, so drawing the same
         // lines again brings back the old pixels.
         d.SetROP2(R2_NOT);
         d.Rectangle(3, 3, 40, 30);
         d.MoveTo(0, 35);
         d.LineTo(50, 35);
       }},
  };
  // Draws each mark twice, in two separate DCs. The first pass must change the picture and the
  // second must restore it exactly, which also leaves the bitmap plain for the next mark.
  for (auto& m : marks) {
    CDC d;
    d.CreateCompatibleDC(nullptr);
    d.SelectObject(&bmp);
    m.draw(d);
    d.End();
    EXPECT_NE(bmp.image(), plain) << m.what << " shows";
    d.CreateCompatibleDC(nullptr);
    d.SelectObject(&bmp);
    m.draw(d);
    d.End();
    EXPECT_EQ(bmp.image(), plain) << m.what << " is gone after the second drawing";
  }
  // The focus frame is dotted: every other pixel along the top edge.
  CDC d;
  d.CreateCompatibleDC(nullptr);
  d.SelectObject(&bmp);
  d.DrawFocusRect(CRect(5, 5, 25, 16));
  d.End();
  const QImage dotted = bmp.image();
  // The left edge is at x = 5, so pixels 5 and 7 of the top row change while 6 between them keeps
  // its colour.
  EXPECT_NE(dotted.pixel(5, 5), plain.pixel(5, 5));
  EXPECT_EQ(dotted.pixel(6, 5), plain.pixel(6, 5));
  EXPECT_NE(dotted.pixel(7, 5), plain.pixel(7, 5));
  EXPECT_EQ(dotted.pixel(15, 10), plain.pixel(15, 10));  // inside untouched
}

TEST(Drawing, ClientDCDrawsOutsideAPaintAndStaysUntilInvalidated) {
  auto w = Open(0);
  QWidget* widget = w->GetWidget();
  // Handles the paints still waiting from the opening of the window, so the count taken next is
  // stable.
  QApplication::processEvents();
  const int paints = w->paints;
  {
    // The block ends the DC before the window is updated and its pixels are read.
    CClientDC dc(w.get());
    dc.FillSolidRect(CRect(20, 20, 60, 50), RGB(255, 0, 0));
    // Inverts what is on the window at this moment, which is the face colour from the last paint.
    dc.PatBlt(100, 20, 30, 30, DSTINVERT);
  }
  // Paints at once if part of the window is invalid. The unchanged count shows that drawing
  // through the client DC invalidated nothing.
  w->UpdateWindow();
  EXPECT_EQ(w->paints, paints) << "drawing outside a paint asks for no paint";
  QImage shot = widget->grab().toImage();
  EXPECT_EQ(shot.pixelColor(30, 30), QColor(255, 0, 0));
  // The face is 40, 90, 200, so its inverse is 215, 165, 55.
  EXPECT_EQ(shot.pixelColor(110, 30), QColor(255 - 40, 255 - 90, 255 - 200));  // the inverted face
  EXPECT_EQ(shot.pixelColor(150, 100), QColor(40, 90, 200));
  ASSERT_TRUE(shot.save(QString::fromStdString(ScreenshotDir() + "/client_dc_outside_paint.png")));
  // The second inversion takes the mark away; an invalidated part is painted again.
  {
    CClientDC dc(w.get());
    dc.PatBlt(100, 20, 30, 30, DSTINVERT);
  }
  // Covers x and y from 0 to 39, and so only a corner of the red block, which spans 20 to 59
  // across and 20 to 49 down. The pixel at 50, 45 lies outside and must stay red.
  CRect part(0, 0, 40, 40);
  w->InvalidateRect(&part);
  w->UpdateWindow();
  shot = widget->grab().toImage();
  // This point is outside the invalidated part, so its face colour comes from the second inversion
  // and not from the repaint.
  EXPECT_EQ(shot.pixelColor(110, 30), QColor(40, 90, 200));
  EXPECT_EQ(shot.pixelColor(30, 30), QColor(40, 90, 200));  // painted over by the window
  EXPECT_EQ(shot.pixelColor(50, 45), QColor(255, 0, 0));    // outside the invalidated part
  EXPECT_GT(w->paints, paints);
  w->DestroyWindow();
}

TEST(Combo, SortedAddsFindTheirPlaceAndKeepEqualsInArrivalOrder) {
  auto w = Open(0);
  struct Case {
    // CBS_SORT or 0; with 0 every text goes to the end, as the last case expects.
    DWORD sort;
    std::vector<std::string> added;
    std::vector<int> places;  // what each add answers
    std::vector<std::string> list;
  };
  // In the first case mango goes in at 0, Apple before it at 0, zebra at 2 and banana at 1. Then
  // apple equals Apple when case is ignored and follows it at 1, Mango follows mango at 4, and the
  // empty text sorts first at 0. An answer is the place at the time of adding; later adds may
  // shift the row.
  const Case cases[] = {
      {CBS_SORT, {"mango", "Apple", "zebra", "banana", "apple", "Mango", ""}, {0, 0, 2, 1, 1, 4, 0},
       {"", "Apple", "apple", "banana", "mango", "Mango", "zebra"}},
      {CBS_SORT, {"c", "b", "a"}, {0, 0, 0}, {"a", "b", "c"}},
      {CBS_SORT, {"a", "b", "c", "b"}, {0, 1, 2, 2}, {"a", "b", "b", "c"}},
      {0, {"mango", "Apple", "zebra"}, {0, 1, 2}, {"mango", "Apple", "zebra"}},
  };
  for (const Case& c : cases) {
    // Runs each case twice, once text by text and once through AddStrings. Both ways must give the
    // same list, including the order of equal texts.
    for (bool whole : {false, true}) {
      CComboBox combo;
      // The rectangle and the id are the same for each combo box, which is why the loop destroys
      // one before it makes the next.
      ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWN | c.sort, CRect(0, 0, 100, 24), w.get(), 3));
      std::vector<int> places;
      if (whole) {
        combo.AddStrings(c.added);
      } else {
        for (const std::string& t : c.added) places.push_back(combo.AddString(t));
        // The first added text names the case in a failure message, so a case must have at least
        // one text.
        EXPECT_EQ(places, c.places) << c.added[0];
      }
      std::vector<std::string> list;
      for (int i = 0; i < combo.GetCount(); ++i) list.push_back(combo.GetLBText(i));
      EXPECT_EQ(list, c.list) << c.added[0] << (whole ? " at once" : " one by one");
      combo.DestroyWindow();
    }
  }
  w->DestroyWindow();
}

TEST(Busy, WaitCursorsStackAndPaintingHeldBackComesBackOnce) {
  // The override cursor belongs to the whole application. One left behind by an earlier test would
  // make the checks below meaningless, so the test stops here.
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  {
    CWaitCursor outer;
    {
      CWaitCursor inner;
      // An ASSERT, because the next line reads through the pointer.
      ASSERT_NE(QApplication::overrideCursor(), nullptr);
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr) << "the inner end keeps the outer one";
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  auto w = Open(0);
  QWidget* widget = w->GetWidget();
  QApplication::processEvents();
  const int paints = w->paints;
  {
    // Turns the widget's updates off for the life of the block; its end turns them on again.
    CRedrawHold hold(w.get());
    EXPECT_FALSE(widget->updatesEnabled());
    // Asks for a paint while updates are off. Running the event loop must then leave the paint
    // count as it was.
    w->Invalidate();
    QApplication::processEvents();
    EXPECT_EQ(w->paints, paints) << "nothing paints while held";
  }
  EXPECT_TRUE(widget->updatesEnabled());
  w->UpdateWindow();
  EXPECT_GT(w->paints, paints) << "the end repaints";
  // Not held when told so, and a window held from before stays held.
  {
    // With false the object does nothing, so a caller can decide at run time without needing two
    // code paths.
    CRedrawHold none(w.get(), false);
    EXPECT_TRUE(widget->updatesEnabled());
  }
  // Updates are already off when the next hold begins. Its end must not turn them on, or an inner
  // hold would cut short an outer one.
  widget->setUpdatesEnabled(false);
  { CRedrawHold nested(w.get()); }
  EXPECT_FALSE(widget->updatesEnabled());
  widget->setUpdatesEnabled(true);
  { CRedrawHold gone(nullptr); }
  w->DestroyWindow();
}

namespace {

// The mode ids must be consecutive because the message map handles kModeA to kModeC as a range.
// The middle one has no name and is written kModeA + 1.
constexpr UINT kPlay = 32921, kStop = 32922, kLoop = 32923, kModeA = 32924, kModeC = 32926, kRename = 32930;

// Keeps a small state that the update handlers turn into enabled, checked and text settings, and
// lists in ran the commands that got through. A command's handler and its update handler are tied
// by the shared id in the message map.
class MenuOwner : public CWnd {
  DECLARE_MESSAGE_MAP()
 public:
  bool playing = true;
  // Starts at the middle mode, so the test can check one id that is marked and a neighbour that is
  // not.
  int mode = kModeA + 1;
  std::vector<UINT> ran;
  void OnPlay() { ran.push_back(kPlay); }
  void OnStop() { ran.push_back(kStop); }
  void OnMode(UINT id) { ran.push_back(id); }
  // Play and Stop depend on the same flag in opposite ways, so one of them is enabled at any time.
  void OnUpdatePlay(CCmdUI* ui) { ui->Enable(!playing); }
  void OnUpdateStop(CCmdUI* ui) { ui->Enable(playing); }
  void OnUpdateLoop(CCmdUI* ui) { ui->SetCheck(1); }
  // Called for each id of the range with that id in m_nID. Exactly the one equal to mode gets the
  // radio mark, and the others lose theirs.
  void OnUpdateMode(CCmdUI* ui) { ui->SetRadio(static_cast<int>(ui->m_nID) == mode); }
  // The quotes, the comma and the '&' must reach the menu unchanged; the test reads the text back
  // and compares it whole.
  void OnUpdateRename(CCmdUI* ui) { ui->SetText("Rename \"Hart, Lowe & Vance\""); }
};

// The commands and their update handlers are separate entries. kLoop and kRename have an update
// handler and no command handler: they show state here and run nothing.
BEGIN_MESSAGE_MAP(MenuOwner, CWnd)
  ON_COMMAND(kPlay, &MenuOwner::OnPlay)
  ON_COMMAND(kStop, &MenuOwner::OnStop)
  ON_COMMAND_RANGE(kModeA, kModeC, &MenuOwner::OnMode)
  ON_UPDATE_COMMAND_UI(kPlay, &MenuOwner::OnUpdatePlay)
  ON_UPDATE_COMMAND_UI(kStop, &MenuOwner::OnUpdateStop)
  ON_UPDATE_COMMAND_UI(kLoop, &MenuOwner::OnUpdateLoop)
  ON_UPDATE_COMMAND_UI_RANGE(kModeA, kModeC, &MenuOwner::OnUpdateMode)
  ON_UPDATE_COMMAND_UI(kRename, &MenuOwner::OnUpdateRename)
END_MESSAGE_MAP()

}  // namespace

TEST(CommandUpdate, HandlersSetTheMenuBeforeItShowsAndStopDisabledCommands) {
  MenuOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, "HalvioOwner", "owner", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, kPlay, "&Play");
  menu.AppendMenu(MF_STRING, kStop, "&Stop");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, kLoop, "&Loop");
  menu.AppendMenu(MF_POPUP, 0, "Modes");
  // Fills the submenu at position 4, since Play, Stop, the separator and Loop take 0 to 3 and the
  // separator counts too. The labels come from the id: kModeA gives A and kModeA + 2 gives C.
  for (UINT id = kModeA; id <= kModeC; ++id)
    menu.GetSubMenu(4)->AppendMenu(MF_STRING, id, "Mode " + std::string(1, static_cast<char>('A' + id - kModeA)));
  menu.AppendMenu(MF_STRING, kRename, "Rename");
  // Takes the place of the user at the menu: it is called when the menu would show, and the id it
  // returns is the choice. By then the update handlers have run, so it can check what they left.
  SetPopupMenuHandler([&](const CMenu& m) {
    // What the handlers left, as the menu shows it.
    EXPECT_EQ(m.GetMenuState(kPlay, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(m.GetMenuState(kStop, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(m.GetMenuState(kLoop, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(m.GetMenuState(kModeA + 1, MF_BYCOMMAND) & (MF_CHECKED | MFT_RADIOCHECK), MF_CHECKED | MFT_RADIOCHECK);
    EXPECT_EQ(m.GetMenuState(kModeA, MF_BYCOMMAND) & MF_CHECKED, 0u);
    std::string text;
    m.GetMenuString(kRename, text, MF_BYCOMMAND);
    EXPECT_EQ(text, "Rename \"Hart, Lowe & Vance\"");
    const QImage picture = GrabMenu(m);
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdString(ScreenshotDir() + "/menu_update_handlers.png")));
    return kPlay;  // disabled: not chosen
  });
  // With TPM_RETURNCMD the chosen id is the result. The handler picks kPlay, but playing is true
  // and has greyed it, so the answer is 0, meaning no choice.
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), 0u);
  // Takes the handler away again: its checks are about this one menu, and it must not be called
  // for a menu of a later test.
  SetPopupMenuHandler(nullptr);

  // A command from a menu or an accelerator runs only when its handler leaves it enabled.
  owner.SendMessage(WM_COMMAND, MAKEWPARAM(kPlay, 0), 0);
  owner.SendMessage(WM_COMMAND, MAKEWPARAM(kStop, 1), 0);
  owner.SendMessage(WM_COMMAND, MAKEWPARAM(kModeC, 0), 0);
  // The exact list shows two things: Play was dropped, and Stop and the third mode each ran once.
  EXPECT_EQ(owner.ran, (std::vector<UINT>{kStop, kModeC}));
  // Nothing tells the menu about the change. The next command passes because the update handler is
  // asked again for each command.
  owner.playing = false;
  owner.SendMessage(WM_COMMAND, MAKEWPARAM(kPlay, 0), 0);
  EXPECT_EQ(owner.ran.back(), kPlay);
  owner.DestroyWindow();
}

namespace {

// Parent of a tree that notes label edits and expansions and answers the label edits from its two
// flags. Other notifications get 0.
class TreeHost : public CWnd {
 public:
  std::vector<std::pair<int, std::string>> notes;  // code, text
  // The answers for the start and the end of an edit have opposite senses: nonzero at the start
  // refuses the edit, nonzero at the end keeps the new text.
  bool refuseEdit = false, keepText = true;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_NOTIFY) {
      auto* nm = reinterpret_cast<NMHDR*>(lp);
      if (nm->code == TVN_BEGINLABELEDIT || nm->code == TVN_ENDLABELEDIT) {
        // Both structures begin with the NMHDR, so the code in it has to be checked before lp is
        // read as the larger one.
        auto* info = reinterpret_cast<NMTVDISPINFO*>(lp);
        // The text pointer is null when an edit is cancelled, and building a string from null is
        // undefined, so a fixed word stands in.
        notes.emplace_back(nm->code, info->item.pszText ? info->item.pszText : "<none>");
        return nm->code == TVN_BEGINLABELEDIT ? refuseEdit : keepText;
      }
      if (nm->code == TVN_ITEMEXPANDED) notes.emplace_back(nm->code, std::to_string(reinterpret_cast<NMTREEVIEW*>(lp)->action));
      return 0;
    }
    return CWnd::WindowProc(msg, wp, lp);
  }
};

}  // namespace

TEST(TreeControl, HitTestRectanglesVisibleWalkLinesAndLabelEditing) {
  TreeHost host;
  ASSERT_TRUE(host.CreateEx(0, "HalvioTreeHost", "tree", WS_POPUP | WS_VISIBLE, CRect(60, 60, 260, 200), nullptr, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.GetWidget()));
  QApplication::setActiveWindow(host.GetWidget());
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 200, 100), &host, 9));
  HTREEITEM lists = tree.InsertItem("Playlists");
  std::vector<HTREEITEM> items;
  for (int i = 0; i < 20; ++i) items.push_back(tree.InsertItem("List " + std::to_string(i), lists));
  tree.Expand(lists, TVE_EXPAND);
  // The parent hears of the expansion after it is done, with TVE_EXPAND as the action.
  EXPECT_EQ(host.notes.back(), std::make_pair(TVN_ITEMEXPANDED, std::to_string(TVE_EXPAND)));
  // Lets the tree lay out its rows; the rectangles and the first visible item below depend on
  // that.
  QApplication::processEvents();

  const int h = tree.GetItemHeight();
  ASSERT_GT(h, 0);
  EXPECT_EQ(tree.GetFirstVisibleItem(), lists);
  EXPECT_EQ(tree.GetNextVisibleItem(lists), items[0]);
  EXPECT_EQ(tree.GetPrevVisibleItem(items[0]), lists);
  CRect row, label;
  // FALSE asks for the whole row from the left edge of the tree, TRUE for the text alone. The row
  // of the first list starts one item height down, because its parent takes the row above.
  ASSERT_TRUE(tree.GetItemRect(items[0], &row, FALSE));
  ASSERT_TRUE(tree.GetItemRect(items[0], &label, TRUE));
  EXPECT_EQ(row.top, h);
  EXPECT_EQ(row.left, 0);
  EXPECT_GT(label.left, row.left);  // indented under its parent
  UINT flags = 0;
  // The next points walk along one row and name its zones: on the text, to the right of it, and in
  // the indent at its left. The last point, with a negative y, is above the tree and hits no item.
  EXPECT_EQ(tree.HitTest(CPoint(label.left + 2, label.top + h / 2), &flags), items[0]);
  EXPECT_EQ(flags, TVHT_ONITEMLABEL);
  EXPECT_EQ(tree.HitTest(CPoint(row.right - 2, row.top + 1), &flags), items[0]);
  EXPECT_EQ(flags, TVHT_ONITEMRIGHT);
  EXPECT_EQ(tree.HitTest(CPoint(2, row.top + 1), &flags), items[0]);
  EXPECT_EQ(flags, TVHT_ONITEMINDENT);
  EXPECT_EQ(tree.HitTest(CPoint(5, -3), &flags), nullptr);
  EXPECT_EQ(flags, TVHT_ABOVE);

  // Lines: WM_VSCROLL moves one item at a time.
  tree.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  tree.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  QApplication::processEvents();
  EXPECT_EQ(tree.GetFirstVisibleItem(), items[1]);
  tree.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
  QApplication::processEvents();
  EXPECT_EQ(tree.GetFirstVisibleItem(), items[0]);

  // Label editing asks the parent before and after; its answer keeps or drops the text.
  host.notes.clear();
  ASSERT_TRUE(tree.EditLabel(items[2]));
  // Looks for the visible line edit inside the tree, because one that is already done may still
  // exist as a hidden child.
  auto openEditor = [&]() -> QLineEdit* {
    for (QLineEdit* e : tree.GetWidget()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  };
  QLineEdit* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  // Selects the old text so that the typed keys replace it instead of being added to it.
  editor->selectAll();
  QTest::keyClicks(editor, "Road trip");
  QTest::keyClick(editor, Qt::Key_Return);
  // Gives the end of the edit time to be handled before the row's text is read.
  QApplication::processEvents();
  EXPECT_EQ(tree.GetItemText(items[2]), "Road trip");
  host.keepText = false;
  ASSERT_TRUE(tree.EditLabel(items[3]));
  editor = openEditor();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Refused");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(tree.GetItemText(items[3]), "List 3");
  // The start carries the row's old text and the end the typed one. The refused edit reports its
  // text too, since the parent has to see it to decide.
  const std::vector<std::pair<int, std::string>> want = {{TVN_BEGINLABELEDIT, "List 2"},
                                                         {TVN_ENDLABELEDIT, "Road trip"},
                                                         {TVN_BEGINLABELEDIT, "List 3"},
                                                         {TVN_ENDLABELEDIT, "Refused"}};
  EXPECT_EQ(host.notes, want);
  host.refuseEdit = true;
  // With refuseEdit set, the parent's answer stops the edit before an editor opens, and the result
  // is null.
  EXPECT_FALSE(tree.EditLabel(items[4]));

  tree.SelectDropTarget(items[1]);
  EXPECT_EQ(tree.GetDropHilightItem(), items[1]);
  // Removes the whole branch, including the row that is the drop target. The tree must then forget
  // that target and not keep a handle to a deleted row.
  tree.DeleteItem(lists);
  EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
  // Handles of rows that went with their parent are refused, not followed.
  EXPECT_EQ(tree.InsertItem("Late", items[5]), nullptr);
  EXPECT_FALSE(tree.DeleteItem(items[6]));
  HTREEITEM again = tree.InsertItem("Again");
  EXPECT_NE(tree.InsertItem("Child", again), nullptr);
  tree.DeleteAllItems();
  // Clearing the tree must make old handles invalid in the same way as deleting a parent does.
  EXPECT_EQ(tree.InsertItem("Orphan", again), nullptr);
  host.DestroyWindow();
}

namespace {

// A tree's parent that writes down what the tree tells it and answers as told.
class TreeParent : public CWnd {
 public:
  // One notification: its code, the item if it names one, and a text whose meaning depends on the
  // code.
  struct Note {
    int code;
    HTREEITEM item;
    std::string text;
    // Compares member by member, which lets whole lists of notes be compared with EXPECT_EQ.
    bool operator==(const Note&) const = default;
  };
  // Must be set before the tree sends its first expansion or label edit notification, since those
  // branches read through it without a check.
  CTreeCtrl* tree = nullptr;
  std::vector<Note> notes;
  HTREEITEM refuseExpand = nullptr;
  std::string editText, acceptAs;  // set into the edit control, stored instead of the typed text
  // The expanded state as it was inside the last TVN_ITEMEXPANDING; 0 means the item was still
  // closed when the parent was asked.
  UINT expandedStateSeen = 0;
  POINT dragPoint{};
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg != WM_NOTIFY) return CWnd::WindowProc(msg, wp, lp);
    // Three views of the same pointer. Only the one that fits the notification's code may be read
    // beyond the common header.
    auto* nm = reinterpret_cast<NMHDR*>(lp);
    auto* tv = reinterpret_cast<NMTREEVIEW*>(lp);
    auto* info = reinterpret_cast<NMTVDISPINFO*>(lp);
    switch (nm->code) {
      case TVN_ITEMEXPANDING:
        notes.push_back({nm->code, tv->itemNew, ""});
        expandedStateSeen = tree->GetItemState(tv->itemNew, TVIS_EXPANDED);
        // A nonzero answer keeps the item closed. With refuseExpand left null, no real item is
        // refused.
        return tv->itemNew == refuseExpand;
      case TVN_ITEMEXPANDED:
      case TVN_SELCHANGED:
        notes.push_back({nm->code, tv->itemNew, ""});
        return 0;
      case TVN_BEGINDRAG:
        notes.push_back({nm->code, tv->itemNew, ""});
        dragPoint = tv->ptDrag;
        return 0;
      case TVN_KEYDOWN:
        notes.push_back({nm->code, nullptr, std::to_string(reinterpret_cast<NMTVKEYDOWN*>(lp)->wVKey)});
        return 0;
      case NM_RETURN:
        notes.push_back({nm->code, nullptr, ""});
        return 0;
      case TVN_BEGINLABELEDIT:
        // Notes whether the edit control exists already at the moment the parent is asked, since
        // the parent may want to change its text.
        notes.push_back({nm->code, info->item.hItem, tree->GetEditControl() ? "edit" : "no edit"});
        if (tree->GetEditControl() && !editText.empty()) tree->GetEditControl()->SetWindowText(editText);
        return 0;
      case TVN_ENDLABELEDIT:
        notes.push_back({nm->code, info->item.hItem, info->item.pszText ? info->item.pszText : "<none>"});
        // Hands back a pointer into acceptAs. The string is a member, so the text is still there
        // when the tree reads it after this returns.
        if (info->item.pszText && !acceptAs.empty()) info->item.pszText = acceptAs.c_str();
        return TRUE;
      default:
        return 0;
    }
  }
  // Returns copies of the notes with this code, in order of arrival. Despite its name it removes
  // nothing, so tests clear notes themselves between steps.
  std::vector<Note> Take(int code) {
    std::vector<Note> out;
    for (const Note& n : notes)
      if (n.code == code) out.push_back(n);
    return out;
  }
};

// A parent and its tree, shown and wired together. The destructor's body destroys the host window
// first, while both C++ objects are still alive; the members go after that.
struct TreeOnScreen {
  TreeParent host;
  CTreeCtrl tree;
  QWidget* view = nullptr;
  TreeOnScreen() {
    EXPECT_TRUE(host.CreateEx(0, "HalvioTreeParent", "tree", WS_POPUP | WS_VISIBLE, CRect(80, 80, 320, 260), nullptr, 0));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.GetWidget()));
    EXPECT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 220, 160), &host, 7));
    host.tree = &tree;
    // Mouse events for a Qt scroll area arrive at its viewport, so the simulated presses and moves
    // must be sent there and not to the tree's widget.
    view = static_cast<QAbstractScrollArea*>(tree.GetWidget())->viewport();
  }
  ~TreeOnScreen() { host.DestroyWindow(); }
  // A point 4 pixels into the item's text at half its height. The item must be visible and laid
  // out, or the rectangle does not describe a place on the screen.
  QPoint OnLabel(HTREEITEM item) {
    CRect r;
    tree.GetItemRect(item, &r, TRUE);
    return QPoint(r.left + 4, (r.top + r.bottom) / 2);
  }
  QImage Shot() { return tree.GetWidget()->grab().toImage(); }
};

}  // namespace

TEST(TreeControl, ImageListsAndTheInsertMarkShowOnTheItems) {
  TreeOnScreen s;
  CBitmap strip;
  ASSERT_TRUE(strip.CreateBitmap(32, 16));
  {
    // The painter lives in its own block, so it has finished with the strip before the image list
    // takes pictures from it.
    QPainter p(&strip.image());
    p.fillRect(0, 0, 16, 16, QColor(255, 0, 0));
    p.fillRect(16, 0, 16, 16, QColor(0, 160, 0));
  }
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24));
  // One bitmap may bring several pictures: a strip 32 wide with pictures of 16 gives two. The
  // result is the index of the first, and the count then is 2.
  EXPECT_EQ(images.Add(&strip, CLR_NONE), 0);
  EXPECT_EQ(images.GetImageCount(), 2);
  s.tree.SetImageList(&images, TVSIL_NORMAL);
  // The two numbers are the picture for the normal state and the one for the selected state: red
  // for 0, green for 1.
  HTREEITEM a = s.tree.InsertItem("Alpha", 0, 1);
  HTREEITEM b = s.tree.InsertItem("Beta", 0, 1);
  int image = -1, selected = -1;
  ASSERT_TRUE(s.tree.GetItemImage(a, image, selected));
  EXPECT_EQ(std::make_pair(image, selected), std::make_pair(0, 1));
  QApplication::processEvents();

  CRect row, label;
  ASSERT_TRUE(s.tree.GetItemRect(a, &row, FALSE));
  ASSERT_TRUE(s.tree.GetItemRect(a, &label, TRUE));
  UINT flags = 0;
  EXPECT_EQ(s.tree.HitTest(CPoint(label.left - 8, row.top + row.Height() / 2), &flags), a);
  EXPECT_EQ(flags, TVHT_ONITEMICON);
  // The picture of a plain item, and the selected picture of the selected one.
  const QPoint iconA(label.left - 10, row.top + row.Height() / 2);
  // The rows have the same height, so Beta's picture is exactly one row below Alpha's.
  const QPoint iconB(iconA.x(), iconA.y() + row.Height());
  s.tree.SelectItem(b);
  QImage shot = s.Shot();
  EXPECT_EQ(shot.pixelColor(iconA), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(iconB), QColor(0, 160, 0));

  // The insert mark: a line of its colour above (or below) an item, until it is taken away.
  s.tree.SetInsertMarkColor(RGB(0, 0, 255));
  s.tree.SetInsertMark(b, FALSE);
  CRect rowB;
  s.tree.GetItemRect(b, &rowB, FALSE);
  shot = s.Shot();
  // A mark above an item lies on the top pixel row of its rectangle. The point is 30 pixels into
  // the label's width, away from the picture.
  EXPECT_EQ(shot.pixelColor(label.left + 30, rowB.top), QColor(0, 0, 255));
  s.tree.SetInsertMark(nullptr);
  EXPECT_NE(s.Shot().pixelColor(label.left + 30, rowB.top), QColor(0, 0, 255));
  s.tree.SetInsertMark(a, TRUE);
  // With TRUE the mark lies below the item. The bottom of a rectangle is exclusive, so its last
  // pixel row is bottom - 1.
  EXPECT_EQ(s.Shot().pixelColor(label.left + 30, row.bottom - 1), QColor(0, 0, 255));
  s.tree.DeleteItem(a);  // the mark goes with its item
  // Paints once more after the marked item is gone; a mark that still held the deleted item would
  // be followed here.
  s.Shot();
}

// Every row below `parent`: depth, text and data.
std::vector<std::string> RowsOf(CTreeCtrl& tree, HTREEITEM parent = nullptr, int depth = 0) {
  std::vector<std::string> out;
  // Walks the siblings and lists each row before its children, so two trees with the same shape,
  // texts and data give the same list. The depth becomes leading spaces: a grandchild of the start
  // has two.
  for (HTREEITEM r = tree.GetChildItem(parent); r; r = tree.GetNextSiblingItem(r)) {
    out.push_back(std::string(static_cast<std::size_t>(depth), ' ') + tree.GetItemText(r) + " #" + std::to_string(tree.GetItemData(r)));
    for (std::string& below : RowsOf(tree, r, depth + 1)) out.push_back(std::move(below));
  }
  return out;
}

TEST(TreeControl, ABranchInsertedAtOnceIsTheRowsInsertedOneByOne) {
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24));
  // Runs everything without and with an image list, since the rows must come out the same in both
  // cases.
  for (CImageList* list : {static_cast<CImageList*>(nullptr), &images}) {
    TreeOnScreen byRow, byBranch;
    for (TreeOnScreen* s : {&byRow, &byBranch}) {
      s->tree.SetImageList(list, TVSIL_NORMAL);
      s->tree.InsertItem("First");
      s->tree.InsertItem("Last");
    }
    // Rows in pre-order: Album under List, two tracks under Album, then Single under List.
    const std::vector<TreeBranchRow> branch = {{0, "List", 1}, {1, "Album", 2}, {2, "One", 3}, {2, "", 4}, {1, "Single", 5}};
    // Goes in after the first top row, and so between First and Last. The right hand tree gets its
    // branch at the same place.
    HTREEITEM list1 = byRow.tree.InsertItem("List", TVI_ROOT, byRow.tree.GetRootItem());
    byRow.tree.SetItemData(list1, 1);
    HTREEITEM album = byRow.tree.InsertItem("Album", list1);
    byRow.tree.SetItemData(album, 2);
    byRow.tree.SetItemData(byRow.tree.InsertItem("One", album), 3);
    byRow.tree.SetItemData(byRow.tree.InsertItem("", album), 4);
    byRow.tree.SetItemData(byRow.tree.InsertItem("Single", list1), 5);
    HTREEITEM top = InsertTreeBranch(byBranch.tree, branch, TVI_ROOT, byBranch.tree.GetRootItem());
    ASSERT_TRUE(top);
    // The handle returned is that of the branch's first row, which carries 1 as its data.
    EXPECT_EQ(byBranch.tree.GetItemData(top), 1u);
    // The same again under the last row, as its first child.
    HTREEITEM last = byRow.tree.GetNextSiblingItem(list1);
    // TVI_FIRST puts the branch before any child the parent has, and the parent here is the row
    // named Last.
    HTREEITEM again = byRow.tree.InsertItem("List", last, TVI_FIRST);
    byRow.tree.SetItemData(again, 1);
    album = byRow.tree.InsertItem("Album", again);
    byRow.tree.SetItemData(album, 2);
    byRow.tree.SetItemData(byRow.tree.InsertItem("One", album), 3);
    byRow.tree.SetItemData(byRow.tree.InsertItem("", album), 4);
    byRow.tree.SetItemData(byRow.tree.InsertItem("Single", again), 5);
    ASSERT_TRUE(InsertTreeBranch(byBranch.tree, branch, byBranch.tree.GetNextSiblingItem(top), TVI_FIRST));
    EXPECT_EQ(RowsOf(byBranch.tree), RowsOf(byRow.tree)) << (list ? "with pictures" : "without");
    // Two rows from the start and two branches of five: 2 + 5 + 5 = 12.
    EXPECT_EQ(byBranch.tree.GetCount(), 12u);
    // The branch's rows are the tree's own: rows go under them, and they go with their parent.
    HTREEITEM inner = byBranch.tree.GetChildItem(top);
    EXPECT_TRUE(byBranch.tree.InsertItem("Bonus", inner));
    byBranch.tree.DeleteItem(top);
    EXPECT_EQ(byBranch.tree.InsertItem("Orphan", inner), nullptr);
    // The parent went with its branch, so nothing is inserted and the result is null. An empty
    // list of rows gives null as well.
    EXPECT_EQ(InsertTreeBranch(byBranch.tree, branch, inner, TVI_LAST), nullptr);
    EXPECT_EQ(InsertTreeBranch(byBranch.tree, {}, TVI_ROOT, TVI_LAST), nullptr);
    // Bonus made it 13, and deleting the first branch took its five rows and Bonus: 13 - 6 = 7.
    // The two refused inserts added nothing.
    EXPECT_EQ(byBranch.tree.GetCount(), 7u);
  }
}

TEST(TreeControl, DragStartExpansionRefusalKeysAndProgramClicksFromRealInput) {
  TreeOnScreen s;
  HTREEITEM a = s.tree.InsertItem("Alpha");
  HTREEITEM b = s.tree.InsertItem("Beta");
  s.tree.InsertItem("one", a);
  s.tree.InsertItem("two", b);
  QApplication::processEvents();

  // Dragging an item with the left button tells the parent once, with the press point.
  const QPoint press = s.OnLabel(a);
  QTest::mousePress(s.view, Qt::LeftButton, Qt::NoModifier, press);
  for (int dx : {1, 8, 16}) {
    const QPoint at = press + QPoint(dx, 0);
    // A move has no button that caused it, hence NoButton, while the held left button goes into
    // the set of pressed ones. Without it the tree would see a plain move and no drag.
    QMouseEvent move(QEvent::MouseMove, at, s.view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.view, &move);
  }
  QTest::mouseRelease(s.view, Qt::LeftButton, Qt::NoModifier, press + QPoint(16, 0));
  // Several moves follow the press, yet one note is expected. The ASSERT also guards the index 0
  // used next.
  ASSERT_EQ(s.host.Take(TVN_BEGINDRAG).size(), 1u);
  EXPECT_EQ(s.host.Take(TVN_BEGINDRAG)[0].item, a);
  // The point is where the button went down, not where the drag was noticed, so the parent can
  // tell which part of the item was grabbed.
  EXPECT_EQ(s.host.dragPoint.x, press.x());
  EXPECT_EQ(s.host.dragPoint.y, press.y());

  // The parent may refuse to open an item; it is asked with the item still closed.
  s.host.refuseExpand = a;
  // Take leaves old notes in place, so they are cleared here to count only what the key causes.
  s.host.notes.clear();
  s.tree.SelectItem(a);
  QTest::keyClick(s.tree.GetWidget(), Qt::Key_Right);
  EXPECT_FALSE(s.tree.GetItemState(a, TVIS_EXPANDED));
  EXPECT_EQ(s.host.Take(TVN_ITEMEXPANDING).size(), 1u);
  EXPECT_TRUE(s.host.Take(TVN_ITEMEXPANDED).empty());
  EXPECT_EQ(s.host.Take(TVN_KEYDOWN).at(0).text, std::to_string(VK_RIGHT));
  // The refusal holds for a call from the program as well as for the key.
  EXPECT_FALSE(s.tree.Expand(a, TVE_EXPAND));
  s.host.notes.clear();
  s.tree.SelectItem(b);
  QTest::keyClick(s.tree.GetWidget(), Qt::Key_Right);
  EXPECT_TRUE(s.tree.GetItemState(b, TVIS_EXPANDED));
  EXPECT_EQ(s.host.expandedStateSeen, 0u);
  const std::vector<TreeParent::Note> opened = {{TVN_ITEMEXPANDING, b, ""}, {TVN_ITEMEXPANDED, b, ""}};
  // Take sorts the notes by code, so this compares which notes came and how many, not the order
  // between the two kinds.
  std::vector<TreeParent::Note> seen = s.host.Take(TVN_ITEMEXPANDING);
  for (auto& n : s.host.Take(TVN_ITEMEXPANDED)) seen.push_back(n);
  EXPECT_EQ(seen, opened);

  // Enter: the key, then NM_RETURN.
  s.host.notes.clear();
  QTest::keyClick(s.tree.GetWidget(), Qt::Key_Return);
  const std::vector<TreeParent::Note> enter = {{TVN_KEYDOWN, nullptr, std::to_string(VK_RETURN)}, {NM_RETURN, nullptr, ""}};
  // Compares the complete list, so the order counts here and any further notification would fail
  // the test.
  EXPECT_EQ(s.host.notes, enter);

  // A press the program sends selects the item under it, as the user's does.
  s.host.notes.clear();
  const QPoint onA = s.OnLabel(a);
  // The point travels in lp, x in the low word and y in the high word. Beta was selected before,
  // so the press causes exactly one change of selection.
  s.tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(onA.x(), onA.y()));
  s.tree.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(onA.x(), onA.y()));
  EXPECT_EQ(s.tree.GetSelectedItem(), a);
  EXPECT_EQ(s.host.Take(TVN_SELCHANGED).size(), 1u);
}

TEST(TreeControl, TheLabelEditorIsAWindowWhileTheParentIsAskedAndEndsOnRequest) {
  TreeOnScreen s;
  HTREEITEM list = s.tree.InsertItem("Road (2 tracks, 7:10)");
  QApplication::processEvents();
  // Both texts must be set before EditLabel, which asks the parent before it returns. The row
  // shows a name with its details, the editor offers the name alone, and the parent stores the
  // typed name with the details added again.
  s.host.editText = "Road";
  s.host.acceptAs = "Trip (2 tracks, 7:10)";
  CEdit* edit = s.tree.EditLabel(list);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(s.tree.GetEditControl(), edit);
  EXPECT_EQ(edit->GetWindowText(), "Road");  // the parent's text, not the row's
  auto* line = qobject_cast<QLineEdit*>(edit->GetWidget());
  ASSERT_NE(line, nullptr);
  line->setText("Trip");
  // The first argument tells how the edit ends: FALSE keeps the text and TRUE, used further down,
  // cancels it.
  s.tree.SendMessage(TVM_ENDEDITLABELNOW, FALSE, 0);
  QApplication::processEvents();
  // Editing selects the item, as on the platform the windows were made for.
  EXPECT_EQ(s.tree.GetSelectedItem(), list);
  std::vector<TreeParent::Note> kept = s.host.Take(TVN_BEGINLABELEDIT);
  for (auto& n : s.host.Take(TVN_ENDLABELEDIT)) kept.push_back(n);
  // The end carries what was typed, Trip, while the row below holds the longer text the parent put
  // in its place.
  EXPECT_EQ(kept, (std::vector<TreeParent::Note>{{TVN_BEGINLABELEDIT, list, "edit"}, {TVN_ENDLABELEDIT, list, "Trip"}}));
  EXPECT_EQ(s.tree.GetItemText(list), "Trip (2 tracks, 7:10)");  // what the parent put in its place
  EXPECT_EQ(s.tree.GetEditControl(), nullptr);

  // Cancelled: the parent hears no text and the row keeps its own.
  s.host.notes.clear();
  ASSERT_NE(s.tree.EditLabel(list), nullptr);
  s.tree.SendMessage(TVM_ENDEDITLABELNOW, TRUE, 0);
  QApplication::processEvents();
  EXPECT_EQ(s.host.Take(TVN_ENDLABELEDIT).at(0).text, "<none>");
  EXPECT_EQ(s.tree.GetItemText(list), "Trip (2 tracks, 7:10)");
  // A label editor still open when the tree goes is destroyed with it.
  ASSERT_NE(s.tree.EditLabel(list), nullptr);
  // The handle is kept as a value, because the edit object may not be used once the tree is
  // destroyed. The lookup by handle must then find nothing.
  HWND editHwnd = s.tree.GetEditControl()->m_hWnd;
  s.tree.DestroyWindow();
  EXPECT_EQ(CWnd::FromHandle(editHwnd), nullptr);
}

TEST(Mnemonics, TheMarkedLetterOfAButtonOrLabelIsUnderlined) {
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, "HalvioMnemonicHost", "keys", WS_POPUP | WS_VISIBLE, CRect(40, 40, 360, 200), nullptr, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.GetWidget()));
  // The same control with and without the marked letter. Everything else is equal, so a difference
  // in the pictures comes from the underline.
  struct Pair {
    const char* marked;
    const char* plain;
    DWORD style;
    const char* kind;
  };
  const Pair pairs[] = {{"&Play", "Play", BS_PUSHBUTTON, "Button"},
                        {"&Loud", "Loud", BS_AUTOCHECKBOX, "Button"},
                        {"&Name:", "Name:", SS_LEFT, "Static"}};
  int y = 0;
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.marked);
    const bool button = std::string(p.kind) == "Button";
    // The cast gives both branches of the conditional a common type; CButton* and CStatic* have
    // none by themselves.
    std::unique_ptr<CWnd> a(button ? static_cast<CWnd*>(new CButton) : new CStatic);
    std::unique_ptr<CWnd> b(button ? static_cast<CWnd*>(new CButton) : new CStatic);
    ASSERT_TRUE(a->Create(p.kind, p.marked, WS_CHILD | WS_VISIBLE | p.style, CRect(0, y, 120, y + 28), &host, 10));
    ASSERT_TRUE(b->Create(p.kind, p.plain, WS_CHILD | WS_VISIBLE | p.style, CRect(150, y, 270, y + 28), &host, 11));
    y += 40;
    const QImage ia = a->GetWidget()->grab().toImage(), ib = b->GetWidget()->grab().toImage();
    // The pixel loops read both pictures at the same coordinates, so they must have the same size.
    ASSERT_EQ(ia.size(), ib.size());
    // The marked one has a dark line the plain one lacks.
    int bestRow = -1, best = 0;
    for (int yy = 0; yy < ia.height(); ++yy) {
      int darker = 0;
      // Counts the pixels of this row that are darker than in the plain picture by more than 60
      // grey levels, which leaves out small differences in shading.
      for (int x = 0; x < ia.width(); ++x) darker += qGray(ia.pixel(x, yy)) + 60 < qGray(ib.pixel(x, yy));
      if (darker > best) {
        best = darker;
        bestRow = yy;
      }
    }
    // An underline puts many dark pixels in one row, so the fullest row must have at least four.
    EXPECT_GE(best, 4) << "no underline (row " << bestRow << ")";
  }
  // Without prefix processing the '&' is text.
  CStatic literal, shown;
  ASSERT_TRUE(literal.Create("&Name", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, CRect(0, 130, 120, 150), &host));
  ASSERT_TRUE(shown.Create("Name", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, CRect(150, 130, 270, 150), &host));
  EXPECT_NE(literal.GetWidget()->grab().toImage(), shown.GetWidget()->grab().toImage());
  host.DestroyWindow();
}

TEST(GroupBox, TheCaptionIsMeasuredWithTheFontItIsDrawnWith) {
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, "HalvioGroupHost", "group", WS_POPUP | WS_VISIBLE, CRect(40, 40, 400, 200), nullptr, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.GetWidget()));
  const std::string caption = "Proxy Settings";
  // The text ink of the caption's band, right of the frame's left edge.
  const auto ink = [](const QImage& image, int band) {
    // One entry per pixel, true where the grey value is below 64. The outer columns are skipped so
    // that the sides of the frame do not count as text.
    std::vector<bool> mask;
    for (int y = 0; y < band; ++y)
      for (int x = 2; x < image.width() - 3; ++x) mask.push_back(qGray(image.pixel(x, y)) < 64);
    return mask;
  };
  // Sizes both above and below the toolkit's default font.
  for (int height : {-24, -9}) {
    SCOPED_TRACE(height);
    CFont font;
    font.CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    CButton box;
    ASSERT_TRUE(box.Create(caption.c_str(), WS_CHILD | WS_VISIBLE | BS_GROUPBOX, CRect(10, 10, 350, 150), &host, 12));
    // Set after the box is created, so the caption has to be measured again with the new font and
    // not with the one it started with.
    box.SetFont(&font);
    const QImage drawn = box.GetWidget()->grab().toImage();
    // The caption as that font alone draws it.
    QImage alone(drawn.size(), QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
      QPainter p(&alone);
      // Without smoothing the text is plain black on white, which makes the threshold for ink
      // clear.
      p.setRenderHint(QPainter::TextAntialiasing, false);
      p.setFont(font.font());
      p.setPen(Qt::black);
      // Starts 8 pixels from the left, the place where the box is expected to draw its caption; a
      // shift would show up as differing pixels.
      p.drawText(QRect(8, 0, drawn.width() - 8, drawn.height()), 0, QString::fromStdString(caption));
    }
    // The height of one line in this font. Comparing only this band leaves out the lower part of
    // the frame.
    const int band = QFontMetrics(font.font()).height();
    const std::vector<bool> want = ink(alone, band), got = ink(drawn, band);
    ASSERT_EQ(got.size(), want.size());
    const auto inked = std::count(want.begin(), want.end(), true);
    // Makes sure there is text to compare: with an empty reference, two blank pictures would
    // agree.
    ASSERT_GT(inked, 20);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < want.size(); ++i) differ += want[i] != got[i];
    // Allows a tenth of the inked pixels to differ: with 300 inked, up to 30 may be wrong.
    EXPECT_LE(differ * 10, static_cast<std::size_t>(inked)) << "the caption is cut or drawn in another font";
    box.DestroyWindow();
  }
  host.DestroyWindow();
}

TEST(ComboBox, ShowsItsFieldAndDropsItsListInTheRestOfItsRectangle) {
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, "HalvioComboHost", "combo", WS_POPUP | WS_VISIBLE, CRect(40, 40, 360, 300), nullptr, 0));
  // Windows gives a drop-down combo box the room of its list too; only the field shows.
  for (DWORD kind : {CBS_DROPDOWN, CBS_DROPDOWNLIST}) {
    CComboBox combo;
    // The rectangle is 120 high, but that includes the room for the list, so the window itself
    // must come out only as high as its field.
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | kind, CRect(10, 10, 200, 130), &host, 7));
    for (int i = 0; i < 8; ++i) combo.AddString("Item " + std::to_string(i));
    CRect r;
    combo.GetWindowRect(&r);
    const int field = combo.GetWidget()->sizeHint().height();
    EXPECT_EQ(r.Height(), field) << kind;
    EXPECT_LT(r.Height(), 40) << kind;
    // Moving gives the room of the list again, now 200 high. The height must be cut to the field
    // here too, not just at creation.
    combo.MoveWindow(10, 10, 190, 200);
    combo.GetWindowRect(&r);
    EXPECT_EQ(r.Height(), field) << "moved with its list's room";
    // A larger font makes a higher field.
    CFont big;
    big.CreateFont(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    combo.SetFont(&big);
    // The move after the font change passes a height again, and the field is now measured with the
    // larger font: higher than before, still far below the 200 given.
    combo.MoveWindow(10, 10, 190, 200);
    combo.GetWindowRect(&r);
    EXPECT_GT(r.Height(), field);
    EXPECT_LT(r.Height(), 200);
    combo.DestroyWindow();
  }
  host.DestroyWindow();
}
