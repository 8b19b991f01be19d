// The main window's player paths over a large library, as the user gets them: a finder
// selection change while stopped (with the Playing table saved), one search keystroke, the
// switch to the Tracks view, a Mode press that shuffles or unshuffles 100,000 queue entries,
// and the data-CD tree of a 700-file disc refilled as the search finds its files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "bench/Player/PlaylistBenchLibrary.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

struct World {
  fs::path dir;
  std::unique_ptr<CControlTestApp> app;
  std::unique_ptr<CControlTestDlg> dlg;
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
    app->OpenProfile();
    app->LoadLibrary();
    FillBenchLibrary(app->m_musicTables, (dir / "prog").string(), 0, 0);
    dlg = std::make_unique<CControlTestDlg>(nullptr);
    dlg->Create(108);
    dlg->m_startup = FALSE;
  }
  ~World() {
    dlg->DestroyWindow();
    dlg.reset();
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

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
BENCHMARK(BM_FinderSelectionChangeWhileStopped)->Unit(benchmark::kMillisecond);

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
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
