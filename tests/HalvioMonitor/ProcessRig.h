// Helper processes of the tests across processes: the programs of the build folder, started
// with their standard input and output on pipes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace rig {

// A fresh folder for one test, with the runtime, config, state and watched folders below it
// and the program folder `programSub` (the folder itself when empty), all named through the
// environment so that this process and the programs it starts use them.
inline std::filesystem::path PrivateFolders(const std::string& programSub = "") {
  char tmpl[] = "/tmp/hvmon-XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  const std::filesystem::path dir = tmpl;
  for (const char* sub : {"run", "config", "state", "watch"}) std::filesystem::create_directories(dir / sub);
  const std::filesystem::path program = programSub.empty() ? dir : dir / programSub;
  std::filesystem::create_directories(program);
  setenv("HALVIO_RUNTIME_DIR", (dir / "run").c_str(), 1);
  setenv("HALVIO_CONFIG_DIR", (dir / "config").c_str(), 1);
  setenv("HALVIO_STATE_DIR", (dir / "state").c_str(), 1);
  setenv("HALVIO_PROGRAM_DIR", program.c_str(), 1);
  setenv("HALVIO_WATCH_DIRS", (dir / "watch").c_str(), 1);
  setenv("HALVIO_SERVICE_BACKEND", "pidfile", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return dir;
}

inline std::string Bin(const std::string& name) {
  const char* dir = std::getenv("HALVIO_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// A child process with stdin and stdout on pipes; its output lines are collected.
class Proc {
 public:
  Proc(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> copy{program};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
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
        line.clear();
        cv_.notify_all();
      }
      // A last line without its line end.
      std::lock_guard lock(mu_);
      if (!line.empty()) lines_.push_back(line);
      cv_.notify_all();
      close(fd);
    });
  }
  ~Proc() {
    Stop();
    if (reader_.joinable()) reader_.join();
  }
  void Stop() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait(5000);
      if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait(5000);
      }
    }
  }
  void Say(const std::string& line) {
    const std::string l = line + "\n";
    [[maybe_unused]] ssize_t n = write(in_, l.data(), l.size());
  }
  // The first line (from index `from`) that contains `text`; empty after the timeout.
  std::string WaitFor(const std::string& text, int ms = 15000, std::size_t* from = nullptr) {
    std::unique_lock lock(mu_);
    std::string found;
    std::size_t start = from ? *from : 0;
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
  // Exit status once ended within `ms`, else -1.
  int Wait(int ms) {
    for (int waited = 0; pid_ > 0 && waited <= ms; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  bool Running() const { return pid_ > 0; }
  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

}  // namespace rig
