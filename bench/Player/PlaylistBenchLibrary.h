// The benchmarks' library: 100,000 tracks on 8,000 albums by 3,000 artists in 20 types, and
// the given number of playlists with their items (the first playlist's first 5 are types,
// every fifth item an album, the rest tracks).
#pragma once

#include <string>

#include "Halvio/Library/MusicTables.h"

// A new program folder whose Tables folder holds only the schema files.
std::string BenchFolder();
void FillBenchLibrary(CVelkMusicTables& lib, const std::string& folder, int playlists, int itemsEach);
