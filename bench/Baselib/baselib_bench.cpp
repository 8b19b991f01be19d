// Speed of the foundation's hot paths: list growth, CSV lines, sorting, error-log writes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Argv.h"
#include "VLKError.h"

namespace {

void BM_ResizearAdd(benchmark::State& state) {
  // Left without a value because only its address is used.
  int dummy;
  for (auto _ : state) {
    // A new list each round, so growing from empty is part of what is timed, and so is freeing it.
    resizear a;
    for (int i = 0; i < state.range(0); ++i) a.add(&dummy);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResizearAdd)->Arg(100)->Arg(100000);

void BM_CsvSplitJoin(benchmark::State& state) {
  // Seven fields. The fourth holds a comma and doubled quotes, so the splitter must read it as one
  // field with the text Money, "live" and the joiner must quote it again.
  const char* line = "12,\"Pink Floyd\",\"The Dark Side of the Moon\",\"Money, \"\"live\"\"\",382,/music/a.mp3,1973";
  strargv fields;
  for (auto _ : state) {
    fields.split(line, '"', ',', FALSE);
    std::string back = fields.join(0, '"', ',');
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::strlen(line)));
}
BENCHMARK(BM_CsvSplitJoin);

void BM_SortNoCase(benchmark::State& state) {
  strargv source;
  unsigned seed = 1;
  for (int i = 0; i < state.range(0); ++i) {
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same titles on
    // each run, so results can be compared.
    seed = seed * 1103515245u + 12345u;
    source.add(("Track " + std::to_string(seed % 100000) + " Ölfarbe").c_str());
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Each round sorts a new unsorted copy, since sorting the same list again would time input
    // already in order. The copying is kept out of the measured time.
    strargv copy(source);
    state.ResumeTiming();
    copy.sortNoCase();
    benchmark::DoNotOptimize(copy.argv(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortNoCase)->Arg(1000)->Arg(20000);

void BM_ErrorLogWrite(benchmark::State& state) {
  // The process id keeps benchmark runs going on at the same time out of each other's folder.
  std::string dir = (std::filesystem::temp_directory_path() / ("halvio-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  SetErrorLogDirectory(dir.c_str());
  VLKError log(nullptr);
  for (auto _ : state) log.WriteToErrorLog(__FILE__, __LINE__, "Open: ERROR - the radio does not answer");
  // The log is pointed away from the folder before the folder is deleted.
  SetErrorLogDirectory(nullptr);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ErrorLogWrite);

}  // namespace

BENCHMARK_MAIN();
