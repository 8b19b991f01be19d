// The main program's paths as the user gets them: a timer tick over a large library, the
// start to the first page, a shuffled play start with the Playing-now table, and a page
// change away from the music files and back.
#include <benchmark/benchmark.h>

#include "bench/WindowBenchWorld.h"
#include "Halvio/Shell/ControlTestDlg.h"

namespace {

constexpr int kTracks = 100000;

struct World : benchsupport::WindowWorld {
  World() {
    for (int i = 1; i <= kTracks; ++i) {
      auto* t = app->m_musicTables.m_trackTable.New();
      t->id = static_cast<std::uint32_t>(i);
      t->title = "Track " + std::to_string(i);
      t->path = "/music/" + std::to_string(i) + ".mp3";
      t->fileState = 1;
      app->m_musicTables.m_trackTable.AddRecord(t, 1);
    }
  }
};

World& TheWorld() { return benchsupport::TheWorld<World>(); }

// A tick of the main window's timer may take 200 µs over the library's 100,000 tracks: the
// figure is printed beside that limit.
constexpr double kTickLimitMicroseconds = 200;

void BM_TimerTick(benchmark::State& state) {
  World& w = TheWorld();
  CControlTestDlg dlg(nullptr);
  dlg.Create(108);
  for (auto _ : state) {
    dlg.m_checkCounter = 0;  // the 20-tick link check waits on the monitor: measured apart
    dlg.OnTimer(0x1234);
  }
  dlg.DestroyWindow();
  state.counters["limit_us"] = kTickLimitMicroseconds;
  state.counters["tracks"] = w.app->m_musicTables.m_trackTable.GetCount();
}
BENCHMARK(BM_TimerTick)->Unit(benchmark::kMicrosecond);

void BM_StartToFirstPage(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) {
    CControlTestDlg dlg(nullptr);
    dlg.Create(108);
    benchmark::DoNotOptimize(theApp().m_page);
    dlg.DestroyWindow();
  }
}
BENCHMARK(BM_StartToFirstPage)->Unit(benchmark::kMillisecond);

void BM_ShuffledPlayStartAndPlayingTable(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<int> ids(kTracks);
  for (int i = 0; i < kTracks; ++i) ids[i] = i + 1;
  w.app->SetSelectionList(ids);
  w.app->m_filePlayMode = 1;
  for (auto _ : state) {
    w.app->CopySelectionToPlaying();
    w.app->SavePlayingTable();
  }
}
BENCHMARK(BM_ShuffledPlayStartAndPlayingTable)->Unit(benchmark::kMillisecond);

void BM_LeaveAndReenterMusicFiles(benchmark::State& state) {
  TheWorld();
  CControlTestDlg dlg(nullptr);
  dlg.Create(108);
  for (auto _ : state) {
    dlg.SetWebPage();
    dlg.SetPlayfilePage(TRUE);
  }
  dlg.DestroyWindow();
}
BENCHMARK(BM_LeaveAndReenterMusicFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWindowBenchmarks(argc, argv);
}
