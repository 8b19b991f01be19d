// The benchmark library of a given size, shared by the benchmarks that run over a music library.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Halvio/Library/MusicTables.h"

namespace benchlib {

namespace fs = std::filesystem;

// A library folder per size, made once: tracks, albums (1 in 12.5 tracks), artists (1 in 33),
// composers, categories and a few playlists, saved as table files.
inline const std::string& LibraryFolder(int tracks) {
  static std::map<int, std::string> folders;
  auto it = folders.find(tracks);
  if (it != folders.end()) return it->second;
  std::string folder = "/tmp/persistio-bench-" + std::to_string(getpid()) + "-" + std::to_string(tracks);
  fs::create_directories(folder + "/Tables");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / f, fs::path(folder) / "Tables" / f,
                  fs::copy_options::overwrite_existing);
  {
    CVelkMusicTables lib;
    lib.SetProgramFolder(folder);
    lib.LoadSchemas();
    lib.Load();
    std::mt19937 rng(7);
    int albums = tracks * 2 / 25, artists = tracks * 3 / 100, composers = tracks / 200 + 1;
    std::vector<RecordId> cat, art, comp, alb;
    for (int i = 0; i < 30; ++i) cat.push_back(lib.FindOrAddCategory("Category " + std::to_string(i)));
    for (int i = 0; i < artists; ++i)
      art.push_back(lib.FindOrAddArtist("Artist " + std::to_string(i), cat[rng() % cat.size()]));
    for (int i = 0; i < composers; ++i)
      comp.push_back(lib.FindOrAddComposer("Composer " + std::to_string(i), cat[rng() % cat.size()]));
    for (int i = 0; i < albums; ++i)
      alb.push_back(lib.FindOrAddAlbum("Album " + std::to_string(i), art[rng() % art.size()],
                                       cat[rng() % cat.size()], "", "", comp[rng() % comp.size()]));
    for (int i = 0; i < tracks; ++i) {
      CTrackRecord* t = lib.m_trackTable.New();
      t->album = alb[static_cast<std::size_t>(i) % alb.size()];
      t->title = "Track title number " + std::to_string(i);
      t->number = i % 12 + 1;
      t->path = "/home/user/Music/Album " + std::to_string(t->album) + "/" + t->title + ".mp3";
      t->seconds = 120 + static_cast<int>(rng() % 300);
      t->size = t->seconds * 16;
      t->format = 128000;
      if (i % 5 == 0) t->artist = art[rng() % art.size()];
      lib.m_trackTable.AddRecord(t, 0);
    }
    lib.UpdateAllTableEntries();
    for (int p = 0; p < 20; ++p) {
      CPlaylistRecord* pl = lib.CreatePlaylist("Playlist", 1);
      for (int k = 0; k < 50; ++k) lib.AddToPlaylist(pl, 1, lib.m_trackTable.Get(static_cast<int>(rng() % tracks)));
    }
  }
  return folders[tracks] = folder;
}

}  // namespace benchlib
