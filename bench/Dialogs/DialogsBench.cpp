// The copier and the CD image dialog as the user meets them: the targets of an export from a
// large library with their clash check (alone and as the copier's window starts), conversions
// and plain copies through the copier's own loop (as a ratio to real time), and the CD image
// meter over many playlists.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/WindowBenchMain.h"
#include "Argv.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/CDImageDialog.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "Halvio/Dialogs/ExportDialogs.h"
#include "Halvio/Dialogs/ImageCopier.h"
#include "Halvio/Library/MusicTables.h"
#include "platform/ui/Resources.h"

namespace {

namespace fs = std::filesystem;

const std::string& Folder() {
  static std::string folder = [] {
    std::string f = "/tmp/dialogs-bench-" + std::to_string(getpid());
    fs::create_directories(f + "/Tables");
    for (const char* name : {"TabVer.VSV", "TabSchema.VSK"})
      fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / name, fs::path(f) / "Tables" / name, fs::copy_options::overwrite_existing);
    return f;
  }();
  return folder;
}

std::unique_ptr<CVelkMusicTables> NewLibrary() {
  auto lib = std::make_unique<CVelkMusicTables>();
  lib->SetProgramFolder(Folder());
  lib->LoadSchemas();
  return lib;
}

void* Value(RecordId id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

// 100k tracks: 12 an album, 50 albums an artist (167 artists), 25 categories. The playlist
// holds 20 artists and 5 categories; the files of their tracks exist, as they do for the user,
// so the clash check meets real folders.
struct BigLibrary {
  std::unique_ptr<CVelkMusicTables> lib = NewLibrary();
  dualargv playlists;
  BigLibrary() {
    const std::string music = Folder() + "/music";
    std::vector<RecordId> cats, artists;
    for (int c = 0; c < 25; ++c) cats.push_back(lib->FindOrAddCategory("Category " + std::to_string(c)));
    auto exported = [](int artist) { return artist % 25 < 5 || (artist % 7 == 0 && artist / 7 < 20); };
    for (int i = 0; i < 100000; ++i) {
      const int album = i / 12, artist = album / 50;
      if (static_cast<int>(artists.size()) <= artist)
        artists.push_back(lib->FindOrAddArtist("Artist " + std::to_string(artist), cats[artist % 25]));
      const RecordId cat = cats[artist % 25];
      const std::string folder = music + "/Artist " + std::to_string(artist) + "/Album " + std::to_string(album);
      const RecordId alb = lib->FindOrAddAlbum("Album " + std::to_string(album), artists[artist], cat, "", "", 0);
      lib->m_albumTable.Find(alb)->folder = folder;
      CTrackRecord* t = lib->m_trackTable.New();
      t->title = "Track " + std::to_string(i);
      t->album = alb;
      t->artist = artists[artist];
      t->category = cat;
      t->number = i % 12 + 1;
      t->path = folder + "/" + std::to_string(i % 12 + 1) + " Track.mp3";
      t->seconds = 200;
      t->size = 3000;
      lib->m_trackTable.AddRecord(t, 0);
      if (exported(artist)) {
        fs::create_directories(folder);
        std::ofstream(t->path).put('x');
      }
    }
    lib->UpdateAllTableEntries();
    CPlaylistRecord* p = lib->CreatePlaylist("Big", 1);
    for (int a = 0; a < 20; ++a) lib->AddToPlaylist(p, 2, lib->m_artistTable.Find(artists[static_cast<std::size_t>(a) * 7]));
    for (int c = 0; c < 5; ++c) lib->AddToPlaylist(p, 0, lib->m_categoryTable.Find(cats[static_cast<std::size_t>(c)]));
    playlists.add("Big", Value(p->id));
  }
};

BigLibrary& Big() {
  static BigLibrary big;
  return big;
}

// The targets and their clash check, as the copier makes them when it starts.
void BM_ExportTargetsOf100kLibrary(benchmark::State& state) {
  BigLibrary& big = Big();
  std::size_t entries = 0;
  for (auto _ : state) {
    const ExportPlan plan = BuildExportPlan(*big.lib, big.playlists, Folder() + "/export", static_cast<int>(state.range(0)),
                                            128000, 0);
    benchmark::DoNotOptimize(ExportPlanClashes(plan));
    entries = plan.entries.size();
  }
  state.counters["targets"] = static_cast<double>(entries);
}
BENCHMARK(BM_ExportTargetsOf100kLibrary)->Arg(kExportKeep)->Arg(kExportWav)->Unit(benchmark::kMillisecond);

// The copier's window as the user meets it: from its creation until it shows, with the
// targets built and checked (its timer, which starts the copies, never comes).
void BM_CopierStartOf100kLibrary(benchmark::State& state) {
  BigLibrary& big = Big();
  static CControlsApp app;
  app.m_programFolder = Folder();
  SetControlsApp(&app);
  SetResourceFolder(RESOURCES_DIR);
  std::size_t entries = 0;
  for (auto _ : state) {
    CBuildImage copier(static_cast<int>(state.range(0)), Folder() + "/export", &big.playlists);
    copier.Create(IDD_BUILD_IMAGE);
    entries = copier.m_plan.entries.size();
    if (copier.m_clash) state.SkipWithError("the targets clash");
    copier.DestroyWindow();
  }
  state.counters["targets"] = static_cast<double>(entries);
  SetControlsApp(nullptr);
}
BENCHMARK(BM_CopierStartOf100kLibrary)->Arg(kExportKeep)->Arg(kExportWav)->Unit(benchmark::kMillisecond);

// One file through the copier's own loop; the counter is seconds of audio per second taken.
void CopyBench(benchmark::State& state, const std::string& sourceExt, ExportConversion conversion, const char* targetExt) {
  const std::string dir = Folder() + "/copy";
  fs::create_directories(dir);
  const std::string wav = dir + "/source.wav", mp3 = dir + "/source.mp3";
  const double seconds = 20.0;
  if (!fs::exists(wav)) {
    std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 20 sine 440 >/dev/null 2>&1").c_str());
    std::system(("lame --quiet -b 192 '" + wav + "' '" + mp3 + "' >/dev/null 2>&1").c_str());
  }
  ExportPlan plan;
  plan.folder = dir + "/out";
  plan.bitrate = 192000;
  fs::create_directories(plan.folder);
  ExportEntry e;
  e.source = sourceExt == "wav" ? wav : mp3;
  e.target = plan.folder + "/target." + targetExt;
  e.conversion = conversion;
  std::uintmax_t bytes = fs::file_size(e.source);
  for (auto _ : state) {
    bool created = false;
    if (CopyExportEntry(e, plan, [] { return false; }, &created) != CopyOutcome::kCopied) state.SkipWithError("copy failed");
    fs::remove(e.target);
  }
  const double perFile = state.iterations() ? 1.0 / static_cast<double>(state.iterations()) : 0;
  state.counters["x_realtime"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
  (void)perFile;
}

void BM_CopierWavToMp3(benchmark::State& state) { CopyBench(state, "wav", ExportConversion::kWavToMp3, "mp3"); }
void BM_CopierMp3ToWav(benchmark::State& state) { CopyBench(state, "mp3", ExportConversion::kMp3ToWav, "wav"); }
void BM_CopierPlainCopy(benchmark::State& state) { CopyBench(state, "wav", ExportConversion::kCopy, "wav"); }
BENCHMARK(BM_CopierWavToMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopierMp3ToWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopierPlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The meter update of the CD image dialog (both lists refilled) with 1,000 playlists.
void BM_CDImageMeter1000Playlists(benchmark::State& state) {
  static std::unique_ptr<CVelkMusicTables> lib = [] {
    auto l = NewLibrary();
    for (int i = 0; i < 1000; ++i) {
      CPlaylistRecord* p = l->CreatePlaylist("Playlist " + std::to_string(i), 1);
      p->trackCount = 10 + i % 20;
      p->seconds = 600 + i;
      p->size = 5000 + i;
    }
    return l;
  }();
  static CControlsApp app;
  app.m_programFolder = Folder();
  SetControlsApp(&app);
  SetResourceFolder(RESOURCES_DIR);
  CRecordCDImage dlg;
  dlg.Create(IDD_RECORD_CD_IMAGE);
  // Half of them in the image.
  for (int i = 0; i < 500; ++i) dlg.m_availableList.SetSel(i * 2, TRUE);
  dlg.SendMessage(WM_COMMAND, 1000);
  for (auto _ : state) dlg.UpdateSpace();
  state.counters["image"] = dlg.m_image.argc();
  dlg.DestroyWindow();
  SetControlsApp(nullptr);
}
BENCHMARK(BM_CDImageMeter1000Playlists)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWindowBenchmarks(argc, argv, [] {
    std::filesystem::remove_all(Folder());
  });
}
