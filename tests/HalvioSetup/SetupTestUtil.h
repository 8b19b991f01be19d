// Small helpers of the installer's tests: a private folder, files, and a window that
// collects the copy messages while the test waits for the end.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Window.h"
#include "tests/support/Files.h"
#include "tests/support/TestFolder.h"

namespace setuptest {

namespace fs = std::filesystem;

// Processes whose program is `path`, by their executable.
inline std::vector<pid_t> RunningProgram(const std::string& path) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    char target[4096];
    const ssize_t n = readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (path == target) out.push_back(pid);
  }
  closedir(d);
  return out;
}

inline fs::path MakeTempDir(const char* tag) {
  const std::string made = testsupport::MakeTestFolder(std::string("halvio-") + tag);
  return made.empty() ? fs::path() : fs::path(made);
}

// A user of their own below `root` for a test that runs the installer and the programs it
// starts: home, XDG folders and runtime folder there, no folder moved by the environment, the
// radio service as a pid-file daemon, windows off screen. Returns the home folder.
inline fs::path UseOwnHome(const fs::path& root) {
  const fs::path home = root / "home";
  fs::create_directories(home);
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  for (const char* v : {"HALVIO_RUNTIME_DIR", "HALVIO_CONFIG_DIR", "HALVIO_STATE_DIR", "HALVIO_PROGRAM_DIR",
                        "HALVIO_RESOURCE_DIR", "HALVIO_WATCH_DIRS", "XDG_MUSIC_DIR"})
    unsetenv(v);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  setenv("HALVIO_SERVICE_BACKEND", "pidfile", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return home;
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) { return testsupport::ReadFileBytes(path); }

// Every file below a folder (relative path and bytes), for before/after comparisons.
inline std::vector<std::pair<std::string, std::string>> Snapshot(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    out.emplace_back(rel, it->is_directory() ? std::string("<dir>") : ReadFile(it->path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Posted {
  WPARAM w;
  LPARAM l;
};

class MessageSink {
 public:
  explicit MessageSink(UINT message) {
    hwnd = CreateMessageWindow([this, message](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == message) posts.push_back({w, l});
      return 0;
    });
  }
  ~MessageSink() { DestroyWindow(hwnd); }
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    QTimer tick;
    tick.start(10);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  }
  bool Ended() const { return !posts.empty() && posts.back().w == 2; }
  HWND hwnd = nullptr;
  std::vector<Posted> posts;
};

}  // namespace setuptest
