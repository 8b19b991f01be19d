// MediaInfo parses per second over a folder of MP3 files, and the media finder's files per
// second over a tree of music and other files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "AudioParseLib/MediaFinder.h"
#include "AudioParseLib/MediaInfo.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

namespace {

namespace fs = std::filesystem;

// A folder of MP3 files made once: constant and variable rates, with and without tags.
struct Mp3Folder {
  fixtures::TempDir dir;
  std::vector<std::string> files;
  // Stays false when the constructor returns early because a file could not be made; the benchmark
  // then skips itself instead of indexing an empty list.
  bool ok = false;
  Mp3Folder() {
    const std::vector<std::vector<std::string>> kinds{
        {"-b", "128"}, {"-V", "2"}, {"-b", "320", "--id3v2-only", "--tt", "Title", "--ta", "Artist"}, {"-m", "m", "-b", "64"}};
    std::vector<std::string> made;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      std::string f = dir.file("src" + std::to_string(k) + ".mp3");
      if (!fixtures::MakeMp3(f, 44100, 2, 44100 * 20, kinds[k]))
        return;
      made.push_back(f);
    }
    // Only the four sources are encoded and the rest are copies: song0, song4 and song8 come from
    // the first one, so the 200 files hold 50 of each kind.
    for (int i = 0; i < 200; ++i) {
      std::string f = dir.file("song" + std::to_string(i) + ".mp3");
      fs::copy_file(made[static_cast<std::size_t>(i) % made.size()], f);
      files.push_back(f);
    }
    ok = true;
  }
};

void BM_MediaInfoParseMp3(benchmark::State& state) {
  // The library may call this function several times while it looks for a suitable iteration
  // count; being static, the folder is made on the first call only.
  static Mp3Folder folder;
  if (!folder.ok) {
    state.SkipWithError("lame is not installed");
    return;
  }
  std::size_t i = 0;
  MediaInfo info;
  for (auto _ : state) {
    benchmark::DoNotOptimize(info.parse(folder.files[i].c_str()));
    // Goes round the folder, so each kind gets an almost equal share of the parses whatever the
    // iteration count.
    i = (i + 1) % folder.files.size();
  }
  state.counters["parses/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MediaInfoParseMp3)->Unit(benchmark::kMicrosecond);

// 50 folders of 40 files each: 4 small WAV files to parse, the rest skipped by extension.
struct Tree {
  fixtures::TempDir dir;
  int files = 0;
  Tree() {
    // Lies beside "tree", not in it, so the search never meets this file and the count leaves it
    // out.
    std::string wav = dir.file("one.wav");
    fixtures::WriteWav(wav, 8000, 1, 800);
    for (int d = 0; d < 50; ++d) {
      fs::path sub = dir.path() / "tree" / ("d" + std::to_string(d));
      fs::create_directories(sub);
      for (int f = 0; f < 40; ++f) {
        if (f < 4)
          fs::copy_file(wav, sub / ("t" + std::to_string(f) + ".wav"));
        else
          std::ofstream(sub / ("n" + std::to_string(f) + ".txt")) << "x";
        // Counts every file, WAV or not: 50 * 40 = 2000, of which 50 * 4 = 200 are WAV files.
        ++files;
      }
    }
  }
};

void BM_MediaFinderFiles(benchmark::State& state) {
  static Tree tree;
  strargv folders, extensions;
  folders.add((tree.dir.path() / "tree").string());
  extensions.add("mp3");
  extensions.add("wav");
  for (auto _ : state) {
    MediaFinder finder;
    finder.Init(nullptr, 0);
    finder.Start(folders, extensions);
    // Start returns while the search is still going, so its end is polled. A round can therefore
    // measure longer than the search by about one sleep.
    while (finder.IsRunning())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    benchmark::DoNotOptimize(finder.GetFoundCount());
  }
  // The rate is over all 2000 files walked, not over the 200 that match the extensions.
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * tree.files, benchmark::Counter::kIsRate);
}
// Real time is needed because this thread mostly sleeps; its own CPU time would leave out the
// finder's work.
BENCHMARK(BM_MediaFinderFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
