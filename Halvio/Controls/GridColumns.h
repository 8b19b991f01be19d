// The columns a grid view shows (its heading file) and the view's sort state in the profile.
//
// A heading file is one line per shown column, "key,heading,width\r\n", in display order. A view's
// sort state is the section "<view>Sort" of Halvio.INI with "SortColumn" and "SortOder".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/Types.h"

class CTableSchema;
class CDC;
class CRect;
class ObjGrid;
class CRecord;

// Column behaviour bits of a heading.
constexpr std::uint16_t HDF_LISTED = 0x0001;
constexpr std::uint16_t HDF_EXPLICIT = 0x0002;
constexpr std::uint16_t HDF_SORTABLE = 0x0004;
constexpr std::uint16_t HDF_RESIZABLE = 0x0008;
constexpr std::uint16_t HDF_CENTRE = 0x0010;
constexpr std::uint16_t HDF_RIGHT = 0x0020;
constexpr std::uint16_t HDF_EDIT = 0x0040;
constexpr std::uint16_t HDF_COMPUTED = 0x0080;
constexpr std::uint16_t HDF_COMBO = 0x0100;
constexpr std::uint16_t HDF_COMPUTED_EDITABLE = 0x0200;

// Paints one cell of a column in place of the plain text (installed by owners).
using CellPainter = void (*)(ObjGrid* grid, CDC* dc, CRect* cell, CRecord* record, int row,
                             int heading);

// One shown column.
class ObjHeading {
 public:
  ObjHeading(const std::string& key, const std::string& heading, int width, int schemaIndex);

  std::string heading;
  std::string key;
  int width = 0;
  int schemaIndex = 0;
  std::uint16_t flags = HDF_SORTABLE | HDF_RESIZABLE;
  CellPainter cellPainter = nullptr;
};

// The column set of one grid, read from and written to its heading file.
class ObjColumn {
 public:
  ObjColumn() = default;
  ~ObjColumn();
  ObjColumn(const ObjColumn&) = delete;
  ObjColumn& operator=(const ObjColumn&) = delete;

  // Binds the schema and reads the heading file; a name without a folder lives in the program
  // folder (SettingsFilePath). A missing, empty or unreadable file gives one heading per listed
  // schema column, which is then written there.
  void load(const char* path, const CTableSchema* schema);
  // Parses an open heading file into headings (appended).
  void readSummary(FILE* file, const CTableSchema* schema);
  // Writes every heading in its current order and width; nothing when the path is empty.
  // The old file stays whole until the new one is complete.
  void saveSummary();

  int count() const { return static_cast<int>(headings.size()); }
  ObjHeading* at(int i) const {
    return i >= 0 && i < count() ? headings[static_cast<std::size_t>(i)] : nullptr;
  }
  void clear();

  const CTableSchema* schema = nullptr;
  std::vector<ObjHeading*> headings;  // owned, display order
  std::string path;                   // at most 255 characters
};

// Profile access of a view's sort state (the controls' profile, SkinProfilePath).
struct SortState {
  int column = -1;  // heading index; -1 not sorted
  int order = 0;    // 0 ascending, 1 descending
};
SortState ReadSortState(const std::string& section);
void WriteSortState(const std::string& section, const SortState& state);
