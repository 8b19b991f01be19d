// Start-up of the main program as a user waits for it: from exec to the main window drawn on
// the screen, over an empty library and one of 100,000 tracks (the library benchmarks'
// generator, in its compact shape and in the shape of a user's library), with the tray monitor
// already running and without it (Halvio starts it), on the FM page and on the Music Files
// page (the radio set to the file source before the start). The radio is there, as the
// emulator on a pseudo-terminal. Beside it, in the same run, an outside
// X client (xmessage) from exec to its window drawn: the ratio is the figure that tells.
//
// The iteration's time is exec to the main window mapped and drawn. Counters: published_ms,
// exec to the window answering the automation record (0x20008); rss_MB, the program's
// resident memory once its start-up ticks are over, and peak_MB its peak until then;
// xmessage_ms and x_xmessage, the outside client's time and the ratio to it; load1, the
// machine's load at the start.
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "IPCLink.h"
#include "IPCRecord.h"
#include "bench/Persistio/LibraryGenerator.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/support/XScreen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::PipedChild;
using testsupport::XScreen;

std::string Bin(const std::string& name) {
  const char* dir = std::getenv("HALVIO_BIN_DIR");
  return std::string(dir ? dir : HALVIO_BUILD_BIN_DIR) + "/" + name;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Load1() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

// A figure of the program's status in MB: "VmRSS" (resident now) or "VmHWM" (its peak).
double StatusMB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) / 1024.0;
  return -1;
}

// The top-level window of `screen` whose title passes `match`, once it is mapped and drawn
// (its area holds `enough` colours or more) at `minWidth` pixels wide or more; times out after
// `ms`.
template <class Match>
bool WaitDrawn(XScreen& screen, Match match, int ms, std::size_t enough, int minWidth) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  bool seen = false;
  while (Clock::now() < end) {
    for (const auto& w : screen.TopLevels()) {
      if (!match(w.title) || w.frame.w < minWidth || w.frame.h < 8) continue;
      seen = true;
      const QImage shot = screen.Grab();
      std::set<QRgb> colours;
      for (int y = w.frame.y; y < w.frame.y + w.frame.h && colours.size() < enough; y += 7)
        for (int x = w.frame.x; x < w.frame.x + w.frame.w && colours.size() < enough; x += 5)
          if (shot.valid(x, y)) colours.insert(shot.pixel(x, y));
      if (colours.size() >= enough) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(seen ? 5 : 2));
  }
  return false;
}

// The main window answers the automation record: it is published and its loop runs.
bool Published(CIPCSender& link) {
  IPCRecord rec(VM_WindowMessageType);
  rec.SetWord(12, 0);       // no pointers
  rec.SetWord(16, 0);       // the main window
  rec.SetWord(20, 1155);    // the FM button
  rec.SetWord(24, 0x00F0);  // BM_GETCHECK
  LRESULT result = 1;
  return link.SendSync(&rec, &result) == S_OK && result == 0;
}

// Asks a program on the message link to end and waits until it no longer answers.
void ShutDown(const char* receiver, const char* buffer) {
  CIPCSender link;
  if (link.Open(receiver, buffer, 1024) != S_OK) return;
  link.SetTimeout(3000);
  if (!link.Ping()) return;
  IPCRecord rec(VM_ShutDownType);
  link.SendSync(&rec, nullptr);
  for (int i = 0; i < 500 && link.Ping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// One user's machine: folders, profile, tables (with the library of `tracks`), an X screen and
// the radio. The monitor runs throughout when `monitorRunning`.
class Machine {
 public:
  Machine(int tracks, bool realShape, bool filesPage, bool monitorRunning) : monitorRunning_(monitorRunning) {
    dir_ = rig::PrivateFolders("prog");
    if (dir_.empty()) {
      fail("no private folder");
      return;
    }
    const fs::path prog = dir_ / "prog";
    for (const char* sub : {"home", "home/.config", "home/.local/share"}) fs::create_directories(dir_ / sub);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "home/.local/share").c_str(), 1);
    setenv("HALVIO_NO_REAL_CD", "1", 1);
    setenv("HALVIO_SOUND_DEVICE", "virtual", 1);
    unsetenv("HALVIO_DEBUG");
    std::error_code ec;
    fs::copy(Bin("Tables"), prog / "Tables", fs::copy_options::recursive, ec);
    if (ec) {
      fail("no tables to copy from " + Bin("Tables"));
      return;
    }
    if (tracks > 0)
      for (const auto& e : fs::directory_iterator(fs::path(benchlib::LibraryFolder(tracks, realShape)) / "Tables"))
        fs::copy_file(e.path(), prog / "Tables" / e.path().filename(), fs::copy_options::overwrite_existing);
    screen_ = std::make_unique<XScreen>();
    if (!screen_->Ok()) {
      fail(screen_->Error());
      return;
    }
    setenv("DISPLAY", screen_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    radio_ = std::make_unique<PipedChild>(Bin("radio-emulator"), std::vector<std::string>{}, true);
    std::string pty;
    for (int i = 0; i < 10 && pty.find("/dev/") == std::string::npos; ++i) pty = radio_->ReadLine(10000);
    if (pty.find("/dev/") == std::string::npos) {
      fail("the radio emulator named no terminal");
      return;
    }
    pty = pty.substr(pty.find("/dev/"));
    // The radio's File key: the radio plays the PC's files, and each start opens that page.
    if (filesPage) radio_->Say("key 0x55");
    while (!pty.empty() && (pty.back() == '\r' || pty.back() == ' ')) pty.pop_back();
    // A profile as a user's after the first run: registered, no file-type questions.
    std::ofstream(prog / "Halvio.INI") << "[General]\nHasRegistered=1\nIsDefaultMP3Player=0\nIsDefaultCDPlayer=0\n"
                                       << "[Internet]\nUseCDDB=0\n[ComPorts]\nCOM3=" << pty
                                       << "\n[Communications]\nComPort=3\n";
    if (monitorRunning_ && !StartMonitor()) {
      fail("the tray monitor did not answer within 30 s");
      return;
    }
  }
  ~Machine() {
    ShutDown("VelkMiniApp", "VelkMiniApp.file");
    if (monitor_) monitor_->Stop();
    radio_.reset();
    screen_.reset();
    unsetenv("DISPLAY");
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  const std::string& Error() const { return error_; }

  // One start: exec to the window drawn; false with Error() set when it did not come. The
  // window's answer is asked on a thread of its own, so that a wait for it never delays
  // seeing the window drawn.
  bool Start(double* publishedMs, double* paintedMs, double* rssMB, double* peakMB) {
    const auto t0 = Clock::now();
    PipedChild halvio(Bin("Halvio"), {}, true);
    std::atomic<bool> stop{false};
    std::atomic<double> publishedAt{-1};
    std::thread asker([&] {
      CIPCSender link;
      link.Open("VelkHalvio", "VelkHalvio.file", 1024);
      link.SetTimeout(100);
      while (!stop && publishedAt < 0) {
        if (Published(link)) publishedAt = Ms(Clock::now() - t0);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    auto isMain = [](const std::string& t) { return t == "Halvio" || (t.rfind("Halvio - ", 0) == 0 && t != "Halvio - Playlists"); };
    // The splash window goes by the program's name too, but is narrower than the main window.
    const bool painted = WaitDrawn(*screen_, isMain, 60000, 16, 500);
    *paintedMs = Ms(Clock::now() - t0);
    for (int i = 0; i < 6000 && publishedAt < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    asker.join();
    *publishedMs = publishedAt;
    if (painted) {
      // The start-up ticks (two seconds of timer steps) and the deferred services are over.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      *rssMB = StatusMB(halvio.pid(), "VmRSS");
      *peakMB = StatusMB(halvio.pid(), "VmHWM");
    }
    // Ended as a user ends it, by the window's close button; it saves what it must.
    {
      CIPCSender link;
      link.Open("VelkHalvio", "VelkHalvio.file", 1024);
      IPCRecord rec(VM_WindowMessageType);
      rec.SetWord(20, 1063);
      rec.SetWord(24, 0x00F5);  // BM_CLICK
      link.SendSync(&rec, nullptr);
    }
    if (halvio.Wait(60000) < 0) {
      halvio.Kill();
      halvio.Wait(5000);
    }
    // Started by Halvio, the monitor goes with each run: the next run starts it again.
    if (!monitorRunning_) ShutDown("VelkMiniApp", "VelkMiniApp.file");
    if (!painted || *publishedMs < 0) {
      error_ = std::string("the main window was not ") + (painted ? "published" : "drawn") + " within 60 s";
      return false;
    }
    return true;
  }

  // The outside client: xmessage from exec to its window drawn.
  bool StartXMessage(double* paintedMs) {
    const auto t0 = Clock::now();
    PipedChild x("xmessage", {"-title", "Start-up baseline", "-buttons", "OK", "The radio is on."}, true);
    const bool drawn = WaitDrawn(*screen_, [](const std::string& t) { return t == "Start-up baseline"; }, 30000, 2, 8);
    *paintedMs = Ms(Clock::now() - t0);
    x.Kill();
    x.Wait(5000);
    if (!drawn) error_ = "xmessage's window was not drawn within 30 s";
    return drawn;
  }

 private:
  void fail(const std::string& why) { error_ = why; }
  bool StartMonitor() {
    monitor_ = std::make_unique<PipedChild>(Bin("HalvioMonitor"), std::vector<std::string>{}, true);
    CIPCSender link;
    link.Open("VelkMiniApp", "VelkMiniApp.file", 1024);
    link.SetTimeout(2000);
    for (int i = 0; i < 300; ++i) {
      if (link.Ping()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  bool monitorRunning_;
  fs::path dir_;
  std::string error_;
  std::unique_ptr<XScreen> screen_;
  std::unique_ptr<PipedChild> radio_;
  std::unique_ptr<PipedChild> monitor_;
};

// Args: tracks in the library, monitor running (1) or not (0), the library's shape (0 compact,
// 1 a user's), the page the start opens (0 FM, 1 Music Files).
void BM_HalvioStart(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const bool monitorRunning = state.range(1) != 0;
  state.counters["load1"] = Load1();
  Machine machine(tracks, state.range(2) != 0, state.range(3) != 0, monitorRunning);
  if (!machine.Error().empty()) return state.SkipWithError(machine.Error().c_str());
  double published = 0, painted = 0, rss = 0, peak = 0, baseline = 0;
  double sumPublished = 0, sumPainted = 0, sumRss = 0, sumPeak = 0, sumBaseline = 0;
  int runs = 0;
  for (auto _ : state) {
    if (!machine.Start(&published, &painted, &rss, &peak)) return state.SkipWithError(machine.Error().c_str());
    state.SetIterationTime(painted / 1000.0);
    if (!machine.StartXMessage(&baseline)) return state.SkipWithError(machine.Error().c_str());
    sumPublished += published;
    sumPainted += painted;
    sumRss += rss;
    sumPeak += peak;
    sumBaseline += baseline;
    ++runs;
  }
  state.counters["published_ms"] = sumPublished / runs;
  state.counters["rss_MB"] = sumRss / runs;
  state.counters["peak_MB"] = sumPeak / runs;
  state.counters["xmessage_ms"] = sumBaseline / runs;
  state.counters["x_xmessage"] = sumPainted / sumBaseline;
}
BENCHMARK(BM_HalvioStart)
    ->ArgNames({"tracks", "monitor", "real", "files"})
    ->Args({0, 1, 0, 0})
    ->Args({100000, 1, 0, 0})
    ->Args({0, 0, 0, 0})
    ->Args({100000, 0, 0, 0})
    ->Args({100000, 1, 0, 1})
    ->Args({100000, 1, 1, 0})
    ->Args({100000, 1, 1, 1})
    ->Args({100000, 0, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (const char* n : {"100000", "real-100000"})
    fs::remove_all("/tmp/persistio-bench-" + std::to_string(getpid()) + "-" + n, ec);
  return 0;
}
