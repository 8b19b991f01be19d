// A music library in a temporary program folder whose tracks are real MP3 files made by lame,
// and a reader of the stored playlist tables through Python's csv module.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Player/PlaylistRows.h"
#include "tests/Library/LibraryFixture.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

class PlaylistTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (!fixtures::HaveProgram("lame")) GTEST_SKIP() << "lame is not installed";
    std::filesystem::create_directories(folder / "music");
    lib->Load();
  }
  // An MP3 of about half a second with the given tags.
  std::string Mp3(const std::string& name, const std::string& title, const std::string& artist,
                  const std::string& album, int number, const std::string& genre = "Rock") {
    std::string path = (folder / "music" / name).string();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<std::string> tags{"--tt", title, "--ta", artist, "--tl", album, "--tg", genre};
    if (number) tags.insert(tags.end(), {"--tn", std::to_string(number)});
    EXPECT_TRUE(fixtures::MakeMp3(path, 22050, 1, 11025, tags)) << path;
    return path;
  }
  RecordId Import(const std::string& path) {
    RecordId id = playlists::ImportTrack(*lib, path);
    EXPECT_NE(id, 0u) << path;
    return id;
  }
  // Rows of one table file (.VTB or .VBK) as Python's csv module reads them past the header.
  std::vector<std::vector<std::string>> CsvRows(const std::string& table, const char* ext = "VTB") {
    std::string file = TableFile(table, ext).string();
    if (!std::filesystem::exists(file)) return {};
    std::string out = fixtures::RunCapture(
        {"python3", "-c",
         "import csv,io,sys\n"
         "data=open(sys.argv[1],'rb').read()[276:].decode('latin-1')\n"
         "for row in csv.reader(io.StringIO(data)):\n"
         "    print('\\x1f'.join(row))\n",
         file});
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string line = out.substr(start, nl - start);
      if (line.empty()) continue;
      std::vector<std::string> fields;
      std::size_t f = 0;
      for (std::size_t sep; (sep = line.find('\x1f', f)) != std::string::npos; f = sep + 1)
        fields.push_back(line.substr(f, sep - f));
      fields.push_back(line.substr(f));
      rows.push_back(fields);
    }
    return rows;
  }
  // A fresh library loaded from a copy of the stored files (a library saves when it goes, so
  // it must not touch the files under test).
  std::unique_ptr<CVelkMusicTables> Reloaded() {
    namespace fs = std::filesystem;
    fs::path copy = folder / ("reload" + std::to_string(++reloads));
    fs::create_directories(copy / "Tables");
    for (const auto& e : fs::directory_iterator(folder / "Tables"))
      if (e.is_regular_file()) fs::copy_file(e.path(), copy / "Tables" / e.path().filename());
    auto l = std::make_unique<CVelkMusicTables>();
    l->SetProgramFolder(copy.string());
    l->LoadSchemas();
    l->Load();
    return l;
  }
  int reloads = 0;
  static std::vector<std::string> Texts(const std::vector<playlists::Row>& rows) {
    std::vector<std::string> t;
    for (const auto& r : rows) t.push_back(r.text);
    return t;
  }
};
