// Records, typed columns, the column-type registry and a table's schema.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Argv.h"
#include "Halvio/Persistio/PooledText.h"

// One of a record's sparse texts (below), reached through the record; an empty handle reaches
// nothing and reads as an empty text.
class SparseText {
 public:
  SparseText() = default;
  SparseText(std::unique_ptr<std::string[]>* texts, std::uint32_t slot, std::uint32_t count)
      : m_texts(texts), m_slot(slot), m_count(count) {}
  SparseText& operator=(std::string_view value) {
    assign(value);
    return *this;
  }

  const std::string& str() const { return m_texts && *m_texts ? (*m_texts)[m_slot] : Empty(); }
  static const std::string& Empty();
  const char* c_str() const { return str().c_str(); }
  bool empty() const { return str().empty(); }
  void clear() { assign({}); }
  // An empty value that leaves the record's texts all empty frees them.
  void assign(std::string_view value);
  explicit operator bool() const { return m_texts != nullptr; }

  friend bool operator==(const SparseText& a, std::string_view b) { return std::string_view(a.str()) == b; }

 private:
  std::unique_ptr<std::string[]>* m_texts = nullptr;
  std::uint32_t m_slot = 0;
  std::uint32_t m_count = 0;
};

// Texts most records of a table leave empty. Together they cost one pointer until one of them
// is set, where each string would cost 32 bytes in every record of a table of 100,000.
template <std::uint32_t N>
class SparseTexts {
 public:
  SparseTexts() = default;
  SparseTexts(const SparseTexts& other) { *this = other; }
  SparseTexts(SparseTexts&&) noexcept = default;
  SparseTexts& operator=(const SparseTexts& other) {
    if (this == &other) return *this;
    if (!other.m_texts) {
      m_texts.reset();
      return *this;
    }
    if (!m_texts) m_texts = std::make_unique<std::string[]>(N);
    for (std::uint32_t i = 0; i < N; ++i) m_texts[i] = other.m_texts[i];
    return *this;
  }
  SparseTexts& operator=(SparseTexts&&) noexcept = default;

  SparseText operator[](std::uint32_t slot) { return SparseText(&m_texts, slot, N); }
  const std::string& operator[](std::uint32_t slot) const { return m_texts ? m_texts[slot] : SparseText::Empty(); }

 private:
  std::unique_ptr<std::string[]> m_texts;
};

// One 4-byte field slot of a record: a 32-bit number or an owned text.
struct FieldRef {
  std::int32_t* num = nullptr;
  std::string* text = nullptr;
  SparseText sparse = {};
  PooledText* pooled = nullptr;

  std::int32_t Number() const;           // a text slot reads as its decimal value
  void SetNumber(std::int32_t value);
  std::string Text() const;              // a number slot reads as "%d"
  void SetText(std::string_view value);  // a number slot takes the decimal value
  // Whether the slot holds a text of its own (plain, sparse or pooled), and that text.
  bool IsText() const { return text || sparse || pooled; }
  std::string_view OwnText() const {
    return text ? std::string_view(*text) : sparse ? std::string_view(sparse.str()) : pooled ? pooled->view() : std::string_view();
  }
  bool Valid() const { return num || IsText(); }
};

// A record of a table: its first field is its id (0 = no record). The fields follow the stored
// columns of the table's schema, one slot each; Field(slot) gives slot 0 (the id) onwards.
class CRecord {
 public:
  virtual ~CRecord() = default;
  virtual FieldRef Field(int slot) = 0;
  std::uint32_t id = 0;

 protected:
  FieldRef IdField() { return FieldRef{reinterpret_cast<std::int32_t*>(&id), nullptr}; }
};

// Decimal value of a text: leading blanks and a sign allowed, 0 without digits.
std::int32_t DecimalValue(std::string_view text);

class CTableColumn;
using ColumnFactory = CTableColumn* (*)();

// A registered column type: name, factory and type size.
class CColumnType {
 public:
  CColumnType(const char* name, ColumnFactory factory, int typeSize);
  const char* Name() const { return m_name; }
  int TypeSize() const { return m_typeSize; }
  CColumnType* Next() const { return m_next; }

  // A new column object of the first type with this exact name, or null.
  static CTableColumn* CreateColumn(const char* typeName);
  static CColumnType* Find(const char* typeName);
  static CColumnType* Head();

 private:
  const char* m_name;
  ColumnFactory m_factory;
  int m_typeSize;
  CColumnType* m_next;
};

// Column flag bits.
constexpr std::uint16_t COL_LISTED = 0x01;
constexpr std::uint16_t COL_EXPLICIT_FLAGS = 0x02;
constexpr std::uint16_t COL_NOT_STORED = 0x80;
constexpr std::uint16_t COL_EDITABLE = 0x200;

// A column: shows, sorts, stores and parses one field of a record. Every text operation
// appends one CSV field (with the given quote and separator) to the output.
class CTableColumn {
 public:
  virtual ~CTableColumn() = default;
  virtual int GetDataSize() const = 0;
  virtual int GetWidth() const { return width; }
  virtual void FormatText(std::string& out, CRecord* rec, char sep, char quote, int a = 0,
                          int b = 0) const;
  virtual void FormatSortKey(std::string& out, CRecord* rec, char sep, char quote,
                             int descending, int a = 0) const;
  virtual void FormatFileText(std::string& out, CRecord* rec, char sep, char quote,
                              int a = 0) const;
  virtual void ParseText(const std::string& text, CRecord* rec, int a = 0);
  virtual int GetTypeSize() const = 0;
  // For a column that shows the name of a linked record: true, with the linked id, which alone
  // decides the record's sort key (a long sort forms each name's key once).
  virtual bool SortKeyLink(CRecord*, std::uint32_t&) const { return false; }

  // The record slot this column addresses (its offset in 4-byte fields).
  int Slot() const { return static_cast<int>(offset / 4); }
  FieldRef FieldOf(CRecord* rec) const;

  const CColumnType* type = nullptr;
  std::uint32_t offset = 0;
  std::uint32_t width = 4;
  std::uint32_t listWidth = 0;
  std::uint16_t flags = COL_LISTED;
};

class CIntColumn : public CTableColumn {
 public:
  int GetDataSize() const override { return 4; }
  int GetTypeSize() const override { return 4; }
};

class CTimeColumn : public CTableColumn {
 public:
  int GetDataSize() const override { return 4; }
  int GetTypeSize() const override { return 4; }
  void FormatText(std::string& out, CRecord* rec, char sep, char quote, int a = 0,
                  int b = 0) const override;
  void FormatFileText(std::string& out, CRecord* rec, char sep, char quote,
                      int a = 0) const override;
};

class CStringColumn : public CTableColumn {
 public:
  int GetDataSize() const override { return 4; }
  int GetTypeSize() const override { return 256; }
  void FormatText(std::string& out, CRecord* rec, char sep, char quote, int a = 0,
                  int b = 0) const override;
  void FormatSortKey(std::string& out, CRecord* rec, char sep, char quote, int descending,
                     int a = 0) const override;
  void FormatFileText(std::string& out, CRecord* rec, char sep, char quote,
                      int a = 0) const override;
  void ParseText(const std::string& text, CRecord* rec, int a = 0) override;

  // The string sort rule applied to a display text: upper case, a blank for empty, numbers by
  // value, every byte inverted when descending. Named column types use it too.
  static std::string SortKeyOf(std::string display, int descending);
  // The same key appended to out as one field, as FormatSortKey writes it.
  static void AppendSortKeyField(std::string& out, std::string_view display, int descending,
                                 char quote, char sep);
};

// The sort key of a 32-bit number: "%09x", all bits inverted when descending.
std::string NumberSortKey(std::uint32_t value, int descending);

// Makes sure the built-in types "int", "time" and "string" are registered.
void RegisterBuiltinColumnTypes();

// A table's columns in schema order: (name, column) pairs owning the columns.
class CTableSchema : public ownerdualargv<CTableColumn> {
 public:
  int Load(const char* tableName, int* version, const char* baseFolder);
  void AddColumn(const std::string& name, CTableColumn* column);
  // Selection 0: the stored columns (0x80 clear); any other: the listed columns (0x01 set).
  std::vector<CTableColumn*> GetColumns(int selection) const;
  void Clear() { clear(); }

  const char* NameAt(int i) const { return argv(i); }
  CTableColumn* ColumnAt(int i) const;

  void FormatText(int index, std::string& out, CRecord* rec, char sep, char quote, int a = 0,
                  int b = 0) const;
  void FormatSortKey(int index, std::string& out, CRecord* rec, char sep, char quote,
                     int descending, int a = 0) const;
  void FormatFileText(int index, std::string& out, CRecord* rec, char sep, char quote,
                      int a = 0) const;
  void ParseText(int index, const std::string& text, CRecord* rec, int a = 0) const;
};

// Row helpers over an array of columns. Each appends to out and ends it with a 0 byte.
void FormatRowText(std::string& out, CRecord* rec, CTableColumn* const* columns, int count,
                   int a = 0, int b = 0);
void FormatRowSortKey(std::string& out, CRecord* rec, CTableColumn* const* columns, int count,
                      int descending, int a = 0);
void FormatRowFileText(std::string& out, CRecord* rec, CTableColumn* const* columns, int count,
                       char sep, char quote, int a = 0);
void ParseRowText(const char* line, CRecord* rec, CTableColumn* const* columns, int count,
                  char sep, int unused = 0, int a = 0);
