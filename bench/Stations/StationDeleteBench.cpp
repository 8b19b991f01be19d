// Deleting one AM/FM station as the delete command does: one pass over the three station
// tables, with MasterZIPTable opened from and saved to a file of 50,000 stations.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Stations/StationData.h"
#include "bench/Stations/BenchHost.h"
#include "Halvio/Stations/StationEdit.h"

namespace {

namespace fs = std::filesystem;

// A program folder whose MasterZIPTable holds `count` stations over 500 ZIP codes.
std::string MakeFolder(int count) {
  char tmpl[] = "/tmp/stations-bench-XXXXXX";
  std::string folder = mkdtemp(tmpl);
  fs::create_directories(folder + "/Tables");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / f, folder + "/Tables/" + f);
  RegisterLookupColumnTypes();
  CRecordTable<CStationRecord> master("MasterZIPTable");
  master.Open(folder.c_str());
  for (int i = 0; i < count; ++i) {
    auto* s = new CStationRecord;
    s->text2 = "Station " + std::to_string(i);
    s->text3 = "Springfield";
    s->text6 = i % 500 == 0 ? "12345" : std::to_string(10000 + i % 500);
    s->frequency = 88100 + (i / 500) * 200;
    s->callSign = "K" + std::to_string(i);
    s->category = "Rock";
    master.AddRecord(s, 0);
  }
  master.SetDirty();
  master.Save(0, folder.c_str());
  return folder;
}

void BM_DeleteRadioStation(benchmark::State& state) {
  std::string folder = MakeFolder(static_cast<int>(state.range(0)));
  BenchHost host(folder);
  CStationLists lists(&host);
  lists.OpenTables();
  lists.UpdateRadioStations(strargv());
  int frequency = 88100;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DeleteRadioStation(lists, frequency));
    frequency += 200;
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_DeleteRadioStation)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
