// The Music Finder grid over the benchmark library of 100,000 tracks: view refreshes, heading
// clicks, search keystrokes, sub-view builds, one painted page, a wheel notch, the heap the
// rows take, an artist renamed into another, and the combo list of 10,000 artists.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <filesystem>
#include <memory>

#include "bench/WindowBenchMain.h"
#include "../Persistio/LibraryGenerator.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/GridEdit.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "bench/SchedWait.h"

namespace {

constexpr int kTracks = 100000;

struct Fixture {
  std::unique_ptr<CVelkMusicTables> lib;
  CWnd parent;
  CMusicFinderGrid grid;
  explicit Fixture(bool realShape = false) {
    const std::string& folder = benchlib::LibraryFolder(kTracks, realShape);
    ControlsApp()->m_programFolder = folder;
    lib = std::make_unique<CVelkMusicTables>();
    lib->SetProgramFolder(folder);
    lib->LoadSchemas();
    lib->Load();
    parent.CreateEx(0, "BenchParent", "bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1000, 700), nullptr, 0);
    grid.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW | WS_VSCROLL, CRect(0, 0, 980, 18 + 40 * 14), &parent, 1001);
    grid.Init(18, TRUE, &grid, 1252, 517);
    grid.rowHeight = 14;
    grid.SendMessage(WM_SIZE, 0, MAKELPARAM(980, 18 + 40 * 14));
  }
  void Bind(CPersistTable* table, const char* info, int kind) {
    grid.SetTable(table, info, kind);
    grid.sortColumn = 1;
    grid.descending = FALSE;
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

// The same over 100,000 tracks shaped as a user's library.
Fixture& RealF() {
  static Fixture f(true);
  return f;
}

void BM_TrackViewRefreshSortedByTitle(benchmark::State& state) {
  Fixture& f = F();
  f.Bind(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  for (auto _ : state) f.grid.Refresh(TRUE);
  state.counters["rows"] = f.grid.RowCount();
}
BENCHMARK(BM_TrackViewRefreshSortedByTitle)->Unit(benchmark::kMillisecond);

// Clicks on the title and file headings in turn, in the track view of `f`.
void HeadingClicks(benchmark::State& state, Fixture& f) {
  f.Bind(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  f.grid.Refresh(TRUE);
  int heading = 2;
  for (auto _ : state) {
    f.grid.SortByColumn(heading, FALSE, 0, FALSE);
    heading = heading == 2 ? 3 : 2;
  }
}

void BM_TrackViewHeadingClick(benchmark::State& state) { HeadingClicks(state, F()); }
BENCHMARK(BM_TrackViewHeadingClick)->Unit(benchmark::kMillisecond);

// One search text typed again and again in the track view of `f`.
void SearchKeystroke(benchmark::State& state, Fixture& f, const char* text) {
  f.Bind(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  f.grid.Refresh(TRUE);
  for (auto _ : state) f.grid.SetSearchText(text);
  state.counters["rows"] = f.grid.RowCount();
  f.grid.SetSearchText("");
}

void BM_SearchKeystroke(benchmark::State& state) {
  static const char* kTexts[] = {"Track title number 4", "T", "no such text anywhere"};
  SearchKeystroke(state, F(), kTexts[state.range(0)]);
}
BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Keystrokes of a search over the library shaped as a user's: a word's start, one letter, no
// match. Also the sort of a heading click there.
void BM_SearchKeystrokeReal(benchmark::State& state) {
  static const char* kTexts[] = {"Melka", "T", "no such text anywhere"};
  SearchKeystroke(state, RealF(), kTexts[state.range(0)]);
}
BENCHMARK(BM_SearchKeystrokeReal)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_TrackViewHeadingClickReal(benchmark::State& state) { HeadingClicks(state, RealF()); }
BENCHMARK(BM_TrackViewHeadingClickReal)->Unit(benchmark::kMillisecond);

// The refresh of the track view sorted by title over the library shaped as a user's, as at start.
void BM_TrackViewRefreshSortedByTitleReal(benchmark::State& state) {
  Fixture& f = RealF();
  f.Bind(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  for (auto _ : state) f.grid.Refresh(TRUE);
  state.counters["rows"] = f.grid.RowCount();
}
BENCHMARK(BM_TrackViewRefreshSortedByTitleReal)->Unit(benchmark::kMillisecond);

void BM_SearchCleared(benchmark::State& state) {
  Fixture& f = F();
  f.Bind(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  f.grid.Refresh(TRUE);
  for (auto _ : state) {
    state.PauseTiming();
    f.grid.SetSearchText("Track title number 4");
    state.ResumeTiming();
    f.grid.SetSearchText("");
  }
}
BENCHMARK(BM_SearchCleared)->Unit(benchmark::kMillisecond);

void BM_OtherViews(benchmark::State& state) {
  Fixture& f = F();
  CPersistTable* tables[] = {&f.lib->m_albumTable, &f.lib->m_artistTable, &f.lib->m_categoryTable};
  const char* infos[] = {"MainAlbumInfo", "MainArtistInfo", "MainCategoryInfo"};
  int kinds[] = {FINDER_ALBUMS, FINDER_ARTISTS, FINDER_CATEGORIES};
  auto i = static_cast<std::size_t>(state.range(0));
  f.Bind(tables[i], infos[i], kinds[i]);
  for (auto _ : state) f.grid.Refresh(TRUE);
  state.counters["rows"] = f.grid.RowCount();
}
BENCHMARK(BM_OtherViews)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SubViewOfTheLargestCategory(benchmark::State& state) {
  Fixture& f = F();
  int best = 0;
  RecordId largest = 0;
  for (int i = 0; i < f.lib->m_categoryTable.GetCount(); ++i) {
    auto* c = static_cast<CCategoryRecord*>(f.lib->m_categoryTable.GetAt(i));
    int albums = 0;
    for (RecordId a = c->firstAlbum; CAlbumRecord* r = f.lib->m_albumTable.Find(a); a = r->nextInCategory) ++albums;
    if (albums > best) best = albums, largest = c->id;
  }
  int id = static_cast<int>(largest);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: f.grid.buildArtistTableByCategory(id, "SubArtistSort", "SubArtistInfo"); break;
      case 1: f.grid.buildAlbumTableByCategory(id, "SubAlbumSort", "SubAlbumInfo"); break;
      default: f.grid.buildTrackTableByCategory(id, "SubTrackSort", "SubTrackInfo"); break;
    }
  }
  state.counters["rows"] = f.grid.RowCount();
}
BENCHMARK(BM_SubViewOfTheLargestCategory)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PaintPage(benchmark::State& state) {
  Fixture& f = F();
  f.Bind(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  f.grid.Refresh(TRUE);
  f.grid.SetSearchText("title");
  CRect client;
  f.grid.GetClientRect(&client);
  CBitmap target;
  target.CreateBitmap(client.Width(), client.Height());
  CDC dc;
  dc.Begin(&target.image());
  for (auto _ : state) {
    if (state.range(0)) f.grid.OnVScroll(1, 3, nullptr);  // a wheel notch of three lines
    for (int i = f.grid.topRow; i < f.grid.topRow + 40 && i < f.grid.RowCount(); ++i)
      if (auto* t = static_cast<CTrackRecord*>(f.grid.RowRecord(i))) t->fileState = -1;
    f.grid.Paint(&dc);
  }
  dc.End();
  f.grid.SetSearchText("");
}
BENCHMARK(BM_PaintPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HeapPerRow(benchmark::State& state) {
  Fixture& f = F();
  f.Bind(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  f.grid.SetTable(&f.lib->m_categoryTable, "MainCategoryInfo", FINDER_CATEGORIES);
  f.grid.Refresh(TRUE);
  std::size_t before = mallinfo2().uordblks;
  for (auto _ : state) {
    f.grid.SetTable(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
    f.grid.sortColumn = 1;
    f.grid.Refresh(TRUE);
  }
  std::size_t after = mallinfo2().uordblks;
  state.counters["bytes_per_row"] =
      static_cast<double>(after > before ? after - before : 0) / std::max(1, f.grid.RowCount());
}
BENCHMARK(BM_HeapPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

// The heap the track view's rows take over the library shaped as a user's, with the search
// cache of a first keystroke.
void BM_HeapPerRowReal(benchmark::State& state) {
  Fixture& f = RealF();
  f.grid.SetTable(&f.lib->m_categoryTable, "MainCategoryInfo", FINDER_CATEGORIES);
  f.grid.Refresh(TRUE);
  // The cache an earlier search made goes first; large buffers are counted too.
  f.grid.searchCache.clear();
  auto heap = [] {
    const auto m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  std::size_t before = heap();
  for (auto _ : state) {
    f.grid.SetTable(&f.lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
    f.grid.sortColumn = 1;
    f.grid.Refresh(TRUE);
  }
  std::size_t rows = heap();
  f.grid.SetSearchText("M");
  std::size_t searched = heap();
  f.grid.SetSearchText("");
  const double n = std::max(1, f.grid.RowCount());
  state.counters["bytes_per_row"] = static_cast<double>(rows > before ? rows - before : 0) / n;
  state.counters["searched_bytes_per_row"] = static_cast<double>(searched > before ? searched - before : 0) / n;
}
BENCHMARK(BM_HeapPerRowReal)->Iterations(1)->Unit(benchmark::kMillisecond);

// An artist renamed in its cell to another artist's name in other case, ended with Enter:
// the two merge (tracks, albums, chains) and the view refreshes. Each round merges a fresh pair.
void BM_ArtistRenameWithMerge(benchmark::State& state) {
  Fixture& f = F();
  f.Bind(&f.lib->m_artistTable, "MainArtistInfo", FINDER_ARTISTS);
  f.grid.Refresh(TRUE);
  static int pair = 0;  // every round, repetitions too, merges a pair not merged before
  SchedWait where;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string from = "Artist " + std::to_string(2 * pair + 1), to = "ARTIST " + std::to_string(2 * pair);
    ++pair;
    int row = -1;
    for (int i = 0; i < f.grid.RowCount() && row < 0; ++i)
      if (static_cast<CArtistRecord*>(f.grid.RowRecord(i))->name == from) row = i;
    f.grid.currentRow = f.grid.editRow = row;
    f.grid.editColumn = 0;
    const bool editing = row >= 0 && f.grid.EditNextColumn(TRUE) && f.grid.editBox;
    if (editing) f.grid.editBox->SetWindowText(to);
    state.ResumeTiming();
    if (!editing) {
      state.SkipWithError("no artist left to rename");
      break;
    }
    where.Begin();
    f.grid.OnKey(13);
    where.End();
  }
  where.Report(state);
  state.counters["artists"] = f.lib->m_artistTable.GetCount();
}
BENCHMARK(BM_ArtistRenameWithMerge)->Iterations(5)->Unit(benchmark::kMillisecond);

// The artist combo of the album view as the user opens it: its list over 10,000 artists with
// files (the library's 3,000 and 7,000 more with a track each; last, as it grows the library).
void BM_FillArtistCombo(benchmark::State& state) {
  Fixture& f = F();
  [[maybe_unused]] static const bool grown = [&] {
    CVelkMusicTables& lib = *f.lib;
    for (int i = lib.m_artistTable.GetCount(); i < 10000; ++i) {
      CTrackRecord* t = lib.m_trackTable.New();
      t->title = "Added track " + std::to_string(i);
      t->path = "/home/user/Music/Added/" + t->title + ".mp3";
      t->artist = lib.FindOrAddArtist("Added artist " + std::to_string(i), 0);
      lib.m_trackTable.AddRecord(t, 0);
    }
    lib.UpdateAllTableEntries();
    return true;
  }();
  f.Bind(&f.lib->m_albumTable, "MainAlbumInfo", FINDER_ALBUMS);
  CComboBox combo;
  combo.Create(WS_CHILD | WS_VSCROLL | CBS_DROPDOWN, CRect(0, 0, 100, 200), &f.parent, 77);
  f.grid.editColumn = 2;
  SchedWait where;
  for (auto _ : state) {
    where.Begin();
    f.grid.FillEditCombo(&combo);
    where.End();
  }
  where.Report(state);
  state.counters["items"] = combo.GetCount();
  combo.DestroyWindow();
}
BENCHMARK(BM_FillArtistCombo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchsupport::RunWindowBenchmarks(argc, argv, [] {
    std::error_code ec;
    for (const char* n : {"100000", "real-100000"})
      std::filesystem::remove_all("/tmp/persistio-bench-" + std::to_string(getpid()) + "-" + n, ec);
  });
}
