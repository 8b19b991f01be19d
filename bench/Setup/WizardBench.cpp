// The first-run wizard's heavy steps as the user meets them: the calibration's analysis of a
// recorded channel (beside scipy on the same file), and the music search's progress dialog over
// generated trees of 10k and 100k files, from its start to "Done" and the library's save.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/WindowBenchMain.h"
#include "Argv.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Setup/CalibrationFilters.h"
#include "Halvio/Setup/MusicSearch.h"
#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"
#include "tests/MP3ParseLib/MediaFixtures.h"
#include "tests/Setup/ScipyPeer.h"
#include "tests/Setup/SetupBench.h"

namespace {

namespace fs = std::filesystem;

const std::string& Folder() {
  static std::string folder = [] {
    std::string f = "/tmp/setup-bench-" + std::to_string(getpid());
    fs::create_directories(f + "/Tables");
    for (const char* name : {"TabVer.VSV", "TabSchema.VSK"})
      fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / name, fs::path(f) / "Tables" / name, fs::copy_options::overwrite_existing);
    return f;
  }();
  return folder;
}

// Two seconds of one channel as the calibration records it: a 440 Hz tone near -13 dBFS with
// a little of 3.1 kHz, 16-bit samples at 44,100 Hz.
void BM_AnalyzeFile(benchmark::State& state) {
  const std::string path = Folder() + "/channel.raw";
  std::vector<std::int16_t> s = Sine(440, 7300, 88200);
  const auto other = Sine(3100, 700, 88200);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(s[i] + other[i]);
  WriteRaw(path, s);
  double ours = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CCalibrationFilters filters;
    benchmark::DoNotOptimize(filters.AnalyzeFile(path));
    benchmark::DoNotOptimize(filters.m_bandStopEnergy.GetRms());
    ours = std::min(ours, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  double levels[3] = {}, scipyMs = 0;
  if (!scipy_peer::Run(Folder(), path, levels, 50, &scipyMs)) {
    state.SkipWithError("python3 with scipy is needed (scripts/setup)");
    return;
  }
  // Best runs of both: the ratio says how far our filters are from scipy's C loops.
  state.counters["best_ms"] = ours;
  state.counters["scipy_best_ms"] = scipyMs;
  state.counters["vs_scipy"] = ours / scipyMs;
}
BENCHMARK(BM_AnalyzeFile)->Unit(benchmark::kMillisecond);

// A tree of `count` short WAV files, 100 to a folder, made once per size.
const std::string& Tree(int count) {
  static std::map<int, std::string> made;
  std::string& root = made[count];
  if (root.empty()) {
    root = Folder() + "/tree" + std::to_string(count);
    for (int i = 0; i < count; ++i) {
      const std::string folder =
          root + "/Artist " + std::to_string(i / 1000) + "/Album " + std::to_string(i / 100 % 10);
      if (i % 100 == 0) fs::create_directories(folder);
      fixtures::WriteWav(folder + "/Track " + std::to_string(i % 100) + ".wav", 8000, 1, 800);
    }
  }
  return root;
}

// The search of one tree into an empty library, as the progress dialog runs it, until "Done"
// has closed it and the library is saved.
void BM_SearchAndImport(benchmark::State& state) {
  static CControlsApp app;
  app.m_programFolder = Folder();
  SetControlsApp(&app);
  SetResourceFolder(RESOURCES_DIR);
  const int count = static_cast<int>(state.range(0));
  strargv folders, types;
  folders.add(Tree(count));
  types.add("WAV");
  for (auto _ : state) {
    state.PauseTiming();
    auto library = std::make_unique<CVelkMusicTables>();
    library->SetProgramFolder(Folder());
    library->LoadSchemas();
    CSearchProgress progress(folders, types, {library.get(), {}});
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&progress] {
      if (progress.m_finished && !progress.GetEndCode()) progress.OnCancel();
    });
    done.start(1);
    state.ResumeTiming();
    progress.DoModal();
    state.PauseTiming();
    if (library->m_trackTable.GetCount() != count) state.SkipWithError("not every file was imported");
    library.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SearchAndImport)->Arg(10000)->Arg(100000)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("HALVIO_PROGRAM_DIR", Folder().c_str(), 1);
  setenv("HALVIO_STATE_DIR", Folder().c_str(), 1);
  setenv("HALVIO_RUNTIME_DIR", (Folder() + "/run").c_str(), 1);
  // The generated files are a tenth of a second long: every length is kept.
  WritePrivateProfileString("General", "MinWAVSize", "0", (Folder() + "/Halvio.INI").c_str());
  return benchsupport::RunWindowBenchmarks(argc, argv, [] {
    std::filesystem::remove_all(Folder());
  });
}
