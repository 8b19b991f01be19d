// Load with link rebuild, save and lookups of music libraries of 10k and 100k tracks.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "Halvio/Library/MusicTables.h"
#include "LibraryGenerator.h"

namespace {

namespace fs = std::filesystem;
using benchlib::LibraryFolder;

// The library of `tracks` in the benchmarks' compact shape, or (realShape) in a user's.
std::unique_ptr<CVelkMusicTables> Open(int tracks, bool realShape = false) {
  auto lib = std::make_unique<CVelkMusicTables>();
  lib->SetProgramFolder(LibraryFolder(tracks, realShape));
  lib->LoadSchemas();
  lib->Load();
  return lib;
}

void PeakMemory(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Bytes held on the heap now (the allocator's count, not the pages it keeps), the pooled texts
// counted by their own bytes in place of the pool's blocks.
double HeapBytes() {
  return static_cast<double>(mallinfo2().uordblks) - static_cast<double>(PooledText::PoolHeapBytes()) +
         static_cast<double>(PooledText::PoolBytesInUse());
}

// The process's resident memory now, in MB.
double RssMB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// 10,000 and 100,000 tracks of the compact library, 100,000 of a user's.
void BothShapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tracks", "real"})->Args({10000, 0})->Args({100000, 0})->Args({100000, 1});
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}

// Args: tracks, shape (0 the compact library, 1 a user's). Counters: bytes_per_track, the heap
// the loaded library holds (every table, link and the indexes the first lookups build) over its
// number of tracks; rss_MB, the process's resident memory with the library loaded; file_MB,
// the track table file.
void BM_LoadWithLinks(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  const bool real = state.range(1) != 0;
  const std::string& folder = LibraryFolder(n, real);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(fs::path(folder) / "Tables" / "TrackTable.VTB")) / 1048576.0;
  for (auto _ : state) {
    const double before = HeapBytes();
    auto lib = Open(n, real);
    benchmark::DoNotOptimize(lib->m_trackTable.GetCount());
    state.PauseTiming();
    // The indexes an import or a lookup builds over the tracks.
    const CTrackRecord* first = lib->m_trackTable.Get(0);
    benchmark::DoNotOptimize(lib->FindTrackByFile(first->path));
    benchmark::DoNotOptimize(lib->FindTrackByTitle(first->title));
    state.counters["bytes_per_track"] = (HeapBytes() - before) / lib->m_trackTable.GetCount();
    state.counters["rss_MB"] = RssMB();
    // Closing saves; nothing changed but the file states, so only the track table is written.
    lib.reset();
    state.ResumeTiming();
  }
  PeakMemory(state);
}
BENCHMARK(BM_LoadWithLinks)->Apply(BothShapes);

void BM_LinkRebuild(benchmark::State& state) {
  auto lib = Open(static_cast<int>(state.range(0)));
  for (auto _ : state) lib->UpdateAllTableEntries();
  PeakMemory(state);
}
BENCHMARK(BM_LinkRebuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Args: tracks, shape (0 the compact library, 1 a user's).
void BM_SaveAfterAnEdit(benchmark::State& state) {
  auto lib = Open(static_cast<int>(state.range(0)), state.range(1) != 0);
  int i = 0;
  for (auto _ : state) {
    lib->m_trackTable.Get(0)->playCount = ++i;
    lib->m_trackTable.SetDirty();
    lib->m_playlistTable.SetDirty();
    benchmark::DoNotOptimize(lib->Save());
  }
  PeakMemory(state);
}
BENCHMARK(BM_SaveAfterAnEdit)->Apply(BothShapes);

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
  for (const char* n : {"10000", "100000", "real-100000"})
    fs::remove_all("/tmp/persistio-bench-" + std::to_string(getpid()) + "-" + n, ec);
  return 0;
}
