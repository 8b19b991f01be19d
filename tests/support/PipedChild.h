// A helper process of a test with its standard input and output on pipes: the test writes
// lines to it and waits for the lines it prints, which a reader thread collects.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class PipedChild {
 public:
  // Runs `program` (a path, or a name looked up in PATH) with `args`; its error output goes
  // to the test's unless discarded.
  PipedChild(const std::string& program, const std::vector<std::string>& args, bool discardErrors = false) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (discardErrors) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copy{program};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    const int fd = out[0];
    reader_ = std::thread([this, fd] {
      std::string line;
      char c;
      while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        std::lock_guard lock(mu_);
        lines_.push_back(line);
        arrived_.push_back(SinceStart());
        line.clear();
        cv_.notify_all();
      }
      // A last line without its line end.
      std::lock_guard lock(mu_);
      if (!line.empty()) {
        lines_.push_back(line);
        arrived_.push_back(SinceStart());
      }
      ended_ = true;
      cv_.notify_all();
      close(fd);
    });
  }
  ~PipedChild() {
    Stop();
    if (reader_.joinable()) reader_.join();
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  pid_t pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }

  void Say(const std::string& line) {
    const std::string l = line + "\n";
    [[maybe_unused]] ssize_t n = write(in_, l.data(), l.size());
  }
  void CloseStdin() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // The next line not read yet, without its line end; empty at the end of the output or after
  // the timeout.
  std::string ReadLine(int timeoutMs = 20000) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return next_ < lines_.size() || ended_; }) ||
        next_ >= lines_.size())
      return {};
    return lines_[next_++];
  }
  // The first line (from index `from`, which moves past it) that contains `text`; empty after
  // the timeout.
  std::string WaitFor(const std::string& text, int ms = 15000, std::size_t* from = nullptr) {
    std::unique_lock lock(mu_);
    std::string found;
    const std::size_t start = from ? *from : 0;
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (std::size_t i = start; i < lines_.size(); ++i)
        if (lines_[i].find(text) != std::string::npos) {
          found = lines_[i];
          if (from) *from = i + 1;
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines with the milliseconds from the start at which each arrived: what a failure
  // under load is read from.
  std::vector<std::string> Transcript() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    // Built by appending: GCC 12 takes "+" + std::to_string(...) at -O3 for an overlapping copy
    // (a false -Wrestrict).
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      std::string line = "+";
      line += std::to_string(arrived_[i]);
      line += "ms ";
      line += lines_[i];
      out.push_back(std::move(line));
    }
    return out;
  }
  // Every line it printed, once its output has ended (it exited, and nothing it started holds
  // the output open); what there is after `ms`. The exit alone does not say that the reader
  // has taken the last lines.
  std::vector<std::string> Output(int ms = 20000) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended_; });
    return lines_;
  }

  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  void Kill(int sig = SIGKILL) { Signal(sig); }
  // The exit status (128 + the signal for a child killed by one) once it ended within `ms`;
  // else -1, and the child runs on. There is no wait without a bound: a child that hangs
  // must fail its test, not hold the run.
  int Wait(int ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (pid_ > 0) {
      int status = 0;
      const pid_t p = waitpid(pid_, &status, WNOHANG);
      if (p == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (p < 0 && errno != EINTR) {
        pid_ = -1;
        return -1;
      }
      if (p == 0) {
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return -1;
  }
  // Closes its input, asks it to end, and kills it when it has not within 5 s.
  void Stop() {
    CloseStdin();
    if (pid_ <= 0) return;
    Signal(SIGTERM);
    if (Wait(5000) == -1 && pid_ > 0) {
      Signal(SIGKILL);
      // A killed child is gone at once; one that is not (stuck in the kernel) is left, and
      // the test program goes on.
      if (Wait(10000) == -1) std::fprintf(stderr, "PipedChild: process %d did not end after SIGKILL\n", pid_);
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  long long SinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
  }

  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::vector<std::string> lines_;
  std::vector<long long> arrived_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

// Lines as one text, each ended by a newline: what a failure message or a search reads.
inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

}  // namespace testsupport
