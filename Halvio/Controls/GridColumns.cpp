/*
 * Loads the shown columns of a grid from a CSV heading file, matching each line by name against
 * the table schema, and builds them from the schema's listed columns when the file gives nothing
 * to read. load binds the schema and the path first, because saveSummary needs both to write the
 * set back. The headings are owned raw pointers that clear deletes. The sort functions keep a
 * view's column and order in the controls' profile.
 */
#include "Halvio/Controls/GridColumns.h"

#include <sys/stat.h>

#include <cstring>

#include "Argv.h"
#include "Diag.h"
#include "Halvio/Controls/SkinProfile.h"
#include "Halvio/Persistio/TableSchema.h"
#include "platform/os/FileLock.h"
#include "platform/os/Profile.h"

namespace {

constexpr std::size_t kMaxPath = 255;
constexpr int kFieldSize = 256;
constexpr std::size_t kMaxLine = 1023;
// Widths come from a file anyone may edit; keep their sums far from overflowing.
constexpr int kMaxWidth = 0x7FFF;

// Brings a parsed width into 0 to 32767: -5 becomes 0 and 40000 becomes 32767.
int WidthValue(const char* text) {
  std::int32_t value = DecimalValue(text);
  if (value < 0) return 0;
  return value > kMaxWidth ? kMaxWidth : static_cast<int>(value);
}

// The schema's own flags count only when HDF_EXPLICIT is among them. Other columns, and a null
// one, get 0x04 | 0x08 | 0x80 = 0x8C.
std::uint16_t FlagsFromSchema(const CTableColumn* column) {
  if (column && (column->flags & HDF_EXPLICIT)) return column->flags;
  return HDF_SORTABLE | HDF_RESIZABLE | HDF_COMPUTED;
}

// Reads one line without its line break; false at the end of the file. A line longer than the
// reader's buffer keeps its start only.
bool ReadLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  // Tells an empty line, which returns true with no text, from the end of the file. A last line
  // without a line break is still returned.
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    // Characters past the limit are read and dropped, so the next call starts at the next real
    // line and not in the middle of this one.
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace

ObjHeading::ObjHeading(const std::string& key_, const std::string& heading_, int width_,
                       int schemaIndex_)
    : heading(heading_), key(key_), width(width_), schemaIndex(schemaIndex_) {}

ObjColumn::~ObjColumn() { clear(); }

void ObjColumn::clear() {
  for (ObjHeading* h : headings) delete h;
  headings.clear();
}

void ObjColumn::load(const char* path_, const CTableSchema* schema_) {
  schema = schema_;
  clear();
  path = path_ ? path_ : "";
  if (path.size() > kMaxPath) path.resize(kMaxPath);
  path = SettingsFilePath(path);

  struct stat st{};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    CommentPrintf("Can't find object heading file '%s'.\n", path.c_str());
  } else {
    // This list only shows whether the file holds any lines; the columns are parsed by readSummary
    // from a second open.
    strargv lines;
    lines.load(path.c_str());
    if (lines.argc() == 0) {
      CommentPrintf("Heading file %s is empty, creating deafult.\n", path.c_str());
    } else if (FILE* file = std::fopen(path.c_str(), "rb")) {
      // A file with lines ends the load here, so the defaults below do not replace what it holds.
      readSummary(file, schema);
      std::fclose(file);
      return;
    } else {
      CommentPrintf("Can't open object heading file %s\n", path.c_str());
    }
  }

  if (schema) {
    for (int i = 0; i < schema->argc(); ++i) {
      const CTableColumn* column = schema->ColumnAt(i);
      if (!column || !(column->flags & HDF_LISTED)) continue;
      // A listed column with width 0 in the schema starts at 50.
      int width = column->listWidth ? static_cast<int>(column->listWidth) : 50;
      if (width > kMaxWidth) width = kMaxWidth;
      auto* h = new ObjHeading(schema->NameAt(i), schema->NameAt(i), width, i);
      h->flags = FlagsFromSchema(column);
      headings.push_back(h);
    }
  }
  if (!path.empty()) saveSummary();
}

void ObjColumn::readSummary(FILE* file, const CTableSchema* schema_) {
  if (!file || !schema_) return;
  std::string line;
  char key[kFieldSize];
  char heading[kFieldSize];
  char width[kFieldSize];
  while (ReadLine(file, line)) {
    const char* cursor = line.c_str();
    auto next = [&](char* out) {
      // The parser moves the cursor to the end of the field, and the comma after it is stepped
      // over here. The line Title,"Hart, Lowe",120 so gives three fields, the second with its
      // comma.
      parseCSVField(out, kFieldSize, cursor, '"', ',', FALSE);
      if (*cursor == ',') ++cursor;
    };
    next(key);
    int index = -1;
    for (int i = 0; i < schema_->argc(); ++i) {
      const char* name = schema_->NameAt(i);
      if (name && std::strcmp(name, key) == 0) {
        index = i;
        break;
      }
    }
    // A key the schema does not know drops its whole line, so the next saveSummary writes the file
    // without it. The comparison is case-sensitive and the first match wins.
    if (index < 0) continue;
    next(heading);
    next(width);
    // An empty heading field shows the key as the column's title.
    auto* h = new ObjHeading(key, *heading ? heading : key, WidthValue(width), index);
    h->flags = FlagsFromSchema(schema_->ColumnAt(index));
    headings.push_back(h);
  }
}

void ObjColumn::saveSummary() {
  if (path.empty()) return;
  std::string data;
  for (const ObjHeading* h : headings) {
    // The schema's name is written in preference to the stored key. The key serves when no schema
    // is bound or the index lies outside it.
    const char* name = schema && h->schemaIndex >= 0 && h->schemaIndex < schema->argc()
                           ? schema->NameAt(h->schemaIndex)
                           : nullptr;
    // Quoted when needed, so that a heading holding a comma (a sub-view of "Hart, Lowe & Vance")
    // reads back whole; unquoted fields of older files read the same way.
    appendCSVField(data, name ? name : h->key.c_str(), '"', ',');
    data += ',';
    appendCSVField(data, h->heading.c_str(), '"', ',');
    data += ',';
    data += std::to_string(h->width);
    data += "\r\n";
  }
  if (!platform::ReplaceFileAtomically(path, data, 0644))
    CommentPrintf("ObjColumn::saveSummary(): can't create file %s\n", path.c_str());
}

SortState ReadSortState(const std::string& section) {
  std::string ini = SkinProfilePath();
  SortState s;
  s.column = static_cast<int>(GetPrivateProfileInt(section.c_str(), "SortColumn", -1, ini.c_str()));
  // The key's spelling must match the one in WriteSortState, or stored orders are no longer found.
  // A missing entry reads as 0, ascending.
  s.order = static_cast<int>(GetPrivateProfileInt(section.c_str(), "SortOder", 0, ini.c_str()));
  return s;
}

void WriteSortState(const std::string& section, const SortState& state) {
  // A view without a section name keeps no sort state.
  if (section.empty()) return;
  std::string ini = SkinProfilePath();
  WritePrivateProfileString(section.c_str(), "SortColumn", std::to_string(state.column).c_str(),
                            ini.c_str());
  WritePrivateProfileString(section.c_str(), "SortOder", std::to_string(state.order).c_str(),
                            ini.c_str());
}
