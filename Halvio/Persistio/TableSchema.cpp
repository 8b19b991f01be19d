/*
 * Reads a table's columns from two text files and turns the fields of records into display, sort
 * and file text, and file text back into fields. CTableSchema::Load makes each column by its type
 * name through the registry, a linked list shared by the whole program, and gives it an offset. A
 * column turns that offset into a slot and asks the record for a FieldRef, which reads or writes
 * the number or text behind it. The row helpers at the end run an array of columns over one
 * record, with all output appended to a single string.
 */
#include "Halvio/Persistio/TableSchema.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Argv.h"
#include "Halvio/Persistio/CsvText.h"
#include "Halvio/Persistio/PersistTable.h"
#include "Halvio/Persistio/TextFormat.h"

// ---- fields ---------------------------------------------------------------------------------

std::int32_t DecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The sum is unsigned so that too many digits wrap instead of overflowing: "4294967295" gives
  // -1. Negating it unsigned as well lets "-2147483648" come out exact.
  std::uint32_t value = 0;
  // Reading stops at the first byte that is no digit, so "-12abc" gives -12.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// One string for the whole run, so that str() can return a reference even where no text exists.
const std::string& SparseText::Empty() {
  static const std::string empty;
  return empty;
}

void SparseText::assign(std::string_view value) {
  if (!m_texts) return;
  std::unique_ptr<std::string[]>& texts = *m_texts;
  // The array is made by the first text that is not empty; clearing a slot of a record without
  // texts allocates nothing.
  if (!texts) {
    if (value.empty()) return;
    texts = std::make_unique<std::string[]>(m_count);
  }
  texts[m_slot].assign(value);
  // Once every slot is empty the array is freed, which ends all references that str() gave out for
  // this record.
  for (std::uint32_t i = 0; i < m_count; ++i)
    if (!texts[i].empty()) return;
  texts.reset();
}

// A reference with nothing behind it reads as 0.
std::int32_t FieldRef::Number() const {
  if (num) return *num;
  return IsText() ? DecimalValue(OwnText()) : 0;
}

// A text slot gets the number in decimal digits; a reference with nothing behind it drops the
// value.
void FieldRef::SetNumber(std::int32_t value) {
  if (num)
    *num = value;
  else if (text)
    *text = std::to_string(value);
  else if (sparse)
    sparse.assign(std::to_string(value));
  else if (pooled)
    *pooled = std::to_string(value);
}

std::string FieldRef::Text() const {
  if (IsText()) return std::string(OwnText());
  if (num) return std::to_string(*num);
  return {};
}

void FieldRef::SetText(std::string_view value) {
  if (text)
    text->assign(value);
  else if (sparse)
    sparse.assign(value);
  else if (pooled)
    *pooled = value;
  else if (num)
    *num = DecimalValue(value);
}

// ---- registry -------------------------------------------------------------------------------

namespace {
// A static inside a function is ready even when a column type is registered during the start-up of
// another source file. The reference lets the constructor put itself at the head.
CColumnType*& RegistryHead() {
  static CColumnType* head = nullptr;
  return head;
}
}  // namespace

// New types go to the front, so of two types with one name Find gives the later. The name is kept
// as a pointer and must live as long as the type.
CColumnType::CColumnType(const char* name, ColumnFactory factory, int typeSize)
    : m_name(name), m_factory(factory), m_typeSize(typeSize), m_next(RegistryHead()) {
  RegistryHead() = this;
}

CColumnType* CColumnType::Head() {
  // The first call puts the built-in types in front of those registered before it, so they win
  // over an earlier type of the same name; types registered afterwards go before them.
  RegisterBuiltinColumnTypes();
  return RegistryHead();
}

CColumnType* CColumnType::Find(const char* typeName) {
  if (!typeName) return nullptr;
  for (CColumnType* t = Head(); t; t = t->m_next)
    if (std::strcmp(t->m_name, typeName) == 0) return t;
  return nullptr;
}

CTableColumn* CColumnType::CreateColumn(const char* typeName) {
  CColumnType* t = Find(typeName);
  if (!t) return nullptr;
  CTableColumn* column = t->m_factory();
  // The factory takes no arguments, so the link back to the type is set here. The caller owns the
  // column.
  if (column) column->type = t;
  return column;
}

void RegisterBuiltinColumnTypes() {
  // Registered on first use: static registration objects in a static library are dropped by
  // the linker when nothing else in their file is referenced.
  static CColumnType intType("int", [] () -> CTableColumn* { return new CIntColumn; }, 4);
  static CColumnType timeType("time", [] () -> CTableColumn* { return new CTimeColumn; }, 4);
  static CColumnType stringType("string", [] () -> CTableColumn* { return new CStringColumn; },
                                256);
}

// ---- columns --------------------------------------------------------------------------------

namespace {
bool IsNumberByte(char c) { return (c >= '0' && c <= '9') || c == '-'; }

void AppendNumber(std::string& out, std::int32_t value, char quote, char sep) {
  // The longest value, "-2147483648", takes 11 bytes, and to_chars writes no closing 0.
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const std::string_view number(digits, static_cast<std::size_t>(end - digits));
  // A number never needs quoting unless a digit or the sign serves as quote or separator.
  if (!IsNumberByte(quote) && !IsNumberByte(sep))
    out.append(number);
  else
    persistio::AppendField(out, number, quote, sep);
}
}  // namespace

FieldRef CTableColumn::FieldOf(CRecord* rec) const {
  // Without a record the reference is empty, so formatting gives 0 or an empty text and parsing
  // changes nothing.
  if (!rec) return {};
  return rec->Field(Slot());
}

void CTableColumn::FormatText(std::string& out, CRecord* rec, char sep, char quote, int, int) const {
  AppendNumber(out, FieldOf(rec).Number(), quote, sep);
}

std::string NumberSortKey(std::uint32_t value, int descending) {
  // Keys compare as text, so the order is turned by inverting the bits: 255 gives "0000000ff", and
  // descending "0ffffff00". The fixed width keeps the digits in line.
  if (descending) value = ~value;
  return persistio::Hex(value, 9);
}

void CTableColumn::FormatSortKey(std::string& out, CRecord* rec, char sep, char quote,
                                 int descending, int) const {
  persistio::AppendField(out, NumberSortKey(static_cast<std::uint32_t>(FieldOf(rec).Number()),
                                            descending),
                         quote, sep);
}

// The file text is the display text unless a type overrides this, as the time and string columns
// do.
void CTableColumn::FormatFileText(std::string& out, CRecord* rec, char sep, char quote, int) const {
  FormatText(out, rec, sep, quote, 0, 0);
}

void CTableColumn::ParseText(const std::string& text, CRecord* rec, int) {
  FieldRef f = FieldOf(rec);
  if (f.num)
    *f.num = DecimalValue(text);
  else
    f.SetText(std::to_string(DecimalValue(text)));
}

void CTimeColumn::FormatText(std::string& out, CRecord* rec, char sep, char quote, int, int) const {
  persistio::AppendField(out, persistio::PlayTime(FieldOf(rec).Number()), quote, sep);
}

// The plain number is saved, not the play time, because ParseText reads decimal digits: a text
// like "3:25" would come back as 3.
void CTimeColumn::FormatFileText(std::string& out, CRecord* rec, char sep, char quote, int) const {
  AppendNumber(out, FieldOf(rec).Number(), quote, sep);
}

void CStringColumn::FormatText(std::string& out, CRecord* rec, char sep, char quote, int, int) const {
  const FieldRef f = FieldOf(rec);
  // The digits of a number slot need a string that lives to the end of the method, as text is only
  // a view of it.
  const std::string number = f.IsText() ? std::string() : f.Text();
  std::string_view text = f.IsText() ? f.OwnText() : std::string_view(number);
  // The column's width limits the display text, counted in bytes and never above 8191.
  text = text.substr(0, std::min<std::size_t>(width, 8191));
  persistio::AppendField(out, text, quote, sep);
}

namespace {
// Appends the string sort key of a display text to out (see SortKeyOf).
void AppendSortKeyText(std::string& out, std::string_view display, int descending) {
  // The output may already hold earlier fields of the row; only what lies from here on is changed.
  const std::size_t start = out.size();
  display = display.substr(0, 8191);
  // The blank also keeps an empty text from being tried as a number below, so there is always a
  // first byte to look at.
  if (display.empty()) display = " ";
  out.append(display);
  // Taken after the append, which may have moved the buffer.
  char* b = out.data() + start;
  char* e = out.data() + out.size();
  bool numeric = true;
  for (char* p = b; p != e; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') *p = c = static_cast<char>(c - 'a' + 'A');
    // Only digits, signs and points leave a text numeric, so "1e5" stays a text.
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) numeric = false;
  }
  if (numeric) {
    double value = 0;
    const char* from = b;
    if (*from == '+') ++from;  // from_chars takes no plus sign
    auto [ptr, ec] = std::from_chars(from, static_cast<const char*>(e), value);
    // A number's key is formed from its value, so "+5" and "5" get the same one. Text that does
    // not parse, such as "-", and zero keep the key they have.
    if (ec == std::errc() && value != 0) {
      out.resize(start);
      out.append(persistio::Fixed(value, 10, 30));
    }
  }
  // Comes last so that it also covers a rewritten number. 'A' (0x41) becomes 0xBE and 'B' 0xBD, so
  // a plain byte comparison puts B first.
  if (descending)
    for (std::size_t i = start; i < out.size(); ++i)
      out[i] = static_cast<char>(~static_cast<unsigned char>(out[i]));
}
}  // namespace

// Gives the bare key, without the quoting that AppendSortKeyField adds where it is needed.
std::string CStringColumn::SortKeyOf(std::string display, int descending) {
  std::string key;
  key.reserve(std::min<std::size_t>(display.size(), 8191));
  AppendSortKeyText(key, display, descending);
  return key;
}

void CStringColumn::AppendSortKeyField(std::string& out, std::string_view display, int descending,
                                       char quote, char sep) {
  const std::size_t start = out.size();
  AppendSortKeyText(out, display, descending);
  // Most keys need no quoting and stay where they were formed.
  const std::string_view key = std::string_view(out).substr(start);
  // The finished key is tested, not the display text, because inverting can create special bytes:
  // 0x01 becomes 0xFE, the separator of a descending row.
  if (!persistio::NeedsQuoting(key, quote, sep)) return;
  // The key is a view into out, so it has to be copied before out is cut back and written again.
  const std::string copy(key);
  out.resize(start);
  persistio::AppendField(out, copy, quote, sep);
}

void CStringColumn::FormatSortKey(std::string& out, CRecord* rec, char sep, char quote,
                                  int descending, int) const {
  const FieldRef f = FieldOf(rec);
  // A text slot can skip the trip through a field below; the cut is the same as in FormatText, so
  // both ways start from the same text.
  if (f.IsText()) {
    const std::string_view text = f.OwnText().substr(0, std::min<std::size_t>(width, 8191));
    // A text with no quote, separator or line break reads back from its field as it stands.
    if (!persistio::NeedsQuoting(text, quote, sep)) {
      AppendSortKeyField(out, text, descending, quote, sep);
      return;
    }
  }
  std::string display;
  FormatText(display, rec, sep, quote);
  // The display text was written as a field; the key is formed from the plain text.
  std::string plain;
  const char* p = display.c_str();
  persistio::ReadField(plain, p, quote, sep);
  AppendSortKeyField(out, plain, descending, quote, sep);
}

void CStringColumn::FormatFileText(std::string& out, CRecord* rec, char sep, char quote, int) const {
  // A text slot is written from where it lies; a save writes every record's texts.
  const FieldRef f = FieldOf(rec);
  // Unlike the display text this is not cut to the column's width, so a save keeps the whole text.
  if (f.IsText())
    persistio::AppendField(out, f.OwnText(), quote, sep);
  else
    persistio::AppendField(out, f.Text(), quote, sep);
}

void CStringColumn::ParseText(const std::string& text, CRecord* rec, int) {
  FieldOf(rec).SetText(text);
}

// ---- schema ---------------------------------------------------------------------------------

void CTableSchema::AddColumn(const std::string& name, CTableColumn* column) {
  add(name.c_str(), column);
}

CTableColumn* CTableSchema::ColumnAt(int i) const {
  // A wrong index is reported and gives null; the four methods that take an index then do nothing.
  if (i < 0 || i >= argc()) {
    AssertReport(__FILE__, __LINE__, "i >= 0 && i < argc()");
    return nullptr;
  }
  return value(i);
}

std::vector<CTableColumn*> CTableSchema::GetColumns(int selection) const {
  std::vector<CTableColumn*> out;
  for (int i = 0; i < argc(); ++i) {
    CTableColumn* column = value(i);
    // A column may be in both selections, as one with the default flags is, or only in one. The
    // pointers stay the schema's own and end with its next Clear or Load.
    bool take = selection == 0 ? !(column->flags & COL_NOT_STORED) : (column->flags & COL_LISTED);
    if (take) out.push_back(column);
  }
  return out;
}

void CTableSchema::FormatText(int index, std::string& out, CRecord* rec, char sep, char quote,
                              int a, int b) const {
  if (CTableColumn* c = ColumnAt(index)) c->FormatText(out, rec, sep, quote, a, b);
}
void CTableSchema::FormatSortKey(int index, std::string& out, CRecord* rec, char sep, char quote,
                                 int descending, int a) const {
  if (CTableColumn* c = ColumnAt(index)) c->FormatSortKey(out, rec, sep, quote, descending, a);
}
void CTableSchema::FormatFileText(int index, std::string& out, CRecord* rec, char sep,
                                  char quote, int a) const {
  if (CTableColumn* c = ColumnAt(index)) c->FormatFileText(out, rec, sep, quote, a);
}
void CTableSchema::ParseText(int index, const std::string& text, CRecord* rec, int a) const {
  if (CTableColumn* c = ColumnAt(index)) c->ParseText(text, rec, a);
}


namespace {

// Only a regular file is read: a FIFO in a schema file's place would hold the open until some
// writer came.
bool LoadLines(strargv& lines, const std::string& path) {
  struct stat st;
  // The stat must come first, since st is filled only when it succeeds and load opens the file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && lines.load(path.c_str());
}

}  // namespace

// Returns 0 when done, 1 or 4 if the version or the schema file can't be read, 2 if the table has
// no version line, 3 or 5 for a line with the wrong number of fields, 6 for an unknown column type
// and 7 if no column was added. After 5 or 6 the columns read so far remain, and from 4 on the
// version has already been handed out.
int CTableSchema::Load(const char* tableName, int* version, const char* baseFolder) {
  Clear();
  std::string name = tableName ? tableName : "";
  std::string key = name + ",";
  strargv lines;
  if (!LoadLines(lines, TablesFolderFile(baseFolder, "TabVer.VSV"))) return 1;
  int found = -1;
  for (int i = 0; i < lines.argc() && found < 0; ++i)
    if (std::strstr(lines.argv(i), key.c_str())) found = i;
  if (found < 0) return 2;
  strargv fields;
  if (fields.split(lines.argv(found), '"', ',', FALSE) != 2) return 3;
  std::uint32_t tableVersion = static_cast<std::uint32_t>(DecimalValue(fields.argv(1)));
  if (version) *version = static_cast<int>(tableVersion);

  if (!LoadLines(lines, TablesFolderFile(baseFolder, "TabSchema.VSK"))) return 4;
  std::uint32_t running = 0;
  for (int i = 0; i < lines.argc(); ++i) {
    // The comma in the key keeps table "Song" from taking the lines of "SongList".
    if (std::strncmp(lines.argv(i), key.c_str(), key.size()) != 0) continue;
    int count = fields.split(lines.argv(i), '"', ',', FALSE);
    if (count < 6) return 5;
    std::string columnName = fields.argv(1);
    // A column newer than the table's version is left out and takes no offset: at version 3, a
    // column marked 4 is skipped and the next one moves up.
    if (static_cast<std::uint32_t>(DecimalValue(fields.argv(4))) > tableVersion) continue;
    CTableColumn* column = CColumnType::CreateColumn(fields.argv(2));
    if (!column) return 6;
    column->offset = running;
    column->width = static_cast<std::uint32_t>(DecimalValue(fields.argv(3)));
    // The name may carry a list width after a BEL byte: "Title", BEL, "120" gives the name "Title"
    // and the width 120. The width has to be read before the name is cut.
    std::size_t bel = columnName.find('\x07');
    if (bel != std::string::npos) {
      column->listWidth = static_cast<std::uint32_t>(DecimalValue(columnName.substr(bel + 1)));
      columnName.resize(bel);
    }
    // Starts from the flags the column was made with; the letter changes only the bits named in
    // its case.
    std::uint16_t flags = column->flags;
    switch (fields.argv(5)[0]) {
      case 'E': case 'e':
        flags |= COL_LISTED | COL_NOT_STORED | COL_EDITABLE;
        break;
      case 'F': case 'f':
        flags |= COL_LISTED | COL_NOT_STORED;
        break;
      // Stored but not listed.
      case 'N': case 'n':
        flags &= static_cast<std::uint16_t>(~(COL_LISTED | COL_NOT_STORED));
        break;
      // Any other letter, or an empty field, means both stored and listed.
      default:
        flags &= static_cast<std::uint16_t>(~COL_NOT_STORED);
        flags |= COL_LISTED;
        break;
    }
    if (count > 6) {
      // The number replaces the letter's choice except for the editable and not-stored bits, which
      // it can add but not clear. Letter E on a new column gives 0x281; with a seventh field of
      // "0" that becomes 0x282, no longer listed.
      flags = static_cast<std::uint16_t>((flags & (COL_EDITABLE | COL_NOT_STORED)) |
                                         static_cast<std::uint16_t>(DecimalValue(fields.argv(6))) |
                                         COL_EXPLICIT_FLAGS);
    }
    column->flags = flags;
    // Each column starts where the one before it ends: with sizes of 4 the offsets run 0, 4, 8,
    // which Slot() turns into 0, 1, 2.
    running += static_cast<std::uint32_t>(column->GetDataSize());
    AddColumn(columnName, column);
  }
  return argc() == 0 ? 7 : 0;
}

// ---- row helpers ----------------------------------------------------------------------------

void FormatRowText(std::string& out, CRecord* rec, CTableColumn* const* columns, int count, int a,
                   int b) {
  for (int i = 0; i < count; ++i) {
    // The separator is written even for a null column, so the fields after it keep their places.
    if (i) out.push_back('\x01');
    if (columns[i]) columns[i]->FormatText(out, rec, '\x01', '\x02', a, b);
  }
  // The 0 byte counts in the size of out, so a further row appended to the same string starts
  // after it.
  out.push_back('\0');
}

void FormatRowSortKey(std::string& out, CRecord* rec, CTableColumn* const* columns, int count,
                      int descending, int a) {
  // The descending bytes are the ascending ones inverted, like the keys. 0x01 lies below the bytes
  // of ordinary text, so "AB" comes before "ABC"; 0xFE lies above their inverted bytes, so
  // descending "ABC" comes first.
  char sep = descending ? '\xFE' : '\x01';
  char quote = descending ? '\xFD' : '\x02';
  for (int i = 0; i < count; ++i) {
    if (i) out.push_back(sep);
    if (columns[i]) columns[i]->FormatSortKey(out, rec, sep, quote, descending, a);
  }
  out.push_back('\0');
}

void FormatRowFileText(std::string& out, CRecord* rec, CTableColumn* const* columns, int count,
                       char sep, char quote, int a) {
  for (int i = 0; i < count; ++i) {
    if (i) out.push_back(sep);
    if (columns[i]) columns[i]->FormatFileText(out, rec, sep, quote, a);
  }
  out.push_back('\0');
}

void ParseRowText(const char* line, CRecord* rec, CTableColumn* const* columns, int count, char sep,
                  int, int a) {
  // A null line is parsed like an empty one.
  const char* p = line ? line : "";
  std::string field;
  for (int i = 0; i < count; ++i) {
    persistio::ReadField(field, p, '"', ',');
    // The field of a null column has been read by now and is dropped, so the next column gets its
    // own.
    if (columns[i]) columns[i]->ParseText(field, rec, a);
    if (*p == sep) ++p;
  }
}
