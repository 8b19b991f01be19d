// Importing a downloaded AM/FM station table as the station update does: every line parsed,
// new stations added to MasterZIPTable and the preset table, both saved, the category list
// kept. Each run starts from an empty program folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Stations/StationData.h"
#include "bench/Stations/BenchHost.h"

namespace {

namespace fs = std::filesystem;

std::string MakeFolder() {
  char tmpl[] = "/tmp/stations-import-XXXXXX";
  std::string folder = mkdtemp(tmpl);
  fs::create_directories(folder + "/Tables");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / f, folder + "/Tables/" + f);
  return folder;
}

// A table of `count` stations of the user's ZIP code, as the server sends it; `categories`
// different categories among them.
strargv Table(int count, int categories) {
  strargv lines;
  for (int i = 0; i < count; ++i) {
    const int frequency = 87500 + i;
    lines.add("0,Station " + std::to_string(i) + ",Springfield,,2,12345," + std::to_string(frequency) + ",K" +
              std::to_string(i) + ",0,Genre " + std::to_string(i % categories) + ",");
  }
  return lines;
}

void Import(benchmark::State& state, int categories) {
  const int count = static_cast<int>(state.range(0));
  const strargv lines = Table(count, categories);
  RegisterLookupColumnTypes();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = MakeFolder();
    {
      BenchHost host(folder);
      CStationLists lists(&host);
      lists.OpenTables();
      state.ResumeTiming();
      benchmark::DoNotOptimize(lists.UpdateRadioStations(lines));
      state.PauseTiming();
    }
    fs::remove_all(folder);
    state.ResumeTiming();
  }
  state.counters["stations/s"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

// Some thirty categories, as real tables have.
void BM_ImportStationTable(benchmark::State& state) { Import(state, 30); }
BENCHMARK(BM_ImportStationTable)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A table whose every station names a category of its own.
void BM_ImportStationTableEveryCategoryNew(benchmark::State& state) { Import(state, 1 << 30); }
BENCHMARK(BM_ImportStationTableEveryCategoryNew)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
