/*
 * Gives threads message windows on top of Qt's event loop. Each thread has a ThreadContext with a
 * queue of sent messages, whose senders wait for an answer, and a queue of posted ones; a
 * process-wide registry maps handles to windows. Enqueuing wakes the owning thread through a Qt
 * event, and for sent messages also through an eventfd, so it responds in a loop or in a blocking
 * wait. Drain and ServeSent then call the window procedure on the owning thread. Handles not found
 * locally go to the remote functions. At thread exit, pending senders are failed and the thread's
 * windows removed.
 */
#include "platform/core/Window.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/core/WindowImpl.h"

namespace platform::detail {
namespace {

// The static registers the type once, on first use, even when several threads arrive together.
QEvent::Type DrainEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Lives on a thread that owns windows; Qt's loop hands it "messages are waiting" events, and
// each nested loop does too, so modal loops inside a handler keep the messages flowing.
// Whatever reaches it only means "look at the queues": nothing is read from the event itself.
class Dispatcher : public QObject {
 public:
  explicit Dispatcher(ThreadContext* ctx) : ctx_(ctx) {}
  bool event(QEvent*) override {
    ctx_->Drain();
    return true;
  }

 private:
  ThreadContext* ctx_;
};

// Carries a window's timers.
class WindowObject : public QObject {
 public:
  // Keeps the id, not the window: each tick looks it up again, so a tick for a destroyed window
  // does nothing.
  explicit WindowObject(std::uintptr_t id) : id_(id) {}

 protected:
  void timerEvent(QTimerEvent* e) override {
    auto w = FindLocal(reinterpret_cast<HWND>(id_));
    if (!w) return;
    for (const auto& [timerId, timer] : w->timers) {
      if (timer.qtId != e->timerId()) continue;
      HWND hwnd = reinterpret_cast<HWND>(id_);
      if (timer.proc) {
        timer.proc(hwnd, WM_TIMER, timerId, GetTickCount());
      } else {
        CallProc(w, WM_TIMER, timerId, 0);
      }
      // Leave the loop right after the call: the handler may set or kill timers and so change the
      // map being walked.
      return;
    }
  }

 private:
  std::uintptr_t id_;
};

// The mutex guards the map and also each window's title and publishedPath, which other threads may
// read or change.
struct Registry {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, std::shared_ptr<LocalWindow>> windows;
};

Registry& Reg() {
  static auto* reg = new Registry;  // outlives every thread's exit handlers
  return *reg;
}

struct ThreadHolder {
  std::shared_ptr<ThreadContext> ctx = std::make_shared<ThreadContext>();
  // Runs at thread exit. Other threads may still hold the context through shared pointers, so it
  // is shut down here rather than relying on its destructor.
  ~ThreadHolder() { ctx->Shutdown(); }
};

thread_local ThreadHolder tlsThread;

void Forget(const std::shared_ptr<LocalWindow>& w) {
  std::string path;
  {
    std::lock_guard lock(Reg().mu);
    Reg().windows.erase(w->id);
    // Taking the path out under the lock lets just one caller unpublish it; the Unpublish call
    // itself runs unlocked.
    path.swap(w->publishedPath);
  }
  if (!path.empty()) Unpublish(w->id, path);
  DropDirect(*w->thread, w->id);
}

}  // namespace

// The result is written before the release store of done, so a sender that sees done also sees the
// result. The wake comes last, so the woken sender finds done already set.
void SentItem::Complete(bool success, LRESULT res) {
  ok = success;
  result = res;
  auto w = waiter;
  auto tell = onDone;
  done.store(true, std::memory_order_release);
  if (tell) tell(success, res);
  if (w) w->WakeFd();
}

// Non-blocking, so the read in ClearWake returns even when the counter is zero.
ThreadContext::ThreadContext() { wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

ThreadContext::~ThreadContext() {
  if (wakeFd_ >= 0) close(wakeFd_);
  if (directFd_ >= 0) close(directFd_);
}

std::shared_ptr<ThreadContext> CurrentThread() { return tlsThread.ctx; }

// Must run on the context's own thread, because a QObject receives its events on the thread that
// created it. Later calls return early.
void ThreadContext::EnsureDispatcher() {
  {
    std::lock_guard lock(mu_);
    if (dispatcher_) return;
    dispatcher_ = new Dispatcher(this);
  }
  // Requests on the connections this thread reads itself wake its Qt loop directly. A
  // notifier needs the thread's event dispatcher, which Qt makes with the first loop; it is
  // no child of the dispatcher object, which drains the queues at any event it gets.
  if (!QCoreApplication::instance()) return;  // every request then comes through the server thread
  { QEventLoop makesTheDispatcher; }
  if (!QAbstractEventDispatcher::instance()) return;
  // One epoll descriptor can stand for many connections, so a single notifier, or a single slot in
  // PollWake, covers them all.
  const int fd = epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) return;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(static_cast<QSocketNotifier*>(notifier_), &QSocketNotifier::activated, notifier_,
                   [this] { ServeDirect(*this); });
  directFd_.store(fd, std::memory_order_release);
}

bool ThreadContext::EnqueueSent(std::shared_ptr<SentItem> item) {
  {
    std::lock_guard lock(mu_);
    if (!alive_) return false;
    sent_.push_back(std::move(item));
    // One pending event is enough for any number of items, as Drain empties the whole sent queue.
    // Without a dispatcher the item still waits for the next ServeSent.
    if (dispatcher_ && !wakePending_) {
      wakePending_ = true;
      QCoreApplication::postEvent(dispatcher_, new QEvent(DrainEventType()));
    }
  }
  WakeFd();
  return true;
}

// Refuses without a dispatcher, since only Drain takes posted items. There is no WakeFd: a thread
// blocked in PollWake serves sent messages, not posted ones.
bool ThreadContext::EnqueuePosted(PostedItem item) {
  std::lock_guard lock(mu_);
  if (!alive_ || !dispatcher_) return false;
  posted_.push_back(std::move(item));
  if (!wakePending_) {
    wakePending_ = true;
    QCoreApplication::postEvent(dispatcher_, new QEvent(DrainEventType()));
  }
  return true;
}

void ThreadContext::WakeFd() {
  std::uint64_t one = 1;
  while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  // Set after the write: a ClearWake that misses it leaves the descriptor readable, so the
  // next poll returns and the wake is read then.
  woken_.store(true, std::memory_order_release);
}

// Posts even when wakePending_ is set: the caller needs the loop to return and recheck its event,
// whatever the queues hold.
void ThreadContext::WakeLoop() {
  std::lock_guard lock(mu_);
  if (dispatcher_) QCoreApplication::postEvent(dispatcher_, new QEvent(DrainEventType()));
}

// One read resets the eventfd counter to zero, however many wakes were written since the last one.
void ThreadContext::ClearWake() {
  if (!woken_.exchange(false, std::memory_order_acq_rel)) return;  // nothing written: no read
  std::uint64_t n;
  while (read(wakeFd_, &n, sizeof n) < 0 && errno == EINTR) {
  }
}

// Waits for a wake, for fd if given, and for direct connections, which it serves itself. True only
// when fd is ready; a wake, time-out or interrupted poll gives false, so callers recheck their
// condition. A timeoutMs of -1 waits without limit.
bool ThreadContext::PollWake(int fd, int timeoutMs) {
  pollfd fds[3] = {{wakeFd_, POLLIN, 0}};
  nfds_t count = 1;
  // Slot 0 is the wake descriptor, so index 0 can mean absent. With fd -1 and a direct descriptor,
  // fdAt is 0 and directAt is 1.
  const nfds_t fdAt = fd >= 0 ? count++ : 0;
  if (fdAt) fds[fdAt] = {fd, POLLIN, 0};
  const int direct = DirectFd();
  const nfds_t directAt = direct >= 0 ? count++ : 0;
  if (directAt) fds[directAt] = {direct, POLLIN, 0};
  if (poll(fds, count, timeoutMs) <= 0) return false;
  if (directAt && fds[directAt].revents) ServeDirect(*this);
  return fdAt && fds[fdAt].revents != 0;
}

void ThreadContext::ServeSent() {
  for (;;) {
    std::shared_ptr<SentItem> item;
    {
      std::lock_guard lock(mu_);
      if (sent_.empty()) return;
      // Taken off the queue before the handler runs and handled unlocked, so the handler can send,
      // enqueue or re-enter ServeSent without deadlock or a second delivery.
      item = std::move(sent_.front());
      sent_.pop_front();
    }
    auto w = FindLocal(item->hwnd);
    if (item->wanted && !item->wanted()) {
      item->Complete(false, 0);  // its sender is gone: a stale request must not run
    } else if (w && w->thread.get() == this) {
      LRESULT r = CallProc(w, item->msg, item->wParam, item->lParam);
      item->Complete(true, r);
    } else {
      item->Complete(false, 0);
    }
  }
}

void ThreadContext::Drain() {
  std::size_t count;
  {
    std::lock_guard lock(mu_);
    // Cleared before any work, so an item queued from here on posts a fresh event and is not
    // stranded beyond count.
    wakePending_ = false;
    count = posted_.size();
  }
  ServeSent();
  // Only what was queued so far: a handler that keeps posting must not starve the loop. A
  // message sent meanwhile (a peer waiting for its answer, such as a liveness ping) goes
  // ahead of the posted ones still waiting.
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) ServeSent();
    // With 20 queued items this happens before items 8 and 16, counting from 0.
    if (i > 0 && i % 8 == 0) ServeDirect(*this);  // another process's sender waits too; a look costs a system call
    PostedItem item;
    {
      std::lock_guard lock(mu_);
      // A nested loop inside an earlier handler may already have drained the rest.
      if (posted_.empty()) return;
      item = std::move(posted_.front());
      posted_.pop_front();
    }
    if (item.call) {
      item.call();
    } else if (auto w = FindLocal(item.hwnd); w && w->thread.get() == this) {
      CallProc(w, item.msg, item.wParam, item.lParam);
    }
  }
}

void ThreadContext::Shutdown() {
  std::deque<std::shared_ptr<SentItem>> sent;
  QObject* dispatcher;
  {
    // From this block on, enqueues are refused and no one can post to the dispatcher, which is
    // what allows deleting it at the end.
    std::lock_guard lock(mu_);
    alive_ = false;
    sent.swap(sent_);
    posted_.clear();
    dispatcher = dispatcher_;
    dispatcher_ = nullptr;
  }
  CloseDirect(*this);
  delete notifier_;
  notifier_ = nullptr;
  // Completing with failure wakes senders on other threads that would otherwise wait out their
  // time-out, or forever.
  for (auto& item : sent) item->Complete(false, 0);
  // Windows die with their thread.
  std::vector<std::shared_ptr<LocalWindow>> mine;
  {
    // Collected first, because Forget takes this same lock and erases from the map. These windows
    // get no WM_DESTROY.
    std::lock_guard lock(Reg().mu);
    for (auto& [id, w] : Reg().windows)
      if (w->thread.get() == this) mine.push_back(w);
  }
  for (auto& w : mine) {
    w->destroyed = true;
    Forget(w);
    delete w->object;
    w->object = nullptr;
  }
  delete dispatcher;
}

// The returned pointer keeps the LocalWindow object alive, but another thread may still mark it
// destroyed, so later steps check the flag again.
std::shared_ptr<LocalWindow> FindLocal(HWND hwnd) {
  std::lock_guard lock(Reg().mu);
  auto it = Reg().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == Reg().windows.end() || it->second->destroyed) return nullptr;
  return it->second;
}

// Must be called on the window's own thread. After destruction only the two teardown messages
// pass, since DestroyWindow sends WM_NCDESTROY with the flag already set.
LRESULT CallProc(const std::shared_ptr<LocalWindow>& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (w->destroyed && msg != WM_DESTROY && msg != WM_NCDESTROY) return 0;
  return w->proc ? w->proc(reinterpret_cast<HWND>(w->id), msg, wParam, lParam) : 0;
}

std::uintptr_t NewHandleId() {
  // Never reused, so a handle of a window that is gone stays recognisably dead.
  static std::atomic<std::uintptr_t> next{0x10};
  return next.fetch_add(4);
}

std::int64_t NowMs() {
  // The steady clock ignores changes to the system time, so waits are not stretched or cut short.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns -1 for no limit, as poll expects, and 0 once time is up. With timeoutMs 500 and start
// 1000, a clock of 1200 gives 300 and one of 1500 gives 0.
int Remaining(DWORD timeoutMs, std::int64_t start) {
  if (timeoutMs == INFINITE) return -1;
  std::int64_t left = static_cast<std::int64_t>(timeoutMs) - (NowMs() - start);
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace platform::detail

using namespace platform::detail;

HWND CreateMessageWindow(WindowProc proc, const std::string& title, HWND parent) {
  auto ctx = CurrentThread();
  ctx->EnsureDispatcher();
  auto w = std::make_shared<LocalWindow>();
  w->id = NewHandleId();
  w->proc = std::move(proc);
  w->parent = parent;
  w->title = title;
  w->thread = ctx;
  w->object = new WindowObject(w->id);
  {
    std::lock_guard lock(Reg().mu);
    // Registered before WM_CREATE, so the handler can already use its own handle, for example to
    // set timers.
    Reg().windows.emplace(w->id, w);
  }
  HWND hwnd = reinterpret_cast<HWND>(w->id);
  if (CallProc(w, WM_CREATE, 0, 0) == -1) {
    w->destroyed = true;
    Forget(w);
    delete w->object;
    w->object = nullptr;
    return nullptr;
  }
  // Only titled top-level windows are published, and only after WM_CREATE has accepted the window.
  if (!parent && !title.empty()) {
    std::string path = Publish(w->id, title);
    if (path.empty()) {
      DestroyWindow(hwnd);
      return nullptr;
    }
    std::lock_guard lock(Reg().mu);
    w->publishedPath = path;
  }
  return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  auto w = FindLocal(hwnd);
  if (!w || w->thread != CurrentThread()) return FALSE;
  // The window is still registered during WM_DESTROY, so its handler can use the handle. By
  // WM_NCDESTROY the handle is dead, and only the local pointer keeps the window's data.
  CallProc(w, WM_DESTROY, 0, 0);
  if (w->destroyed.exchange(true)) return TRUE;  // destroyed again from inside WM_DESTROY
  Forget(w);
  delete w->object;
  w->object = nullptr;
  w->timers.clear();
  CallProc(w, WM_NCDESTROY, 0, 0);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  if (FindLocal(hwnd)) return TRUE;
  return IsRemoteHandle(hwnd) ? RemoteIsWindow(hwnd) : FALSE;
}

// Differs from a negated IsWindow only for remote handles, which have their own check. A local id
// missing from the registry is certainly gone, as ids are not reused.
BOOL IsWindowKnownGone(HWND hwnd) {
  if (!hwnd) return TRUE;
  if (FindLocal(hwnd)) return FALSE;
  return IsRemoteHandle(hwnd) ? RemoteKnownGone(hwnd) : TRUE;
}

bool IsWindowOnCurrentThread(HWND hwnd) {
  auto w = FindLocal(hwnd);
  return w && w->thread == CurrentThread();
}

// Local windows win over remote ones. The match is exact and skips child windows; among equal
// titles the map's order decides.
HWND FindWindow(const char* /*className*/, const char* title) {
  if (!title) return nullptr;
  {
    std::lock_guard lock(Reg().mu);
    for (auto& [id, w] : Reg().windows)
      if (!w->destroyed && !w->parent && w->title == title) return reinterpret_cast<HWND>(id);
  }
  return FindRemote(title);
}

std::string GetWindowText(HWND hwnd) {
  auto w = FindLocal(hwnd);
  if (!w) return {};
  std::lock_guard lock(Reg().mu);
  return w->title;
}

BOOL SetWindowText(HWND hwnd, const std::string& title) {
  auto w = FindLocal(hwnd);
  if (!w) return FALSE;
  std::string oldPath;
  {
    std::lock_guard lock(Reg().mu);
    if (w->title == title) return TRUE;
    w->title = title;
    // The old path is taken under the lock, while Unpublish and Publish run outside it, so other
    // threads' lookups are not held up.
    oldPath.swap(w->publishedPath);
  }
  if (!oldPath.empty()) Unpublish(w->id, oldPath);
  if (!w->parent && !title.empty()) {
    std::string path = Publish(w->id, title);
    if (path.empty()) return FALSE;
    std::lock_guard lock(Reg().mu);
    w->publishedPath = path;
  }
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  auto w = FindLocal(hwnd);
  return w ? w->parent : nullptr;
}

void* GetWindowUserData(HWND hwnd) {
  auto w = FindLocal(hwnd);
  return w ? w->userData.load() : nullptr;
}

void SetWindowUserData(HWND hwnd, void* data) {
  if (auto w = FindLocal(hwnd)) w->userData = data;
}

// TRUE means queued, not handled: the window may be gone by the time Drain reaches the item, which
// is then dropped.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (auto w = FindLocal(hwnd)) return w->thread->EnqueuePosted({hwnd, msg, wParam, lParam, {}}) ? TRUE : FALSE;
  return IsRemoteHandle(hwnd) ? RemotePost(hwnd, msg, wParam, lParam) : FALSE;
}

BOOL SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT /*flags*/, DWORD timeoutMs,
                        LRESULT* result) {
  if (result) *result = 0;
  auto w = FindLocal(hwnd);
  if (!w) return IsRemoteHandle(hwnd) ? RemoteSend(hwnd, msg, wParam, lParam, timeoutMs, result) : FALSE;
  auto self = CurrentThread();
  // On its own thread the procedure is called directly, ahead of anything queued, and the time-out
  // does not apply.
  if (w->thread == self) {
    LRESULT r = CallProc(w, msg, wParam, lParam);
    if (result) *result = r;
    return TRUE;
  }
  auto item = std::make_shared<SentItem>();
  item->hwnd = hwnd;
  item->msg = msg;
  item->wParam = wParam;
  item->lParam = lParam;
  item->waiter = self;
  if (!w->thread->EnqueueSent(item)) return FALSE;
  auto start = NowMs();
  for (;;) {
    self->ClearWake();
    // Serving its own sent messages while it waits lets two threads send to each other without
    // deadlock.
    self->ServeSent();
    if (item->done.load(std::memory_order_acquire)) break;
    int left = Remaining(timeoutMs, start);
    // The item stays queued after a time-out and its handler may still run, so anything the
    // parameters point to must outlive this call.
    if (left == 0) return FALSE;
    self->PollWake(-1, left);
  }
  if (!item->ok) return FALSE;
  if (result) *result = item->result;
  return TRUE;
}

// A failed send also yields 0; callers that must tell the two apart use SendMessageTimeout.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  SendMessageTimeout(hwnd, msg, wParam, lParam, SMTO_NORMAL, INFINITE, &r);
  return r;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  auto w = FindLocal(hwnd);
  if (!w || id == 0) return 0;
  // Runs on the window's thread, as Qt requires for starting timers, which also keeps the timers
  // map free of locking. Queued from another thread, it may run late, hence the check for
  // destruction.
  auto start = [w, id, elapseMs, proc] {
    if (w->destroyed || !w->object) return;
    auto it = w->timers.find(id);
    // Setting an id again replaces its timer; without this the old Qt timer would go on firing
    // unmatched.
    if (it != w->timers.end()) w->object->killTimer(it->second.qtId);
    int qtId = w->object->startTimer(std::chrono::milliseconds(elapseMs), Qt::PreciseTimer);
    w->timers[id] = {qtId, proc};
  };
  if (w->thread == CurrentThread()) {
    start();
  } else if (!w->thread->EnqueuePosted({nullptr, 0, 0, 0, start})) {
    return 0;
  }
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto w = FindLocal(hwnd);
  if (!w) return FALSE;
  auto stop = [w, id] {
    auto it = w->timers.find(id);
    if (it == w->timers.end() || !w->object) return false;
    w->object->killTimer(it->second.qtId);
    w->timers.erase(it);
    return true;
  };
  if (w->thread == CurrentThread()) return stop() ? TRUE : FALSE;
  // From another thread TRUE means only that the request was queued, not that such a timer
  // existed.
  return w->thread->EnqueuePosted({nullptr, 0, 0, 0, [stop] { stop(); }}) ? TRUE : FALSE;
}

namespace {
std::atomic<bool> g_eventsStopped{false};
}

// Affects PumpMessages alone, which goes on serving sent messages but no longer runs Qt events.
void StopEventProcessing() { g_eventsStopped = true; }

void PumpMessages() {
  CurrentThread()->ServeSent();
  if (!g_eventsStopped) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int RunMessageLoop() {
  auto ctx = CurrentThread();
  ctx->EnsureDispatcher();
  QEventLoop loop;
  // Loops can nest, with the innermost at the back; PostQuitMessage ends that one and leaves the
  // outer ones running.
  ctx->loops.push_back(&loop);
  int code = loop.exec();
  ctx->loops.pop_back();
  return code;
}

void PostQuitMessage(int exitCode) {
  auto ctx = CurrentThread();
  // With no RunMessageLoop active, the quit goes to the application on its main thread, or to the
  // current thread's own Qt loop elsewhere.
  if (!ctx->loops.empty()) {
    ctx->loops.back()->exit(exitCode);
  } else if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
    QCoreApplication::exit(exitCode);
  } else {
    QThread::currentThread()->exit(exitCode);
  }
}

// Keeps the low 32 bits, so it wraps about every 49.7 days. Unsigned subtraction of two ticks
// still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(NowMs()); }
