// A music library in a temporary program folder with the installed schema files, and a host
// double that records what the library asks of the main program.
#pragma once

#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"

// Gives a library test a fresh folder, a recording host and a library built over them. SetUp
// copies the schema files and registers the host before NewLibrary runs, so calls made while the
// schemas load already reach it. TearDown destroys the library while the host and folder still
// exist, then clears both global pointers for the next test. The helpers add records straight into
// memory, and a test that needs the table files calls Load itself.
class TestHost : public ILibraryHost {
 public:
  void PumpMessages() override {
    ++pumps;
    // Lets a test run code in the middle of the library's work, such as calling back into a
    // rebuild that has yielded.
    if (onPump) onPump();
  }
  void AddRadioCategory(const std::string& name) override { radioCategories.push_back(name); }
  void SaveRadioCategories() override { ++radioSaves; }
  int TunerRegion() const override { return region; }
  bool CdRecording() const override { return recording; }
  void Beep() override { ++beeps; }
  void Trace(const std::string& text) override { traces.push_back(text); }
  int GetProfileInt(const std::string& section, const std::string& key, int def) override {
    auto it = profile.find(section + "/" + key);
    return it == profile.end() ? def : it->second;
  }
  // Compares the whole text, so a trailing newline must be given too.
  bool Traced(const std::string& text) const {
    for (const auto& t : traces)
      if (t == text) return true;
    return false;
  }

  int pumps = 0;
  std::function<void()> onPump;
  std::vector<std::string> radioCategories;
  int radioSaves = 0;
  int region = 1;
  bool recording = false;
  int beeps = 0;
  std::vector<std::string> traces;
  std::map<std::string, int> profile;
};

// Reads in binary so that tests can compare exact bytes; a file that can't be opened gives an
// empty string.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::MakeTestFolder("library");
    std::filesystem::create_directories(folder / "Tables");
    for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
      std::filesystem::copy_file(std::filesystem::path(LIBRARY_TABLES_DIR) / f, folder / "Tables" / f);
    SetLibraryHost(&host);
    lib = NewLibrary();
  }
  void TearDown() override {
    lib.reset();
    SetLibraryHost(nullptr);
    SetTableFileHook(nullptr);
    std::filesystem::remove_all(folder);
  }
  std::unique_ptr<CVelkMusicTables> NewLibrary() {
    auto l = std::make_unique<CVelkMusicTables>();
    l->SetProgramFolder(folder.string());
    l->LoadSchemas();
    return l;
  }
  // Saves and closes the library, then opens it again from its files.
  void Reopen() {
    // The old library is gone before the new one opens the same files. Keep ids across this call,
    // not record pointers.
    lib.reset();
    lib = NewLibrary();
    lib->Load();
  }
  std::filesystem::path TableFile(const std::string& name, const char* ext = "VTB") {
    return folder / "Tables" / (name + "." + ext);
  }

  RecordId Category(const std::string& name) { return lib->FindOrAddCategory(name); }
  RecordId Artist(const std::string& name, RecordId category = 0) {
    return lib->FindOrAddArtist(name, category);
  }
  RecordId Album(const std::string& name, RecordId artist = 0, RecordId category = 0) {
    return lib->FindOrAddAlbum(name, artist, category, "", "", 0);
  }
  // Adds a new record even when the title repeats. An empty path makes a track without a file, and
  // the artist and file key stay unset.
  CTrackRecord* Track(const std::string& title, RecordId album, int number = 0,
                      const std::string& path = "/music/x.mp3", int seconds = 60, int size = 1000) {
    CTrackRecord* t = lib->m_trackTable.New();
    t->title = title;
    t->album = album;
    t->number = number;
    t->path = path;
    t->seconds = seconds;
    t->size = size;
    lib->m_trackTable.AddRecord(t, 0);
    return t;
  }
  // The list carries each id in a pointer-sized value, so it is cast back here.
  std::vector<RecordId> Ids(const dualargv& list) {
    std::vector<RecordId> ids;
    for (int i = 0; i < list.argc(); ++i)
      ids.push_back(static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(list.value(i))));
    return ids;
  }

  std::filesystem::path folder;
  TestHost host;
  std::unique_ptr<CVelkMusicTables> lib;
};
