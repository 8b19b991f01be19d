// The settings windows as the user meets them: leaving the radio page with a changed ZIP code
// checked against a large station table, the tag dialog opening over a large library with many
// waiting tracks, and the new-files dialog opening on many reported files.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <utility>

#include "bench/WindowBenchWorld.h"
#include "Argv.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SetupSheet.h"

namespace {

namespace fs = std::filesystem;

// A program folder of its own with the application object and its library over it.
struct World : benchsupport::WindowWorld {
  World() {
    fs::create_directories(dir / "music");
    app->LoadLibrary();
  }
};

World& TheWorld() { return benchsupport::TheWorld<World>(); }

// 50,000 stations over 5,000 ZIP codes; the page leaves with each iteration's code changed,
// which opens and searches the table, the last code being the one searched longest.
void BM_RadioPageLeaveWithNewZip(benchmark::State& state) {
  World& w = TheWorld();
  RegisterLookupColumnTypes();
  static bool made = false;
  if (!std::exchange(made, true)) {
    CRecordTable<CStationRecord> master("MasterZIPTable");
    master.Open(w.program.c_str());
    for (int i = 0; i < 50000; ++i) {
      auto* s = new CStationRecord();
      s->frequency = i % 2 ? 87500 + (i % 200) * 100 : 530 + (i % 100) * 10;
      s->text6 = std::to_string(10000 + i / 10);
      s->callSign = "K" + std::to_string(i);
      master.AddRecord(s, 0);
    }
    if (master.Save(1, w.program.c_str()) != 0) state.SkipWithError("the station table was not saved");
  }
  w.app->WriteProfileString("Locations", "CurrentZIP", "10000");
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kRadioPage);
  sheet.Create(IDD_SETUP_SHEET);
  for (auto _ : state) {
    sheet.m_radio->m_zipList.SetWindowText("14999");
    if (!sheet.m_radio->OnKillActive() || sheet.m_radio->m_zip != "14999") state.SkipWithError("the ZIP code was refused");
  }
  sheet.DestroyWindow();
}
BENCHMARK(BM_RadioPageLeaveWithNewZip)->Unit(benchmark::kMillisecond);

// 100,000 tracks of which 1,000 wait for their tags (their files exist): the dialog from its
// creation until it shows, before its first tick.
void BM_TagDialogOpening(benchmark::State& state) {
  World& w = TheWorld();
  auto& tracks = w.app->m_musicTables.m_trackTable;
  // The library is made once: the benchmark function runs more than once.
  for (int i = tracks.GetCount(); i < 100000; ++i) {
    CTrackRecord* t = tracks.New();
    t->title = "Track " + std::to_string(i);
    t->path = (w.dir / "music" / (std::to_string(i) + ".mp3")).string();
    if (i % 100 == 0) {
      t->tagUpdatePending = 1;
      std::ofstream(t->path).put('x');
    }
    tracks.AddRecord(t, 0);
  }
  int waiting = 0;
  for (auto _ : state) {
    CFileUpdate dlg(nullptr);
    dlg.Create(IDD_FILE_UPDATE);
    waiting = dlg.m_total;
    dlg.DestroyWindow();
  }
  if (waiting != 1000) state.SkipWithError(("counted " + std::to_string(waiting) + " waiting tracks, not 1000").c_str());
}
BENCHMARK(BM_TagDialogOpening)->Unit(benchmark::kMillisecond);

// 500 reported MP3 files of 25 s (copies of one made by lame): the dialog from its creation,
// with every file's information read, until it shows.
void BM_NewFilesDialogOpening(benchmark::State& state) {
  World& w = TheWorld();
  const fs::path folder = w.dir / "found";
  fs::create_directories(folder);
  const std::string first = (folder / "0.mp3").string();
  const std::string make = "sox -q -n -r 44100 -c 2 -b 16 -t wav - synth 25 sine 440 | lame --quiet -b 32 - '" + first + "'";
  if (!fs::exists(first) && std::system(make.c_str()) != 0) state.SkipWithError("lame made no file");
  strargv files;
  files.add(first.c_str());
  for (int i = 1; i < 500; ++i) {
    const fs::path copy = folder / (std::to_string(i) + ".mp3");
    fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
    files.add(copy.c_str());
  }
  int listed = 0;
  for (auto _ : state) {
    CNewFilesDialog dlg(files, nullptr);
    dlg.Create(IDD_NEW_FILES);
    listed = dlg.m_table.GetCount();
    dlg.DestroyWindow();
  }
  if (listed != 500) state.SkipWithError("not every file was listed");
}
BENCHMARK(BM_NewFilesDialogOpening)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunWindowBenchmarks(argc, argv); }
