// A small record type, schema files and a temporary base folder for the engine's tests.
#pragma once

#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Halvio/Persistio/PersistTable.h"

struct SongRecord : CRecord {
  std::string title;
  std::int32_t seconds = 0;
  std::int32_t plays = 0;
  FieldRef Field(int slot) override {
    switch (slot) {
      case 0: return IdField();
      case 1: return {nullptr, &title};
      case 2: return {&seconds, nullptr};
      case 3: return {&plays, nullptr};
      default: return {};
    }
  }
};

using SongTable = CRecordTable<SongRecord>;

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Writes a file as one last written a minute ago: a table damaged before the program started.
// (A file written moments ago may be a copy still in progress.)
inline void WriteOld(const std::filesystem::path& p, const std::string& bytes) {
  WriteBytes(p, bytes);
  std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::minutes(1));
}

// A base folder with Tables/TabVer.VSV and Tables/TabSchema.VSK for the table Songs.
class TempBase : public ::testing::Test {
 protected:
  void SetUp() override {
    base = testsupport::MakeTestFolder("persistio");
    tables = base / "Tables";
    std::filesystem::create_directories(tables);
    WriteBytes(tables / "TabVer.VSV", "Songs,1\r\n");
    WriteBytes(tables / "TabSchema.VSK",
               "Songs,id,int,8,0,N\r\n"
               "Songs,Title\x07" "120,string,64,0,S\r\n"
               "Songs,Length,time,8,0,S\r\n"
               "Songs,plays,int,8,0,N\r\n");
  }
  void TearDown() override {
    SetTableFileHook(nullptr);
    std::filesystem::remove_all(base);
  }
  std::string Base() const { return base.string(); }
  std::filesystem::path File(const std::string& ext) const { return tables / ("Songs." + ext); }
  bool Has(const std::string& ext) const { return std::filesystem::exists(File(ext)); }

  // Header bytes of a Songs file.
  static std::string Header(std::uint32_t complete, std::uint32_t count, std::uint32_t nextId) {
    TableFileHeader h;
    h.SetName("Songs");
    h.complete = complete;
    h.recordCount = count;
    h.nextId = nextId;
    std::string bytes(kTableHeaderSize, '\0');
    h.ToBytes(reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
  }

  std::filesystem::path base;
  std::filesystem::path tables;
};

inline SongRecord* AddSong(SongTable& t, const std::string& title, int seconds = 0, int plays = 0) {
  auto* r = t.New();
  r->title = title;
  r->seconds = seconds;
  r->plays = plays;
  t.AddRecord(r, 0);
  return r;
}
