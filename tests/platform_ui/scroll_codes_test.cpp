// The scroll-bar control and a window's own bars send one set of scroll codes for the same
// slider actions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QtTest/QTest>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Wnd.h"

namespace {

// A parent that notes the scroll codes it hears and from which control.
class CodesWnd : public CWnd {
 public:
  // Each entry pairs a code with the control handle from lParam, in order of arrival; vertical and
  // horizontal bars share the one list.
  std::vector<std::pair<UINT, HWND>> codes;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
      // The end-of-scroll notice is left out because the lists are compared whole: six actions
      // must give six entries. The code is the low word of wParam, so anything in the high word is
      // ignored.
      if (LOWORD(wp) != SB_ENDSCROLL) codes.emplace_back(LOWORD(wp), reinterpret_cast<HWND>(lp));
      return 0;
    }
    return CWnd::WindowProc(msg, wp, lp);
  }
};

// The order matters: entry n here must produce entry n of kCodes, so SliderPageStepSub, the third,
// stands against SB_PAGEUP.
constexpr QAbstractSlider::SliderAction kActions[] = {
    QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderPageStepSub,
    QAbstractSlider::SliderPageStepAdd,   QAbstractSlider::SliderToMinimum,     QAbstractSlider::SliderToMaximum};
const std::vector<UINT> kCodes = {SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_TOP, SB_BOTTOM};

}  // namespace

TEST(ScrollCodes, TheScrollBarControlSendsTheCodesOfTheWindowsOwnBars) {
  CodesWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, "HalvioScroll", "codes", WS_POPUP | WS_VISIBLE | WS_VSCROLL, CRect(40, 40, 240, 190),
                              nullptr, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.GetWidget()));
  parent.SetScrollRange(SB_VERT, 0, 99);
  parent.SetScrollPos(SB_VERT, 50);
  CScrollBar bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(10, 10, 26, 120), &parent, 7));
  bar.SetScrollRange(0, 99);
  bar.SetScrollPos(50);

  auto* control = qobject_cast<QScrollBar*>(bar.GetWidget());
  ASSERT_NE(control, nullptr);
  QScrollBar* own = nullptr;
  // findChildren searches all levels, so it also returns the control's own widget; what is left
  // after skipping that is the bar the window made for WS_VSCROLL.
  for (auto* s : parent.GetWidget()->findChildren<QScrollBar*>())
    if (s != control) own = s;
  ASSERT_NE(own, nullptr);

  for (auto action : kActions) control->triggerAction(action);
  std::vector<UINT> fromControl;
  for (auto [code, from] : parent.codes) {
    EXPECT_EQ(from, bar.m_hWnd) << "a control's code names the control";
    fromControl.push_back(code);
  }
  EXPECT_EQ(fromControl, kCodes);

  // Without this the six entries of the control would stand before those of the window's own bar.
  parent.codes.clear();
  for (auto action : kActions) own->triggerAction(action);
  std::vector<UINT> fromOwn;
  for (auto [code, from] : parent.codes) {
    EXPECT_EQ(from, nullptr) << "the window's own bar names no control";
    fromOwn.push_back(code);
  }
  EXPECT_EQ(fromOwn, kCodes);
}
