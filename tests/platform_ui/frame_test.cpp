// A window that paints its own frame and caption: where the client area sits, what WM_NCPAINT
// draws and shows, the hit test, moving by the caption, the close box, and the frame following
// the window's size, place, visibility, text and end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <memory>

#include "platform/ui/Controls.h"

namespace {

std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

constexpr COLORREF kClient = RGB(40, 90, 200);
constexpr COLORREF kMark = RGB(250, 20, 20);

class FramedWnd : public CWnd {
 public:
  FramedWnd() { m_paintsOwnFrame = true; }
  int ncPaints = 0;
  int closes = 0;
  std::vector<WPARAM> keys;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_KEYDOWN:
        keys.push_back(wp);
        return 0;
      case WM_NCPAINT: {
        ++ncPaints;
        Default();
        // Drawn over the caption the layer painted, as a window with its own caption does.
        CWindowDC dc(this);
        dc.FillSolidRect(CRect(40, 6, 60, 14), kMark);
        return 0;
      }
      case WM_PAINT: {
        CPaintDC dc(this);
        CRect r;
        GetClientRect(&r);
        dc.FillSolidRect(r, kClient);
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;
      case WM_CLOSE:
        ++closes;
        return 0;
      default:
        return CWnd::WindowProc(msg, wp, lp);
    }
  }
  QWidget* Frame() const { return GetWidget()->window(); }
};

QColor Qc(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

std::unique_ptr<FramedWnd> OpenFramed() {
  auto w = std::make_unique<FramedWnd>();
  EXPECT_TRUE(w->CreateEx(0, "HalvioFramed", "Own frame", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                          CRect(50, 60, 250, 160), nullptr, 0));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w->Frame()));
  QApplication::setActiveWindow(w->Frame());
  QApplication::processEvents();
  return w;
}

}  // namespace

TEST(OwnFrame, TheClientKeepsItsSizeAndWmNcPaintDrawsTheFrameAroundIt) {
  auto w = OpenFramed();
  ASSERT_NE(w->Frame(), w->GetWidget()) << "the frame is a window of its own";
  CRect client, window;
  w->GetClientRect(&client);
  w->GetWindowRect(&window);
  EXPECT_EQ(client, CRect(0, 0, 200, 100));
  EXPECT_EQ(window, CRect(50, 60, 50 + 3 + 200 + 3, 60 + 22 + 100 + 3));
  POINT origin{0, 0};
  w->ClientToScreen(&origin);
  EXPECT_EQ(origin.x, 53);
  EXPECT_EQ(origin.y, 82);
  EXPECT_GT(w->ncPaints, 0);
  // The frame stands for the window: found from it, active as it, no parent of it.
  EXPECT_EQ(CWnd::FromWidget(w->Frame()), w.get());
  EXPECT_EQ(CWnd::GetActiveWindow(), w.get());
  EXPECT_EQ(w->GetParent(), nullptr);
  EXPECT_EQ(w->GetTopLevelParent(), w.get());
  QTest::keyClick(w->Frame(), Qt::Key_A);
  EXPECT_EQ(w->keys, std::vector<WPARAM>{'A'}) << "keys sent to the window reach it";
  // A key the window leaves to its default processing comes up to the frame and ends there.
  QTest::keyClick(w->GetWidget(), Qt::Key_B);
  EXPECT_EQ(w->keys, (std::vector<WPARAM>{'A', 'B'}));

  const QImage shot = w->Frame()->grab().toImage();
  EXPECT_EQ(shot.size(), QSize(206, 125));
  EXPECT_EQ(shot.pixelColor(120, 10), Qc(GetSysColor(COLOR_ACTIVECAPTION))) << "the caption, active";
  EXPECT_EQ(shot.pixelColor(50, 10), Qc(kMark)) << "what the window drew on its caption shows";
  EXPECT_EQ(shot.pixelColor(1, 60), Qc(GetSysColor(COLOR_BTNFACE))) << "the frame";
  EXPECT_EQ(shot.pixelColor(100, 70), Qc(kClient)) << "the client area";
  ASSERT_TRUE(shot.save(QString::fromStdString(ScreenshotDir() + "/own_frame.png")));

  // Deactivation repaints the caption in the inactive colour.
  const int before = w->ncPaints;
  w->SendMessage(WM_NCACTIVATE, FALSE);
  EXPECT_GT(w->ncPaints, before);
  const QImage inactive = w->Frame()->grab().toImage();
  EXPECT_EQ(inactive.pixelColor(120, 10), Qc(GetSysColor(COLOR_INACTIVECAPTION)));
  EXPECT_EQ(inactive.pixelColor(50, 10), Qc(kMark));
  // Text changes show in the caption.
  w->SetWindowText("Renamed");
  EXPECT_EQ(w->Frame()->windowTitle(), "Renamed");
  EXPECT_GT(w->ncPaints, before + 1);
}

TEST(OwnFrame, HitTestCaptionMovesCloseBoxClosesClientGetsItsOwnMouse) {
  auto w = OpenFramed();
  CRect window;
  w->GetWindowRect(&window);
  struct Case {
    QPoint at;  // window coordinates
    LRESULT hit;
  };
  // The close box sits at the caption's right end: 206 wide, frame 3, box 18 less 2 px.
  for (const Case& c : {Case{{100, 10}, HTCAPTION}, Case{{193, 10}, HTCLOSE}, Case{{4, 5}, HTCAPTION},
                        Case{{1, 60}, HTBORDER}, Case{{100, 123}, HTBORDER}, Case{{100, 60}, HTCLIENT},
                        Case{{300, 60}, HTNOWHERE}}) {
    const LRESULT hit = w->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(window.left + c.at.x(), window.top + c.at.y()));
    EXPECT_EQ(hit, c.hit) << c.at.x() << "," << c.at.y();
  }

  // Dragged by the caption, the window follows the mouse.
  QWidget* frame = w->Frame();
  SendMouse(frame, QEvent::MouseButtonPress, {100, 10}, Qt::LeftButton);
  SendMouse(frame, QEvent::MouseMove, {130, 30}, Qt::LeftButton);
  SendMouse(frame, QEvent::MouseButtonRelease, {130, 30}, Qt::NoButton);
  CRect moved;
  w->GetWindowRect(&moved);
  EXPECT_EQ(moved.TopLeft(), CPoint(window.left + 30, window.top + 20));
  EXPECT_EQ(w->closes, 0);

  // The close box closes on a release over it, not when the mouse left it first.
  SendMouse(frame, QEvent::MouseButtonPress, {193, 10}, Qt::LeftButton);
  SendMouse(frame, QEvent::MouseButtonRelease, {100, 10}, Qt::NoButton);
  EXPECT_EQ(w->closes, 0);
  SendMouse(frame, QEvent::MouseButtonPress, {193, 10}, Qt::LeftButton);
  SendMouse(frame, QEvent::MouseButtonRelease, {193, 10}, Qt::NoButton);
  EXPECT_EQ(w->closes, 1);
  // So does the desktop's close request.
  frame->close();
  QApplication::processEvents();
  EXPECT_EQ(w->closes, 2);
  EXPECT_TRUE(frame->isVisible());
}

TEST(OwnFrame, TheFrameFollowsSizePlaceVisibilityAndTheWindowsEnd) {
  auto w = OpenFramed();
  // Sizes and places are the whole window's, as the window's rectangle reads them back.
  w->SetWindowPos(nullptr, 0, 0, 306, 145, SWP_NOMOVE | SWP_NOZORDER);
  CRect client, window;
  w->GetClientRect(&client);
  w->GetWindowRect(&window);
  EXPECT_EQ(client, CRect(0, 0, 300, 120));
  EXPECT_EQ(window.Size(), CSize(306, 145));

  w->MoveWindow(10, 20, 106, 75);
  w->GetClientRect(&client);
  w->GetWindowRect(&window);
  EXPECT_EQ(client, CRect(0, 0, 100, 50));
  EXPECT_EQ(window, CRect(10, 20, 116, 95));
  w->MoveWindow(window);
  CRect again;
  w->GetWindowRect(&again);
  EXPECT_EQ(again, window) << "a window put back where it reads itself stays as it was";
  w->MoveWindow(0, 0, 2, 2);
  w->GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 0, 0)) << "smaller than its frame, nothing is left inside";

  w->ShowWindow(SW_HIDE);
  EXPECT_FALSE(w->Frame()->isVisible());
  EXPECT_FALSE(w->IsWindowVisible());
  w->ShowWindow(SW_SHOWNA);
  EXPECT_TRUE(w->Frame()->isVisible());
  EXPECT_TRUE(w->IsWindowVisible());

  QPointer<QWidget> frame = w->Frame();
  w->DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame.isNull()) << "the frame goes with the window";
}
