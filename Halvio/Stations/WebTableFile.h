// Where the program keeps its web-station table: one name for every reader and writer, since
// names differing only in case are different files here.
#pragma once

#include <string>

#include "FilePath.h"
#include "Halvio/Stations/StationData.h"

inline std::string WebStationTableFile(const std::string& programFolder) {
  return PathString::join(PathString::join(programFolder.c_str(), "Tables").c_str(), kWebTableFile);
}
