// Windows across processes: each titled top-level window listens on a Unix-domain socket in
// the runtime folder, named after a hash of its title, the process id and the handle. One
// server thread per process accepts connections, checks the peer's uid and hands each request
// to the window's own thread; the reply goes back through the server thread.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "platform/core/Folders.h"
#include "platform/core/WindowImpl.h"

namespace platform::detail {
namespace {

constexpr std::uint32_t kMagic = 0x314D5748;  // "HWM1"
enum Kind : std::uint32_t { kSend = 1, kPost = 2, kPing = 3 };
enum Status : std::uint32_t { kOk = 0, kNoWindow = 1 };

struct Request {
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint32_t msg;
  std::uint32_t reserved;
  std::uint64_t wParam;
  std::int64_t lParam;
};

struct Reply {
  std::uint32_t magic;
  std::uint32_t status;
  std::int64_t result;
};

std::string Hex64(std::uint64_t v) {
  static const char hex[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[i] = hex[v & 15];
  return s;
}

std::string TitlePrefix(const std::string& title) { return "w-" + Hex64(Fnv1a(title)) + "-"; }

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One sender's connection. The answer to a send is written by the window's thread as soon
// as the handler returns, so it leaves even when the handler ends the process. The server
// thread reads requests and drops connections (the last holder closes the socket) until the
// connection carries a send: from then on the window's thread reads it itself (DirectConns).
struct Conn {
  int fd = -1;
  std::uintptr_t window = 0;
  Request req{};
  std::size_t have = 0;            // its reader only
  std::atomic<bool> busy{false};   // a send is being served
  std::uint64_t directId = 0;      // key among the thread's direct connections
  ~Conn() { close(fd); }
};
using ConnPtr = std::shared_ptr<Conn>;

void Answer(Conn& c, bool ok, LRESULT result) {
  Reply reply{kMagic, ok ? kOk : kNoWindow, static_cast<std::int64_t>(result)};
  c.have = 0;
  WriteAll(c.fd, &reply, sizeof reply);  // a sender that left is no concern here
}

bool AdoptDirect(ThreadContext& ctx, const ConnPtr& c);

class Server {
 public:
  static Server& Get() {
    static Server* server = [] {
      auto* s = new Server;  // lives until exit; its thread may outlast static destructors
      std::atexit([] { Get().UnlinkAll(); });
      return s;
    }();
    return *server;
  }

  std::string Publish(std::uintptr_t id, const std::string& title) {
    std::string dir = RuntimeDir();
    if (dir.empty()) return {};
    std::string path = dir + "/" + TitlePrefix(title) + std::to_string(getpid()) + "-" + std::to_string(id) + ".sock";
    // The socket is bound and listening under a name no search takes, then renamed into
    // place: a searcher that met it between bind and listen would take it for a dead
    // window's and remove it.
    const std::string pending = path.substr(0, path.size() - 5) + ".new";  // in place of ".sock"
    sockaddr_un addr;
    if (!FillAddress(pending, addr)) return {};
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {};
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EADDRINUSE) {
      // Our names are unique in this process: a file of this name is left by a dead one.
      unlink(pending.c_str());
      rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0 || chmod(pending.c_str(), 0600) != 0 || listen(fd, 64) != 0 ||
        rename(pending.c_str(), path.c_str()) != 0) {
      if (rc == 0) unlink(pending.c_str());
      close(fd);
      return {};
    }
    {
      std::lock_guard lock(mu_);
      addListeners_.push_back({fd, id, path});
      published_.insert(path);
    }
    Wake();
    return path;
  }

  void Unpublish(std::uintptr_t id, const std::string& path) {
    unlink(path.c_str());
    {
      std::lock_guard lock(mu_);
      published_.erase(path);
      removeWindows_.push_back(id);
    }
    Wake();
  }

  void Wake() {
    std::uint64_t one = 1;
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

 private:
  struct Listener {
    int fd;
    std::uintptr_t window;
    std::string path;
  };

  Server() {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([this] { Run(); }).detach();
  }

  void UnlinkAll() {
    std::lock_guard lock(mu_);
    for (auto& path : published_) unlink(path.c_str());
  }

  void TakeControl() {
    std::uint64_t n;
    while (read(wakeFd_, &n, sizeof n) < 0 && errno == EINTR) {
    }
    std::vector<Listener> adds;
    std::vector<std::uintptr_t> removes;
    {
      std::lock_guard lock(mu_);
      adds.swap(addListeners_);
      removes.swap(removeWindows_);
    }
    for (auto& l : adds) listeners_.push_back(std::move(l));
    for (std::uintptr_t window : removes) {
      for (auto it = listeners_.begin(); it != listeners_.end();) {
        if (it->window == window) {
          close(it->fd);
          it = listeners_.erase(it);
        } else {
          ++it;
        }
      }
      // Idle senders see the hang-up at once; a send being served still gets its answer.
      for (auto it = conns_.begin(); it != conns_.end();) {
        if (it->second->window == window) {
          if (!it->second->busy) shutdown(it->second->fd, SHUT_RDWR);
          it = conns_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  void Accept(const Listener& l) {
    for (;;) {
      int fd = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!PeerIsUs(fd)) {  // another user's process never reaches our windows
        close(fd);
        continue;
      }
      auto c = std::make_shared<Conn>();
      c->fd = fd;
      c->window = l.window;
      conns_.emplace(nextConn_++, std::move(c));
    }
  }

  void Handle(std::uint64_t id, ConnPtr c) {
    const Request& r = c->req;
    HWND hwnd = reinterpret_cast<HWND>(c->window);
    if (r.magic != kMagic) {
      conns_.erase(id);
      return;
    }
    auto w = FindLocal(hwnd);
    if (!w || (r.kind != kSend && r.kind != kPost && r.kind != kPing)) {
      Answer(*c, false, 0);
    } else if (r.kind == kPing) {
      Answer(*c, true, 0);
    } else if (r.kind == kPost) {
      // Answer first: the posted message may end the receiving process (WM_CLOSE).
      Answer(*c, true, 0);
      w->thread->EnqueuePosted({hwnd, r.msg, static_cast<WPARAM>(r.wParam), static_cast<LPARAM>(r.lParam), {}});
    } else {
      auto item = std::make_shared<SentItem>();
      item->hwnd = hwnd;
      item->msg = r.msg;
      item->wParam = static_cast<WPARAM>(r.wParam);
      item->lParam = static_cast<LPARAM>(r.lParam);
      // A connection that carries sends is read by the window's thread from now on: the
      // next send wakes that thread alone, not this one and then that one.
      const bool handOver = w->thread->DirectFd() >= 0;
      std::weak_ptr<ThreadContext> thread = w->thread;
      item->onDone = [this, c, handOver, thread](bool ok, LRESULT result) {
        Answer(*c, ok, result);
        if (handOver) {
          c->busy = false;
          auto ctx = thread.lock();
          if (!ctx || !AdoptDirect(*ctx, c)) shutdown(c->fd, SHUT_RDWR);  // the sender sees the window gone
          return;
        }
        c->busy = false;
        Wake();  // listen to this connection again
      };
      item->wanted = [c] {
        pollfd p{c->fd, POLLRDHUP, 0};
        return poll(&p, 1, 0) == 0;
      };
      c->busy = true;
      ConnPtr keep = c;
      if (handOver) conns_.erase(id);
      if (!w->thread->EnqueueSent(std::move(item))) {
        Answer(*keep, false, 0);
        if (handOver) return;  // dropped with `keep`
        keep->busy = false;
      }
    }
  }

  void ReadConn(std::uint64_t id) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    ConnPtr c = it->second;
    for (;;) {
      ssize_t n = recv(c->fd, reinterpret_cast<char*>(&c->req) + c->have, sizeof c->req - c->have, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        conns_.erase(id);
        return;
      }
      c->have += static_cast<std::size_t>(n);
      if (c->have == sizeof c->req) {
        Handle(id, c);
        return;  // one request at a time per connection
      }
    }
  }

  void Run() {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> connIds;
    for (;;) {
      fds.clear();
      connIds.clear();
      fds.push_back({wakeFd_, POLLIN, 0});
      for (auto& l : listeners_) fds.push_back({l.fd, POLLIN, 0});
      for (auto& [id, c] : conns_) {
        fds.push_back({c->busy ? -1 : c->fd, POLLIN, 0});  // a busy one waits for its answer
        connIds.push_back(id);
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      std::size_t nl = listeners_.size();
      std::vector<Listener> ready;
      for (std::size_t i = 0; i < nl; ++i)
        if (fds[1 + i].revents & POLLIN) ready.push_back(listeners_[i]);
      std::vector<std::pair<std::uint64_t, short>> events;
      for (std::size_t i = 0; i < connIds.size(); ++i)
        if (fds[1 + nl + i].revents) events.emplace_back(connIds[i], fds[1 + nl + i].revents);
      for (auto& [id, revents] : events) {
        auto it = conns_.find(id);
        if (it == conns_.end() || it->second->busy) continue;
        // A sender that hung up gave up on its request (it timed out or died): a request
        // still buffered from it is stale and must not run.
        if (revents & (POLLHUP | POLLERR)) {
          conns_.erase(it);
        } else if (revents & POLLIN) {
          ReadConn(id);
        }
      }
      for (auto& l : ready) Accept(l);
      if (fds[0].revents) TakeControl();
    }
  }

  std::mutex mu_;
  std::vector<Listener> addListeners_;
  std::vector<std::uintptr_t> removeWindows_;
  std::set<std::string> published_;
  int wakeFd_ = -1;
  // Server thread only:
  std::vector<Listener> listeners_;
  std::map<std::uint64_t, ConnPtr> conns_;
  std::uint64_t nextConn_ = 1;
};

}  // namespace

// The connections one thread reads itself, in the thread's epoll set. They are edge
// triggered: a sender has one request out at a time, so a connection whose request is being
// served gets nothing more to report to a nested wait but a hang-up, and none needs re-arming.
struct DirectConns {
  int epollFd = -1;
  std::map<std::uint64_t, ConnPtr> conns;
  std::uint64_t next = 1;
  bool closed = false;  // the thread has ended
  // Out of the set; `hangUp` tells the sender at once (one being answered hears it after).
  void Drop(std::uint64_t id, bool hangUp) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    epoll_ctl(epollFd, EPOLL_CTL_DEL, it->second->fd, nullptr);
    if (hangUp && !it->second->busy) shutdown(it->second->fd, SHUT_RDWR);
    conns.erase(it);
  }
};

namespace {

bool AdoptDirect(ThreadContext& ctx, const ConnPtr& c) {
  if (ctx.DirectFd() < 0 || (ctx.direct && ctx.direct->closed)) return false;
  auto w = FindLocal(reinterpret_cast<HWND>(c->window));
  if (!w || w->thread.get() != &ctx) return false;
  if (!ctx.direct) {
    ctx.direct = std::make_shared<DirectConns>();
    ctx.direct->epollFd = ctx.DirectFd();
  }
  DirectConns& d = *ctx.direct;
  c->directId = d.next++;
  c->have = 0;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;  // a request already waiting is reported at once
  ev.data.u64 = c->directId;
  if (epoll_ctl(d.epollFd, EPOLL_CTL_ADD, c->fd, &ev) != 0) return false;
  d.conns.emplace(c->directId, c);
  return true;
}

// One whole request read from a direct connection, run on this (the window's) thread.
void RunDirect(ThreadContext& ctx, DirectConns& d, const ConnPtr& c) {
  const Request r = c->req;
  HWND hwnd = reinterpret_cast<HWND>(c->window);
  auto w = FindLocal(hwnd);
  if (r.magic != kMagic) {
    d.Drop(c->directId, true);
    return;
  }
  if (!w || w->thread.get() != &ctx) {
    Answer(*c, false, 0);
    d.Drop(c->directId, true);  // the window is gone
    return;
  }
  if (r.kind != kSend && r.kind != kPost && r.kind != kPing) {
    Answer(*c, false, 0);
  } else if (r.kind == kPing) {
    Answer(*c, true, 0);
  } else if (r.kind == kPost) {
    Answer(*c, true, 0);
    ctx.EnqueuePosted({hwnd, r.msg, static_cast<WPARAM>(r.wParam), static_cast<LPARAM>(r.lParam), {}});
  } else {
    c->busy = true;
    const LRESULT result = CallProc(w, r.msg, static_cast<WPARAM>(r.wParam), static_cast<LPARAM>(r.lParam));
    c->busy = false;
    Answer(*c, true, result);
  }
}

}  // namespace

void ServeDirect(ThreadContext& ctx) {
  auto keep = ctx.direct;  // a handler may end the thread's windows, not this
  if (!keep || keep->closed || keep->conns.empty()) return;
  DirectConns& d = *keep;
  epoll_event events[16];
  const int n = epoll_wait(d.epollFd, events, 16, 0);
  for (int i = 0; i < n && !d.closed; ++i) {
    auto it = d.conns.find(events[i].data.u64);
    if (it == d.conns.end()) continue;
    ConnPtr c = it->second;
    // A sender that hung up gave up on its request (it timed out or died): a request still
    // buffered from it is stale and must not run.
    if (events[i].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
      d.Drop(c->directId, false);
      continue;
    }
    for (;;) {
      ssize_t got = recv(c->fd, reinterpret_cast<char*>(&c->req) + c->have, sizeof c->req - c->have, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // the rest is still coming
      if (got <= 0) {
        d.Drop(c->directId, false);
        break;
      }
      c->have += static_cast<std::size_t>(got);
      if (c->have == sizeof c->req) {
        RunDirect(ctx, d, c);
        break;
      }
    }
  }
}

void DropDirect(ThreadContext& ctx, std::uintptr_t window) {
  if (!ctx.direct) return;
  DirectConns& d = *ctx.direct;
  std::vector<std::uint64_t> gone;
  for (auto& [id, c] : d.conns)
    if (c->window == window) gone.push_back(id);
  for (std::uint64_t id : gone) d.Drop(id, true);  // idle senders see the hang-up at once
}

void CloseDirect(ThreadContext& ctx) {
  if (!ctx.direct) {
    ctx.direct = std::make_shared<DirectConns>();
    ctx.direct->epollFd = ctx.DirectFd();
  }
  DirectConns& d = *ctx.direct;
  d.closed = true;
  std::vector<std::uint64_t> all;
  for (auto& [id, c] : d.conns) all.push_back(id);
  for (std::uint64_t id : all) d.Drop(id, true);
}

namespace {

// A window of another process, as this process knows it.
struct Remote {
  std::string path;
  std::mutex mu;
  // Connections not in use: those that carry sends (read by the window's own thread once the
  // first send went) apart from those for pings and posts (answered by the server thread even
  // while the window's thread is busy).
  std::vector<int> idle[2];
  std::atomic<bool> dead{false};

  // A connection to the window, or -1 when it is gone (the handle is then dead for good).
  // An idle connection for sends is not looked at first (*reused says it is one): writing to
  // one the window hung up fails at once, with nothing sent.
  int Acquire(bool forSends, bool* reused = nullptr) {
    if (reused) *reused = false;
    if (dead) return -1;
    {
      std::lock_guard lock(mu);
      auto& pool = idle[forSends];
      while (!pool.empty()) {
        int fd = pool.back();
        pool.pop_back();
        if (reused) {
          *reused = true;
          return fd;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) return fd;
        close(fd);  // hung up (window destroyed, process ended)
      }
    }
    sockaddr_un addr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !FillAddress(path, addr)) {
      if (fd >= 0) close(fd);
      return -1;
    }
    int rc;
    while ((rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) != 0 && errno == EINTR) {
    }
    if (rc != 0 || !PeerIsUs(fd)) {
      if (rc != 0 && (errno == ECONNREFUSED || errno == ENOENT)) dead = true;
      if (rc == 0) dead = true;
      close(fd);
      return -1;
    }
    return fd;
  }

  void Release(int fd, bool forSends) {
    std::lock_guard lock(mu);
    idle[forSends].push_back(fd);
  }

  // One request and its reply; while waiting the thread serves messages sent to its windows.
  bool Transact(const Request& req, DWORD timeoutMs, Reply& reply) {
    const bool forSends = req.kind == kSend;
    int fd;
    for (;;) {
      bool reused = false;
      fd = forSends ? Acquire(true, &reused) : Acquire(false);
      if (fd < 0) return false;
      if (WriteAll(fd, &req, sizeof req)) break;
      close(fd);
      if (!reused) return false;  // else a connection the window hung up: try the next or a new one
    }
    auto ctx = CurrentThread();
    auto start = NowMs();
    std::size_t have = 0;
    bool readable = false;  // the answer cannot be there before the first poll says so
    for (;;) {
      ctx->ClearWake();
      ctx->ServeSent();
      if (readable) {
        ssize_t n = recv(fd, reinterpret_cast<char*>(&reply) + have, sizeof reply - have, MSG_DONTWAIT);
        if (n > 0) {
          have += static_cast<std::size_t>(n);
          if (have == sizeof reply) break;
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          close(fd);  // the peer died or dropped us: fail at once
          return false;
        }
      }
      int left = Remaining(timeoutMs, start);
      if (left == 0) {
        close(fd);  // the late answer must not be read as the next one's
        return false;
      }
      readable = ctx->PollWake(fd, left);
    }
    if (reply.magic != kMagic) {
      close(fd);
      return false;
    }
    Release(fd, forSends);
    return true;
  }
};

struct Remotes {
  std::mutex mu;
  std::map<std::uintptr_t, std::shared_ptr<Remote>> byId;
  std::map<std::string, std::uintptr_t> byPath;

  std::shared_ptr<Remote> Find(HWND hwnd) {
    std::lock_guard lock(mu);
    auto it = byId.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == byId.end() ? nullptr : it->second;
  }

  // The handle for a window's socket: the same one every time the same window is found.
  std::pair<HWND, std::shared_ptr<Remote>> ForPath(const std::string& path) {
    std::lock_guard lock(mu);
    auto it = byPath.find(path);
    if (it != byPath.end()) return {reinterpret_cast<HWND>(it->second), byId[it->second]};
    auto r = std::make_shared<Remote>();
    r->path = path;
    std::uintptr_t id = NewHandleId();
    byId[id] = r;
    byPath[path] = id;
    return {reinterpret_cast<HWND>(id), r};
  }
};

Remotes& AllRemotes() {
  static auto* remotes = new Remotes;
  return *remotes;
}

bool Call(HWND hwnd, Kind kind, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
  auto r = AllRemotes().Find(hwnd);
  if (!r) return false;
  Request req{kMagic, kind, msg, 0, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
  Reply reply{};
  if (!r->Transact(req, timeoutMs, reply)) return false;
  if (reply.status != kOk) {
    if (reply.status == kNoWindow) r->dead = true;
    return false;
  }
  if (result) *result = static_cast<LRESULT>(reply.result);
  return true;
}

}  // namespace

bool IsRemoteHandle(HWND hwnd) { return AllRemotes().Find(hwnd) != nullptr; }

std::string Publish(std::uintptr_t id, const std::string& title) { return Server::Get().Publish(id, title); }

void Unpublish(std::uintptr_t id, const std::string& path) { Server::Get().Unpublish(id, path); }

HWND FindRemote(const std::string& title) {
  std::string dir = RuntimeDir();
  if (dir.empty()) return nullptr;
  std::string prefix = TitlePrefix(title);
  std::string own = prefix + std::to_string(getpid()) + "-";
  std::vector<std::string> candidates;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind(prefix, 0) != 0 || name.rfind(own, 0) == 0) continue;
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
      candidates.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  for (const auto& path : candidates) {
    auto [hwnd, r] = AllRemotes().ForPath(path);
    int fd = r->Acquire(false);
    if (fd >= 0) {
      r->Release(fd, false);
      return hwnd;
    }
    // A socket whose process died: tidy it away so later searches skip it.
    struct stat st {};
    if (r->dead && lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid())
      unlink(path.c_str());
  }
  return nullptr;
}

BOOL RemoteIsWindow(HWND hwnd) {
  auto r = AllRemotes().Find(hwnd);
  if (!r) return FALSE;
  int fd = r->Acquire(false);
  if (fd < 0) return FALSE;
  r->Release(fd, false);
  return TRUE;
}

BOOL RemoteKnownGone(HWND hwnd) {
  auto r = AllRemotes().Find(hwnd);
  return !r || r->dead ? TRUE : FALSE;
}

BOOL RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result) {
  return Call(hwnd, kSend, msg, wParam, lParam, timeoutMs, result) ? TRUE : FALSE;
}

BOOL RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Call(hwnd, kPost, msg, wParam, lParam, INFINITE, nullptr) ? TRUE : FALSE;
}

}  // namespace platform::detail
