// A small in-memory table, a temporary folder and a grid whose scrolling is just its top row.
#pragma once

#include "tests/support/Files.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Argv.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/GridEngine.h"
#include "Halvio/Persistio/PersistTable.h"

struct SongRecord : CRecord {
  std::string title;
  std::string artist;
  std::int32_t plays = 0;
  std::string note;
  // Maps a slot to the member that holds it: an integer pointer first or a string pointer second,
  // the other being null. The numbers must match the slots given to Column in SongTable; an
  // unknown slot yields an empty reference.
  FieldRef Field(int slot) override {
    switch (slot) {
      case 0: return IdField();
      case 1: return {nullptr, &title};
      case 2: return {nullptr, &artist};
      case 3: return {&plays, nullptr};
      case 4: return {nullptr, &note};
      default: return {};
    }
  }
};

class SongTable : public CRecordTable<SongRecord> {
 public:
  SongTable() : CRecordTable<SongRecord>("Songs") {
    // The types have to be registered before the first Column call, which creates its column by
    // type name.
    RegisterBuiltinColumnTypes();
    Column("id", "int", 0, 0, 0);
    Column("Title", "string", 1, 64, 120);
    Column("Artist", "string", 2, 64, 0);
    Column("Plays", "int", 3, 8, 0);
    Column("Note", "string", 4, 64, 0);
  }
  void Column(const char* name, const char* type, int slot, int width, int listWidth,
              std::uint16_t flags = COL_LISTED) {
    CTableColumn* c = CColumnType::CreateColumn(type);
    // Four bytes to a slot, so Plays in slot 3 gets offset 12.
    c->offset = static_cast<std::uint32_t>(slot * 4);
    c->width = static_cast<std::uint32_t>(width);
    c->listWidth = static_cast<std::uint32_t>(listWidth);
    // Slot 0, the id, never gets flags, whatever the caller passes, so it is not a listed column.
    c->flags = slot == 0 ? 0 : flags;
    m_schema.AddColumn(name, c);
  }
  SongRecord* Add(const std::string& title, const std::string& artist = "", int plays = 0,
                  const std::string& note = "") {
    auto* r = New();
    r->title = title;
    r->artist = artist;
    r->plays = plays;
    r->note = note;
    // Added only once its fields are filled, so the table receives a complete record.
    AddRecord(r, 0);
    return r;
  }
};

// Saves a screenshot beside the other screenshots of the build tree.
inline void SaveShot(const QImage& image, const std::string& name) {
  // Needs a running application object, since the folder is taken from the executable's location.
  std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  std::filesystem::create_directories(dir);
  image.save(QString::fromStdString(dir + "/" + name));
}

inline std::string ReadBytes(const std::filesystem::path& p) { return testsupport::ReadFileBytes(p); }
inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) { testsupport::WriteFileBytes(p, bytes); }

class TestGrid : public ObjGrid {
 public:
  // Ignores the scroll code and takes the position as the new top row, so engine tests can scroll
  // without a window or a bar.
  void OnVScroll(UINT, int pos, CScrollBar*) override { topRow = pos; }
  // Titles of the rows in their current order.
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (int i = 0; i < RowCount(); ++i)
      out.push_back(static_cast<SongRecord*>(RowRecord(i))->title);
    return out;
  }
};

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist before the program folder is pointed at it; derived fixtures call this
    // first and then write their heading files through Path.
    dir = testsupport::MakeTestFolder("grid");
    // Heading files named bare and Halvio.INI live in the program folder.
    savedFolder = ControlsApp()->m_programFolder;
    ControlsApp()->m_programFolder = dir.string();
  }
  void TearDown() override {
    // Restored before the folder is deleted, so the shared application object does not go on
    // naming a folder that is gone.
    ControlsApp()->m_programFolder = savedFolder;
    std::filesystem::remove_all(dir);
  }
  std::string savedFolder;
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};
