// The playlist trees and edits over a large library: 100,000 tracks on 8,000 albums by 3,000
// artists in 20 types, with 100 playlists of 50 items (5 of them types).
#include <benchmark/benchmark.h>
#include <QApplication>
#include <memory>
#include <string>
#include <unordered_set>

#include "bench/WindowBenchMain.h"
#include "PlaylistBenchLibrary.h"
#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Player/PlaylistRows.h"

namespace {

using namespace playlists;

std::unique_ptr<CVelkMusicTables> Library(int playlists, int itemsEach) {
  auto lib = std::make_unique<CVelkMusicTables>();
  FillBenchLibrary(*lib, BenchFolder(), playlists, itemsEach);
  return lib;
}

void BM_BuildPlaylistRows(benchmark::State& state) {
  auto lib = Library(100, 50);
  for (auto _ : state) benchmark::DoNotOptimize(BuildPlaylistRows(*lib));
}
BENCHMARK(BM_BuildPlaylistRows)->Unit(benchmark::kMillisecond);

void BM_UpdatePlaylistTotals(benchmark::State& state) {
  auto lib = Library(1000, 100);
  for (auto _ : state) lib->UpdatePlaylistTotals();
}
BENCHMARK(BM_UpdatePlaylistTotals)->Unit(benchmark::kMillisecond);

// A type of 30,000 tracks: the albums, artists and tracks of six of the twenty types joined
// into the first one.
void BM_AffectedTracksOfALargeType(benchmark::State& state) {
  auto lib = Library(0, 0);
  const RecordId big = lib->m_categoryTable.Get(0)->id;
  std::unordered_set<RecordId> joined;
  for (int i = 0; i < 6; ++i) joined.insert(lib->m_categoryTable.Get(i)->id);
  auto join = [&](auto& table) {
    for (int i = 0; i < table.GetCount(); ++i)
      if (joined.count(table.Get(i)->category)) table.Get(i)->category = big;
  };
  join(lib->m_albumTable);
  join(lib->m_artistTable);
  join(lib->m_trackTable);
  lib->UpdateAllTableEntries();
  const std::vector<RecordId> one{big};
  for (auto _ : state) benchmark::DoNotOptimize(AffectedTracks(*lib, 0, one));
  state.counters["tracks"] = static_cast<double>(AffectedTracks(*lib, 0, one).size());
}
BENCHMARK(BM_AffectedTracksOfALargeType)->Unit(benchmark::kMillisecond);

// Add to Playlist of 1,000 tracks with renumbering, totals and the save, then its Undo.
void BM_AddThousandThenUndo(benchmark::State& state) {
  auto lib = Library(100, 50);
  EditorUndo undo;
  undo.SaveEdit(*lib);
  const RecordId target = lib->m_playlistTable.Get(1)->id;
  for (auto _ : state) {
    std::vector<RecordId> items;
    for (int i = 0; i < 1000; ++i) items.push_back(AddPlayItem(*lib, target, lib->m_trackTable.Get(i)->id, PLAYITEM_TRACK));
    Renumber(*lib, target, items);
    lib->UpdatePlaylistTotals();
    undo.SaveEdit(*lib);
    undo.Undo(*lib);
  }
}
BENCHMARK(BM_AddThousandThenUndo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWindowBenchmarks(argc, argv);
}
