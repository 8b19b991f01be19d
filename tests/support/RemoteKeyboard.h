// The keyboard of a program that runs on the toolkit's VNC screen (QT_QPA_PLATFORM=vnc:port=0):
// a test presses keys in its windows as a user would, through the RFB protocol, without any
// hook in the program. The server's port is found from the program's own listening socket.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PipedChild.h"

namespace testsupport {

// The TCP port a process listens on (the first one found), else 0.
inline int ListeningPort(pid_t pid) {
  std::set<std::string> sockets;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = opendir(fds.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[128];
      const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (std::strncmp(target, "socket:[", 8) == 0) sockets.insert(std::string(target + 8, std::strlen(target) - 9));
    }
    closedir(d);
  }
  for (const char* table : {"/proc/net/tcp6", "/proc/net/tcp"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && sockets.count(inode))
        return static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16));
    }
  }
  return 0;
}

class RemoteKeyboard {
 public:
  static constexpr std::uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kTab = 0xff09;

  // Connects to the RFB server on the loopback port and shakes hands; Connected() tells.
  explicit RemoteKeyboard(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return;
    timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char version[12];
    if (!Read(version, 12) || std::memcmp(version, "RFB 003.", 8) != 0) return;
    const int minor = std::atoi(std::string(version + 8, 3).c_str());
    const char* answer = minor >= 8 ? "RFB 003.008\n" : minor == 7 ? "RFB 003.007\n" : "RFB 003.003\n";
    if (!Write(answer, 12)) return;
    if (minor < 7) {
      // The server names the security type: only "none" is taken.
      std::uint32_t type = 0;
      if (!Read(&type, 4) || ntohl(type) != 1) return;
    } else {
      std::uint8_t count = 0, types[255];
      if (!Read(&count, 1) || count == 0 || !Read(types, count)) return;
      if (std::memchr(types, 1, count) == nullptr) return;
      const std::uint8_t none = 1;
      if (!Write(&none, 1)) return;
      std::uint32_t outcome = 0;
      if (minor >= 8 && (!Read(&outcome, 4) || outcome != 0)) return;
    }
    const std::uint8_t shared = 1;
    std::uint8_t init[24];
    if (!Write(&shared, 1) || !Read(init, sizeof init)) return;
    std::uint32_t nameLength = 0;
    std::memcpy(&nameLength, init + 20, 4);
    std::string name(ntohl(nameLength), '\0');
    if (!name.empty() && !Read(name.data(), name.size())) return;
    connected_ = true;
  }
  ~RemoteKeyboard() {
    if (fd_ >= 0) close(fd_);
  }
  RemoteKeyboard(const RemoteKeyboard&) = delete;
  RemoteKeyboard& operator=(const RemoteKeyboard&) = delete;

  bool Connected() const { return connected_; }

  // Presses and releases one key (an X key symbol).
  bool Press(std::uint32_t keysym) { return Key(keysym, true) && Key(keysym, false); }

 private:
  bool Key(std::uint32_t keysym, bool down) {
    std::uint8_t event[8] = {4, static_cast<std::uint8_t>(down ? 1 : 0), 0, 0};
    const std::uint32_t sym = htonl(keysym);
    std::memcpy(event + 4, &sym, 4);
    return connected_ && Write(event, sizeof event);
  }
  bool Read(void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = recv(fd_, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Write(const void* data, std::size_t size) {
    return send(fd_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }

  int fd_ = -1;
  bool connected_ = false;
};

// A program on the VNC screen with its comment lines (standard error) among its output lines,
// and the keyboard of that screen once the program printed `ready`.
struct OnScreen {
  std::unique_ptr<PipedChild> process;
  std::unique_ptr<RemoteKeyboard> keys;
  bool Ready() const { return process && keys && keys->Connected(); }
};

inline OnScreen StartOnScreen(const std::vector<std::string>& command, const std::string& ready) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string kept = platform ? platform : "";
  setenv("QT_QPA_PLATFORM", "vnc:size=640x480:port=0", 1);
  setenv("HALVIO_DEBUG", "1", 1);
  std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" 2>&1"};
  args.insert(args.end(), command.begin(), command.end());
  OnScreen on;
  on.process = std::make_unique<PipedChild>("/bin/sh", args);
  unsetenv("HALVIO_DEBUG");
  if (platform) setenv("QT_QPA_PLATFORM", kept.c_str(), 1);
  else unsetenv("QT_QPA_PLATFORM");
  if (on.process->WaitFor(ready, 30000).empty()) return on;
  int port = 0;
  for (int i = 0; i < 500 && (port = ListeningPort(on.process->pid())) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (port) on.keys = std::make_unique<RemoteKeyboard>(port);
  return on;
}

// Halvio's uninstall dialog as a keyboard user answers it, once its layout is read (the
// ready text "Uninstall.Dat"): Enter starts the removal; when the steps are done Tab reaches
// Close, the one button left, and Enter presses it (keys before that are refused). The
// program's exit status; -1 when it did not end.
inline int ConfirmUninstall(OnScreen& on) {
  if (!on.Ready() || !on.keys->Press(RemoteKeyboard::kReturn)) return -1;
  int code = -1;
  for (int i = 0; i < 60 && code < 0; ++i) {
    on.keys->Press(RemoteKeyboard::kTab);
    on.keys->Press(RemoteKeyboard::kReturn);
    code = on.process->Wait(500);
  }
  return code;
}

}  // namespace testsupport
