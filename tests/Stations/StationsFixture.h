// A program folder with the installed schema files, and a host double that keeps the profile
// in memory and records traces and the records queued to the tray monitor.
#pragma once

#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "IPCRecord.h"
#include "Halvio/Stations/StationData.h"
#include "tests/support/Files.h"

// Gives the station tests a temporary program folder and an in-memory host they can inspect
// afterwards. SetUp copies the two table files into Tables and hands the folder's path to the
// host. The code under test then reads and writes settings through one map, while trace texts and
// queued records pile up in vectors. A fixture that derives from StationsTest has to call its
// SetUp first, because both folder paths are empty until then.
class StationTestHost : public IStationHost {
 public:
  std::string ProgramFolder() override { return folder; }
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& def) override {
    // Section and key are joined with a slash, so a test seeds or checks a setting as
    // profile["General/ZIPTables"]. A stored empty string counts as present and does not give def.
    auto it = profile.find(section + "/" + key);
    return it == profile.end() ? def : it->second;
  }
  int GetProfileInt(const std::string& section, const std::string& key, int def) override {
    auto it = profile.find(section + "/" + key);
    // Stored text that does not start with a number gives 0, not def.
    return it == profile.end() ? def : std::atoi(it->second.c_str());
  }
  void WriteProfileString(const std::string& section, const std::string& key,
                          const std::string& value) override {
    profile[section + "/" + key] = value;
  }
  void Trace(const std::string& text) override { traces.push_back(text); }
  bool GetWebPresets(std::array<WebPreset, 6>& out) override {
    // The caller's array stays untouched here, and this is the default until a test sets
    // mainWindow.
    if (!mainWindow) return false;
    out = presets;
    return true;
  }
  void QueueToMonitor(const IPCRecord& record) override {
    queued.push_back({record.Word(4), record.Word(12), record.Word(16)});
  }
  bool Traced(const std::string& text) const {
    for (const auto& t : traces)
      if (t == text) return true;
    return false;
  }

  struct Queued {
    std::uint32_t type, preset, frequency;
  };
  std::string folder;
  std::map<std::string, std::string> profile;
  std::vector<std::string> traces;
  bool mainWindow = false;
  std::array<WebPreset, 6> presets{};
  std::vector<Queued> queued;
};

inline std::string ReadFileText(const std::filesystem::path& p) { return testsupport::ReadFileBytes(p); }

inline void WriteFileText(const std::filesystem::path& p, const std::string& text) {
  // Binary mode keeps "\r\n" and stray bytes exactly as the test wrote them.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A list of lines given in place.
inline strargv Lines(std::initializer_list<const char*> lines) {
  strargv list;
  for (const char* l : lines) list.add(l);
  return list;
}

class StationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeTestFolder("stations");
    std::filesystem::create_directories(folder / "Tables");
    // copy_file throws if the target exists, so the folder must be fresh.
    for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
      std::filesystem::copy_file(std::filesystem::path(LIBRARY_TABLES_DIR) / f, folder / "Tables" / f);
    host.folder = folder.string();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path TableFile(const std::string& name) { return folder / "Tables" / name; }

  std::filesystem::path folder;
  StationTestHost host;
};
