/*
 * Starts programs with posix_spawnp and tells whether, and how, a process has ended, and makes
 * random UUIDs besides. Waiting takes one of two paths. A child of ours must be reaped with
 * waitpid, which also yields its exit code; for other processes only the end itself can be seen. A
 * pidfd with poll does the waiting where the kernel offers one, with a timed look at the process
 * as the fallback. Parent and state come from /proc/<pid>/stat.
 */
#include "platform/os/Process.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Asks /proc rather than waitpid, so the check itself reaps nothing. A child that has ended but is
// not yet reaped still counts as ours.
bool IsOurChild(pid_t pid) { return ParentProcess(pid) == getpid(); }

// Reaps a child that has ended; true when it had.
bool Reap(pid_t pid, int* exitCode, bool block) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG, r is 0 while the child still runs; *exitCode is then left as it was.
  if (r != pid) return false;
  // A child that returns 3 gives 3, one killed by signal 9 gives 128 + 9 = 137. Stopped children
  // are not asked for, so whatever did not exit was killed by a signal.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

}  // namespace

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  // Any errno but ESRCH sends WaitForProcess to its polling loop.
  errno = ENOSYS;
  return -1;
#endif
}

pid_t StartProcess(const std::vector<std::string>& argv, const std::string& workingDir, std::string* error,
                   const std::vector<std::string>& environment) {
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = "no program given";
    return -1;
  }
  std::vector<char*> args;
  // The pointers borrow from argv, which must stay unchanged until the spawn has returned.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
  pid_t pid = -1;
  // The child's own copy of the environment: nothing in this process is changed for it.
  std::vector<char*> env;
  auto named = [](const char* entry, const std::string& added) {
    // The '=' is part of the comparison, so "PATH=/x" replaces PATH but not PATHX.
    const std::size_t n = added.find('=');
    return n != std::string::npos && std::strncmp(entry, added.c_str(), n + 1) == 0;
  };
  for (char** e = environ; e && *e; ++e)
    if (std::none_of(environment.begin(), environment.end(), [&](const std::string& a) { return named(*e, a); }))
      env.push_back(*e);
  for (const auto& a : environment) env.push_back(const_cast<char*>(a.c_str()));
  env.push_back(nullptr);
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawnp returns the error number itself, so the reason comes from rc and not from
    // errno.
    if (error) *error = argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

bool WaitForProcess(pid_t pid, int timeoutMs, int* exitCode) {
  // For kill and waitpid, zero and negative pids mean groups of processes, so they must not get
  // that far.
  if (pid <= 0) return true;
  bool child = IsOurChild(pid);
  if (child && timeoutMs < 0) return Reap(pid, exitCode, true);
  int fd = OpenPidFd(pid);
  if (fd < 0) {
    if (errno == ESRCH) return true;
    // No pidfd: look every 20 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (child ? Reap(pid, exitCode, false) : !ProcessRunning(pid)) return true;
      if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A pidfd becomes readable when its process ends; poll returning 0 means the time ran out.
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  close(fd);
  if (r <= 0) return false;
  // The child has already ended, so this does not hang; without it the child would stay a zombie
  // and its exit code be lost.
  if (child) Reap(pid, exitCode, true);
  return true;
}

bool ProcessRunning(pid_t pid) {
  if (pid <= 0) return false;
  // EPERM means that the process exists under another user, so only ESRCH counts as gone.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name in parentheses may hold blanks and ')' itself, so the last ')' is the one
  // that counts: in "42 (a) b) Z 1" the state Z stands two places after it.
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

pid_t ParentProcess(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  int ppid = -1;
  char state = 0;
  if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

std::string NewUuid() {
  unsigned char b[16] = {};
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  size_t got = 0;
  while (fd >= 0 && got < sizeof b) {
    // A read may give fewer bytes than asked, so each one goes on behind those already there.
    ssize_t n = read(fd, b + got, sizeof b - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (fd >= 0) close(fd);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the final NUL.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace platform
