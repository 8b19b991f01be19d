// The playlist trees as the user gets them: the playlist editor's and the main window's tree
// refilled over the large library, and the main window's first fill.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "PlaylistBenchLibrary.h"
#include "bench/WindowBenchWorld.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"

namespace {

struct World : benchsupport::WindowWorld {
  World() : WindowWorld(BenchFolder()) { FillBenchLibrary(app->m_musicTables, program, 100, 50); }
};

World& TheWorld() { return benchsupport::TheWorld<World>(); }

// Between two refills one playlist is renamed, as after an edit: the refill keeps the rows that
// stay. The editor refills so on every click in its finder, the main window after each edit.
void RenameOne(CVelkMusicTables& lib) {
  static int n = 0;
  lib.m_playlistTable.Get(7)->name = "Renamed " + std::to_string(++n);
}

void BM_EditorTreeFill(benchmark::State& state) {
  World& w = TheWorld();
  CPlaylistEditor editor(nullptr);
  for (auto _ : state) {
    RenameOne(w.app->m_musicTables);
    editor.BuildPlaylistTree(0);
  }
  state.counters["rows"] = static_cast<double>(editor.Tree().GetCount());
  editor.DestroyWindow();
}
BENCHMARK(BM_EditorTreeFill)->Unit(benchmark::kMillisecond);

void BM_MainWindowTreeFill(benchmark::State& state) {
  World& w = TheWorld();
  CControlTestDlg dlg(nullptr);
  dlg.Create(108);
  dlg.BuildPlaylistTree(0, FALSE);
  for (auto _ : state) {
    RenameOne(w.app->m_musicTables);
    dlg.BuildPlaylistTree(0, FALSE);
  }
  state.counters["rows"] = static_cast<double>(dlg.PlaylistTree()->GetCount());
  dlg.DestroyWindow();
}
BENCHMARK(BM_MainWindowTreeFill)->Unit(benchmark::kMillisecond);

// The first fill of a new main window: every row is made, and the process takes fresh memory
// for them from the system.
void BM_MainWindowFirstTreeFill(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    auto dlg = std::make_unique<CControlTestDlg>(nullptr);
    dlg->Create(108);
    state.ResumeTiming();
    dlg->BuildPlaylistTree(0, FALSE);
    state.PauseTiming();
    dlg->DestroyWindow();
    dlg.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowFirstTreeFill)->Unit(benchmark::kMillisecond);

// A click on a row of the last playlist while nothing plays: the play entries of the row are
// collected with their places in the tree, right after a fill.
void BM_MainWindowTreeSelection(benchmark::State& state) {
  TheWorld();
  CControlTestDlg dlg(nullptr);
  dlg.Create(108);
  CTreeCtrl* tree = dlg.PlaylistTree();
  std::size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dlg.BuildPlaylistTree(0, FALSE);
    HTREEITEM last = tree->GetRootItem();
    while (HTREEITEM next = tree->GetNextSiblingItem(last)) last = next;
    tree->SelectItem(tree->GetChildItem(last));
    state.ResumeTiming();
    std::vector<QueueEntry> got;
    dlg.CollectPlaylistTreeItems(-1, &got, TRUE);
    entries = got.size();
  }
  state.counters["entries"] = static_cast<double>(entries);
  dlg.DestroyWindow();
}
BENCHMARK(BM_MainWindowTreeSelection)->Unit(benchmark::kMillisecond);

// The editor's 50-ms tick with its finder listing every track and the playing track last, so
// that the search for the playing row runs through all of them.
void BM_EditorTick(benchmark::State& state) {
  World& w = TheWorld();
  CPlaylistEditor editor(nullptr);
  editor.ShowFinderView(4, TRUE);
  const int rows = editor.Finder().RowCount();
  if (rows == 0) state.SkipWithError("the finder lists no tracks");
  w.app->m_page = 3;
  w.app->SetPlayingQueue({static_cast<int>(editor.Finder().RowRecord(rows - 1)->id)});
  w.app->SetPlayQueueIndex(0, 1);
  for (auto _ : state) editor.OnTimer(0x1234);
  state.counters["rows"] = rows;
  state.counters["playingRow"] = editor.Finder().m_playingRow;
  editor.DestroyWindow();
}
BENCHMARK(BM_EditorTick)->Unit(benchmark::kMicrosecond);

}  // namespace
