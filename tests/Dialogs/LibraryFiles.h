// A music library in the test's program folder with real music files made by sox and lame.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Halvio/Library/MusicTables.h"

namespace dialogs_test {

// Runs a shell command line of the test's own making; true on exit status 0.
bool Shell(const std::string& command);
// Standard output of a command.
std::string Output(const std::string& command);

class TestLibrary {
 public:
  explicit TestLibrary(const std::string& programFolder);
  // A WAV file (44100 Hz, 16 bit, stereo) of `seconds` of a tone, and an MP3 made from one by lame.
  static std::string MakeWav(const std::string& path, double seconds, int hz = 440);
  static std::string MakeMp3(const std::string& path, double seconds, int kbps = 128);
  // A track with its file, linked to album, artist, composer and category by name.
  CTrackRecord* AddTrack(const std::string& title, const std::string& path, const std::string& album,
                         const std::string& albumFolder, const std::string& artist, const std::string& category = "Jazz",
                         const std::string& composer = "") {
    return AddTrack(*lib, title, path, album, albumFolder, artist, category, composer);
  }
  static CTrackRecord* AddTrack(CVelkMusicTables& lib, const std::string& title, const std::string& path,
                                const std::string& album, const std::string& albumFolder, const std::string& artist,
                                const std::string& category = "Jazz", const std::string& composer = "");
  CPlaylistRecord* Playlist(const std::string& name) { return lib->CreatePlaylist(name, 1); }
  void Link() { lib->UpdateAllTableEntries(); }

  std::unique_ptr<CVelkMusicTables> lib;
};

}  // namespace dialogs_test
