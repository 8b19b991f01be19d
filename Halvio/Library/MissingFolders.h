// Folders found missing while one walk over a play list looks for a file it can play. A library
// whose disk is gone (unplugged, not mounted) would otherwise ask the disk once for every track
// it holds before the walk ends; with this it asks about the first track's folders only.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "Halvio/Library/Records.h"

class CMissingFolders {
 public:
  // Whether the track's file is there (its file state refreshed); a track whose folder was
  // already found missing is missing without asking the disk again.
  bool FileThere(CTrackRecord& track);

 private:
  bool KnownGone(std::string_view folder);
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> m_folders;
  std::string m_lastGone;  // the outermost gone folder found last
};
