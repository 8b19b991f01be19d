// Helper process for the cross-process tests of platform/core.
//   core_peer serve TITLE [PEER]   window TITLE; prints "ready"; runs until WM_CLOSE
//   core_peer mutual TITLE PEER N  as serve, then sends N callbacks to PEER; prints "ok K"
//   core_peer many PREFIX N        windows PREFIX0 .. PREFIX<N-1>, one after another; prints
//                                  "ready"; runs until WM_CLOSE
//   core_peer mutex NAME           prints "locked" or "busy"; holds it until stdin closes
//   core_peer shm NAME TEXT        opens the block, prints "existed"/"new" and its old text,
//                                  writes TEXT; holds it until stdin closes
#include <chrono>
#include <thread>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/core/SharedMemory.h"
#include "platform/core/Sync.h"
#include "platform/core/Window.h"
#include "PeerMessages.h"

namespace {

std::string peerTitle;

void Say(const std::string& line);

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case kMsgEcho:
      return static_cast<LRESULT>(w) * 2 + l;
    case kMsgCallback: {
      HWND peer = FindWindow(nullptr, peerTitle.c_str());
      LRESULT r = 0;
      if (!SendMessageTimeout(peer, kMsgEcho, w, 0, SMTO_NORMAL, INFINITE, &r)) return -1;
      return r + 1000;
    }
    case kMsgExit:
      _exit(0);
    case kMsgPid:
      return getpid();
    case kMsgHold: {
      Say("holding");
      char c = 0;
      while (read(0, &c, 1) == 1 && c != '\n') {
      }
      return 7;
    }
    case WM_CLOSE:
      DestroyWindow(h);
      PostQuitMessage(0);
      return 0;
  }
  return 0;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void WaitForStdinToClose() {
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "serve" || mode == "mutual") {
    if (argc > 3) peerTitle = argv[3];
    HWND h = CreateMessageWindow(Proc, argv[2]);
    if (!h) return 1;
    Say("ready");
    if (mode == "mutual" && argc > 4) {
      int n = std::atoi(argv[4]), good = 0;
      HWND peer = nullptr;
      // The test ends a peer that waits in vain: it says so and ends too.
      for (int waited = 0; !(peer = FindWindow(nullptr, peerTitle.c_str())); waited += 5) {
        if (waited >= 30000) {
          Say("no peer window " + peerTitle + " within 30 s");
          return 3;
        }
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      for (int i = 0; i < n; ++i) {
        LRESULT r = 0;
        good += SendMessageTimeout(peer, kMsgCallback, i, 0, SMTO_NORMAL, INFINITE, &r) && r == i * 2 + 1000;
      }
      Say("ok " + std::to_string(good));
    }
    return RunMessageLoop();
  }
  if (mode == "many" && argc > 3) {
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
      if (!CreateMessageWindow(Proc, argv[2] + std::to_string(i))) return 1;
      usleep(1000);
    }
    Say("ready");
    return RunMessageLoop();
  }
  if (mode == "mutex") {
    platform::NamedMutex mutex(argv[2]);
    Say(mutex.TryLock() ? "locked" : "busy");
    WaitForStdinToClose();
    return 0;
  }
  if (mode == "shm" && argc > 3) {
    platform::SharedMemory mem;
    bool existed = false;
    if (!mem.Create(argv[2], 1024, &existed)) {
      Say("error " + mem.Error());
      return 1;
    }
    auto* text = static_cast<char*>(mem.Data());
    Say(std::string(existed ? "existed " : "new ") + std::string(text, strnlen(text, 1024)));
    std::strncpy(text, argv[3], 1023);
    WaitForStdinToClose();
    return 0;
  }
  return 2;
}
