// A private world for services: runtime, config, state and program folders of our own, the
// pid-file backend, and a runner that starts a program with an argument vector and collects
// its standard output and exit code.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/ChildWait.h"

// The default exitCode of -1 is what a caller sees when Run cannot create its pipe, since no other
// path in Run leaves it.
struct RunResult {
  int exitCode = -1;
  std::string out;
};

class ServiceWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run side by side apart, and the counter does the same for
    // tests within one process.
    root_ = std::filesystem::temp_directory_path() /
            ("vkrcomm-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    for (const char* sub : {"run", "config", "state", "program"}) std::filesystem::create_directories(root_ / sub);
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    // The settings go into this process's own environment, so in-process service calls and the
    // programs that Run starts with execv see the same folders.
    setenv("HALVIO_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("HALVIO_CONFIG_DIR", (root_ / "config").c_str(), 1);
    setenv("HALVIO_STATE_DIR", (root_ / "state").c_str(), 1);
    setenv("HALVIO_PROGRAM_DIR", (root_ / "program").c_str(), 1);
    setenv("HALVIO_SERVICE_BACKEND", "pidfile", 1);
    setenv("HALVIO_MIXER", "software", 1);
  }

  void TearDown() override {
    // The hook must run while the folders still exist, because a cleanup may find its process
    // through the pid file under run.
    if (cleanup_) cleanup_();
    // With an error code, a folder that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string ProgramDir() const { return (root_ / "program").string(); }
  // The caller passes the name already in lower case: CVKRService is looked up as "cvkrservice".
  std::string PidFile(const std::string& lname) const { return (root_ / "run" / "services" / (lname + ".pid")).string(); }

  static std::string VkrComm() {
    const char* bin = std::getenv("HALVIO_BIN_DIR");
    return std::string(bin ? bin : ".") + "/VkrComm";
  }

  // Runs to the end (killed after timeoutMs) with standard output captured.
  static RunResult Run(const std::vector<std::string>& args, int timeoutMs = 20000) {
    int fds[2];
    // Both pipe ends close at exec, but the copy that dup2 makes on descriptor 1 does not carry
    // the flag, so the program keeps only its standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    // execv wants writable, null-terminated pointers, so they point into a copy that lives until
    // the function returns. No PATH search is made: the first argument must be a usable path.
    std::vector<std::string> store(args);
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    RunResult r;
    char buf[512];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      // The time left is worked out anew each round, so the limit covers the whole run and a
      // program that keeps printing cannot stretch it.
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || ::poll(&p, 1, left) <= 0) {
        ::kill(pid, SIGKILL);
        break;
      }
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      // Zero is end of file, reached once no process holds the write end. That is why the parent
      // closes its own copy before the loop.
      if (n <= 0) break;
      r.out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // It may close its output and still run (or hold on after the kill): the wait is bounded.
    const int status = testsupport::WaitChild(pid, 10000, "VkrComm " + (args.size() > 1 ? args[1] : std::string()));
    // Death by signal is reported the way a shell does it: a run killed at the timeout gives 128 +
    // 9 = 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
  }

  // The condition is tested before the clock, so it is called at least once and one that already
  // holds returns without a sleep.
  static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  static inline int counter_ = 0;
  std::filesystem::path root_;
  std::function<void()> cleanup_;
};
