// Internals shared by the window, remote-window and wait code of platform/core. Not for use
// outside this folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Sync.h"
#include "platform/core/Window.h"

class QObject;
class QEventLoop;

namespace platform::detail {

class ThreadContext;
struct DirectConns;

// A message sent to a window of another thread, waiting there to be run.
struct SentItem {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool ok = false;
  std::atomic<bool> done{false};
  std::shared_ptr<ThreadContext> waiter;              // woken when done (thread sends)
  std::function<void(bool ok, LRESULT)> onDone;       // or told (sends from other processes)
  std::function<bool()> wanted;                       // false once such a sender gave up
  void Complete(bool ok, LRESULT result);
};

struct PostedItem {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<void()> call;  // internal work to run on the thread instead of a message
};

// The message queues of one thread.
class ThreadContext {
 public:
  ThreadContext();
  ~ThreadContext();

  bool EnqueueSent(std::shared_ptr<SentItem> item);
  bool EnqueuePosted(PostedItem item);
  // Wakes the thread out of a wait on WakeFd() (sent-message waits, plain event waits).
  void WakeFd();
  // Wakes the thread out of a wait in its Qt event loop.
  void WakeLoop();
  // Runs every message sent to this thread's windows (on this thread).
  void ServeSent();
  // Runs sent messages, then the posted messages queued so far (on this thread).
  void Drain();
  // Resets the wake descriptor (before the thread looks at what it waits for).
  void ClearWake();
  // Waits on the wake descriptor, on the connections this thread reads itself (their
  // requests are served when they come) and, when given, `fd` too; true when `fd` is readable.
  bool PollWake(int fd, int timeoutMs);
  void EnsureDispatcher();
  void Shutdown();
  // The readiness descriptor of the connections this thread reads itself, -1 before
  // EnsureDispatcher.
  int DirectFd() const { return directFd_.load(std::memory_order_acquire); }

  std::vector<QEventLoop*> loops;  // RunMessageLoop nesting, this thread only
  std::shared_ptr<DirectConns> direct;  // RemoteWindow.cpp; this thread only

 private:
  std::mutex mu_;
  std::deque<std::shared_ptr<SentItem>> sent_;
  std::deque<PostedItem> posted_;
  bool alive_ = true;
  bool wakePending_ = false;
  QObject* dispatcher_ = nullptr;
  QObject* notifier_ = nullptr;  // this thread only
  int wakeFd_ = -1;
  std::atomic<bool> woken_{false};  // a wake is written and not yet read
  std::atomic<int> directFd_{-1};
};

std::shared_ptr<ThreadContext> CurrentThread();

// A window of this process.
struct LocalWindow {
  std::uintptr_t id = 0;
  WindowProc proc;
  HWND parent = nullptr;
  std::string title;  // guarded by the registry lock
  std::atomic<void*> userData{nullptr};
  std::atomic<bool> destroyed{false};
  std::shared_ptr<ThreadContext> thread;
  QObject* object = nullptr;  // timers; owned, on the window's thread
  struct Timer {
    int qtId;
    TIMERPROC proc;
  };
  std::map<UINT_PTR, Timer> timers;  // window's thread only
  std::string publishedPath;          // guarded by the registry lock
};

std::shared_ptr<LocalWindow> FindLocal(HWND hwnd);
LRESULT CallProc(const std::shared_ptr<LocalWindow>& w, UINT msg, WPARAM wParam, LPARAM lParam);

// Cross-process parts (RemoteWindow.cpp).
bool IsRemoteHandle(HWND hwnd);
std::string Publish(std::uintptr_t id, const std::string& title);  // path, or empty on failure
void Unpublish(std::uintptr_t id, const std::string& path);
HWND FindRemote(const std::string& title);
BOOL RemoteIsWindow(HWND hwnd);
BOOL RemoteKnownGone(HWND hwnd);
BOOL RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result);
BOOL RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
std::uintptr_t NewHandleId();
// Connections whose requests a window's own thread reads, skipping the server thread once a
// sender's connection has carried its first send (all on that thread).
void ServeDirect(ThreadContext& ctx);              // runs the requests that have come
void DropDirect(ThreadContext& ctx, std::uintptr_t window);  // the window is gone: hang up
void CloseDirect(ThreadContext& ctx);              // the thread ends: hang up every one

// A file name for a named object: `prefix` + the name with every byte outside [A-Za-z0-9_-]
// escaped, or + a hash of it when that would be long. Never holds '/' or starts with '.'.
std::string ObjectFileName(const std::string& prefix, const std::string& name);
std::uint64_t Fnv1a(const std::string& text);

// Milliseconds left until `deadline` (a steady-clock time in ms), -1 for INFINITE.
std::int64_t NowMs();
int Remaining(DWORD timeoutMs, std::int64_t start);

}  // namespace platform::detail
