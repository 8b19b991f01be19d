// The main window's data-CD tree: the disc's music files grouped into folder rows in the
// order the media finder found them, files of one folder by track number.
#pragma once

#include <string>
#include <vector>

#include "AudioParseLib/MediaInfo.h"

namespace playlists {

struct DataCDRow {
  std::string text;
  int fileIndex = -1;  // index into the disc's file list; -1 for a folder row
  std::vector<DataCDRow> children;
};

struct DataCDTree {
  std::vector<DataCDRow> roots;
  std::vector<int> order;  // file indexes in the order of the tree's file rows
};

// The tree of the found files below the disc's root folder (files elsewhere keep their whole
// folder path as components).
DataCDTree BuildDataCDTree(const std::vector<MediaInfo>& files, const std::string& root);

// The text a file row shows: the tag title (the file's title when the tag has none or it
// reads "Track ..."), with track number and length.
std::string DataCDFileText(const MediaInfo& file);

}  // namespace playlists
