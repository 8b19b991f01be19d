/*
 * Implements waitable flags and file-lock mutexes whose waits can keep the calling thread's
 * windows answering. An event's flag, condition variable and waiter list sit under one mutex in a
 * shared State; a pumping waiter lists itself there, then alternates between serving messages and
 * trying to take the flag. NamedMutex tries a non-blocking flock first and, when that fails, lets
 * a helper thread block while the caller waits on an Event. The naming helpers turn arbitrary
 * names into file names that separate processes compute identically.
 */
#include "platform/core/Sync.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "platform/core/Folders.h"
#include "platform/core/WindowImpl.h"

namespace platform {

using detail::ThreadContext;

struct Event::State {
  std::mutex mu;
  std::condition_variable cv;
  bool manual = false;
  bool set = false;
  // Raw pointers are enough here: a waiting thread holds its own context and removes its entry
  // before Wait returns.
  std::vector<std::pair<ThreadContext*, Pump>> waiters;

  // Needs mu held. Testing and clearing in one step gives a Set on an auto-reset event to a single
  // taker.
  bool TakeLocked() {
    if (!set) return false;
    if (!manual) set = false;
    return true;
  }
};

Event::Event(bool manualReset, bool initiallySet) : state_(std::make_shared<State>()) {
  state_->manual = manualReset;
  state_->set = initiallySet;
}

Event::~Event() = default;

void Event::Set() {
  // The waiter may destroy the Event as soon as it sees it set: hold the state meanwhile.
  std::shared_ptr<State> s = state_;
  std::lock_guard lock(s->mu);
  s->set = true;
  // A thread inside a Qt loop returns from it only for a posted event, while one in PollWake needs
  // its descriptor written.
  for (auto& [ctx, pump] : s->waiters) {
    if (pump == Pump::All) {
      ctx->WakeLoop();
    } else {
      ctx->WakeFd();
    }
  }
  s->cv.notify_all();
}

void Event::Reset() {
  std::lock_guard lock(state_->mu);
  state_->set = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(state_->mu);
  return state_->set;
}

bool Event::Wait(DWORD timeoutMs, Pump pump) {
  State& s = *state_;
  if (pump == Pump::None) {
    std::unique_lock lock(s.mu);
    if (timeoutMs == INFINITE) {
      s.cv.wait(lock, [&] { return s.set; });
    } else if (!s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.set; })) {
      return false;
    }
    return s.TakeLocked();
  }
  auto ctx = detail::CurrentThread();
  auto entry = std::make_pair(ctx.get(), pump);
  {
    std::lock_guard lock(s.mu);
    if (s.TakeLocked()) return true;
    // Listed under the same lock as the failed take, so a Set cannot fall between the check and
    // the registration.
    s.waiters.push_back(entry);
  }
  auto take = [&] {
    std::lock_guard lock(s.mu);
    return s.TakeLocked();
  };
  const auto start = detail::NowMs();
  bool got = false;
  if (pump == Pump::Sent) {
    for (;;) {
      // Clear first, then look: a Set or message that arrives after this line leaves the
      // descriptor readable, and PollWake returns at once.
      ctx->ClearWake();
      ctx->ServeSent();
      if ((got = take())) break;
      int left = detail::Remaining(timeoutMs, start);
      if (left == 0) break;
      ctx->PollWake(-1, left);
    }
  } else {
    ctx->EnsureDispatcher();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    for (;;) {
      ctx->ServeSent();
      loop.processEvents(QEventLoop::AllEvents);
      if ((got = take())) break;
      int left = detail::Remaining(timeoutMs, start);
      if (left == 0) break;
      // The timer only makes processEvents return at the deadline. With INFINITE, left is -1 and
      // no timer runs.
      if (left > 0) timer.start(left);
      loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  std::lock_guard lock(s.mu);
  auto it = std::find(s.waiters.begin(), s.waiters.end(), entry);
  if (it != s.waiters.end()) s.waiters.erase(it);
  return got;
}

DWORD WaitEvent(Event& event, DWORD timeoutMs, Pump pump) {
  return event.Wait(timeoutMs, pump) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

NamedMutex::NamedMutex(std::string name) : name_(std::move(name)) {}

NamedMutex::~NamedMutex() {
  Unlock();
  if (fd_ >= 0) close(fd_);
}

int NamedMutex::OpenLockFile() {
  std::string dir = RuntimeDir();
  if (dir.empty()) {
    error_ = "no private runtime folder";
    return -1;
  }
  std::string path = dir + "/" + detail::ObjectFileName("m-", name_) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) error_ = path + ": " + std::strerror(errno);
  return fd;
}

bool NamedMutex::TryLock() {
  if (locked_) return true;
  // The lock file stays open between turns: a holder that takes the mutex often (a message
  // link's sender, once a record) pays one system call a turn, not an open and a close too.
  if (fd_ < 0 && (fd_ = OpenLockFile()) < 0) return false;
  locked_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  return locked_;
}

bool NamedMutex::Lock(DWORD timeoutMs, Pump pump) {
  if (TryLock() || timeoutMs == 0) return locked_;
  // An flock belongs to the open file description, so the helper gets a descriptor of its own,
  // which it can close if abandoned.
  int fd = OpenLockFile();
  if (fd < 0) return false;
  // flock cannot be woken for a time-out or for sent messages, so a helper thread waits for
  // it; an abandoned helper lets go of the lock as soon as it gets it.
  struct Attempt {
    std::mutex mu;
    bool abandoned = false;
    bool ok = false;
    int fd = -1;
    // Manual-reset, so the Wait below does not consume it and the later IsSet still tells whether
    // the helper finished.
    Event done{true};
  };
  auto attempt = std::make_shared<Attempt>();
  attempt->fd = fd;
  std::thread([attempt] {
    int r;
    while ((r = flock(attempt->fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(attempt->mu);
    if (attempt->abandoned) {
      close(attempt->fd);
      return;
    }
    attempt->ok = r == 0;
    attempt->done.Set();
  }).detach();
  attempt->done.Wait(timeoutMs, pump);
  // The helper reports under this same mutex: either its result is seen here, or it sees abandoned
  // and closes the descriptor. A lock won just after the time-out is still accepted.
  std::lock_guard lock(attempt->mu);
  if (!attempt->done.IsSet()) {
    attempt->abandoned = true;
    return false;
  }
  if (!attempt->ok) {
    close(fd);
    return false;
  }
  // The unlocked descriptor left by TryLock gives way to the one that owns the lock.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  locked_ = true;
  return true;
}

void NamedMutex::Unlock() {
  if (!locked_) return;
  flock(fd_, LOCK_UN);
  locked_ = false;
}

namespace detail {

// 64-bit FNV-1a: XOR the byte in, then multiply, wrapping modulo 2^64. Results end up in object
// names, so cooperating processes must compute the same values.
std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Bytes outside the allowed set become % and two hex digits: with prefix "m-", "a/b" gives
// "m-a%2fb". The % itself is escaped too, so different short names stay different.
std::string ObjectFileName(const std::string& prefix, const std::string& name) {
  static const char hex[] = "0123456789abcdef";
  std::string out = prefix;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // The limit counts the prefix. A longer result becomes the prefix, h and 16 hex digits of the
  // hash, highest first: 19 characters for "m-".
  if (out.size() > 120) {
    std::uint64_t h = Fnv1a(name);
    out = prefix + "h";
    for (int shift = 60; shift >= 0; shift -= 4) out += hex[(h >> shift) & 15];
  }
  return out;
}

}  // namespace detail
}  // namespace platform
