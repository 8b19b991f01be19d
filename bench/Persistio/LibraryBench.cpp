// Load with link rebuild, save and lookups of music libraries of 10k and 100k tracks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "Halvio/Library/MusicTables.h"

namespace {

namespace fs = std::filesystem;

// A library folder per size, made once: tracks, albums (1 in 12.5 tracks), artists (1 in 33),
// composers, categories and a few playlists, saved as table files.
const std::string& LibraryFolder(int tracks) {
  static std::map<int, std::string> folders;
  auto it = folders.find(tracks);
  if (it != folders.end()) return it->second;
  std::string folder = "/tmp/persistio-bench-" + std::to_string(getpid()) + "-" + std::to_string(tracks);
  fs::create_directories(folder + "/Tables");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / f, fs::path(folder) / "Tables" / f,
                  fs::copy_options::overwrite_existing);
  {
    CVelkMusicTables lib;
    lib.SetProgramFolder(folder);
    lib.LoadSchemas();
    lib.Load();
    std::mt19937 rng(7);
    int albums = tracks * 2 / 25, artists = tracks * 3 / 100, composers = tracks / 200 + 1;
    std::vector<RecordId> cat, art, comp, alb;
    for (int i = 0; i < 30; ++i) cat.push_back(lib.FindOrAddCategory("Category " + std::to_string(i)));
    for (int i = 0; i < artists; ++i)
      art.push_back(lib.FindOrAddArtist("Artist " + std::to_string(i), cat[rng() % cat.size()]));
    for (int i = 0; i < composers; ++i)
      comp.push_back(lib.FindOrAddComposer("Composer " + std::to_string(i), cat[rng() % cat.size()]));
    for (int i = 0; i < albums; ++i)
      alb.push_back(lib.FindOrAddAlbum("Album " + std::to_string(i), art[rng() % art.size()],
                                       cat[rng() % cat.size()], "", "", comp[rng() % comp.size()]));
    for (int i = 0; i < tracks; ++i) {
      CTrackRecord* t = lib.m_trackTable.New();
      t->album = alb[static_cast<std::size_t>(i) % alb.size()];
      t->title = "Track title number " + std::to_string(i);
      t->number = i % 12 + 1;
      t->path = "/home/user/Music/Album " + std::to_string(t->album) + "/" + t->title + ".mp3";
      t->seconds = 120 + static_cast<int>(rng() % 300);
      t->size = t->seconds * 16;
      t->format = 128000;
      if (i % 5 == 0) t->artist = art[rng() % art.size()];
      lib.m_trackTable.AddRecord(t, 0);
    }
    lib.UpdateAllTableEntries();
    for (int p = 0; p < 20; ++p) {
      CPlaylistRecord* pl = lib.CreatePlaylist("Playlist", 1);
      for (int k = 0; k < 50; ++k) lib.AddToPlaylist(pl, 1, lib.m_trackTable.Get(static_cast<int>(rng() % tracks)));
    }
  }
  return folders[tracks] = folder;
}

std::unique_ptr<CVelkMusicTables> Open(int tracks) {
  auto lib = std::make_unique<CVelkMusicTables>();
  lib->SetProgramFolder(LibraryFolder(tracks));
  lib->LoadSchemas();
  lib->Load();
  return lib;
}

void PeakMemory(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_LoadWithLinks(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  LibraryFolder(n);
  for (auto _ : state) {
    auto lib = Open(n);
    benchmark::DoNotOptimize(lib->m_trackTable.GetCount());
    state.PauseTiming();
    // Closing saves; nothing changed but the file states, so only the track table is written.
    lib.reset();
    state.ResumeTiming();
  }
  PeakMemory(state);
}
BENCHMARK(BM_LoadWithLinks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LinkRebuild(benchmark::State& state) {
  auto lib = Open(static_cast<int>(state.range(0)));
  for (auto _ : state) lib->UpdateAllTableEntries();
  PeakMemory(state);
}
BENCHMARK(BM_LinkRebuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveAfterAnEdit(benchmark::State& state) {
  auto lib = Open(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    lib->m_trackTable.Get(0)->playCount = ++i;
    lib->m_trackTable.SetDirty();
    lib->m_playlistTable.SetDirty();
    benchmark::DoNotOptimize(lib->Save());
  }
  PeakMemory(state);
}
BENCHMARK(BM_SaveAfterAnEdit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindRecordById(benchmark::State& state) {
  auto lib = Open(static_cast<int>(state.range(0)));
  std::mt19937 rng(1);
  RecordId top = lib->m_trackTable.NextId();
  for (auto _ : state) benchmark::DoNotOptimize(lib->m_trackTable.FindRecord(1 + rng() % top));
}
BENCHMARK(BM_FindRecordById)->Arg(100000);

void BM_FindArtistByName(benchmark::State& state) {
  auto lib = Open(static_cast<int>(state.range(0)));
  std::mt19937 rng(1);
  int artists = lib->m_artistTable.GetCount();
  for (auto _ : state)
    benchmark::DoNotOptimize(lib->FindArtistByName("ARTIST " + std::to_string(rng() % artists)));
}
BENCHMARK(BM_FindArtistByName)->Arg(100000);

void BM_FindTrackByFile(benchmark::State& state) {
  auto lib = Open(static_cast<int>(state.range(0)));
  std::mt19937 rng(1);
  int tracks = lib->m_trackTable.GetCount();
  for (auto _ : state) {
    const std::string& path = lib->m_trackTable.Get(static_cast<int>(rng() % tracks))->path;
    benchmark::DoNotOptimize(lib->FindTrackByFile(path));
  }
}
BENCHMARK(BM_FindTrackByFile)->Arg(100000);

// Importing: find the artist and album by name, add the track with a unique file key.
void BM_FindOrAddWhileAdding(benchmark::State& state) {
  auto lib = Open(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    RecordId art = lib->FindOrAddArtist("Artist " + std::to_string(i % 3000), 0);
    RecordId alb = lib->FindOrAddAlbum("Album " + std::to_string(i % 8000), art, 0, "", "", 0);
    CTrackRecord* t = lib->m_trackTable.New();
    t->album = alb;
    t->title = "New " + std::to_string(i++);
    lib->m_trackTable.AddRecord(t, 0);
    lib->MakeTrackKeyUnique(t);
  }
}
BENCHMARK(BM_FindOrAddWhileAdding)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (int n : {10000, 100000})
    fs::remove_all("/tmp/persistio-bench-" + std::to_string(getpid()) + "-" + std::to_string(n), ec);
  return 0;
}
