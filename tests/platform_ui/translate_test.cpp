// Qt input events become the window messages the Halvio windows handle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractScrollArea>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"

namespace {

// One message with its raw parameters. Handles inside them are kept as plain numbers for
// comparing.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// A window that records every input message and answers with the default processing.
class RecordingWnd : public CWnd {
 public:
  std::vector<Seen> seen;
  // Messages not listed here are still handled but leave no record. The hit test and cursor
  // questions are absent, so that a plain click counts as two entries; tests about those questions
  // add them or replace the list.
  std::vector<UINT> kinds = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
                             WM_MOUSEMOVE, WM_MOUSEWHEEL, WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN,
                             WM_SYSKEYUP, WM_SYSCHAR, WM_SETFOCUS, WM_KILLFOCUS, WM_DROPFILES, WM_CLOSE,
                             WM_COMMAND, WM_NCLBUTTONDOWN, WM_TIMER, WM_SIZE, WM_MOVE};
  LRESULT answerHit = HTCLIENT;
  std::vector<std::string> dropped;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    // Recording comes before any handling, so a message sent from within the default processing
    // stands after the one that caused it.
    if (std::find(kinds.begin(), kinds.end(), msg) != kinds.end()) seen.push_back({m_hWnd, msg, wp, lp});
    if (msg == WM_NCHITTEST) return answerHit;
    if (msg == WM_DROPFILES) {
      auto drop = reinterpret_cast<HDROP>(wp);
      char buf[512];
      // The index 0xFFFFFFFF asks for the number of files instead of a name.
      for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0); ++i) {
        DragQueryFile(drop, i, buf, sizeof buf);
        dropped.push_back(buf);
      }
      return 0;
    }
    return CWnd::WindowProc(msg, wp, lp);
  }
  // Returns the recorded messages, or those of one kind, and empties the whole record, including
  // what it filtered out. Mouse moves, sizes and window moves are dropped even when asked for by
  // `only`, so tests that need them read `seen` directly.
  std::vector<Seen> Take(UINT only = 0) {
    std::vector<Seen> out;
    for (auto& s : seen)
      if ((!only || s.msg == only) && s.msg != WM_MOUSEMOVE && s.msg != WM_SIZE && s.msg != WM_MOVE) out.push_back(s);
    seen.clear();
    return out;
  }
};

// CRect takes the right and bottom edges: 100, 100, 200, 120 becomes (100, 100, 300, 220). The
// checks here are EXPECT because an ASSERT cannot leave a function that returns a value, so the
// caller gets the window even after a failure.
std::unique_ptr<RecordingWnd> ShowWindowAt(int x, int y, int w, int h) {
  auto wnd = std::make_unique<RecordingWnd>();
  EXPECT_TRUE(wnd->CreateEx(0, "HalvioTest", "test", WS_POPUP | WS_VISIBLE, CRect(x, y, x + w, y + h), nullptr, 0));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(wnd->GetWidget()));
  wnd->GetWidget()->activateWindow();
  // activateWindow is a request to the window system; this sets Qt's own active window without
  // waiting for the answer.
  QApplication::setActiveWindow(wnd->GetWidget());
  return wnd;
}

}  // namespace

TEST(Translate, MouseEventsBecomeMouseMessages) {
  auto wnd = ShowWindowAt(100, 100, 200, 120);
  QWidget* w = wnd->GetWidget();
  // Showing and activating the window may already have left messages, which would upset the exact
  // counts below.
  wnd->seen.clear();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> expect;
  } cases[] = {
      {"left click", [&] { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 20)); },
       {{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20)}, {WM_LBUTTONUP, 0, MAKELPARAM(10, 20)}}},
      {"shift+ctrl right click", [&] { QTest::mouseClick(w, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(30, 40)); },
       {{WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT | MK_CONTROL, MAKELPARAM(30, 40)},
        {WM_RBUTTONUP, MK_SHIFT | MK_CONTROL, MAKELPARAM(30, 40)}}},
      {"double click", [&] {
         // What a real double click delivers: press, release, double click, release.
         const QPointF p(5, 6), g = w->mapToGlobal(QPointF(5, 6));
         for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
           // Qt states the buttons held after the event, so a release of the last button carries
           // none and its message must have wParam 0.
           const bool down = type != QEvent::MouseButtonRelease;
           QMouseEvent e(type, p, g, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
           QApplication::sendEvent(w, &e);
         }
       },
       {{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6)}, {WM_LBUTTONUP, 0, MAKELPARAM(5, 6)},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6)}, {WM_LBUTTONUP, 0, MAKELPARAM(5, 6)}}},
  };
  for (auto& c : cases) {
    c.act();
    auto got = wnd->Take();
    std::string dump;
    for (auto& g : got) dump += std::to_string(g.msg) + "/" + std::to_string(g.wParam) + " ";
    // Stops the test on a wrong count, since the loop below indexes both lists together.
    ASSERT_EQ(got.size(), c.expect.size()) << c.what << ": " << dump;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].msg, std::get<0>(c.expect[i])) << c.what << " #" << i;
      EXPECT_EQ(got[i].wParam, std::get<1>(c.expect[i])) << c.what << " #" << i;
      EXPECT_EQ(got[i].lParam, std::get<2>(c.expect[i])) << c.what << " #" << i;
    }
  }
  // A move reports the client point and the buttons held.
  QTest::mouseMove(w, QPoint(50, 60));
  bool moved = false;
  // Searches the record itself because Take leaves moves out; other moves may stand beside the
  // expected one.
  for (auto& s : wnd->seen)
    if (s.msg == WM_MOUSEMOVE && s.lParam == MAKELPARAM(50, 60)) moved = true;
  EXPECT_TRUE(moved);
  // The wheel: the delta in the high word, the screen point in lParam.
  wnd->seen.clear();
  // The local and the screen point differ, (7, 8) against (107, 108), so the check on lParam shows
  // which one was used. The angle of 120 is one wheel notch.
  QWheelEvent wheel(QPointF(7, 8), QPointF(107, 108), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
  auto got = wnd->Take(WM_MOUSEWHEEL);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), 120);
  EXPECT_EQ(LOWORD(got[0].wParam), MK_SHIFT);
  EXPECT_EQ(got[0].lParam, MAKELPARAM(107, 108));
}

TEST(Translate, KeyEventsBecomeKeyMessages) {
  auto wnd = ShowWindowAt(100, 100, 200, 120);
  QWidget* w = wnd->GetWidget();
  w->setFocusPolicy(Qt::StrongFocus);
  wnd->SetFocus();
  // Taking the focus sends its own message, which must not count towards the first key.
  wnd->seen.clear();
  // The key messages carry the virtual key and WM_CHAR the typed text: A without Shift gives 'A'
  // and then 'a'. Keys with empty text send no character message. Alt turns the messages into
  // their system forms, and F10 gets those without Alt.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* text;
    std::vector<std::pair<UINT, WPARAM>> expect;  // message, wParam
  } cases[] = {
      {Qt::Key_A, {}, "a", {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}},
      {Qt::Key_A, Qt::ShiftModifier, "A", {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}}},
      {Qt::Key_Shift, Qt::ShiftModifier, "", {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYUP, VK_SHIFT}}},
      {Qt::Key_F5, {}, "", {{WM_KEYDOWN, VK_F1 + 4}, {WM_KEYUP, VK_F1 + 4}}},
      {Qt::Key_Left, {}, "", {{WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}}},
      {Qt::Key_Return, {}, "\r", {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}, {WM_KEYUP, VK_RETURN}}},
      {Qt::Key_X, Qt::AltModifier, "x", {{WM_SYSKEYDOWN, 'X'}, {WM_SYSCHAR, 'x'}, {WM_SYSKEYUP, 'X'}}},
      {Qt::Key_Alt, Qt::AltModifier, "", {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}}},
      {Qt::Key_F10, {}, "", {{WM_SYSKEYDOWN, VK_F1 + 9}, {WM_SYSKEYUP, VK_F1 + 9}}},
  };
  for (auto& c : cases) {
    // What the keyboard delivers for one key with its modifiers held.
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.mods, c.text);
    QApplication::sendEvent(w, &release);
    // sendEvent returns after the event is handled, so the record already holds both press and
    // release.
    auto got = wnd->Take();
    std::string dump;
    for (auto& g : got) dump += std::to_string(g.msg) + "/" + std::to_string(g.wParam) + " ";
    ASSERT_EQ(got.size(), c.expect.size()) << "key " << c.key << ": " << dump;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].msg, c.expect[i].first) << "key " << c.key << " #" << i;
      EXPECT_EQ(got[i].wParam, c.expect[i].second) << "key " << c.key << " #" << i;
      // The up bit belongs to the two release messages; a character message counts as part of the
      // press and must have it clear.
      const bool up = got[i].msg == WM_KEYUP || got[i].msg == WM_SYSKEYUP;
      EXPECT_EQ((got[i].lParam & KF_UP_BIT) != 0, up);
      EXPECT_EQ((got[i].lParam & 0xFFFF), 1);  // repeat count
      // This follows the modifier and not the message kind: F10 arrives as a system key with the
      // Alt bit clear.
      EXPECT_EQ((got[i].lParam & KF_ALTDOWN_BIT) != 0, (c.mods & Qt::AltModifier) != 0);
    }
  }
}

TEST(Translate, CaptionHitTestMovesTheWindowAndCloseAsks) {
  auto wnd = ShowWindowAt(100, 100, 200, 120);
  QWidget* w = wnd->GetWidget();
  // From here each point of the window counts as its title bar, so a press at (20, 20) starts a
  // window move.
  wnd->answerHit = HTCAPTION;
  wnd->seen.clear();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 20));
  auto got = wnd->Take(WM_NCLBUTTONDOWN);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(HTCAPTION));
  const QPoint before = w->pos();
  QTest::mouseMove(w, QPoint(50, 30));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(50, 30));
  // The pointer went from (20, 20) to (50, 30), so the window must have shifted by (30, 10). The
  // release is given at the same local point after the shift and must not add to it.
  EXPECT_EQ(w->pos() - before, QPoint(30, 10));
  // Closing the window asks it with WM_CLOSE; the default destroys it.
  HWND h = wnd->m_hWnd;
  w->close();
  // Polls while events run, so the destruction may come after close returns. The handle was copied
  // beforehand because the check outlives the window.
  QTRY_VERIFY(!::IsWindow(h));
}

// A press on a frame edge the window draws itself asks where it is and which cursor to show;
// once the window holds the mouse, its moves come as client moves, wherever the pointer goes,
// and nothing asks again until it lets go: a window sizing itself keeps the edge it was
// pressed on.
TEST(Translate, AWindowHoldingTheMouseIsNotAskedWhereItIsNorForACursor) {
  auto wnd = ShowWindowAt(100, 100, 200, 120);
  QWidget* w = wnd->GetWidget();
  wnd->answerHit = 15;  // the bottom border (the system's HTBOTTOM)
  // Replaces the default list, so the comparisons below see exact sequences. Both the client and
  // the non-client forms are recorded, so a message of the wrong form shows up.
  wnd->kinds = {WM_NCHITTEST, WM_SETCURSOR, WM_NCLBUTTONDOWN, WM_NCMOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONUP, WM_NCLBUTTONUP};
  // Builds the event by hand, since `held` must state the buttons down after it. A move has no
  // button of its own and passes NoButton, with the held ones beside it.
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  // Returns the message numbers in order and empties the record, so each call covers what came
  // since the last one.
  auto kinds = [&] {
    std::vector<UINT> out;
    for (const Seen& s : wnd->seen) out.push_back(s.msg);
    wnd->seen.clear();
    return out;
  };
  wnd->seen.clear();
  send(QEvent::MouseButtonPress, {100, 118}, Qt::LeftButton);
  ASSERT_EQ(kinds(), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_NCLBUTTONDOWN}));
  // The capture is taken after the press, as a window would when it starts sizing itself; the
  // press still had to ask its questions.
  wnd->SetCapture();
  // The window is 200 by 120: the first point is on its last row, the second just below it, and
  // the last far outside in both directions.
  for (QPoint at : {QPoint(100, 119), QPoint(101, 121), QPoint(106, 150), QPoint(300, 400)}) {
    send(QEvent::MouseMove, at, Qt::LeftButton);
    // Copied first, because kinds() on the next line clears the record.
    const std::vector<Seen> got = wnd->seen;
    EXPECT_EQ(kinds(), std::vector<UINT>{WM_MOUSEMOVE}) << "a move to " << at.x() << "," << at.y();
    if (got.size() == 1) {
      EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
      // Points outside stay relative to the client area and are not clipped: 400 is reported
      // though the window is 120 high.
      EXPECT_EQ(got[0].lParam, MAKELPARAM(at.x(), at.y()));
    }
  }
  send(QEvent::MouseButtonRelease, {300, 400}, Qt::NoButton);
  // The hit answer is still a border, yet the release comes in its client form because the capture
  // is still held.
  EXPECT_EQ(kinds(), std::vector<UINT>{WM_LBUTTONUP});
  ::ReleaseCapture();
  // Let go, the window is asked again.
  send(QEvent::MouseMove, {100, 117}, Qt::NoButton);
  // With no capture the hit answer counts again, so the move comes in its non-client form.
  EXPECT_EQ(kinds(), (std::vector<UINT>{WM_NCHITTEST, WM_SETCURSOR, WM_NCMOUSEMOVE}));
}

TEST(Translate, TimersFilesAndWindowHandles) {
  auto wnd = ShowWindowAt(100, 100, 200, 120);
  wnd->DragAcceptFiles(TRUE);
  // The drag events keep a pointer to this object and do not own it, so it must outlive both.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a.mp3"), QUrl::fromLocalFile("/tmp/b c.wav")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(wnd->GetWidget(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(wnd->GetWidget(), &drop);
  // The names come as local paths in the order of the URLs, with the space in the second one kept.
  EXPECT_EQ(wnd->dropped, (std::vector<std::string>{"/tmp/a.mp3", "/tmp/b c.wav"}));

  wnd->seen.clear();
  ASSERT_EQ(wnd->SetTimer(0x1234, 10), 0x1234u);
  // The condition is tried again while events run. Each try empties the record, and the first one
  // that finds a timer message ends the wait.
  QTRY_VERIFY(!wnd->Take(WM_TIMER).empty());
  wnd->KillTimer(0x1234);

  // Copied because the handle is still needed for the lookups after DestroyWindow.
  HWND h = wnd->m_hWnd;
  EXPECT_EQ(CWnd::FromHandle(h), wnd.get());
  // SendMessage hands back what WindowProc returned, here the default answerHit.
  EXPECT_EQ(wnd->SendMessage(WM_NCHITTEST), HTCLIENT);
  wnd->DestroyWindow();
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(CWnd::FromHandle(h), nullptr);
}

TEST(Translate, WindowEventsBecomeWindowMessages) {
  auto wnd = ShowWindowAt(100, 100, 200, 120);
  wnd->kinds.push_back(WM_NCHITTEST);
  wnd->kinds.push_back(WM_SETCURSOR);
  wnd->kinds.push_back(WM_ACTIVATE);
  wnd->kinds.push_back(WM_NCACTIVATE);
  QWidget* w = wnd->GetWidget();
  // Unlike Take, this keeps the size and move messages, which the checks below look for.
  auto all = [&] {
    auto out = wnd->seen;
    wnd->seen.clear();
    return out;
  };
  // Looks for one exact message anywhere in the record, so others may come before or after it.
  auto has = [](const std::vector<Seen>& seen, UINT msg, WPARAM wp, LPARAM lp) {
    return std::any_of(seen.begin(), seen.end(),
                       [&](const Seen& s) { return s.msg == msg && s.wParam == wp && s.lParam == lp; });
  };
  wnd->seen.clear();
  // A press asks where it is and which cursor to show before it arrives.
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(10, 20));
  auto seen = all();
  // More messages may follow, but the first three must be there before they are indexed.
  ASSERT_GE(seen.size(), 3u);
  const QPoint g = w->mapToGlobal(QPoint(10, 20));
  EXPECT_EQ(seen[0].msg, WM_NCHITTEST);
  // The hit test carries the screen point, while the press itself reports client points.
  EXPECT_EQ(seen[0].lParam, MAKELPARAM(g.x(), g.y()));
  EXPECT_EQ(seen[1].msg, WM_SETCURSOR);
  EXPECT_EQ(seen[1].wParam, reinterpret_cast<WPARAM>(wnd->m_hWnd));
  // The low word holds the hit test's answer and the high word the mouse message that led to the
  // question.
  EXPECT_EQ(seen[1].lParam, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
  EXPECT_EQ(seen[2].msg, WM_LBUTTONDOWN);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(10, 20));
  // Drops what the release left, so the size check starts from an empty record.
  all();
  w->resize(150, 90);
  EXPECT_TRUE(has(all(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(150, 90)));
  w->move(40, 50);
  EXPECT_TRUE(has(all(), WM_MOVE, 0, MAKELPARAM(40, 50)));
  // Focus moving from one child to another.
  RecordingWnd a, b;
  // Both children are declared after wnd, so they are destroyed before their parent when the test
  // ends.
  ASSERT_TRUE(a.Create("Edit", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), wnd.get(), 1));
  ASSERT_TRUE(b.Create("Edit", "", WS_CHILD | WS_VISIBLE, CRect(0, 30, 50, 50), wnd.get(), 2));
  a.SetFocus();
  QTRY_COMPARE(CWnd::GetFocus(), static_cast<CWnd*>(&a));
  a.seen.clear();
  b.SetFocus();
  QTRY_COMPARE(CWnd::GetFocus(), static_cast<CWnd*>(&b));
  // The window losing the focus is told in wParam which one gets it.
  EXPECT_TRUE(has(a.seen, WM_KILLFOCUS, reinterpret_cast<WPARAM>(b.m_hWnd), 0));
  EXPECT_FALSE(b.seen.empty());
  EXPECT_EQ(b.seen.back().msg, WM_SETFOCUS);
  // Activation and deactivation.
  QEvent deactivate(QEvent::WindowDeactivate);
  // The event is sent directly, so the check does not depend on a window manager changing the
  // active window.
  QApplication::sendEvent(w, &deactivate);
  seen = all();
  EXPECT_TRUE(has(seen, WM_NCACTIVATE, FALSE, 0));
  EXPECT_TRUE(has(seen, WM_ACTIVATE, WA_INACTIVE, 0));
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(w, &activate);
  EXPECT_TRUE(has(all(), WM_ACTIVATE, WA_ACTIVE, 0));
}

TEST(Translate, ScrollingControlsGetTheirMouseOnce) {
  auto wnd = ShowWindowAt(100, 100, 200, 120);
  RecordingWnd list;
  ASSERT_TRUE(list.Create("ListBox", "", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 110, 90), wnd.get(), 5));
  auto* lw = qobject_cast<QAbstractScrollArea*>(list.GetWidget());
  ASSERT_NE(lw, nullptr);
  wnd->seen.clear();
  list.seen.clear();
  // The click goes to the viewport, the inner widget on which a scroll area gets its mouse input,
  // and must be reported under the list's handle.
  QTest::mouseClick(lw->viewport(), Qt::LeftButton, {}, QPoint(5, 6));
  std::vector<Seen> got;
  for (const Seen& s : list.Take())
    if (s.msg != WM_SETFOCUS) got.push_back(s);  // the click also gives it the focus
  // One press and one release: if both the viewport and the widget around it passed the click on,
  // there would be four.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].msg, WM_LBUTTONDOWN);
  EXPECT_EQ(got[0].lParam, MAKELPARAM(5, 6));  // the viewport is the client area
  EXPECT_EQ(got[1].msg, WM_LBUTTONUP);
  EXPECT_TRUE(wnd->Take().empty());  // the parent does not see it again
  CRect client;
  list.GetClientRect(&client);
  EXPECT_EQ(client.Width(), lw->viewport()->width());
  // The viewport is a Qt child of the list's widget, but must not appear as a child window.
  EXPECT_TRUE(list.GetChildren().empty());
}
