// The benchmark library of a given size, shared by the benchmarks that run over a music library.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Halvio/Library/MusicTables.h"

namespace benchlib {

namespace fs = std::filesystem;

// A folder of this run named by `name`, holding the tables' schema and nothing else.
inline std::string NewLibraryFolder(const std::string& name) {
  std::string folder = "/tmp/persistio-bench-" + std::to_string(getpid()) + "-" + name;
  fs::create_directories(folder + "/Tables");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / f, fs::path(folder) / "Tables" / f,
                  fs::copy_options::overwrite_existing);
  return folder;
}

inline void OpenEmpty(CVelkMusicTables& lib, const std::string& folder) {
  lib.SetProgramFolder(folder);
  lib.LoadSchemas();
  lib.Load();
}

// A library folder per size, made once: tracks, albums (1 in 12.5 tracks), artists (1 in 33),
// composers, categories and a few playlists, saved as table files.
inline const std::string& LibraryFolder(int tracks) {
  static std::map<int, std::string> folders;
  auto it = folders.find(tracks);
  if (it != folders.end()) return it->second;
  const std::string folder = NewLibraryFolder(std::to_string(tracks));
  {
    CVelkMusicTables lib;
    OpenEmpty(lib, folder);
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

// Text of varied lengths from syllables, as names and titles run: words of 2 to 9 letters,
// capitalised, joined by spaces, cut to `length` at a word's end where one is near.
inline std::string Words(std::mt19937& rng, std::size_t length) {
  static const char* kSyllables[] = {"ka", "lo", "ri", "an", "mel", "so", "ta", "ven", "dor", "is",
                                     "el", "mar", "ne", "ul", "ber", "gi", "sta", "no", "ra", "tum",
                                     "li", "fa", "qu", "or", "zen", "pa", "ho", "ly", "se", "wi"};
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    const std::size_t syllables = 1 + rng() % 4;
    const std::size_t start = text.size();
    for (std::size_t s = 0; s < syllables; ++s) text += kSyllables[rng() % std::size(kSyllables)];
    text[start] = static_cast<char>(text[start] - 'a' + 'A');
  }
  text.resize(length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A library folder shaped as a user's: 8,000 albums and 2,000 artists per 100,000 tracks,
// titles of 5 to 25 characters, paths of 100 to 120 bytes as
// /home/<user>/Music/<Artist>/<Album>/<Artist> - <Album> NN <Title>.mp3 and file keys of about
// 40 to 60 bytes (<Artist> - <Album> NN <Title>), a few composers, 30 categories and playlists.
inline const std::string& RealShapeLibraryFolder(int tracks) {
  static std::map<int, std::string> folders;
  auto it = folders.find(tracks);
  if (it != folders.end()) return it->second;
  const std::string folder = NewLibraryFolder("real-" + std::to_string(tracks));
  {
    CVelkMusicTables lib;
    OpenEmpty(lib, folder);
    std::mt19937 rng(11);
    const int albums = std::max(1, tracks * 2 / 25), artists = std::max(1, tracks / 50);
    const int composers = tracks / 500 + 1;
    std::vector<RecordId> cat, comp;
    std::vector<std::string> artistNames;
    std::vector<RecordId> art;
    for (int i = 0; i < 30; ++i) cat.push_back(lib.FindOrAddCategory(Words(rng, 4 + rng() % 10)));
    for (int i = 0; i < artists; ++i) {
      // Names may repeat as generated: the library keeps one record per name.
      std::string name = Words(rng, 6 + rng() % 15);
      artistNames.push_back(name);
      art.push_back(lib.FindOrAddArtist(name, cat[rng() % cat.size()]));
    }
    for (int i = 0; i < composers; ++i) comp.push_back(lib.FindOrAddComposer(Words(rng, 6 + rng() % 14), cat[rng() % cat.size()]));
    struct Album {
      RecordId id;
      std::size_t artist;
      std::string name;
      RecordId category;
      RecordId composer;
    };
    std::vector<Album> alb;
    for (int i = 0; i < albums; ++i) {
      Album a{0, rng() % art.size(), Words(rng, 8 + rng() % 17), cat[rng() % cat.size()],
              rng() % 8 == 0 ? comp[rng() % comp.size()] : 0};
      a.id = lib.FindOrAddAlbum(a.name, art[a.artist], a.category, "", "", a.composer);
      if (CAlbumRecord* r = lib.m_albumTable.Find(a.id)) r->folder = a.name;
      alb.push_back(std::move(a));
    }
    static const char* kUsers[] = {"kristiina", "johannes", "marta", "aleksander", "liisbeth"};
    const std::string home = std::string("/home/") + kUsers[rng() % std::size(kUsers)] + "/Music/";
    std::vector<int> numberInAlbum(alb.size(), 0);
    for (int i = 0; i < tracks; ++i) {
      // Albums of varied sizes: a few tracks to twenty or more.
      const std::size_t ai = rng() % 3 == 0 ? static_cast<std::size_t>(i) % alb.size() : rng() % alb.size();
      const Album& a = alb[ai];
      const std::string& artist = artistNames[a.artist];
      const int number = ++numberInAlbum[ai];
      const std::string nn = (number < 10 ? "0" : "") + std::to_string(number);
      const std::string head = home + artist + "/" + a.name + "/" + artist + " - " + a.name + " " + nn + " ";
      // The title's length makes the path 100 to 120 bytes where 5 to 25 characters allow.
      const std::size_t want = 100 + rng() % 21;
      const std::size_t room = want > head.size() + 4 ? want - head.size() - 4 : 5;
      const std::string title = Words(rng, std::clamp<std::size_t>(room, 5, 25));
      CTrackRecord* t = lib.m_trackTable.New();
      t->album = a.id;
      t->artist = art[a.artist];
      t->category = a.category;
      t->composer = a.composer;
      t->title = title;
      t->fileKey = artist + " - " + a.name + " " + nn + " " + title;
      t->number = number;
      t->path = head + title + ".mp3";
      t->seconds = 90 + static_cast<int>(rng() % 400);
      t->format = rng() % 4 == 0 ? 0x80000000u | 192000 : 128000 + 64000 * (rng() % 3);
      t->size = t->seconds * static_cast<int>((t->format & 0xFFFFFF) / 8000);
      t->lastPlayed = rng() % 3 == 0 ? 1700000000 + static_cast<int>(rng() % 40000000) : 0;
      t->playCount = t->lastPlayed ? 1 + static_cast<int>(rng() % 40) : 0;
      lib.m_trackTable.AddRecord(t, 0);
    }
    lib.UpdateAllTableEntries();
    for (int p = 0; p < 20; ++p) {
      CPlaylistRecord* pl = lib.CreatePlaylist(Words(rng, 6 + rng() % 12), 1);
      for (int k = 0; k < 50; ++k) lib.AddToPlaylist(pl, 1, lib.m_trackTable.Get(static_cast<int>(rng() % tracks)));
    }
  }
  return folders[tracks] = folder;
}

// The library folder of `tracks` in either shape: the compact one above or a user's.
inline const std::string& LibraryFolder(int tracks, bool realShape) {
  return realShape ? RealShapeLibraryFolder(tracks) : LibraryFolder(tracks);
}

}  // namespace benchlib
