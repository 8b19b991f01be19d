#include "platform/core/Sync.h"
#include "platform/core/Window.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "tests/support/BoundedThread.h"

using platform::Event;
using platform::Pump;

namespace {

constexpr UINT WM_TEST = WM_USER + 1;
constexpr UINT WM_ECHO = WM_USER + 2;

// Runs the main thread's messages until `done` or a safety time-out.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  auto end = GetTickCount() + static_cast<DWORD>(ms);
  while (!done()) {
    if (static_cast<std::int32_t>(GetTickCount() - end) > 0) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    PumpMessages();
  }
  return true;
}

// A worker thread that owns one window and runs a message loop until WM_CLOSE.
class WindowThread {
 public:
  explicit WindowThread(WindowProc proc) {
    Event ready(true);
    thread_.emplace([this, proc, &ready] {
      hwnd_ = CreateMessageWindow([proc](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CLOSE) {
          DestroyWindow(h);
          PostQuitMessage(0);
          return 0;
        }
        return proc ? proc(h, m, w, l) : 0;
      });
      ready.Set();
      RunMessageLoop();
    });
    // The thread's window must exist before anything is sent to it; a thread that never makes
    // it ends the test program in its join.
    if (!ready.Wait(30000)) ADD_FAILURE() << "the window thread made no window within 30 s";
  }
  ~WindowThread() { Stop(); }
  void Stop() {
    if (!thread_) return;
    PostMessage(hwnd_, WM_CLOSE, 0, 0);
    thread_->Join("the window thread's message loop, after WM_CLOSE,");
    thread_.reset();
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
  std::optional<testsupport::BoundedThread> thread_;
};

}  // namespace

TEST(Windows, LifecycleMessagesAndDeadHandles) {
  std::vector<UINT> seen;
  HWND h = CreateMessageWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    seen.push_back(m);
    return m == WM_TEST ? static_cast<LRESULT>(w * 2) : 0;
  });
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindowOnCurrentThread(h));
  EXPECT_EQ(SendMessage(h, WM_TEST, 21, 0), 42);
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_EQ(seen, (std::vector<UINT>{WM_CREATE, WM_TEST, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(DestroyWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_TEST, 0, 0));
  LRESULT r = 7;
  EXPECT_FALSE(SendMessageTimeout(h, WM_TEST, 1, 0, SMTO_NORMAL, INFINITE, &r));
  EXPECT_EQ(r, 0);
  // A new window never gets the old handle back.
  HWND h2 = CreateMessageWindow(nullptr);
  EXPECT_NE(h2, h);
  DestroyWindow(h2);
  // A window that refuses creation is never made.
  EXPECT_EQ(CreateMessageWindow([](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_CREATE ? -1 : 0; }),
            nullptr);
  EXPECT_FALSE(IsWindow(nullptr));
}

TEST(Windows, TitleParentAndUserData) {
  HWND top = CreateMessageWindow(nullptr, "Core test window");
  HWND child = CreateMessageWindow(nullptr, "Core test child", top);
  int tag = 0;
  SetWindowUserData(top, &tag);
  EXPECT_EQ(GetWindowUserData(top), &tag);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetWindowText(top), "Core test window");
  EXPECT_EQ(FindWindow(nullptr, "Core test window"), top);
  EXPECT_EQ(FindWindow(nullptr, "Core test child"), nullptr);  // only top-level windows are found
  EXPECT_TRUE(SetWindowText(top, "Renamed"));
  EXPECT_EQ(FindWindow(nullptr, "Core test window"), nullptr);
  EXPECT_EQ(FindWindow(nullptr, "Renamed"), top);
  DestroyWindow(child);
  DestroyWindow(top);
  EXPECT_EQ(FindWindow(nullptr, "Renamed"), nullptr);
}

TEST(Windows, PostedMessagesArriveInOrderFromManyThreads) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<int>> got(kThreads);
  int total = 0;
  HWND h = CreateMessageWindow([&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_TEST) {
      got[w].push_back(static_cast<int>(l));
      ++total;
    }
    return 0;
  });
  std::vector<testsupport::BoundedThread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([h, t] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessage(h, WM_TEST, t, i));
    });
  for (auto& t : posters) t.Join("a thread posting its messages");
  EXPECT_EQ(total, 0);  // nothing runs before the thread's loop does
  ASSERT_TRUE(PumpUntil([&] { return total == kThreads * kEach; }));
  for (auto& list : got) {
    ASSERT_EQ(list.size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(list[i], i);
  }
  DestroyWindow(h);
}

TEST(Windows, SendFromWorkerRunsOnTheWindowsThread) {
  auto mainId = std::this_thread::get_id();
  std::thread::id ranOn;
  HWND h = CreateMessageWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m != WM_TEST) return 0;
    ranOn = std::this_thread::get_id();
    return static_cast<LRESULT>(w) + 1;
  });
  std::atomic<LRESULT> answer{0};
  testsupport::BoundedThread worker([&] { answer = SendMessage(h, WM_TEST, 41, 0); });
  ASSERT_TRUE(PumpUntil([&] { return answer.load() != 0; }));
  worker.Join("the thread that sends to the window");
  EXPECT_EQ(answer.load(), 42);
  EXPECT_EQ(ranOn, mainId);
  DestroyWindow(h);
}

TEST(Windows, ThreadsSendingToEachOtherDoNotDeadlock) {
  // The main window's handler sends back to the worker's window while the worker waits for
  // the main window: each waiting thread must keep serving what is sent to it.
  HWND mainWnd = nullptr;
  WindowThread worker([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_TEST) return SendMessage(mainWnd, WM_ECHO, w, 0) + 1;
    if (m == WM_ECHO) return static_cast<LRESULT>(w) * 10;
    return 0;
  });
  HWND workerWnd = worker.hwnd();
  mainWnd = CreateMessageWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_ECHO) return SendMessage(workerWnd, WM_ECHO, w, 0) + 5;
    return 0;
  });
  EXPECT_EQ(SendMessage(workerWnd, WM_TEST, 3, 0), 36);
  // Both at once, many times.
  std::atomic<int> fromWorker{0};
  HWND trigger = CreateMessageWindow(nullptr);
  testsupport::BoundedThread other([&] {
    for (int i = 0; i < 200; ++i) fromWorker += SendMessage(mainWnd, WM_ECHO, 1, 0) == 15;
  });
  int fromMain = 0;
  for (int i = 0; i < 200; ++i) fromMain += SendMessage(workerWnd, WM_TEST, 1, 0) == 16;
  ASSERT_TRUE(PumpUntil([&] { return fromWorker.load() == 200; }));
  other.Join("the other thread");
  EXPECT_EQ(fromMain, 200);
  DestroyWindow(trigger);
  DestroyWindow(mainWnd);
}

TEST(Windows, SendFailsWhenTheTargetDiesOrTimesOut) {
  Event entered(true), release(true);
  WindowThread worker([&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_TEST) {
      entered.Set();
      EXPECT_TRUE(release.Wait(30000)) << "the test did not release the blocked window within 30 s";
      return 1;
    }
    if (m == WM_ECHO) DestroyWindow(h);
    return 0;
  });
  testsupport::BoundedThread blocker([&] { SendMessage(worker.hwnd(), WM_TEST, 0, 0); });
  ASSERT_TRUE(entered.Wait(30000)) << "the blocked window did not get its message within 30 s";
  LRESULT r = 5;
  EXPECT_FALSE(SendMessageTimeout(worker.hwnd(), WM_TEST, 0, 0, SMTO_NORMAL, 50, &r));
  EXPECT_EQ(r, 0);
  release.Set();
  blocker.Join("the sender to the blocked window");
  worker.Stop();
  EXPECT_FALSE(IsWindow(worker.hwnd()));
  EXPECT_FALSE(SendMessageTimeout(worker.hwnd(), WM_TEST, 0, 0, SMTO_NORMAL, INFINITE, &r));

  // A thread that ends with a send waiting for it fails the send instead of hanging it.
  Event queued(true);
  HWND h = nullptr;
  testsupport::BoundedThread dying([&] {
    h = CreateMessageWindow(nullptr);
    queued.Set();
    Event never;
    never.Wait(100);  // the send arrives meanwhile and is never served
  });
  ASSERT_TRUE(queued.Wait(30000)) << "the dying thread made no window within 30 s";
  EXPECT_FALSE(SendMessageTimeout(h, WM_TEST, 0, 0, SMTO_NORMAL, INFINITE, &r));
  dying.Join("the thread whose window dies");
  EXPECT_FALSE(IsWindow(h));
}

TEST(Windows, TimersDeliverTheirIdUntilKilled) {
  std::vector<WPARAM> ticks;
  HWND h = CreateMessageWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_TIMER) ticks.push_back(w);
    return 0;
  });
  EXPECT_EQ(SetTimer(h, 0x1234, 5), 0x1234u);
  EXPECT_EQ(SetTimer(h, 0, 5), 0u);
  ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 3; }));
  for (WPARAM id : ticks) EXPECT_EQ(id, 0x1234u);
  EXPECT_TRUE(KillTimer(h, 0x1234));
  EXPECT_FALSE(KillTimer(h, 0x1234));
  size_t n = ticks.size();
  PostMessage(h, WM_TEST, 0, 0);
  Event never;
  never.Wait(30, Pump::All);
  EXPECT_EQ(ticks.size(), n);

  // A timer callback takes the place of WM_TIMER; a timer set from another thread works too.
  static std::atomic<int> procTicks{0};
  testsupport::BoundedThread([h] { SetTimer(h, 7, 2, [](HWND, UINT m, UINT_PTR id, DWORD) { procTicks += m == WM_TIMER && id == 7; }); })
      .Join("the thread that sets the timer");
  ASSERT_TRUE(PumpUntil([&] { return procTicks.load() >= 2; }));
  EXPECT_EQ(ticks.size(), n);
  DestroyWindow(h);  // its timers end with it
  int before = procTicks;
  never.Wait(20, Pump::All);
  EXPECT_EQ(procTicks.load(), before);
}

TEST(Windows, WaitingWithPumpServesWhatThePumpModeSays) {
  int posted = 0, sent = 0;
  HWND h = CreateMessageWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_TEST) ++posted;
    if (m == WM_ECHO) ++sent;
    return 0;
  });
  Event ev;
  // Sent-only: a worker's send is served, the posted message waits.
  PostMessage(h, WM_TEST, 0, 0);
  testsupport::BoundedThread sender([&] {
    SendMessage(h, WM_ECHO, 0, 0);
    ev.Set();
  });
  EXPECT_TRUE(ev.Wait(5000, Pump::Sent));
  sender.Join("the sender");
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(posted, 0);
  // All: the posted message runs too; the wait ends when the event is set by the handler.
  PostMessage(h, WM_TEST, 0, 0);
  EXPECT_FALSE(ev.Wait(20, Pump::All));
  EXPECT_EQ(posted, 2);
  testsupport::BoundedThread setter([&] { ev.Set(); });
  EXPECT_EQ(platform::WaitEvent(ev, 5000, Pump::All), platform::WAIT_OBJECT_0);
  setter.Join("the thread that sets the event");
  // Auto-reset events are consumed; manual ones stay set.
  EXPECT_FALSE(ev.IsSet());
  Event manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.IsSet());
  manual.Reset();
  EXPECT_EQ(platform::WaitEvent(manual, 10, Pump::None), platform::WAIT_TIMEOUT);
  // PumpMessages runs what is pending without waiting.
  PostMessage(h, WM_TEST, 0, 0);
  PumpMessages();
  EXPECT_EQ(posted, 3);
  DestroyWindow(h);
}

TEST(Windows, NestedLoopsEndInnermostFirst) {
  std::vector<int> order;
  HWND h = CreateMessageWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_TEST && w == 1) {
      order.push_back(1);
      PostQuitMessage(7);
    }
    return 0;
  });
  HWND outerTrigger = CreateMessageWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_TEST) {
      PostMessage(h, WM_TEST, 1, 0);
      order.push_back(RunMessageLoop());  // inner loop ends with 7
      PostQuitMessage(3);
    }
    return 0;
  });
  PostMessage(outerTrigger, WM_TEST, 0, 0);
  EXPECT_EQ(RunMessageLoop(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 7}));
  DestroyWindow(outerTrigger);
  DestroyWindow(h);
}
