// Shared by the message benchmarks: a private runtime folder and a peer process that is this
// program started again with one argument.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char** environ;

// Starts this program again as `./self arg`; -1 when it cannot be started.
inline pid_t SpawnSelf(const char* arg) {
  char self[] = "/proc/self/exe";
  std::string a = arg;
  char* argv[] = {self, a.data(), nullptr};
  pid_t pid = -1;
  return posix_spawn(&pid, self, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Runs the benchmarks with HALVIO_RUNTIME_DIR and HALVIO_STATE_DIR in a fresh folder;
// `start` and `stop` bring the peer up and down inside it.
inline int RunInPrivateFolder(int argc, char** argv, const std::function<void()>& start,
                              const std::function<void()>& stop) {
  char dir[] = "/tmp/hvbench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("HALVIO_RUNTIME_DIR", (std::string(dir) + "/run").c_str(), 1);
  setenv("HALVIO_STATE_DIR", dir, 1);
  start();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
