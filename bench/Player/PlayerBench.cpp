// The main window's player paths over a large library (and 1,000 playlists), as the user gets
// them: a finder selection change while stopped (with the Playing table saved), one search
// keystroke, the switch to the Tracks view, the playing row on a timer tick, a Mode press that
// shuffles or unshuffles 100,000 queue entries, the data-CD tree of a 700-file disc refilled as
// the search finds its files, and for a 20-track disc in a virtual drive: the CD album shown
// again, the work after a recorded track, and a lookup's answer taken in.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Halvio/Shell/ControlTestApp.h"
#include "tests/support/StandInDialogs.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "bench/Player/PlaylistBenchLibrary.h"
#include "bench/WindowBenchMain.h"
#include "platform/devices/CdImage.h"
#include "platform/devices/VirtualDrive.h"
#include "platform/media/WaveDevice.h"
#include "platform/ui/Resources.h"
#include "VidirIzo/AudioComposer.h"
#include "VidirIzo/AudioInterface.h"

namespace fs = std::filesystem;

namespace {

struct World {
  fs::path dir;
  std::unique_ptr<CControlTestApp> app;
  std::unique_ptr<CControlTestDlg> dlg;
  std::shared_ptr<platform::VirtualDrive> drive;
  World() {
    const std::string bin = QCoreApplication::applicationDirPath().toStdString() + "/../bin";
    dir = fs::path(QCoreApplication::applicationDirPath().toStdString()) / ("player-bench-" + std::to_string(getpid()));
    for (const char* sub : {"run", "config", "state", "prog"}) fs::create_directories(dir / sub);
    setenv("HALVIO_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("HALVIO_CONFIG_DIR", (dir / "config").c_str(), 1);
    setenv("HALVIO_STATE_DIR", (dir / "state").c_str(), 1);
    setenv("HALVIO_PROGRAM_DIR", (dir / "prog").c_str(), 1);
    setenv("HALVIO_NO_REAL_CD", "1", 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / ".local").c_str(), 1);
    std::error_code ec;
    fs::copy(bin + "/Tables", dir / "prog" / "Tables", fs::copy_options::recursive, ec);
    SetResourceFolder(bin + "/Resources");
    app = std::make_unique<CControlTestApp>();
    app->SetDialogs(std::make_unique<testsupport::StandInDialogs>());
    app->OpenProfile();
    app->LoadLibrary();
    FillBenchLibrary(app->m_musicTables, (dir / "prog").string(), 1000, 20);
    // A virtual drive and sound card: the disc is read by the real engine.
    platform::SetRealCdDrivesEnabled(false);
    platform::ClearVirtualCdDrives();
    VirtualSoundCard::Install(std::make_shared<VirtualSoundCard>(8.0));
    std::string error;
    drive = platform::VirtualDrive::Create("vcd0", "", {}, &error);
    platform::AddVirtualCdDrive(drive);
    dlg = std::make_unique<CControlTestDlg>(nullptr);
    dlg->Create(108);
    dlg->m_startup = FALSE;
  }
  ~World() {
    if (app->m_cdPlayer.Audio()) app->m_cdPlayer.Audio()->RipStop();
    app->m_cdPlayer.PlayStop();
    dlg->DestroyWindow();
    dlg.reset();
    app->m_cdPlayer.Close();
    app.reset();
    platform::ClearVirtualCdDrives();
    VirtualSoundCard::Install(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The world ends before the toolkit does: its window cannot outlive the application object.
std::unique_ptr<World>& WorldSlot() {
  static std::unique_ptr<World> world;
  return world;
}

World& TheWorld() {
  if (!WorldSlot()) WorldSlot() = std::make_unique<World>();
  return *WorldSlot();
}

// Serves the window until `done` holds (or 20 s pass).
bool Serve(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The CD page with a 20-track disc read, its album in the library; every track marked.
CControlTestDlg& DiscShown() {
  World& w = TheWorld();
  CControlTestDlg& dlg = *w.dlg;
  if (dlg.m_cdState != 1) {
    w.app->WriteProfileInt("General", "AutoPlayCD", 0);
    w.app->WriteProfileInt("Internet", "UseCDDB", 0);
    w.app->WriteProfileString("Locations", "Music", (w.dir / "music").c_str());
    dlg.SetCDPage(TRUE);
    std::vector<platform::CdImageTrackSpec> specs;
    for (std::uint32_t i = 0; i < 20; ++i) specs.push_back({platform::CdFill::Sine, 75, 1, 100 * i});
    const std::string cue = (w.dir / "disc.cue").string();
    std::string error;
    if (!platform::WriteCdImage(cue, specs, &error) || !w.drive->InsertDisc(cue, &error)) throw std::runtime_error(error);
    Serve([&] { return dlg.m_discSpinningUp || dlg.m_cdState != 0; });
    w.app->m_cdPlayer.Audio()->OnCDDeviceArrival();
    if (!Serve([&] { return dlg.m_cdState == 1 && dlg.m_cdTrackTable.GetCount() == 20; }))
      throw std::runtime_error("the disc was not read");
  }
  dlg.SetCDPage(TRUE);
  return dlg;
}

void BM_ShowCurrentCDAlbum(benchmark::State& state) {
  CControlTestDlg& dlg = DiscShown();
  for (auto _ : state) dlg.ShowCurrentCDAlbum();
  state.counters["rows"] = dlg.m_cdTrackTable.GetCount();
}
BENCHMARK(BM_ShowCurrentCDAlbum)->Unit(benchmark::kMillisecond);

// A lookup's answer for the disc in the drive: 20 titles, the album renamed each time.
CDiscInfo LookupAnswer(int round) {
  CDiscInfo info;
  info.m_lookupString = TheWorld().app->m_cdPlayer.GetCDDBTocString();
  info.m_status = CDDB_STATUS_FOUND;
  const std::string mark = round % 2 ? " B" : " A";
  info.m_albumTitle = "Bench Disc" + mark;
  info.m_albumArtist = "Bench Artist";
  info.m_albumGenre = "Bench";
  info.m_tracks.resize(20);
  for (int i = 0; i < 20; ++i) info.m_tracks[static_cast<std::size_t>(i)].m_title = "Bench Song " + std::to_string(i + 1) + mark;
  return info;
}

// The whole answer taken in: it ends by saving the library, whose part the next benchmark gives.
void BM_CDDBCallback20Tracks(benchmark::State& state) {
  CControlTestDlg& dlg = DiscShown();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CDiscInfo info = LookupAnswer(round++);
    state.ResumeTiming();
    dlg.CDDBCallback(&info);
  }
  state.counters["albums"] = TheWorld().app->m_musicTables.m_albumTable.GetCount();
}
BENCHMARK(BM_CDDBCallback20Tracks)->Unit(benchmark::kMillisecond);

void BM_LibrarySaveAfterALookup(benchmark::State& state) {
  CControlTestDlg& dlg = DiscShown();
  auto& lib = TheWorld().app->m_musicTables;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CDiscInfo info = LookupAnswer(round++);
    dlg.CDDBCallback(&info);
    lib.m_albumTable.MarkChanged();
    lib.m_trackTable.MarkChanged();
    state.ResumeTiming();
    lib.Save();
  }
}
BENCHMARK(BM_LibrarySaveAfterALookup)->Unit(benchmark::kMillisecond);

// One track recorded while the next is marked: its file placed and the library, the track
// list and the finder brought up to date over 1,000 playlists, then the next track begun.
void BM_PostRipWorkPerTrack(benchmark::State& state) {
  CControlTestDlg& dlg = DiscShown();
  World& w = TheWorld();
  CAudioInterface* audio = w.app->m_cdPlayer.Audio();
  const fs::path folder = w.dir / "ripped";
  fs::create_directories(folder);
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    audio->RipStop();
    for (int i = 0; i < dlg.m_cdTrackTable.GetCount(); ++i) dlg.m_cdTrackTable.Get(i)->check = 0;
    const int row = k++ % 19;
    dlg.m_cdTrackTable.Get(row)->check = 2;
    dlg.m_cdTrackTable.Get(row + 1)->check = 1;
    dlg.m_ripTrack = row;
    dlg.m_ripTempPath = (folder / "$track.tmp").string();
    dlg.m_ripFinalPath = (folder / ("Track " + std::to_string(row + 1) + ".wav")).string();
    dlg.m_ripPriorPath.clear();
    std::ofstream(dlg.m_ripTempPath) << "RIFF";
    w.app->m_recording = 1;
    state.ResumeTiming();
    dlg.OnRipEvent(RIP_FINISHED, 1);
  }
  audio->RipStop();
  w.app->m_recording = 0;
  state.counters["playlists"] = w.app->m_musicTables.m_playlistTable.GetCount();
}
BENCHMARK(BM_PostRipWorkPerTrack)->Unit(benchmark::kMillisecond);

// The music-file page stopped, the finder on its Tracks view.
CControlTestDlg& TracksView() {
  World& w = TheWorld();
  w.app->m_playState = 0;
  w.dlg->SetPlayfilePage(TRUE);
  if (w.dlg->m_finderView != 4) w.dlg->ShowFinderView(4, FALSE);
  return *w.dlg;
}

void BM_FinderSelectionChangeWhileStopped(benchmark::State& state) {
  CControlTestDlg& dlg = TracksView();
  int row = 0;
  for (auto _ : state) {
    // A plain click: the one row chosen and current.
    dlg.m_finderGrid.SelectAll(FALSE);
    dlg.m_finderGrid.SetCurSel(row);
    dlg.m_finderGrid.SelectRange(row, -1);
    dlg.OnSelchangeFinderList();
    row = (row + 7919) % 100000;
  }
  state.counters["rows"] = dlg.m_finderGrid.RowCount();
  state.counters["queue"] = TheWorld().app->GetPlayQueueCount(-1);
}
// The first change after the view was shown checks every track's file; warm-up takes it.
BENCHMARK(BM_FinderSelectionChangeWhileStopped)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
  CControlTestDlg& dlg = TracksView();
  int n = 0;
  for (auto _ : state) {
    // One letter typed, or taken back.
    dlg.SetDlgItemText(1124, (n++ % 2) ? "Song 12" : "Song 123");
    dlg.OnEditchangeSearchCombo();
  }
  dlg.SetDlgItemText(1124, "");
  dlg.OnEditchangeSearchCombo();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_ShowTracksView(benchmark::State& state) {
  CControlTestDlg& dlg = TracksView();
  for (auto _ : state) {
    state.PauseTiming();
    dlg.ShowFinderView(3, FALSE);
    state.ResumeTiming();
    dlg.ShowFinderView(4, FALSE);
  }
}
BENCHMARK(BM_ShowTracksView)->Unit(benchmark::kMillisecond);

// The timer's playing-row work on one tick: the row of the playing track in the Tracks view of
// 100,000 rows, found again where it was (a tick while the same track plays) or anew (the next
// track began).
void BM_PlayingRowTick(benchmark::State& state) {
  CControlTestDlg& dlg = TracksView();
  World& w = TheWorld();
  auto& tracks = w.app->m_musicTables.m_trackTable;
  const bool moved = state.range(0) != 0;
  int pick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (moved || pick == 0) {
      pick = (pick + 7919) % 100000;
      w.app->SetBothQueues({{static_cast<int>(tracks.Get(pick)->id), 0, 0}});
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(dlg.FindPlayingRow());
  }
  state.counters["rows"] = dlg.m_finderGrid.RowCount();
}
BENCHMARK(BM_PlayingRowTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A Mode press over a paused queue of 100,000 entries, from mode `range(0)`: 0 shuffles the
// queue (into Shuffle), 2 unshuffles it (Shuffle Repeat to Repeat); with `range(1)` the finder
// shows Playing now, whose table of the queue's tracks is rebuilt and shown again.
void BM_ModePressOver100kQueue(benchmark::State& state) {
  CControlTestDlg& dlg = TracksView();
  World& w = TheWorld();
  std::vector<QueueEntry> entries;
  for (int i = 0; i < 100000; ++i) entries.push_back({static_cast<int>(w.app->m_musicTables.m_trackTable.Get(i)->id), 0, 0});
  w.app->SetBothQueues(entries);
  w.app->m_playState = 2;  // paused: the playing entry keeps its place
  const int from = static_cast<int>(state.range(0));
  if (state.range(1)) dlg.ShowFinderView(6, FALSE);
  for (auto _ : state) {
    state.PauseTiming();
    w.app->m_filePlayMode = from;
    w.app->WriteProfileInt("General", "PlayMode", from);
    state.ResumeTiming();
    dlg.OnMode();
  }
  w.app->m_playState = 0;
  if (state.range(1)) dlg.ShowFinderView(4, FALSE);
}
BENCHMARK(BM_ModePressOver100kQueue)->Args({0, 0})->Args({2, 0})->Args({0, 1})->Args({2, 1})->Unit(benchmark::kMillisecond);

// The search reports every tenth file: the tree is refilled each time, 70 fills in all.
void BM_DataDiscOf700FilesWithRefills(benchmark::State& state) {
  World& w = TheWorld();
  CControlTestDlg& dlg = *w.dlg;
  std::vector<MediaInfo> all(700);
  for (int i = 0; i < 700; ++i) {
    MediaInfo& m = all[static_cast<std::size_t>(i)];
    m.fileName = "/media/disc/Artist " + std::to_string(i / 70) + "/Album " + std::to_string(i / 10) + "/" +
                 std::to_string(i % 10 + 1) + " Song.mp3";
    m.title = "Song " + std::to_string(i);
    m.trackNumber = i % 10 + 1;
    m.duration = 200 + i % 60;
    m.mediaType = kMediaMP3Constant;
  }
  dlg.m_dataCDRoot = "/media/disc";
  for (auto _ : state) {
    for (std::size_t n = 10; n <= all.size(); n += 10) {
      dlg.m_dataCDFound.assign(all.begin(), all.begin() + static_cast<long>(n));
      dlg.BuildPlaylistTree(0, 1);
    }
  }
  state.counters["rows"] = static_cast<double>(dlg.m_dataCDTree.GetCount());
  dlg.m_dataCDFound.clear();
  dlg.BuildPlaylistTree(0, 1);
}
BENCHMARK(BM_DataDiscOf700FilesWithRefills)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWindowBenchmarks(argc, argv, [] { WorldSlot().reset(); });
}
