// The music-file presets and the playlist deletion as the user gets them, over a library of
// 100,000 tracks and 100,000 playlist entries: a preset of an artist with 5,000 tracks chosen
// up to the play call, the six presets' labels read again, a 1,000-entry playlist deleted
// from the Playlists view.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/WindowBenchWorld.h"
#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "bench/Player/PlaylistBenchLibrary.h"

namespace {

constexpr int kArtistTracks = 5000;

struct World : benchsupport::WindowWorld {
  std::unique_ptr<CControlTestDlg> dlg;
  RecordId bigArtist = 0;
  World() : WindowWorld(BenchFolder()) {
    CVelkMusicTables& lib = app->m_musicTables;
    // 100 playlists of 1,000 entries: 100,000 entries in all.
    FillBenchLibrary(lib, program, 100, 1000);
    // One artist holds 5,000 tracks; their file is real, so the first one can play.
    const std::string song = (dir / "song.mp3").string();
    std::ofstream(song) << "ID3";
    bigArtist = lib.m_artistTable.Get(0)->id;
    for (int i = 0; i < kArtistTracks; ++i) {
      CTrackRecord* t = lib.m_trackTable.Get(i * (lib.m_trackTable.GetCount() / kArtistTracks));
      t->artist = bigArtist;
      t->path = song;
    }
    lib.UpdateAllTableEntries();
    dlg = std::make_unique<CControlTestDlg>(nullptr);
    dlg->Create(108);
    dlg->SetPlayfilePage(TRUE);
    // Six large presets: a playlist, a playlist entry, a type, an album, the artist, a track.
    const FilePreset presets[6] = {
        {1, static_cast<int>(lib.m_playlistTable.Get(1)->id), 0, 0},
        {2, static_cast<int>(lib.m_playItemTable.Get(0)->id), 0, 0},
        {3, static_cast<int>(lib.m_categoryTable.Get(0)->id), 0, 0},
        {4, static_cast<int>(lib.m_albumTable.Get(0)->id), 0, 0},
        {5, static_cast<int>(bigArtist), 0, 0},
        {7, static_cast<int>(lib.m_trackTable.Get(0)->id), 0, 0},
    };
    for (int n = 0; n < 6; ++n) dlg->m_filePresets[n] = presets[n];
  }
  ~World() override {
    dlg->DestroyWindow();
    dlg.reset();
  }
};

World& TheWorld() { return benchsupport::TheWorld<World>(); }

void BM_SelectPresetOfALargeArtist(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    w.dlg->SelectPreset(5, 0, 0);  // all but the play call
    benchmark::DoNotOptimize(w.app->GetPlayQueueCount(1));
  }
  state.counters["queued"] = w.app->GetPlayQueueCount(1);
}
BENCHMARK(BM_SelectPresetOfALargeArtist)->Unit(benchmark::kMillisecond);

void BM_PresetLabelsOfSixLargePresets(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) w.dlg->ReadRadioPresets(1);
  state.counters["labelled"] = !w.dlg->PresetButton(5)->GetWindowText().empty();
}
BENCHMARK(BM_PresetLabelsOfSixLargePresets)->Unit(benchmark::kMillisecond);

void BM_DeleteAThousandEntryPlaylist(benchmark::State& state) {
  World& w = TheWorld();
  CVelkMusicTables& lib = w.app->m_musicTables;
  CTreeCtrl* tree = w.dlg->PlaylistTree();
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh 1,000-entry playlist in the tree, selected.
    CPlaylistRecord* list = lib.CreatePlaylist("Doomed", 1);
    std::vector<RecordId> items;
    for (int k = 0; k < 1000; ++k)
      items.push_back(playlists::AddPlayItem(lib, list->id, lib.m_trackTable.Get(k * 97)->id, PLAYITEM_TRACK));
    playlists::Renumber(lib, list->id, items);
    w.dlg->BuildPlaylistTree(0, FALSE);
    for (HTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item))
      if ((tree->GetItemData(item) & 0x0FFFFFFF) == list->id) tree->SelectItem(item);
    state.ResumeTiming();
    w.dlg->DeletePlaylistTreeItem();
  }
  state.counters["entries"] = lib.m_playItemTable.GetCount();
}
BENCHMARK(BM_DeleteAThousandEntryPlaylist)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunWindowBenchmarks(argc, argv); }
