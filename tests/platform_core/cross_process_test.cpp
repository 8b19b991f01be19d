#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

#include "PeerMessages.h"
#include "TestSupport.h"
#include "platform/core/SharedMemory.h"
#include "platform/core/Sync.h"
#include "platform/core/Window.h"
#include "tests/support/BoundedThread.h"
#include "tests/support/ChildWait.h"

namespace fs = std::filesystem;
using platform::Event;
using platform::NamedMutex;
using platform::Pump;
using platform::SharedMemory;

using CrossProcess = RuntimeDirTest;

namespace {

std::string CorePeer() {
  const char* dir = std::getenv("HALVIO_TEST_BIN_DIR");
  return dir ? std::string(dir) + "/core_peer" : std::string(CORE_PEER_PATH);
}

int SocketCount(const std::string& dir) {
  int n = 0;
  for (auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".sock";
  return n;
}

}  // namespace

TEST_F(CrossProcess, FindSendPostAndCloseAWindowOfAnotherProcess) {
  EXPECT_EQ(FindWindow(nullptr, "Peer A"), nullptr);
  Child peer(CorePeer(), {"serve", "Peer A"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  HWND h = FindWindow(nullptr, "Peer A");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowOnCurrentThread(h));
  EXPECT_EQ(FindWindow(nullptr, "Peer A"), h);  // the same window, the same handle
  EXPECT_EQ(FindWindow(nullptr, "Peer"), nullptr);
  EXPECT_EQ(SendMessage(h, kMsgEcho, 20, 2), 42);
  EXPECT_EQ(SendMessage(h, kMsgEcho, 0x7FFFFFFF, -5), static_cast<LRESULT>(0x7FFFFFFF) * 2 - 5);
  EXPECT_EQ(SendMessage(h, kMsgPid, 0, 0), peer.pid());
  // Senders on several threads at once each get their own answer.
  std::vector<testsupport::BoundedThread> senders;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) good += SendMessage(h, kMsgEcho, i, t) == i * 2 + t;
    });
  for (auto& s : senders) s.Join("a thread sending to the other process's window");
  EXPECT_EQ(good.load(), 400);

  EXPECT_TRUE(PostMessage(h, kMsgEcho, 1, 0));
  // The handler ends the receiving process, yet the sender still hears that it ran.
  LRESULT r = 9;
  EXPECT_TRUE(SendMessageTimeout(h, WM_CLOSE, 0, 0, SMTO_NORMAL, 30000, &r));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(peer.Wait(30000), 0) << "the peer did not end within 30 s of its WM_CLOSE";
  EXPECT_FALSE(IsWindow(h));
  r = 9;
  EXPECT_FALSE(SendMessageTimeout(h, kMsgEcho, 1, 0, SMTO_NORMAL, INFINITE, &r));
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(PostMessage(h, kMsgEcho, 1, 0));
  EXPECT_EQ(FindWindow(nullptr, "Peer A"), nullptr);
  EXPECT_EQ(SocketCount(RunDir()), 0);
}

TEST_F(CrossProcess, RestartedReceiverIsFoundAgainAndCrashedOnesAreTidied) {
  HWND first;
  {
    Child peer(CorePeer(), {"serve", "Receiver"});
    ASSERT_EQ(peer.ReadLine(), "ready");
    first = FindWindow(nullptr, "Receiver");
    ASSERT_EQ(SendMessage(first, kMsgEcho, 1, 0), 2);
    peer.Kill();  // dies without tidying up: its socket file stays behind
    ASSERT_NE(peer.Wait(30000), -1) << "the killed peer did not end within 30 s";
  }
  EXPECT_EQ(SocketCount(RunDir()), 1);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(FindWindow(nullptr, "Receiver"), nullptr);
  EXPECT_EQ(SocketCount(RunDir()), 0);

  Child again(CorePeer(), {"serve", "Receiver"});
  ASSERT_EQ(again.ReadLine(), "ready");
  EXPECT_FALSE(IsWindow(first));
  HWND second = FindWindow(nullptr, "Receiver");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(SendMessage(second, kMsgEcho, 5, 1), 11);
}

TEST_F(CrossProcess, AWindowSearchedForWhileItIsBeingMadeIsFoundOnceMade) {
  // Each window is searched for from before it exists, so searches keep meeting windows that
  // are just being made; none may be taken for a dead one and removed.
  constexpr int kWindows = 300;
  Child peer(CorePeer(), {"many", "Fresh ", std::to_string(kWindows)});
  HWND last = nullptr;
  int found = 0;
  for (; found < kWindows; ++found) {
    const std::string title = "Fresh " + std::to_string(found);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    HWND h = nullptr;
    while (!(h = FindWindow(nullptr, title.c_str())) && std::chrono::steady_clock::now() < end) {
    }
    if (!h) break;
    last = h;
  }
  ASSERT_EQ(peer.ReadLine(), "ready");
  EXPECT_EQ(found, kWindows);
  EXPECT_EQ(SocketCount(RunDir()), kWindows);
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(SendMessageTimeout(last, WM_CLOSE, 0, 0, SMTO_NORMAL, 30000, nullptr));
  EXPECT_EQ(peer.Wait(30000), 0) << "the peer did not end within 30 s of its last window's WM_CLOSE";
}

TEST_F(CrossProcess, APeerThatDiesMakesTheWaitingSendFail) {
  Child peer(CorePeer(), {"serve", "Doomed"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  HWND h = FindWindow(nullptr, "Doomed");
  LRESULT r = 3;
  // The handler ends the process: the send must come back failed, not wait for ever.
  EXPECT_FALSE(SendMessageTimeout(h, kMsgExit, 0, 0, SMTO_NORMAL, INFINITE, &r));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(peer.Wait(30000), 0) << "the peer did not end within 30 s of the handler that ends it";
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(CrossProcess, WhileTheWindowsThreadServesASendPingsAndPostsAreAnsweredAndAGivenUpSendNeverRuns) {
  Child peer(CorePeer(), {"serve", "Busy"});
  ASSERT_EQ(peer.ReadLine(), "ready");
  HWND h = FindWindow(nullptr, "Busy");
  ASSERT_NE(h, nullptr);
  // After its first send a connection is read by the window's own thread.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SendMessage(h, kMsgEcho, i, 0), i * 2);
  LRESULT held = 0;
  BOOL heldOk = FALSE;
  testsupport::BoundedThread holder([&] { heldOk = SendMessageTimeout(h, kMsgHold, 0, 0, SMTO_NORMAL, 30000, &held); });
  ASSERT_EQ(peer.ReadLine(), "holding");
  // The window's thread is inside the handler: a ping and a post are still answered.
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(PostMessage(h, kMsgEcho, 0, 0));
  EXPECT_EQ(FindWindow(nullptr, "Busy"), h);
  // A send that gives up before the thread is free is dropped, not run later.
  LRESULT r = 5;
  EXPECT_FALSE(SendMessageTimeout(h, kMsgHold, 0, 0, SMTO_NORMAL, 200, &r));
  EXPECT_EQ(r, 0);
  peer.Say("");
  holder.Join("the send the peer held");
  EXPECT_TRUE(heldOk);
  EXPECT_EQ(held, 7);
  r = 0;
  EXPECT_TRUE(SendMessageTimeout(h, kMsgEcho, 4, 1, SMTO_NORMAL, 20000, &r)) << "the given-up send ran after all";
  EXPECT_EQ(r, 9);
  EXPECT_TRUE(SendMessageTimeout(h, WM_CLOSE, 0, 0, SMTO_NORMAL, 20000, nullptr));
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(peer.Output(), (std::vector<std::string>{"ready", "holding"}));
}

TEST_F(CrossProcess, TwoProcessesSendingToEachOtherDoNotDeadlock) {
  HWND peer = nullptr;
  HWND mine = CreateMessageWindow([&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kMsgEcho) return static_cast<LRESULT>(w) * 2 + l;
    if (m == kMsgCallback) return SendMessage(peer, kMsgEcho, w, 0) + 1000;
    return 0;
  }, "Test side");
  ASSERT_NE(mine, nullptr);
  Child child(CorePeer(), {"mutual", "Peer B", "Test side", "300"});
  ASSERT_EQ(child.ReadLine(), "ready");
  peer = FindWindow(nullptr, "Peer B");
  ASSERT_NE(peer, nullptr);
  // Both sides send callbacks at the same time; each handler sends back to the other.
  int good = 0;
  for (int i = 0; i < 300; ++i) good += SendMessage(peer, kMsgCallback, i, 0) == i * 2 + 1000;
  EXPECT_EQ(good, 300);
  std::string line;
  Event gotLine(true);
  testsupport::BoundedThread reader([&] {
    line = child.ReadLine();
    gotLine.Set();
  });
  gotLine.Wait(30000, Pump::Sent);  // the child may still be calling us back
  reader.Join("the reader of the child's answer");
  EXPECT_EQ(line, "ok 300");
  PostMessage(peer, WM_CLOSE, 0, 0);
  EXPECT_EQ(child.Wait(30000), 0) << "the child did not end within 30 s of its WM_CLOSE";
  DestroyWindow(mine);
}

TEST_F(CrossProcess, AProcessOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to switch to another uid";
  HWND mine = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 77; }, "Guarded");
  ASSERT_NE(mine, nullptr);
  std::string sock;
  for (auto& e : fs::directory_iterator(RunDir()))
    if (e.path().extension() == ".sock") sock = e.path();
  ASSERT_FALSE(sock.empty());
  // Open the folder and socket to everyone, so that only the peer check stands in the way.
  chmod(dir_.c_str(), 0711);
  chmod(RunDir().c_str(), 0711);
  chmod(sock.c_str(), 0666);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    char verdict = 'x';
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
      if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        verdict = 'c';
      } else {
        char req[32] = {'H', 'W', 'M', '1', 1, 0, 0, 0, 0x0a, 0x04};
        char reply[16];
        send(s, req, sizeof req, MSG_NOSIGNAL);
        verdict = recv(s, reply, sizeof reply, MSG_WAITALL) == sizeof reply ? 'a' : 'r';
      }
    }
    if (write(fds[1], &verdict, 1) != 1) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  char verdict = 0;
  Event done(true);
  testsupport::BoundedThread reader([&] {
    EXPECT_EQ(read(fds[0], &verdict, 1), 1);
    done.Set();
  });
  done.Wait(30000, Pump::All);
  reader.Join("the reader of the child's answer");
  testsupport::WaitChild(pid, 30000, "the child that connected and dropped");
  close(fds[0]);
  EXPECT_EQ(verdict, 'r');  // connected, then dropped without an answer
  DestroyWindow(mine);
}

TEST_F(CrossProcess, NamedMutexIsSharedAndFreedWhenItsHolderDies) {
  NamedMutex mine("MiniAppMutex");
  ASSERT_TRUE(mine.TryLock());
  {
    Child other(CorePeer(), {"mutex", "MiniAppMutex"});
    EXPECT_EQ(other.ReadLine(), "busy");
  }
  mine.Unlock();
  Child holder(CorePeer(), {"mutex", "MiniAppMutex"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  EXPECT_FALSE(mine.TryLock());
  EXPECT_FALSE(mine.Lock(20));
  // The holder dies while we wait: the wait ends with the mutex ours.
  testsupport::BoundedThread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    holder.Kill();
  });
  EXPECT_TRUE(mine.Lock(20000));
  killer.Join("the thread that kills the holder");
  EXPECT_TRUE(mine.IsLocked());
  Child late(CorePeer(), {"mutex", "MiniAppMutex"});
  EXPECT_EQ(late.ReadLine(), "busy");
}

TEST_F(CrossProcess, WaitingForANamedMutexServesSentMessages) {
  NamedMutex held("Serialize");
  ASSERT_TRUE(held.TryLock());
  int served = 0;
  HWND h = CreateMessageWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == kMsgEcho) ++served;
    return 0;
  });
  // Another thread sends to our window while we wait, then lets the mutex go.
  testsupport::BoundedThread other([&] {
    SendMessage(h, kMsgEcho, 0, 0);
    held.Unlock();
  });
  NamedMutex waiting("Serialize");
  EXPECT_TRUE(waiting.Lock(30000, Pump::Sent)) << "the mutex was not ours within 30 s";
  other.Join("the thread that sends to the window and unlocks");
  EXPECT_EQ(served, 1);
  DestroyWindow(h);
}

TEST_F(CrossProcess, SharedMemoryIsSharedPrivateAndGoneWithItsLastHolder) {
  SharedMemory mem;
  bool existed = true;
  ASSERT_TRUE(mem.Create("VelkMiniApp.file", 1024, &existed)) << mem.Error();
  EXPECT_FALSE(existed);
  ASSERT_EQ(mem.Size(), 1024u);
  std::strcpy(static_cast<char*>(mem.Data()), "hello");
  {
    Child peer(CorePeer(), {"shm", "VelkMiniApp.file", "world"});
    EXPECT_EQ(peer.ReadLine(), "existed hello");
    peer.CloseStdin();
    EXPECT_EQ(peer.Wait(30000), 0) << "the peer did not end within 30 s of its input's end";
  }
  EXPECT_STREQ(static_cast<char*>(mem.Data()), "world");
  // Only the user may open it.
  int found = 0;
  for (auto& e : fs::directory_iterator("/dev/shm")) {
    if (e.path().filename().string().find("VelkMiniApp") == std::string::npos) continue;
    struct stat st {};
    if (stat(e.path().c_str(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 0777) == 0600) ++found;
  }
  EXPECT_GE(found, 1);
  mem.Close();
  EXPECT_FALSE(mem.IsOpen());
  // The last holder gone, the next opener starts from a fresh, zeroed block.
  Child fresh(CorePeer(), {"shm", "VelkMiniApp.file", "x"});
  EXPECT_EQ(fresh.ReadLine(), "new ");
  // A block left by a process that died is replaced too.
  fresh.Kill();
  ASSERT_NE(fresh.Wait(30000), -1) << "the killed process did not end within 30 s";
  ASSERT_TRUE(mem.Create("VelkMiniApp.file", 1024, &existed));
  EXPECT_FALSE(existed);
  EXPECT_EQ(static_cast<char*>(mem.Data())[0], 0);
}
