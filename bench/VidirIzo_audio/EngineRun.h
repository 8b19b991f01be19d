// Runs rips and conversions through the engine as the program does (the facade's RipSource,
// the composer's command and pump workers, the finish event posted to a window), and times
// outside tools the same way, as whole processes. Shared by the audio and CD benchmarks.
#pragma once

#include "VidirIzo/AudioComposer.h"
#include "VidirIzo/AudioInterface.h"
#include "platform/core/Window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace enginebench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A private folder (also the program folder the engine keeps its profile in).
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvio-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::setenv("HALVIO_PROGRAM_DIR", path.c_str(), 1);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this whole process so far (every thread).
inline double ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return CpuSeconds(u);
}

// Runs a program without a shell, its output thrown away; its wall time in seconds, -1 on
// failure; its CPU seconds in *cpu, its context switches in *switches.
inline double RunTool(const std::vector<std::string>& argv, double* cpu = nullptr, long* switches = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  int status = 0;
  rusage u{};
  const bool ok = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 &&
                  wait4(pid, &status, 0, &u) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (cpu) *cpu = CpuSeconds(u);
  if (switches) *switches = u.ru_nvcsw + u.ru_nivcsw;
  return ok ? Since(t0) : -1.0;
}

// Peak resident memory of this process so far, in MiB.
inline double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The engine with a window that receives its events.
class Engine {
 public:
  Engine() {
    m_window = CreateMessageWindow([this](HWND, UINT msg, WPARAM code, LPARAM) -> LRESULT {
      if (msg == WM_AUDIO_NOTIFY && (code == RIP_FINISHED || code == RIP_ABORTED)) {
        m_last = static_cast<int>(code);
        PostQuitMessage(0);
      } else if (msg == WM_TIMER && code == kGiveUpTimer) {
        PostQuitMessage(0);
      }
      return 0;
    });
    m_audio = GetAudioInterface();
    m_audio->SetNotifyWindow(m_window, WM_AUDIO_NOTIFY);
  }
  ~Engine() {
    m_audio->Release();
    DestroyWindow(m_window);
  }
  CAudioInterface* Audio() { return m_audio; }

  // A rip or conversion from the request to the finish event; wall seconds, -1 if it failed.
  double Rip(const std::string& source, const std::string& file, int format, int bitrate, double* cpu = nullptr) {
    m_last = 0;
    const double cpu0 = ProcessCpu();
    const auto t0 = Clock::now();
    if (FAILED(m_audio->RipSource(source.c_str(), file.c_str(), format, bitrate))) return -1;
    // The thread sleeps in its loop until the finish event (or the hour's bound) ends it, as the
    // program's own loop does: one that woke every millisecond to look took cores from the
    // engine's workers and counted its own CPU time against the engine.
    SetTimer(m_window, kGiveUpTimer, 3600 * 1000);
    while (m_last == 0 && Since(t0) < 3600) RunMessageLoop();
    KillTimer(m_window, kGiveUpTimer);
    const double wall = Since(t0);
    if (cpu) *cpu = ProcessCpu() - cpu0;
    return m_last == RIP_FINISHED ? wall : -1;
  }

 private:
  static constexpr UINT_PTR kGiveUpTimer = 1;
  HWND m_window = nullptr;
  CAudioInterface* m_audio = nullptr;
  int m_last = 0;
};

// Ours against a peer, both summed over the iterations: the figures the targets are set on.
inline void Report(benchmark::State& state, double audioSeconds, double ours, double peer, const char* peerName) {
  const double n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = audioSeconds * n / ours;
  if (peer > 0) {
    state.counters[std::string(peerName) + "_s"] = peer / n;
    state.counters["ratio_to_" + std::string(peerName)] = ours / peer;
  }
}

}  // namespace enginebench

// Engine events are posted window messages, which need an event loop.
#define ENGINE_BENCHMARK_MAIN()                        \
  int main(int argc, char** argv) {                    \
    QCoreApplication app(argc, argv);                  \
    benchmark::Initialize(&argc, argv);                \
    benchmark::RunSpecifiedBenchmarks();               \
    benchmark::Shutdown();                             \
    return 0;                                          \
  }
