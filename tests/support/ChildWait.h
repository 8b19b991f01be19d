// Bounded waits on a test's child processes: a child that hangs fails the test, naming what it
// was, and is killed, instead of holding the run until the runner's limit.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

// Waits up to `ms` for the child `pid` to end; returns its status as waitpid gives it. A child
// still running then is killed and reaped, and the test fails with `what`.
inline int WaitChild(pid_t pid, int ms, const std::string& what) {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) {
      ADD_FAILURE() << what << ": cannot wait for process " << pid;
      return -1;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << what << " did not end within " << ms << " ms; killed";
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads `fd` to its end, for at most `ms`; after that the test fails with `what` and the text
// read so far is returned.
inline std::string ReadToEnd(int fd, int ms, const std::string& what) {
  std::string text;
  char buf[4096];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ADD_FAILURE() << what << " did not close its output within " << ms << " ms";
      return text;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace testsupport
