// The installer's copy engine over a medium of 10,000 files and 150 MB (the size of every ZIP
// table), as the copy page runs it (journalled, progress posted to a window), beside `cp -r`
// on the same file system; and the rollback of such a run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "HalvioSetup/DirCopy.h"
#include "HalvioSetup/Journal.h"
#include "platform/core/Window.h"
#include "platform/os/Process.h"

namespace fs = std::filesystem;

namespace {

// Times a journalled copy of a generated tree through CDirCopy against `cp -r` of the same tree,
// then the undoing of such a copy. Root() builds the tree on first use, in a temp folder named by
// process id, and both benchmarks share the dst and journal paths there, so each clears dst before
// it copies. EngineRun takes an opened journal and leaves Commit or Rollback to its caller. The
// folder is deleted at the end of main.
constexpr int kFiles = 10000;
constexpr std::size_t kBytes = 150u * 1024 * 1024;

fs::path Root() {
  static fs::path root = [] {
    fs::path r = fs::temp_directory_path() / ("halvio-setup-bench-" + std::to_string(::getpid()));
    fs::create_directories(r / "src");
    // Integer division gives 15,728 bytes a file, so the tree holds 157,280,000 bytes, 6,400 fewer
    // than kBytes.
    const std::string block(kBytes / kFiles, 'z');
    for (int i = 0; i < kFiles; ++i) {
      const fs::path dir = r / "src" / ("Z" + std::to_string(i / 100));
      fs::create_directories(dir);
      std::ofstream(dir / (std::to_string(i) + ".tbl"), std::ios::binary) << block;
    }
    return r;
  }();
  return root;
}

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One journalled run of the engine into `dst`; the number of progress posts.
long EngineRun(const fs::path& dst, CInstallJournal& journal) {
  long posts = 0;
  HWND sink = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == 0x0800 && w == 1) ++posts;
    return 0;
  });
  CDirCopy copy;
  copy.Init(sink, 0x0800);
  copy.m_journal = &journal;
  copy.AddTree((Root() / "src").string(), dst.string(), kCopyZipTables);
  copy.Start();
  while (copy.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait loop handles no events, so the posted notices are taken in here, while the window and
  // the counter its callback refers to still exist.
  QCoreApplication::processEvents();
  DestroyWindow(sink);
  return posts;
}

void BM_CopyEngineBesideCp(benchmark::State& state) {
  const fs::path root = Root();
  double engine = 0, cp = 0;
  long posts = 0;
  for (auto _ : state) {
    fs::remove_all(root / "dst");
    // If this folder were still there, `cp -r` would put its copy inside it, as cp/src.
    fs::remove_all(root / "cp");
    CInstallJournal journal((root / "journal").string());
    journal.Open();
    engine += Seconds([&] { posts = EngineRun(root / "dst", journal); });
    journal.Commit();
    cp += Seconds([&] {
      const pid_t pid = platform::StartProcess({"cp", "-r", (root / "src").string(), (root / "cp").string()});
      platform::WaitForProcess(pid, -1);
    });
  }
  state.counters["engine_s"] = engine / static_cast<double>(state.iterations());
  state.counters["cp_s"] = cp / static_cast<double>(state.iterations());
  // Above 1 the engine is the faster: 2 s against 1 s for cp gives 0.5.
  state.counters["speed_vs_cp"] = engine > 0 ? cp / engine : 0;
  // kBytes is 1,200 blocks of 128 KB, so 1,200 posts give 1.0; the count comes from the last pass.
  state.counters["posts_per_128KB"] = static_cast<double>(posts) / (static_cast<double>(kBytes) / 131072.0);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_CopyEngineBesideCp)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_RollbackOfAFullRun(benchmark::State& state) {
  const fs::path root = Root();
  for (auto _ : state) {
    // Rollback needs a full run to undo, which is made with the clock stopped.
    state.PauseTiming();
    fs::remove_all(root / "dst");
    CInstallJournal journal((root / "journal").string());
    journal.Open();
    EngineRun(root / "dst", journal);
    state.ResumeTiming();
    journal.Rollback();
  }
}
BENCHMARK(BM_RollbackOfAFullRun)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Root(), ec);
  return 0;
}
