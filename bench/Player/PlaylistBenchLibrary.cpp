/*
 * Builds a large music library in memory from index arithmetic alone, so equal arguments give the
 * same records on each run. BenchFolder prepares a program folder holding the schema files, and
 * FillBenchLibrary loads a library from such a folder and fills it. Categories come first, then
 * artists, albums, tracks and playlists, because each step stores ids that AddRecord returned in
 * the step before.
 */
#include "PlaylistBenchLibrary.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Halvio/Player/PlaylistEdits.h"

using namespace playlists;
namespace fs = std::filesystem;

std::string BenchFolder() {
  // A fresh folder for every library: a library loads what an earlier one left there.
  static const std::string base = [] {
    std::string b = "/tmp/playlist-bench-" + std::to_string(getpid());
    // Runs once, at normal exit, and removes the folders of all libraries together. The lambda
    // rebuilds the path because atexit takes a plain function, which cannot capture b.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all("/tmp/playlist-bench-" + std::to_string(getpid()), ec);
    });
    return b;
  }();
  static int made = 0;
  const std::string f = base + "/" + std::to_string(++made);
  fs::create_directories(f + "/Tables");
  for (const char* name : {"TabVer.VSV", "TabSchema.VSK"})
    fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / name, fs::path(f) / "Tables" / name, fs::copy_options::overwrite_existing);
  return f;
}

void FillBenchLibrary(CVelkMusicTables& library, const std::string& folder, int playlists, int itemsEach) {
  CVelkMusicTables* lib = &library;
  lib->SetProgramFolder(folder);
  lib->LoadSchemas();
  lib->Load();
  std::vector<RecordId> categories, artists, albums, tracks;
  for (int i = 0; i < 20; ++i) {
    auto* c = lib->m_categoryTable.New();
    c->name = "Type " + std::to_string(i);
    categories.push_back(lib->m_categoryTable.AddRecord(c, 0));
  }
  for (int i = 0; i < 3000; ++i) {
    auto* a = lib->m_artistTable.New();
    a->name = "Artist " + std::to_string(i);
    a->category = categories[static_cast<std::size_t>(i % 20)];
    artists.push_back(lib->m_artistTable.AddRecord(a, 0));
  }
  for (int i = 0; i < 8000; ++i) {
    auto* a = lib->m_albumTable.New();
    a->name = "Album " + std::to_string(i);
    a->artist = artists[static_cast<std::size_t>(i % 3000)];
    a->category = categories[static_cast<std::size_t>(i % 20)];
    albums.push_back(lib->m_albumTable.AddRecord(a, 0));
  }
  for (int i = 0; i < 100000; ++i) {
    auto* t = lib->m_trackTable.New();
    t->title = "Song " + std::to_string(i);
    const std::size_t album = static_cast<std::size_t>(i % 8000);
    t->album = albums[album];
    t->artist = artists[album % 3000];
    // Agrees with the artist's own category because 3000 is a multiple of 20: album 3001 has
    // artist 1, and both give category 1.
    t->category = categories[album % 20];
    // Track 8000 returns to album 0 as number 2; the first 4,000 albums get 13 tracks, the others
    // 12.
    t->number = i / 8000 + 1;
    t->seconds = 180 + i % 120;
    t->size = 3000 + i % 1000;
    t->path = "/nonexistent/music/" + std::to_string(i) + ".mp3";
    tracks.push_back(lib->m_trackTable.AddRecord(t, 0));
  }
  lib->UpdateAllTableEntries();
  for (int p = 0; p < playlists; ++p) {
    CPlaylistRecord* list = lib->CreatePlaylist("List " + std::to_string(p), 1);
    std::vector<RecordId> items;
    for (int k = 0; k < itemsEach; ++k) {
      // Runs on across playlists so that their picks differ. With 50 items each, item 1 of list 1
      // has n = 51 and takes track 403869 % 100000 = 3869.
      const std::size_t n = static_cast<std::size_t>(p * itemsEach + k);
      if (k < 5 && p < 1) items.push_back(AddPlayItem(*lib, list->id, categories[k], PLAYITEM_CATEGORY));
      else if (k % 5 == 0) items.push_back(AddPlayItem(*lib, list->id, albums[n % albums.size()], PLAYITEM_ALBUM));
      else items.push_back(AddPlayItem(*lib, list->id, tracks[(n * 7919) % tracks.size()], PLAYITEM_TRACK));
    }
    Renumber(*lib, list->id, items);
  }
  lib->UpdatePlaylistTotals();
}
