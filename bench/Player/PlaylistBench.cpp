// The playlist trees and edits over a large library: 100,000 tracks on 8,000 albums by 3,000
// artists in 20 types, with 100 playlists of 50 items (5 of them types).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Player/PlaylistRows.h"

namespace {

namespace fs = std::filesystem;
using namespace playlists;

std::string Folder() {
  static std::string folder = [] {
    std::string f = "/tmp/playlist-bench-" + std::to_string(getpid());
    fs::create_directories(f + "/Tables");
    for (const char* name : {"TabVer.VSV", "TabSchema.VSK"})
      fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / name, fs::path(f) / "Tables" / name, fs::copy_options::overwrite_existing);
    return f;
  }();
  return folder;
}

std::unique_ptr<CVelkMusicTables> Library(int playlists, int itemsEach) {
  auto lib = std::make_unique<CVelkMusicTables>();
  lib->SetProgramFolder(Folder());
  lib->LoadSchemas();
  lib->Load();
  std::vector<RecordId> categories, artists, albums, tracks;
  for (int i = 0; i < 20; ++i) {
    auto* c = lib->m_categoryTable.New();
    c->name = "Type " + std::to_string(i);
    categories.push_back(lib->m_categoryTable.AddRecord(c, 0));
  }
  for (int i = 0; i < 3000; ++i) {
    auto* a = lib->m_artistTable.New();
    a->name = "Artist " + std::to_string(i);
    a->category = categories[static_cast<std::size_t>(i % 20)];
    artists.push_back(lib->m_artistTable.AddRecord(a, 0));
  }
  for (int i = 0; i < 8000; ++i) {
    auto* a = lib->m_albumTable.New();
    a->name = "Album " + std::to_string(i);
    a->artist = artists[static_cast<std::size_t>(i % 3000)];
    a->category = categories[static_cast<std::size_t>(i % 20)];
    albums.push_back(lib->m_albumTable.AddRecord(a, 0));
  }
  for (int i = 0; i < 100000; ++i) {
    auto* t = lib->m_trackTable.New();
    t->title = "Song " + std::to_string(i);
    const std::size_t album = static_cast<std::size_t>(i % 8000);
    t->album = albums[album];
    t->artist = artists[album % 3000];
    t->category = categories[album % 20];
    t->number = i / 8000 + 1;
    t->seconds = 180 + i % 120;
    t->size = 3000 + i % 1000;
    t->path = "/nonexistent/music/" + std::to_string(i) + ".mp3";
    tracks.push_back(lib->m_trackTable.AddRecord(t, 0));
  }
  lib->UpdateAllTableEntries();
  for (int p = 0; p < playlists; ++p) {
    CPlaylistRecord* list = lib->CreatePlaylist("List " + std::to_string(p), 1);
    std::vector<RecordId> items;
    for (int k = 0; k < itemsEach; ++k) {
      const std::size_t n = static_cast<std::size_t>(p * itemsEach + k);
      if (k < 5 && p < 1) items.push_back(AddPlayItem(*lib, list->id, categories[k], PLAYITEM_CATEGORY));
      else if (k % 5 == 0) items.push_back(AddPlayItem(*lib, list->id, albums[n % albums.size()], PLAYITEM_ALBUM));
      else items.push_back(AddPlayItem(*lib, list->id, tracks[(n * 7919) % tracks.size()], PLAYITEM_TRACK));
    }
    Renumber(*lib, list->id, items);
  }
  lib->UpdatePlaylistTotals();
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

void BM_AffectedTracksOfAType(benchmark::State& state) {
  auto lib = Library(0, 0);
  const std::vector<RecordId> one{lib->m_categoryTable.Get(0)->id};
  for (auto _ : state) benchmark::DoNotOptimize(AffectedTracks(*lib, 0, one));
  state.counters["tracks"] = static_cast<double>(AffectedTracks(*lib, 0, one).size());
}
BENCHMARK(BM_AffectedTracksOfAType)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();
