// Import of whole music collections: new files into an empty library, and the same files again
// (every one found by its path), for 1k and 10k files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AudioParseLib/MediaInfo.h"
#include "Halvio/Library/MusicTables.h"

namespace {

namespace fs = std::filesystem;

// Times AddTrackFromMediaInfo over a made-up collection, once into libraries that start empty and
// once into a library that already holds the same files. Collection() builds the descriptions in
// memory before the timing, and EmptyLibrary() loads the schemas from a folder that SchemaFolder()
// fills once per process. Both benchmarks report files per second.
const std::string& SchemaFolder() {
  static std::string folder = [] {
    std::string f = "/tmp/library-import-bench-" + std::to_string(getpid());
    fs::create_directories(f + "/Tables");
    for (const char* name : {"TabVer.VSV", "TabSchema.VSK"})
      fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / name, fs::path(f) / "Tables" / name,
                    fs::copy_options::overwrite_existing);
    return f;
  }();
  return folder;
}

// Descriptions of files of a collection: 12 tracks an album, 4 albums an artist, 20 genres.
std::vector<MediaInfo> Collection(int count) {
  std::vector<MediaInfo> files(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    MediaInfo& m = files[static_cast<std::size_t>(i)];
    // File 100 falls in album 8, artist 2 and genre 8, as track 5 with a duration of 220. The
    // index in the file name keeps each path unique, which the repeated import relies on.
    int album = i / 12;
    m.fileName = "/nonexistent/music/Album " + std::to_string(album) + "/" + std::to_string(i) + ".mp3";
    m.mediaType = kMediaMP3Constant;
    m.channels = 2;
    m.bitRate = 128000;
    m.duration = 120 + i % 300;
    m.title = "Song number " + std::to_string(i);
    m.artist = "Artist " + std::to_string(album / 4);
    m.album = "Album " + std::to_string(album);
    m.genre = m.tagGenre = "Genre " + std::to_string(album % 20);
    m.trackNumber = i % 12 + 1;
  }
  return files;
}

std::unique_ptr<CVelkMusicTables> EmptyLibrary() {
  auto lib = std::make_unique<CVelkMusicTables>();
  lib->SetProgramFolder(SchemaFolder());
  lib->LoadSchemas();
  return lib;
}

void BM_ImportNew(benchmark::State& state) {
  std::vector<MediaInfo> files = Collection(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto lib = EmptyLibrary();
    state.ResumeTiming();
    for (const MediaInfo& m : files) benchmark::DoNotOptimize(lib->AddTrackFromMediaInfo(&m, 0, nullptr, nullptr));
    state.PauseTiming();
    // Freed by hand while the clock is stopped; left to the end of the scope, the destructor would
    // run after ResumeTiming and count as import time.
    lib.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportNew)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ImportAgain(benchmark::State& state) {
  std::vector<MediaInfo> files = Collection(static_cast<int>(state.range(0)));
  auto lib = EmptyLibrary();
  // This untimed first pass fills the library, so even the first timed pass meets only known
  // paths. The library is kept across iterations.
  for (const MediaInfo& m : files) lib->AddTrackFromMediaInfo(&m, 0, nullptr, nullptr);
  for (auto _ : state)
    for (const MediaInfo& m : files) benchmark::DoNotOptimize(lib->AddTrackFromMediaInfo(&m, 0, nullptr, nullptr));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportAgain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
