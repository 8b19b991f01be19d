// The skinned slider: clicks page by a tenth of the range, the thumb drags and snaps back when
// the cursor leaves it vertically, and every change reaches the parent as WM_HSCROLL.
#include <gtest/gtest.h>

#include "Halvio/Controls/VelkSlider.h"
#include "Host.h"

using namespace controls2;

namespace {

constexpr UINT kDialog = 9201;
constexpr int kSlider = 1011;

class Slider : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogTemplate t;
    t.caption = "Slider";
    t.width = 260;
    t.height = 60;
    t.controls.push_back({kSlider, "Static", WS_CHILD | WS_VISIBLE, "", CRect(10, 20, 226, 36)});  // 216 × 16
    dlg = OpenHost(kDialog, t);
    ASSERT_TRUE(slider.SubclassDlgItem(kSlider, dlg.get()));
    w = slider.GetWidget();
  }
  void TearDown() override {
    if (slider.m_hWnd) slider.UnsubclassWindow();
    dlg->DestroyWindow();
  }
  void Set(int min, int max, int pos) {
    slider.m_min = min;
    slider.m_max = max;
    slider.m_pos = pos;
    slider.ComputeThumb();
    slider.Invalidate();
  }
  void Press(int x, int y = 8) {
    Mouse(w, QEvent::MouseButtonPress, QPoint(x, y), Qt::LeftButton);
    Pump();
  }
  void Move(int x, int y = 8) {
    Mouse(w, QEvent::MouseMove, QPoint(x, y), Qt::LeftButton);
    Pump();
  }
  void Release(int x, int y = 8) {
    Mouse(w, QEvent::MouseButtonRelease, QPoint(x, y), Qt::NoButton);
    Pump();
  }
  std::unique_ptr<HostDlg> dlg;
  CVelkSlider slider;
  QWidget* w = nullptr;
};

}  // namespace

TEST_F(Slider, ClicksBesideTheThumbPageByATenthOfTheRange) {
  struct Case {
    int min, max, pos, x;
    int wantPos;
    UINT wantCode;
  };
  // Width 216: the thumb's left edge is 200 × (pos − min) / range.
  const Case cases[] = {
      {0, 100, 0, 150, 10, SB_PAGERIGHT},   // right of the thumb
      {0, 100, 95, 150, 85, SB_PAGELEFT},   // thumb at 190: left of it
      {0, 100, 98, 5, 88, SB_PAGELEFT},
      {0, 100, 96, 215, 100, SB_PAGERIGHT},  // at most the top of the range
      {0, 100, 4, 1, 0, SB_PAGELEFT},        // thumb at 8: x 1 is left of it; never below min
      {0, 5, 0, 150, 0, SB_PAGERIGHT},       // a page of 5 / 10 = 0
      {20, 20, 20, 150, 30, SB_PAGERIGHT},   // an empty range works as 20…120
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.pos << " click " << c.x);
    Set(c.min, c.max, c.pos);
    dlg->scrolls.clear();
    Press(c.x);
    Release(c.x);
    EXPECT_EQ(slider.m_pos, c.wantPos);
    ASSERT_EQ(dlg->scrolls.size(), 1u);
    EXPECT_EQ(dlg->scrolls[0], (Scroll{c.wantCode, slider.m_pos}));
    EXPECT_FALSE(slider.m_dragging);
  }
  EXPECT_EQ(slider.m_max, 120);
}

TEST_F(Slider, ThumbStaysInsideTheGrooveForEveryRange) {
  for (auto [min, max] : {std::pair{0, 100}, {20, 120}, {-50, 50}, {1000, 1003}}) {
    Set(min, max, max);
    EXPECT_EQ(slider.m_thumb, CRect(200, 0, 215, 15)) << min << ".." << max;
    Set(min, max, min);
    EXPECT_EQ(slider.m_thumb, CRect(0, 0, 15, 15)) << min << ".." << max;
  }
  Set(0, 100, 250);  // positions outside the range are clamped
  EXPECT_EQ(slider.m_pos, 100);
}

TEST_F(Slider, DragTracksSnapsBackOffTheSliderAndEndsWithThePosition) {
  Set(0, 100, 50);  // thumb 100…115
  Press(105);
  EXPECT_TRUE(slider.m_dragging);
  EXPECT_EQ(CWnd::GetCapture(), &slider);
  EXPECT_EQ(dlg->scrolls, (std::vector<Scroll>{{SB_THUMBTRACK, 50}}));
  dlg->scrolls.clear();

  Move(145);  // 40 px right
  EXPECT_GT(slider.m_pos, 60);
  EXPECT_LE(slider.m_pos, 72);
  ASSERT_EQ(dlg->scrolls.size(), 1u);
  EXPECT_EQ(dlg->scrolls[0], (Scroll{SB_THUMBTRACK, slider.m_pos}));
  const int dragged = slider.m_pos;

  Move(145, 16 + 11);  // more than 10 px below: back to where the drag began
  EXPECT_EQ(slider.m_pos, 50);
  EXPECT_EQ(dlg->scrolls.back(), (Scroll{SB_THUMBTRACK, 50}));
  Move(145, 16 + 10);  // back within reach: the drag goes on from its start
  EXPECT_EQ(slider.m_pos, dragged);

  Move(500);  // far right: clamped
  EXPECT_EQ(slider.m_pos, 100);
  Move(-300);
  EXPECT_EQ(slider.m_pos, 0);
  dlg->scrolls.clear();
  Release(-300);
  EXPECT_FALSE(slider.m_dragging);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  EXPECT_EQ(dlg->scrolls, (std::vector<Scroll>{{SB_THUMBPOSITION, 0}}));
}

TEST_F(Slider, LosingTheCaptureEndsTheDragWithoutAPosition) {
  Set(0, 100, 0);
  Press(5);
  ASSERT_TRUE(slider.m_dragging);
  dlg->scrolls.clear();
  dlg->SetCapture();
  Pump();
  EXPECT_FALSE(slider.m_dragging);
  ReleaseCapture();
  Release(5);
  EXPECT_TRUE(dlg->scrolls.empty());
}

TEST_F(Slider, AnswersItsHelpIdAndPaintsGrooveAndThumb) {
  slider.m_helpId = 77;
  EXPECT_EQ(slider.SendMessage(WM_GET_HELP_ID), 77);
  Set(0, 100, 50);
  const QImage shot = w->grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString(ScreenshotDir() + "/slider.png")));
  EXPECT_EQ(shot.pixelColor(100, 0), QColor(255, 255, 255));    // thumb: white outer top-left
  EXPECT_EQ(shot.pixelColor(114, 14), QColor(0, 0, 0));        // black outer bottom-right
  EXPECT_EQ(shot.pixelColor(107, 7), QColor(166, 202, 240));   // face: the control brush
  EXPECT_EQ(shot.pixelColor(50, 0), QColor(0xA0, 0xC8, 0xEF)); // light-blue row above the groove
  EXPECT_EQ(shot.pixelColor(50, 1), QColor(127, 127, 127));    // grey top edge
  EXPECT_EQ(shot.pixelColor(50, 2), QColor(0, 0, 0));          // black inside it
  EXPECT_EQ(shot.pixelColor(50, 7), QColor(166, 202, 240));    // dialog brush inside
  EXPECT_EQ(shot.pixelColor(50, 13), QColor(255, 255, 255));   // white bottom edge (b − 2 − 1)
}
