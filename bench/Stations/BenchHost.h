// The station code's host for the benchmarks: a program folder of its own and ZIP code 12345.
#pragma once

#include <string>

#include "Halvio/Stations/StationData.h"

class BenchHost : public IStationHost {
 public:
  explicit BenchHost(std::string folder) : m_folder(std::move(folder)) {}
  std::string ProgramFolder() override { return m_folder; }
  std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) override {
    return section == "Locations" && key == "CurrentZIP" ? "12345" : def;
  }
  void Trace(const std::string&) override {}

 private:
  std::string m_folder;
};
