// The radio area's paths: the AM/FM working table rebuilt from a large master table with its
// edits written back, and the test of a new file reported by the monitor against a large
// library and a long pending list.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <filesystem>
#include <unordered_set>

#include "Halvio/Library/MusicTables.h"
#include "Halvio/Shell/RadioRules.h"
#include "Halvio/Shell/RadioStations.h"

namespace fs = std::filesystem;

namespace {

struct StationWorld {
  fs::path dir;
  CRadioStationTables tables;
  StationWorld() {
    char tmpl[] = "/tmp/hvradiobench-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "Tables");
    const fs::path schema = QCoreApplication::applicationDirPath().toStdString() + "/../bin/Tables";
    for (const char* f : {"TabSchema.VSK", "TabVer.VSV"}) fs::copy_file(schema / f, dir / "Tables" / f);
    tables.Open(dir.string());
    // 5,000 stations over 50 ZIP codes, half AM and half FM.
    for (int i = 0; i < 5000; ++i) {
      auto* s = new CStationRecord();
      s->text6 = "zip" + std::to_string(i % 50);
      s->frequency = i % 2 ? 87500 + (i / 2) * 10 : 530 + (i / 2) % 1100;
      s->callSign = "K" + std::to_string(i);
      s->text2 = "Station " + std::to_string(i);
      tables.m_master.AddRecord(s, 0);
    }
  }
  ~StationWorld() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_LoadZipStationsWithEdits(benchmark::State& state) {
  static StationWorld w;
  w.tables.LoadZip("zip7", 1);
  for (auto _ : state) {
    w.tables.Working().Get(0)->text2 = "edited";
    w.tables.SaveEdits(1);
    w.tables.LoadZip("ZIP7", 1);
  }
}
BENCHMARK(BM_LoadZipStationsWithEdits)->Unit(benchmark::kMillisecond);

void BM_NewFileFilterAndDuplicateTest(benchmark::State& state) {
  static CVelkMusicTables lib;
  static std::unordered_set<std::string> pending;
  if (lib.m_trackTable.GetCount() == 0) {
    for (int i = 1; i <= 100000; ++i) {
      auto* t = lib.m_trackTable.New();
      t->title = "Track " + std::to_string(i);
      t->path = "/music/a" + std::to_string(i) + ".mp3";
      lib.m_trackTable.AddRecord(t, 0);
    }
    for (int i = 0; i < 10000; ++i) pending.insert("/music/new" + std::to_string(i) + ".mp3");
  }
  const radiorules::NewFileEnv env = radiorules::CurrentNewFileEnv("/music/Export");
  int n = 0;
  for (auto _ : state) {
    const std::string path = "/music/b" + std::to_string(n++ % 100000) + ".mp3";
    const bool accept = radiorules::FilterNewFile(path, "b.mp3", env) == radiorules::NewFileVerdict::Accept &&
                        !lib.FindTrackByFile(path) && !pending.count(path);
    benchmark::DoNotOptimize(accept);
  }
}
BENCHMARK(BM_NewFileFilterAndDuplicateTest)->Unit(benchmark::kMicrosecond);

}  // namespace
