#include "Halvio/Persistio/PersistTable.h"

#include "Halvio/Persistio/BulkMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "BaseLib.h"
#include "Halvio/Persistio/CsvText.h"

namespace fs = std::filesystem;

// ---- process-wide state ---------------------------------------------------------------------

namespace {

bool g_loading = false;

AssertReportFn& AssertFn() {
  static AssertReportFn fn;
  return fn;
}

TableFileHook& FileHook() {
  static TableFileHook hook;
  return hook;
}

bool StepFails(TableFileStep step, const std::string& table) {
  const TableFileHook& hook = FileHook();
  return hook && hook(step, table);
}

void PutU32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t GetU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string WithExt(const std::string& path, const char* ext) {
  return PathString(path).setExt(ext);
}

bool HasExtVTB(const std::string& path) {
  return StrCmpNoCase(PathString(path).ext().c_str(), "VTB") == 0;
}

void SyncFolderOf(const std::string& path) {
  std::string dir = fs::path(path).parent_path().string();
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Renames atomically (the target is replaced in one step); false on failure.
bool Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Opens a regular file for reading; -1 for anything else (a FIFO would hold the open, or the
// reads, until some writer came).
int OpenRegular(const std::string& path, struct stat* st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads a whole file (or its first `limit` bytes); 0 read, 1 cannot be opened or read.
int ReadWhole(const std::string& path, std::string& out, std::size_t limit = SIZE_MAX) {
  out.clear();
  struct stat st;
  int fd = OpenRegular(path, &st);
  if (fd < 0) return 1;
  if (st.st_size > 0) out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  char buf[32768];
  while (out.size() < limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return 1;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return 0;
}

std::uint64_t Fingerprint(std::string_view image) {
  return std::hash<std::string_view>{}(image);
}

// Writes an image to a new file beside the target (write, flush to disk, close; each checked)
// and returns 0, TABLE_E_CREATE or TABLE_E_WRITE. The header goes first with complete 0 and is
// rewritten with complete 1 only after every line has been written.
int WriteImage(const std::string& tmp, const std::string& image, const std::string& table) {
  ::unlink(tmp.c_str());
  int fd = StepFails(TableFileStep::Create, table)
               ? -1
               : ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return TABLE_E_CREATE;
  bool ok = true;
  if (image.size() >= kTableHeaderSize) {
    std::string first = image.substr(0, kTableHeaderSize);
    PutU32(reinterpret_cast<unsigned char*>(first.data()) + 4, 0);
    ok = !StepFails(TableFileStep::WriteHeader, table) &&
         WriteAll(fd, first.data(), first.size(), 0);
    ok = ok && !StepFails(TableFileStep::WriteLines, table) &&
         WriteAll(fd, image.data() + kTableHeaderSize, image.size() - kTableHeaderSize,
                  static_cast<off_t>(kTableHeaderSize));
    ok = ok && !StepFails(TableFileStep::WriteComplete, table) &&
         WriteAll(fd, image.data(), kTableHeaderSize, 0);
  } else {
    ok = WriteAll(fd, image.data(), image.size(), 0);
  }
  ok = ok && !StepFails(TableFileStep::Sync, table) && ::fsync(fd) == 0;
  bool closed = ::close(fd) == 0 && !StepFails(TableFileStep::Close, table);
  if (!ok || !closed) {
    ::unlink(tmp.c_str());
    return TABLE_E_WRITE;
  }
  return 0;
}

}  // namespace

bool IsTableLoading() { return g_loading; }

void SetAssertReport(AssertReportFn fn) { AssertFn() = std::move(fn); }

void AssertReport(const char* source, int line, const std::string& text) {
  if (AssertFn()) {
    AssertFn()(source, line, text);
    return;
  }
  std::cerr << "assertion failed: " << text << " (" << source << ":" << line << ")\n";
}

void SetTableFileHook(TableFileHook hook) { FileHook() = std::move(hook); }

std::string TablesFolderFile(const char* baseFolder, const std::string& fileName) {
  if (IsAbsolutePath(fileName.c_str())) return fileName;
  std::string base = baseFolder && *baseFolder ? std::string(baseFolder) : fs::current_path().string();
  return PathString(fileName.c_str(), PathString::join(base.c_str(), "Tables").c_str());
}

// ---- header ---------------------------------------------------------------------------------

void TableFileHeader::SetName(const std::string& name) {
  std::memset(tableName, 0, sizeof tableName);
  std::memcpy(tableName, name.data(), std::min(name.size(), sizeof tableName));
}

void TableFileHeader::ToBytes(unsigned char out[kTableHeaderSize]) const {
  PutU32(out, magic);
  PutU32(out + 4, complete);
  std::memcpy(out + 8, tableName, kTableNameField);
  PutU32(out + 268, recordCount);
  PutU32(out + 272, nextId);
}

void TableFileHeader::FromBytes(const unsigned char in[kTableHeaderSize]) {
  magic = GetU32(in);
  complete = GetU32(in + 4);
  std::memcpy(tableName, in + 8, kTableNameField);
  recordCount = GetU32(in + 268);
  nextId = GetU32(in + 272);
}

// ---- records --------------------------------------------------------------------------------

CPersistTable::CPersistTable(const char* name) {
  if (name) SetName(name);
  ResetIdMap();
}

CPersistTable::~CPersistTable() = default;

void CPersistTable::SetName(const std::string& name) {
  m_name = name;
  m_header.SetName(name);
}

std::size_t CIdMap::Home(std::uint32_t id) const {
  // The product's high bits: every bit of the id reaches the slot.
  return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
}

CRecord* CIdMap::Find(std::uint32_t id) const {
  if (id < m_direct.size()) return m_direct[id];
  return m_hashed ? FindHashed(id) : nullptr;
}

CRecord* CIdMap::FindHashed(std::uint32_t id) const {
  if (m_slots.empty()) return nullptr;
  for (std::size_t i = Home(id);; i = (i + 1) & (m_slots.size() - 1)) {
    const Slot& s = m_slots[i];
    if (!s.record) return nullptr;
    if (s.id == id) return s.record;
  }
}

void CIdMap::Grow() {
  std::vector<Slot> old = std::move(m_slots);
  m_bits = old.empty() ? 8 : m_bits + 1;
  m_slots.assign(std::size_t{1} << m_bits, Slot{});
  for (const Slot& s : old) {
    if (!s.record) continue;
    std::size_t i = Home(s.id);
    while (m_slots[i].record) i = (i + 1) & (m_slots.size() - 1);
    m_slots[i] = s;
  }
}

std::size_t CIdMap::DirectReach() const { return 2 * (m_count + 1) + 1024; }

void CIdMap::Widen(std::uint32_t id) {
  // Half as much again, so that ids given in sequence rarely move the array; never past the
  // reach, which the caller checked `id` against.
  const std::size_t size = std::max(std::min(m_direct.size() + m_direct.size() / 2, DirectReach()), std::size_t{id} + 1);
  std::vector<CRecord*> direct(size, nullptr);
  std::copy(m_direct.begin(), m_direct.end(), direct.begin());
  m_direct = std::move(direct);
  if (!m_hashed) return;
  std::vector<Slot> old = std::move(m_slots);
  m_slots.clear();
  m_hashed = 0;
  m_bits = 0;
  for (const Slot& s : old) {
    if (!s.record) continue;
    if (s.id < m_direct.size()) m_direct[s.id] = s.record;
    else PutHashed(s.id, s.record);
  }
}

void CIdMap::Put(std::uint32_t id, CRecord* record) {
  if (!record) return;
  if (id >= m_direct.size() && std::size_t{id} < DirectReach()) Widen(id);
  if (id < m_direct.size()) {
    if (!m_direct[id]) ++m_count;
    m_direct[id] = record;
    return;
  }
  const std::size_t before = m_hashed;
  PutHashed(id, record);
  m_count += m_hashed - before;
}

void CIdMap::PutHashed(std::uint32_t id, CRecord* record) {
  // At most two thirds full, so that a probe ends soon.
  if ((m_hashed + 1) * 3 > m_slots.size() * 2) Grow();
  std::size_t i = Home(id);
  for (; m_slots[i].record; i = (i + 1) & (m_slots.size() - 1))
    if (m_slots[i].id == id) {
      m_slots[i].record = record;
      return;
    }
  m_slots[i] = Slot{id, record};
  ++m_hashed;
}

CRecord* CIdMap::Take(std::uint32_t id) {
  if (id < m_direct.size()) {
    CRecord* taken = m_direct[id];
    if (taken) {
      m_direct[id] = nullptr;
      --m_count;
    }
    return taken;
  }
  CRecord* taken = TakeHashed(id);
  if (taken) --m_count;
  return taken;
}

CRecord* CIdMap::TakeHashed(std::uint32_t id) {
  if (m_slots.empty()) return nullptr;
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = Home(id);
  for (; m_slots[i].record; i = (i + 1) & mask)
    if (m_slots[i].id == id) break;
  CRecord* taken = m_slots[i].record;
  if (!taken) return nullptr;
  // The entries after it in its run move back where their probe may start, so that no search
  // stops at the hole.
  for (std::size_t j = (i + 1) & mask; m_slots[j].record; j = (j + 1) & mask) {
    const std::size_t home = Home(m_slots[j].id);
    const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (between) continue;
    m_slots[i] = m_slots[j];
    i = j;
  }
  m_slots[i] = Slot{};
  --m_hashed;
  return taken;
}

void CIdMap::Clear() {
  m_direct = {};
  m_slots = {};
  m_count = 0;
  m_hashed = 0;
  m_bits = 0;
}

void CPersistTable::ResetIdMap() { m_idMap.Clear(); }

std::uint32_t CPersistTable::AddRecord(CRecord* record, int keepId) {
  if (!record) return 0;
  if (!keepId) {
    if (m_idMap.Contains(m_header.nextId)) {
      AssertReport(__FILE__, __LINE__, "fresh id already in the table " + m_name);
      // Two records under one id would make links reach the wrong one: take the next free id.
      while (m_idMap.Contains(m_header.nextId)) ++m_header.nextId;
    }
    record->id = m_header.nextId++;
  }
  m_idMap.Put(record->id, record);
  OnRecordAdded(record);
  m_dirty = true;
  return record->id;
}

CRecord* CPersistTable::FindRecord(std::uint32_t id) const { return m_idMap.Find(id); }

int CPersistTable::RemoveRecord(std::uint32_t id) {
  CRecord* record = m_idMap.Take(id);
  if (!record) return 0;
  ++m_stamp;
  OnRecordRemoved(record);
  m_dirty = true;
  return 1;
}

int CPersistTable::RemoveRecords(const std::vector<std::uint32_t>& ids) {
  std::unordered_set<const CRecord*> gone;
  for (std::uint32_t id : ids)
    if (CRecord* record = m_idMap.Take(id)) gone.insert(record);
  if (gone.empty()) return 0;
  ++m_stamp;
  OnRecordsRemoved(gone);
  m_dirty = true;
  return static_cast<int>(gone.size());
}

int CPersistTable::LoadSchema(const char* baseFolder) {
  return m_schema.Load(m_name.c_str(), &m_version, baseFolder);
}

// ---- files ----------------------------------------------------------------------------------

std::string CPersistTable::TablePath(const char* baseFolder, const char* ext) const {
  return TablesFolderFile(baseFolder, m_name + "." + ext);
}

namespace {

// The end of the record line that starts at pos: a line feed outside a quoted field. Quoted
// fields may hold line breaks; the field boundaries follow the field reader.
std::size_t LineEnd(std::string_view s, std::size_t pos) {
  // Most lines hold no quote at all: they end at the next line feed, found without walking
  // the fields.
  const char* text = s.data();
  const void* feed = std::memchr(text + pos, '\n', s.size() - pos);
  const std::size_t feedAt = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text) : s.size();
  if (!std::memchr(text + pos, '"', feedAt - pos)) return feedAt;
  bool fieldStart = true;
  std::size_t i = pos;
  while (i < s.size()) {
    char c = s[i];
    if (fieldStart && c == '"') {
      ++i;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      // What follows the closing quote starts the next field (a comma there is skipped).
      if (i < s.size() && s[i] == ',') ++i;
      fieldStart = true;
      continue;
    }
    if (c == '\n') return i;
    fieldStart = c == ',';
    ++i;
  }
  return s.size();
}

// The record lines after the header, as (begin, end) offsets; quoted line breaks kept or not.
std::vector<std::pair<std::size_t, std::size_t>> RecordLines(std::string_view s, bool quoted) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t pos = kTableHeaderSize;
  while (pos < s.size()) {
    std::size_t end = quoted ? LineEnd(s, pos) : s.find('\n', pos);
    if (end == std::string::npos) end = s.size();
    lines.emplace_back(pos, end);
    pos = end < s.size() ? end + 1 : end;
  }
  return lines;
}

// The record lines as the loader takes them: quoted line breaks kept, unless a stray quote in a
// file edited by hand would swallow the records after it; then every line feed ends a line.
std::vector<std::pair<std::size_t, std::size_t>> SplitRecordLines(std::string_view content,
                                                                   std::uint32_t recordCount) {
  std::vector<std::pair<std::size_t, std::size_t>> lines = RecordLines(content, true);
  if (lines.size() != recordCount) {
    std::vector<std::pair<std::size_t, std::size_t>> plain = RecordLines(content, false);
    if (plain.size() == recordCount || lines.size() < recordCount) lines = plain;
  }
  return lines;
}

bool IsNumberText(std::string_view t) {
  std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  const std::size_t digits = t.size() - i;
  if (digits == 0 || digits > 10) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// Why a record line (without its line end) is none that a save writes, in words for the user;
// null when it is one. A save writes texts that hold no NUL, quotes a field that holds a quote
// (doubling it) and writes every number column as digits; fields missing at the end of a line
// or more than the table stores are left to the reader (a schema that grew or shrank).
const char* LineFault(std::string_view line, const std::vector<char>& numeric) {
  if (line.find('\0') != std::string_view::npos) return "holds a byte that no text holds";
  std::size_t i = 0;
  for (std::size_t column = 0;; ++column) {
    const std::size_t start = i;
    bool quoted = false;
    if (i < line.size() && line[i] == '"') {
      quoted = true;
      for (++i;; ++i) {
        if (i >= line.size()) return "holds a quote that does not close";
        if (line[i] != '"') continue;
        if (i + 1 < line.size() && line[i + 1] == '"') {
          ++i;
          continue;
        }
        ++i;
        break;
      }
      if (i < line.size() && line[i] != ',') return "holds a quote in the middle of a field";
    } else {
      i = std::min(line.find(',', i), line.size());
      if (line.substr(start, i - start).find('"') != std::string_view::npos) return "holds a quote in the middle of a field";
    }
    if (column < numeric.size() && numeric[column]) {
      const std::string_view field = line.substr(start, i - start);
      if (quoted || !IsNumberText(field)) return column == 0 ? "has no record id" : "holds no number where a number belongs";
    }
    if (i >= line.size()) return nullptr;
    ++i;  // the comma
  }
}

// Which stored columns hold numbers that a save writes as digits.
std::vector<char> NumberColumns(const CTableSchema& schema) {
  std::vector<char> numeric;
  for (CTableColumn* c : schema.GetColumns(0))
    numeric.push_back(dynamic_cast<CIntColumn*>(c) || dynamic_cast<CTimeColumn*>(c));
  return numeric;
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The damaged lines of a file: how many, and the first with what is wrong with it.
struct LineFaults {
  std::size_t count = 0, first = 0;
  const char* why = nullptr;
  void See(std::size_t lineNumber, std::string_view line, const std::vector<char>& numeric) {
    const char* fault = LineFault(WithoutLineEnd(line), numeric);
    if (!fault) return;
    if (!count++) first = lineNumber, why = fault;
  }
  std::string Text() const {
    const std::string line = "line " + std::to_string(first);
    return count == 1 ? "its " + line + " " + why
                      : std::to_string(count) + " of its lines are damaged, the first, " + line + ", " + why;
  }
};

// The record lines of a file counted as it is read, both ways SplitRecordLines splits them,
// without holding the file: a save checks the file it is about to make the backup.
class LineCount {
 public:
  // Each record line is checked as it is read, against these number columns.
  explicit LineCount(const std::vector<char>* numeric = nullptr) : m_numeric(numeric) {}
  // The faults of the lines, the last one too when the file ends inside a quoted field.
  const LineFaults& Faults() {
    if (m_numeric && !m_line.empty()) {
      m_faults.See(m_quoted + 1, m_line, *m_numeric);
      m_line.clear();
    }
    return m_faults;
  }
  void Feed(const char* p, std::size_t n) {
    if (n == 0) return;
    m_last = p[n - 1];
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(p + n - q)))); ++q)
      ++m_plain;
    m_plainOpen = p[n - 1] != '\n';
    std::size_t i = 0;
    while (i < n) {
      const std::size_t from = i;
      const std::size_t ended = m_quoted;
      FeedStep(p, n, i);
      if (!m_numeric) continue;
      // A step ends at most one line, with its last byte.
      if (m_quoted == ended) {
        m_line.append(p + from, i - from);
      } else {
        m_line.append(p + from, i - 1 - from);
        m_faults.See(m_quoted, m_line, *m_numeric);
        m_line.clear();
      }
    }
  }
  char Last() const { return m_last; }
  // The number of lines SplitRecordLines gives for a header of recordCount records.
  std::size_t Lines(std::uint32_t recordCount) const {
    const std::size_t quoted = m_quoted + (m_quotedOpen ? 1 : 0);
    const std::size_t plain = m_plain + (m_plainOpen ? 1 : 0);
    if (quoted != recordCount && (plain == recordCount || quoted < recordCount)) return plain;
    return quoted;
  }

 private:
  void FeedStep(const char* p, std::size_t n, std::size_t& i) {
    if (m_state == kQuote) {
      // Inside quotes only the next quote matters.
      m_quotedOpen = true;
      const void* quote = std::memchr(p + i, '"', n - i);
      i = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - p) : n;
      if (i < n) Step(p[i++]);
    } else if (m_state == kField || m_state == kInField) {
      // As LineEnd: the bytes up to a quote or the line feed only decide whether a field
      // starts after them.
      const void* feed = std::memchr(p + i, '\n', n - i);
      const std::size_t stop = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - p) : n;
      const void* quote = std::memchr(p + i, '"', stop - i);
      const std::size_t upto = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - p) : stop;
      if (upto > i) {
        m_quotedOpen = true;
        m_state = p[upto - 1] == ',' ? kField : kInField;
        i = upto;
      }
      if (i < n) Step(p[i++]);  // the quote or the line feed
    } else {
      Step(p[i++]);
    }
  }

  // One byte of a line with quotes, as LineEnd walks it.
  void Step(char c) {
    m_quotedOpen = true;
    switch (m_state) {
      case kQuote:
        if (c == '"') m_state = kQuoteSeen;
        return;
      case kQuoteSeen:
        if (c == '"') {
          m_state = kQuote;
          return;
        }
        // The quote closed; a comma right after it is passed over, anything else starts a field.
        m_state = kField;
        if (c == ',') return;
        break;
      default:
        break;
    }
    if (m_state == kField && c == '"') {
      m_state = kQuote;
    } else if (c == '\n') {
      ++m_quoted;
      m_quotedOpen = false;
      m_state = kField;
    } else {
      m_state = c == ',' ? kField : kInField;
    }
  }

  enum State { kField, kInField, kQuote, kQuoteSeen };
  State m_state = kField;
  std::size_t m_quoted = 0;
  std::size_t m_plain = 0;
  bool m_quotedOpen = false;
  bool m_plainOpen = false;
  char m_last = 0;
  const std::vector<char>* m_numeric;
  std::string m_line;
  LineFaults m_faults;
};

// Reads a table file's header bytes (at most kTableHeaderSize) into head and counts the lines
// after them; 0 read, 1 cannot be opened or read.
int CountFileLines(const std::string& path, std::string& head, LineCount& count, std::size_t& total) {
  head.clear();
  total = 0;
  struct stat st;
  int fd = OpenRegular(path, &st);
  if (fd < 0) return 1;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return 1;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    const char* p = buf.data();
    std::size_t left = static_cast<std::size_t>(n);
    const std::size_t toHead = std::min(left, kTableHeaderSize - head.size());
    head.append(p, toHead);
    count.Feed(p + toHead, left - toHead);
  }
  ::close(fd);
  return 0;
}

}  // namespace

namespace {

using persistio::FileStamp;

std::int64_t Ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool StampOf(const std::string& path, FileStamp& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  out = {st.st_dev, st.st_ino, st.st_size, Ns(st.st_mtim), Ns(st.st_ctim)};
  return true;
}

std::int64_t NowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return Ns(t);
}

std::int64_t SteadyMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A file that does not check out is taken for damaged only once nothing has written it for
// this long, by its modification time or by watching it: a copy from a slow medium, or a
// rewrite in place by another program, looks damaged and stands still between its writes.
constexpr int kQuietMs = 3000;
// A file that looks damaged but keeps being written is watched this long at most; then it is
// left as it is, and the load says that it is still being written.
constexpr int kWritingWaitMs = 8000;
// How often a file that looks damaged is looked at while it is watched.
constexpr int kSettleMs = 100;
// Reads of a file that keeps changing under them, before it is given up on for this load.
constexpr int kMaxReads = 16;

void Pause(int ms) {
  timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The versions of table files that this process read whole, found beside a file it read, or
// wrote, by file identity (a rename keeps it): what a save may replace, rotate or delete. Any
// other file under a table's names is another program's. (The library loads on a worker.)
struct OwnFiles {
  std::mutex mu;
  std::map<std::pair<std::uint64_t, std::uint64_t>, FileStamp> byId;
  std::vector<KeptOutsideFile> kept;
};

OwnFiles& Own() {
  static OwnFiles own;
  return own;
}

void NoteOwn(const FileStamp& s) {
  if (s.size < 0) return;
  std::lock_guard lock(Own().mu);
  Own().byId[{s.dev, s.ino}] = s;
}

void NoteOwnFile(const std::string& path) {
  FileStamp s;
  if (StampOf(path, s)) NoteOwn(s);
}

bool IsOwn(const FileStamp& s) {
  std::lock_guard lock(Own().mu);
  const auto it = Own().byId.find({s.dev, s.ino});
  return it != Own().byId.end() && it->second.SameContent(s);
}

}  // namespace

void NoteOwnTableFile(const std::string& path) { NoteOwnFile(path); }

std::vector<KeptOutsideFile> TakeKeptOutsideFiles() {
  std::lock_guard lock(Own().mu);
  return std::exchange(Own().kept, {});
}

std::string KeptTimeTag() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

CPersistTable::FileCheck CPersistTable::CheckOnce(const std::string& path, persistio::FileBytes* contentOut,
                                                 TableFileHeader* headerOut, LineSpans* linesOut, std::string* why,
                                                 std::size_t* bytesRead) {
  // The whole file is held only for a caller that reads its records; a check alone counts the
  // lines as they are read.
  const bool whole = contentOut || linesOut;
  persistio::FileBytes file;
  std::string head;
  const std::vector<char> numeric = NumberColumns(m_schema);
  LineCount count(&numeric);
  std::size_t total = 0;
  if (StepFails(TableFileStep::Read, m_name) || (whole ? file.Read(path) : CountFileLines(path, head, count, total)) != 0)
    return FileCheck::Unreadable;
  if (whole) total = file.size();
  *bytesRead = total;
  const std::string_view content = whole ? file.view() : std::string_view(head);
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  if (content.size() < kTableHeaderSize) {
    *why = total == 0 ? "empty" : "shorter than its header";
    return FileCheck::Broken;
  }
  if (GetU32(bytes) != kTableMagic) {
    *why = "its header is damaged";
    return FileCheck::Broken;
  }
  TableFileHeader header;
  header.FromBytes(bytes);
  if (header.complete == 0) {
    *why = "its writing was never finished";
    return FileCheck::Broken;
  }
  // A file whose header disagrees with its lines (cut short, or a header never finished) is
  // not loaded, nor ever made a backup: the backups hold the whole table.
  LineSpans spans;
  if (whole) spans = SplitRecordLines(content, header.recordCount);
  const std::size_t lines = whole ? spans.size() : count.Lines(header.recordCount);
  // (Without lines after the header the count alone decides.)
  const char last = whole ? content.back() : count.Last();
  bool cut = header.recordCount != 0 && (lines != header.recordCount || last != '\n');
  if (header.complete != 1 || cut) {
    // A last line without its line end is no whole record.
    const std::size_t whole = lines && last != '\n' ? lines - 1 : lines;
    // Cut short only where the file ends inside a line; a header that counts more lines than
    // there are may be as damaged as the lines.
    *why = header.complete != 1 ? "its header is damaged"
           : last != '\n'
               ? "it is cut short (" + std::to_string(whole) + " of " + std::to_string(header.recordCount) +
                     " records whole)"
           : lines < header.recordCount
               ? "it holds fewer lines than its header counts (" + std::to_string(lines) + " lines for " +
                     std::to_string(header.recordCount) + " records)"
               : "it holds more lines than records (" + std::to_string(lines) + " lines for " +
                     std::to_string(header.recordCount) + " records)";
    return FileCheck::Damaged;
  }
  // A line that no save writes is damage as much as a damaged header.
  LineFaults faults;
  if (!whole)
    faults = count.Faults();
  else if (header.recordCount != 0)
    for (std::size_t n = 0; n < spans.size(); ++n)
      faults.See(n + 1, content.substr(spans[n].first, spans[n].second - spans[n].first), numeric);
  if (faults.count && header.recordCount != 0) {
    *why = faults.Text();
    return FileCheck::Damaged;
  }
  if (headerOut) *headerOut = header;
  if (contentOut) *contentOut = std::move(file);
  if (linesOut) *linesOut = std::move(spans);
  return FileCheck::Good;
}

CPersistTable::FileCheck CPersistTable::CheckFile(const std::string& pathIn, persistio::FileBytes* contentOut,
                                                 TableFileHeader* headerOut, LineSpans* linesOut) {
  std::string path = TablesFolderFile(nullptr, pathIn);
  m_lastWhy.clear();
  m_lastCheck = FileCheck::Missing;
  if (!Exists(path)) return m_lastCheck;
  // A file that cannot be opened or read may be sound: it is left where it is. One that changes
  // while it is read is read again; one found damaged counts as damaged only once it has not
  // been written for a while, so that another program's copy or rewrite in progress is not
  // taken for damage. Nothing here changes the disk.
  const std::int64_t began = SteadyMs();
  FileStamp watched;
  std::int64_t watchedSince = -1;  // since when the damaged file has held still as `watched`
  int changing = 0;
  for (;;) {
    FileStamp before, after;
    if (!StampOf(path, before)) return m_lastCheck = Exists(path) ? FileCheck::Unreadable : FileCheck::Vanished;
    std::string why;
    std::size_t bytes = 0;
    const FileCheck c = CheckOnce(path, contentOut, headerOut, linesOut, &why, &bytes);
    if (c == FileCheck::Unreadable) return m_lastCheck = Exists(path) ? c : FileCheck::Vanished;
    // (A rewrite within one tick of the clock leaves the times alone, but not what was read.)
    const bool still = StampOf(path, after) && after == before && static_cast<off_t>(bytes) == after.size;
    if (still && c == FileCheck::Good) {
      m_lastStamp = after;
      return m_lastCheck = c;
    }
    const bool moved = watchedSince >= 0 && !(after == watched);
    if (!still || moved) {
      // Written under the read, or since the last look.
      if (!Exists(path)) return m_lastCheck = FileCheck::Vanished;
      if (++changing >= kMaxReads) {
        m_loadReport.push_back(path + " changed under every read of it");
        return m_lastCheck = FileCheck::Changing;
      }
      watchedSince = -1;
      Pause(20);
      continue;
    }
    const std::int64_t now = SteadyMs();
    if (watchedSince < 0) {
      watched = after;
      watchedSince = now;
    }
    // Quiet by its modification time, or by what was seen of it here (a time ahead of the
    // clock tells nothing).
    const std::int64_t writtenAgoMs = (NowNs() - after.mtimeNs) / 1000000;
    if (writtenAgoMs >= kQuietMs || now - watchedSince >= kQuietMs) {
      m_lastWhy = why;
      m_lastStamp = after;
      if (contentOut) m_loadReport.push_back(path + " is damaged: " + why);
      return m_lastCheck = c;
    }
    if (now - began >= kWritingWaitMs) {
      m_loadReport.push_back(path + " does not check out (" + why + ") and is still being written");
      return m_lastCheck = FileCheck::Writing;
    }
    Pause(kSettleMs);
  }
}

int CPersistTable::VerifyFile(const std::string& path, std::string* contentOut) {
  TableFileHeader header;
  persistio::FileBytes content;
  if (CheckFile(path, contentOut ? &content : nullptr, &header) != FileCheck::Good) return 0;
  if (contentOut) {
    contentOut->assign(content.view());
    m_header = header;
  }
  return 1;
}

int CPersistTable::LoadFile(const std::string& path) {
  // In a bulk block: a table of 100,000 tracks is 25 MB, and its pages come cheaper so.
  persistio::FileBytes content;
  TableFileHeader header;
  // The lines as the check split them: the file is read and split once.
  LineSpans lines;
  if (CheckFile(path, &content, &header, &lines) != FileCheck::Good) return TABLE_E_NO_FILE;
  m_header = header;
  m_renumbered = 0;
  std::vector<CTableColumn*> columns = m_schema.GetColumns(0);
  RemoveAll();
  ++m_stamp;
  g_loading = true;
  std::string field;
  char* text = content.data();
  // Records under an id an earlier line holds, in their places: they get new ids once every id
  // of the file is known.
  std::vector<CRecord*> repeated;
  for (auto [begin, end] : lines) {
    if (m_header.recordCount == 0) break;
    std::size_t stop = end;
    while (stop > begin && (text[stop - 1] == '\r' || text[stop - 1] == '\n')) --stop;
    CRecord* record = NewRecord();
    if (!record) break;
    // The line is read where it lies, ended by a 0 for the field reader for that while (the
    // content is fingerprinted as read below).
    const char kept = text[stop];
    text[stop] = '\0';
    const char* p = text + begin;
    for (CTableColumn* column : columns) {
      persistio::ReadField(field, p, '"', ',');
      column->ParseText(field, record);
      if (*p == ',') ++p;
    }
    text[stop] = kept;
    if (m_idMap.Contains(record->id)) {
      // The first record under an id keeps it: links already reach that one.
      repeated.push_back(record);
    } else {
      m_idMap.Put(record->id, record);
    }
    OnRecordAdded(record);
    m_dirty = true;
  }
  for (CRecord* record : repeated) {
    const std::uint32_t old = record->id;
    while (m_idMap.Contains(m_header.nextId) || m_header.nextId == 0) ++m_header.nextId;
    record->id = m_header.nextId++;
    m_idMap.Put(record->id, record);
    m_loadReport.push_back(m_name + ": a later record with id " + std::to_string(old) + " given the new id " +
                           std::to_string(record->id));
  }
  m_renumbered = repeated.size();
  g_loading = false;
  m_keepDamaged = false;
  m_fileHash = Fingerprint(content.view());
  m_fileSize = content.size();
  m_fileKnown = true;
  m_filePath = TablesFolderFile(nullptr, path);
  // The file as it was read, and the table's other files as they lie beside it now.
  NoteOwn(m_lastStamp);
  for (const char* ext : {"VB2", "VBK"}) NoteOwnFile(WithExt(m_filePath, ext));
  return 0;
}

bool CPersistTable::KeepAside(const std::string& path, const std::string& what) {
  m_asideError = 0;
  if (StepFails(TableFileStep::KeepAside, m_name)) return false;
  // Only the file as the check found it, quiet, is moved: one written since may be a copy in
  // progress, whose writer would go on writing under the kept name.
  FileStamp now;
  if (!StampOf(path, now)) {
    m_asideError = ENOENT;
    return false;
  }
  if (!(now == m_lastStamp)) {
    m_asideError = EBUSY;
    return false;
  }
  const std::string tag = path + kKeptDamaged + KeptTimeTag();
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? tag : tag + "-" + std::to_string(n);
    // Never over another file: a name already taken is passed over.
    bool moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && errno == EEXIST) continue;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a second name, then the first one goes.
      if (::link(path.c_str(), kept.c_str()) != 0) {
        if (errno == EEXIST) continue;
        m_asideError = errno;
        return false;
      }
      moved = ::unlink(path.c_str()) == 0;
      if (!moved) {
        m_asideError = errno;
        ::unlink(kept.c_str());
        return false;
      }
    }
    if (!moved) {
      m_asideError = errno;
      return false;
    }
    FileStamp after;
    if (!StampOf(kept, after) || !after.SameContent(m_lastStamp)) {
      // Written while it was moved: it goes back under its name, never over a file made there.
      m_asideError = EBUSY;
      if (::renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return false;
      m_damage.push_back({path, kept, what});
      m_loadReport.push_back(path + " was written while it was moved aside, and is kept as " + kept);
      return false;
    }
    SyncFolderOf(kept);
    m_damage.push_back({path, kept, what});
    m_loadReport.push_back(path + " kept as " + kept);
    return true;
  }
  return false;
}

void CPersistTable::KeepCopy(const std::string& path, const std::string& what) {
  // A start that ended before its save met the same file again: the copy it kept is that file.
  {
    std::string bytes, other;
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    const std::string prefix = fs::path(path).filename().string() + kKeptRenumbered;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.path().filename().string().rfind(prefix, 0) != 0 || !e.is_regular_file(ec)) continue;
      if (bytes.empty() && ReadWhole(path, bytes) != 0) break;
      if (e.file_size(ec) != bytes.size() || ReadWhole(e.path().string(), other) != 0 || other != bytes) continue;
      m_damage.push_back({path, e.path().string(), what, true});
      m_loadReport.push_back(path + " kept as " + e.path().string());
      return;
    }
  }
  const std::string tag = path + kKeptRenumbered + KeptTimeTag();
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? tag : tag + "-" + std::to_string(n);
    // A second name costs nothing: a save puts a new file in the table file's place and leaves
    // this one as it is. Where names cannot be linked, the bytes are copied.
    bool made = ::link(path.c_str(), kept.c_str()) == 0;
    if (!made && errno == EEXIST) continue;
    if (!made) {
      std::string bytes;
      if (ReadWhole(path, bytes) != 0) return;
      const int e = WriteImage(kept, bytes, m_name);
      if (e == TABLE_E_CREATE && Exists(kept)) continue;
      if (e) return;
    }
    SyncFolderOf(kept);
    m_damage.push_back({path, kept, what, true});
    m_loadReport.push_back(path + " kept as " + kept);
    return;
  }
}

int CPersistTable::Open(const char* baseFolder) {
  m_loadReport.clear();
  m_damage.clear();
  m_loadedFrom.clear();
  m_renumbered = 0;
  m_keepDamaged = false;
  m_failure.clear();
  m_movedIds.clear();
  m_foundNoFile = false;
  m_missingLoadedBackup = false;
  int e = LoadSchema(baseFolder);
  if (e) return e;
  std::string p1 = TablePath(baseFolder, "VTB");
  m_path = p1;
  // A file whose records loaded but under repeated ids is kept as it was, beside the table,
  // for the next save writes the records under their new ids.
  auto keepRenumbered = [this](const std::string& from) {
    m_loadedFrom = from;
    if (m_renumbered)
      KeepCopy(from, std::to_string(m_renumbered) +
                         (m_renumbered == 1 ? " record repeated the id of an earlier record and was given a new id"
                                            : " records repeated the id of an earlier record and were given new ids"));
  };
  if (LoadFile(p1) == 0) {
    keepRenumbered(p1);
    TidyUnfinishedSave(p1);
    TakeBackKept(false);
    return 0;
  }
  // No table file: the program has not written the table since it kept any file of it aside.
  const bool noTableFile = m_lastCheck == FileCheck::Missing;
  // The file stays as it is, and so do the table's others; nothing is saved in its place.
  auto fail = [this, &p1](std::string why) {
    m_keepDamaged = true;
    m_failure = std::move(why);
    // (The check has told already of a file that is being written.)
    if (!m_failure.empty() && m_lastCheck != FileCheck::Changing && m_lastCheck != FileCheck::Writing)
      m_loadReport.push_back(p1 + " can't be loaded: " + m_failure);
    return TABLE_E_NO_FILE;
  };
  // Why a file that did not load is no reason to start the table empty.
  auto notLoaded = [this](const std::string& path) -> std::string {
    switch (m_lastCheck) {
      case FileCheck::Changing:
      case FileCheck::Writing: return "the file is still being written";
      case FileCheck::Vanished: return "the file went away while it was read";
      default: break;
    }
    if (!IsDamage(m_lastCheck)) return "";
    const int e = m_asideError;
    if (e == EBUSY) return "the file is still being written";
    if (e == ENOENT) return "the file went away while it was read";
    std::string why = "it is damaged (" + m_lastWhy + "), and it could not be kept aside";
    if (e == EACCES || e == EPERM || e == EROFS)
      why += ": the folder '" + fs::path(path).parent_path().string() + "' cannot be written";
    if (e) why += " (" + std::error_code(e, std::generic_category()).message() + ")";
    return why;
  };
  // A table file that is there but cannot be read, is being written or went away while it was
  // read is no new, empty table; nor is anything else standing under its name (a folder).
  if (!IsDamage(m_lastCheck)) {
    struct stat there;
    if (m_lastCheck != FileCheck::Missing || ::stat(p1.c_str(), &there) == 0) return fail(notLoaded(p1));
  } else if (!KeepAside(p1, m_lastWhy)) {
    // Not even kept aside: it stays in place.
    return fail(notLoaded(p1));
  }
  std::string p2 = WithExt(m_path, "VB2");
  if (LoadFile(p2) == 0) {
    keepRenumbered(p2);
    m_missingLoadedBackup = noTableFile && m_damage.empty();
    if (Rename(p2, p1)) {
      SyncFolderOf(p1);
      m_filePath = p1;
      TidyUnfinishedSave(p1);
    }
    TakeBackKept(noTableFile);
    return 0;
  }
  if (IsDamage(m_lastCheck)) KeepAside(p2, m_lastWhy);
  std::string p3 = WithExt(m_path, "VBK");
  if (LoadFile(p3) == 0) {
    keepRenumbered(p3);
    m_missingLoadedBackup = noTableFile && m_damage.empty();
    // The backup stays; the table file is written anew (with what comes back, when anything does).
    if (!TakeBackKept(noTableFile) && Save(1, nullptr) != 0) m_path = p3;
    return 0;
  }
  if ((IsDamage(m_lastCheck) && !KeepAside(p3, m_lastWhy)) ||
      (!IsDamage(m_lastCheck) && m_lastCheck != FileCheck::Missing)) {
    const std::string why = notLoaded(p3);
    return fail(why.empty() ? why : "its older copy '" + p3 + "' can't be loaded: " + why);
  }
  // No whole version anywhere: the table starts with what comes back from the kept files.
  RemoveAll();
  m_foundNoFile = noTableFile && m_damage.empty() && m_lastCheck == FileCheck::Missing && !Exists(p2);
  TakeBackKept(noTableFile);
  return 0;
}

void CPersistTable::TidyUnfinishedSave(const std::string& vtb) {
  // A save killed half-way leaves its new file beside the table file, or the previous file
  // under its second name. The table file just loaded is the one that counts.
  bool changed = false;
  const std::string tmp = vtb + ".tmp";
  if (::unlink(tmp.c_str()) == 0) changed = true;
  const std::string vb2 = WithExt(vtb, "VB2");
  struct stat table {}, second {};
  if (::lstat(vb2.c_str(), &second) == 0 && S_ISREG(second.st_mode)) {
    changed = true;
    if (::stat(vtb.c_str(), &table) == 0 && table.st_ino == second.st_ino && table.st_dev == second.st_dev) {
      // The table file's own second name, made before the new file was put in place.
      ::unlink(vb2.c_str());
    } else if (const FileCheck c = CheckFile(vb2, nullptr, nullptr); c == FileCheck::Good) {
      // The previous file, moved aside by a save that put its new file in place: it becomes
      // the backup, as that save would have made it.
      Rename(vb2, WithExt(vtb, "VBK"));
    } else if (IsDamage(c)) {
      // No save of ours leaves such a file: it is kept for a look.
      KeepAside(vb2, m_lastWhy);
    }
  }
  if (changed) SyncFolderOf(vtb);
}

std::string CPersistTable::BuildFileImage() {
  std::vector<CTableColumn*> columns = m_schema.GetColumns(0);
  TableFileHeader header = m_header;
  header.complete = 1;
  header.recordCount = static_cast<std::uint32_t>(GetCount());
  std::string image(kTableHeaderSize, '\0');
  header.ToBytes(reinterpret_cast<unsigned char*>(image.data()));
  // About the size of the file last read or written: one allocation in place of a growing chain.
  if (m_fileKnown) image.reserve(m_fileSize + m_fileSize / 8);
  int count = GetCount();
  for (int i = 0; i < count; ++i) {
    CRecord* record = GetAt(i);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) image.push_back(',');
      columns[c]->FormatFileText(image, record, ',', '"');
    }
    image.append("\r\n");
  }
  return image;
}

int CPersistTable::Save(int noRotate, const char* baseFolder) {
  m_lastSaveWrote = false;
  m_lastBackup.clear();
  // A table that names no file keeps its changes nowhere: that is no successful save.
  if (m_path.empty()) return m_dirty ? TABLE_E_NO_FILE : 0;
  std::string b = TablesFolderFile(baseFolder, m_path);
  bool exists = Exists(b);
  if (!m_dirty && exists) return 0;
  if (m_keepDamaged) {
    // The records of the file this table could not load are not in it: whatever stands under
    // the name, or comes there (a copy being written), is never replaced by them.
    m_error = true;
    return TABLE_E_CREATE;
  }
  if (exists) {
    // A table file that is there but cannot be read is never replaced: it may hold the records
    // that this table could not load.
    std::string head;
    if (StepFails(TableFileStep::Read, m_name) || ReadWhole(b, head, 1) != 0) {
      m_error = true;
      return TABLE_E_CREATE;
    }
  }
  std::string image = BuildFileImage();
  std::string target = WithExt(b, "VTB");
  const std::uint64_t hash = Fingerprint(image);
  // A table whose file already holds exactly this image is not rewritten.
  if (exists && m_fileKnown && m_filePath == b && target == b && image.size() == m_fileSize &&
      hash == m_fileHash) {
    persistio::FileStamp now;
    if (StampOf(b, now) && static_cast<std::uint64_t>(now.size) == m_fileSize && IsOwnFile(b, now)) {
      m_dirty = false;
      m_error = false;
      return 0;
    }
  }
  return WriteAndPlace(b, image, hash, noRotate);
}

int CPersistTable::WriteAndPlace(const std::string& b, const std::string& image, std::uint64_t hash,
                                 int noRotate) {
  std::string target = WithExt(b, "VTB");
  std::string tmp = target + ".tmp";
  // The new file is complete on the disk before anything is moved.
  int e = WriteImage(tmp, image, m_name);
  if (e) {
    m_error = true;
    return e;
  }
  std::string vb2 = WithExt(b, "VB2");
  bool movedAside = false;
  bool linked = false;
  // What stands in the table file's place is never written over unread: a whole file becomes
  // the backup, a damaged one is kept aside, and one that cannot be read stays.
  const FileCheck current = CheckFile(target, nullptr, nullptr);
  if (current == FileCheck::Unreadable || current == FileCheck::Changing || current == FileCheck::Writing ||
      (IsDamage(current) && !KeepAside(target, m_lastWhy))) {
    ::unlink(tmp.c_str());
    m_error = true;
    return TABLE_E_CREATE;
  }
  // A damaged file there came from outside too (no save of ours leaves one): the user hears of
  // it with the others.
  if (IsDamage(current) && !m_damage.empty()) {
    std::lock_guard lock(Own().mu);
    Own().kept.push_back({m_name, target, m_damage.back().keptAs});
  }
  // A whole file that this program neither read nor wrote there is another program's: it is
  // kept aside as it is, never made the backup, and the table's own records take its place.
  bool own = current == FileCheck::Good;
  if (own && !IsOwnFile(target, m_lastStamp)) {
    own = false;
    if (!KeepOutside(target, target)) {
      ::unlink(tmp.c_str());
      m_error = true;
      return TABLE_E_CREATE;
    }
  }
  if (!noRotate && HasExtVTB(b) && (b == target ? own : VerifyFile(b, nullptr) != 0) &&
      !StepFails(TableFileStep::MoveToVB2, m_name) && KeepOthersAside(vb2)) {
    // The current file gets its second name first (a hard link), so that the table file is
    // there at every moment; where links are not possible it is moved aside.
    ::unlink(vb2.c_str());
    linked = !StepFails(TableFileStep::Link, m_name) && ::link(b.c_str(), vb2.c_str()) == 0;
    movedAside = linked || Rename(b, vb2);
    m_backupMade = movedAside;
  }
  if (StepFails(TableFileStep::PutInPlace, m_name) || !PutInPlace(tmp, target)) {
    ::unlink(tmp.c_str());
    m_error = true;
    if (linked)
      ::unlink(vb2.c_str());
    else if (movedAside)
      RestoreFromVB2(nullptr);
    return TABLE_E_WRITE;
  }
  SyncFolderOf(target);
  NoteOwnFile(target);
  m_error = false;
  m_backupMade = false;
  m_dirty = false;
  m_path = target;
  m_filePath = target;
  m_fileHash = hash;
  m_fileSize = image.size();
  m_fileKnown = true;
  m_lastSaveWrote = true;
  if (movedAside) {
    // Only the file this save moved aside becomes the backup; the old backup is replaced in
    // one step, so there is never a moment without one.
    std::string vbk = WithExt(b, "VBK");
    if (!StepFails(TableFileStep::MoveToVBK, m_name) && KeepOthersAside(vbk) && Rename(vb2, vbk)) {
      SyncFolderOf(vbk);
      m_lastBackup = vbk;
    } else {
      m_lastBackup = vb2;
    }
  }
  return 0;
}

bool CPersistTable::IsOwnFile(const std::string& path, const persistio::FileStamp& stamp) {
  if (IsOwn(stamp)) return true;
  // The very bytes this table last read or wrote (copied back, or only touched): nothing of
  // another program's is in them.
  std::string bytes;
  if (!m_fileKnown || stamp.size < 0 || static_cast<std::uint64_t>(stamp.size) != m_fileSize ||
      ReadWhole(path, bytes) != 0 || bytes.size() != m_fileSize || Fingerprint(bytes) != m_fileHash)
    return false;
  NoteOwn(stamp);
  return true;
}

bool CPersistTable::KeepOutside(const std::string& from, const std::string& name) {
  if (StepFails(TableFileStep::KeepOutside, m_name)) return false;
  const std::string tag = name + kKeptOutside + KeptTimeTag();
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? tag : tag + "-" + std::to_string(n);
    // Never over another file: a name already taken is passed over.
    bool moved = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && errno == EEXIST) continue;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the no-replace rename: a second name, then the first one goes.
      if (::link(from.c_str(), kept.c_str()) != 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      moved = ::unlink(from.c_str()) == 0;
      if (!moved) ::unlink(kept.c_str());
    }
    if (!moved) return false;
    SyncFolderOf(kept);
    m_loadReport.push_back(name + " was written by another program; kept as " + kept);
    std::lock_guard lock(Own().mu);
    Own().kept.push_back({m_name, name, kept});
    return true;
  }
  return false;
}

bool CPersistTable::KeepOthersAside(const std::string& path) {
  persistio::FileStamp there;
  return !StampOf(path, there) || IsOwnFile(path, there) || KeepOutside(path, path);
}

bool CPersistTable::PutInPlace(const std::string& tmp, const std::string& target) {
  // The new file and what stands in the table file's place change names in one step, so that
  // a file another program put there since the check is never lost: it is looked at under the
  // new file's old name.
  for (int tries = 0; tries < 4; ++tries) {
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      persistio::FileStamp displaced;
      if (!StampOf(tmp, displaced) || IsOwnFile(tmp, displaced)) {
        ::unlink(tmp.c_str());
        return true;
      }
      if (KeepOutside(tmp, target)) return true;
      // It cannot be kept aside: it goes back where it was, and nothing is written.
      ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      return false;
    }
    if (errno == ENOENT) {
      // Nothing stands there: the new file takes the name unless one comes first.
      if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
      if (errno == EEXIST) continue;
    }
    // A file system that swaps no names: the rename of old.
    if (errno == EINVAL || errno == ENOSYS) return Rename(tmp, target);
    return false;
  }
  return false;
}

void CPersistTable::RestoreFromVB2(const char* baseFolder) {
  std::string vb2 = baseFolder ? TablePath(baseFolder, "VB2")
                               : (m_path.empty() ? TablePath(nullptr, "VB2") : WithExt(m_path, "VB2"));
  if (!Exists(vb2)) return;
  std::string vtb = WithExt(vb2, "VTB");
  if (KeepOthersAside(vtb) && Rename(vb2, vtb)) SyncFolderOf(vtb);
  m_fileKnown = false;
}

int CPersistTable::RestoreFromVBK(const char* baseFolder) {
  std::string vbk = baseFolder ? TablePath(baseFolder, "VBK")
                               : (m_path.empty() ? TablePath(nullptr, "VBK") : WithExt(m_path, "VBK"));
  if (!Exists(vbk)) return 0;
  std::string vtb = WithExt(vbk, "VTB");
  if (KeepOthersAside(vtb) && Rename(vbk, vtb)) SyncFolderOf(vtb);
  m_fileKnown = false;
  std::string folder = fs::path(vtb).parent_path().parent_path().string();
  return Open(folder.c_str());
}

void CPersistTable::RollBackLastSave() {
  if (!m_lastSaveWrote) return;
  m_lastSaveWrote = false;
  std::string target = WithExt(m_path, "VTB");
  if (m_lastBackup.empty()) {
    // The save wrote the table's first loadable file: the generation before had none. (What
    // another program put there since is kept aside instead.)
    if (KeepOthersAside(target)) ::unlink(target.c_str());
    SyncFolderOf(target);
  } else {
    std::string content;
    std::string tmp = target + ".tmp";
    bool ok = ReadWhole(m_lastBackup, content) == 0 && !StepFails(TableFileStep::RestoreCopy, m_name) &&
              WriteImage(tmp, content, m_name) == 0;
    if (ok && PutInPlace(tmp, target)) {
      SyncFolderOf(target);
      NoteOwnFile(target);
    } else {
      ::unlink(tmp.c_str());
      AssertReport(__FILE__, __LINE__, "cannot roll back the table file " + target);
    }
  }
  m_lastBackup.clear();
  m_fileKnown = false;
  m_dirty = true;
}

namespace {

// The rank of a kept file by the version it was: its .VBK, .VB2, .VTB (-1: none of them).
int VersionRank(const std::string& kept, const std::string& name) {
  static const char* const kOldestFirst[] = {".VBK", ".VB2", ".VTB"};
  const std::string file = fs::path(kept).filename().string();
  for (int k = 0; k < 3; ++k)
    if (file.rfind(name + kOldestFirst[k] + ".", 0) == 0) return k;
  return -1;
}

// The kept files of the table `name` in `folder` whose name bears one of `marks`, in name order.
std::vector<std::string> KeptWith(const std::string& folder, const std::string& name,
                                  std::initializer_list<const char*> marks) {
  std::vector<std::string> kept;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string file = e.path().filename().string();
    const int rank = VersionRank(file, name);
    if (rank < 0 || !e.is_regular_file(ec)) continue;
    const std::string rest = file.substr(name.size() + 4);
    for (const char* mark : marks)
      if (rest.rfind(mark, 0) == 0) kept.push_back(e.path().string());
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The time a kept file's name gives it ("20261217-111200"), so that kept files sort by it.
std::string KeptTime(const std::string& kept) {
  const std::string file = fs::path(kept).filename().string();
  const std::size_t at = file.find('-');
  return at == std::string::npos ? file : file.substr(at + 1);
}

}  // namespace

std::vector<std::string> KeptDamagedFiles(const std::string& folder, const std::string& name) {
  std::vector<std::string> kept = KeptWith(folder, name, {kKeptDamaged, kKeptUnread, kKeptMissing});
  // (The time in the name orders the copies of one file.)
  std::stable_sort(kept.begin(), kept.end(), [&](const std::string& a, const std::string& b) {
    return VersionRank(a, name) < VersionRank(b, name);
  });
  return kept;
}

std::vector<std::string> PendingKeptFiles(const std::string& folder, const std::string& name) {
  std::vector<std::string> kept = KeptWith(folder, name, {kKeptDamaged});
  std::stable_sort(kept.begin(), kept.end(), [&](const std::string& a, const std::string& b) {
    const std::string ta = KeptTime(a), tb = KeptTime(b);
    return ta != tb ? ta < tb : VersionRank(a, name) < VersionRank(b, name);
  });
  return kept;
}

namespace {

// An id as the first field of a record line holds it (0: none, or none that a table could
// have given out).
std::uint32_t LineId(std::string_view line) {
  std::uint64_t id = 0;
  std::size_t i = 0;
  for (; i < line.size() && i < 11 && line[i] >= '0' && line[i] <= '9'; ++i) id = id * 10 + static_cast<unsigned>(line[i] - '0');
  if (i == 0 || i == line.size() || line[i] != ',' || id >= (1u << 30)) return 0;
  return static_cast<std::uint32_t>(id);
}

// The record lines of a file, whatever its header says: those a save writes (quoted line
// breaks kept), and the rest. A stretch that is no whole line that way is looked at line feed
// by line feed, so that a stray quote costs its own line only.
void SplitTakeBack(std::string_view all, const std::vector<char>& numeric, std::vector<std::string_view>& sound,
                   std::vector<std::string_view>& unread) {
  if (all.size() <= kTableHeaderSize) return;
  for (auto [begin, end] : RecordLines(all, true)) {
    const std::string_view line = WithoutLineEnd(all.substr(begin, end - begin));
    if (end < all.size() && LineId(line) && !LineFault(line, numeric)) {
      sound.push_back(line);
      continue;
    }
    for (std::size_t at = begin; at < end;) {
      std::size_t stop = std::min(all.find('\n', at), end);
      const std::string_view piece = WithoutLineEnd(all.substr(at, stop - at));
      // A line is whole only with its line end; a blank one holds nothing.
      if (!piece.empty()) {
        if (stop < all.size() && LineId(piece) && !LineFault(piece, numeric))
          sound.push_back(piece);
        else
          unread.push_back(piece);
      }
      at = stop + 1;
    }
  }
}

}  // namespace

std::uint32_t KeptFileNextId(const std::string& path) {
  std::string bytes;
  if (ReadWhole(path, bytes) != 0 || bytes.size() < kTableHeaderSize) return 0;
  TableFileHeader header;
  header.FromBytes(reinterpret_cast<const unsigned char*>(bytes.data()));
  // A header whose mark is gone may still hold its counter; one far beyond any table's is not.
  std::uint32_t next = header.nextId < (1u << 30) ? header.nextId : 0;
  const std::string_view body = std::string_view(bytes).substr(kTableHeaderSize);
  for (std::size_t at = 0; at < body.size();) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    if (const std::uint32_t id = LineId(body.substr(at, end - at))) next = std::max(next, id + 1);
    at = end + 1;
  }
  return next;
}

namespace {

// Reads a record line's fields into the record through the stored columns.
void ReadFields(CRecord* record, std::string_view text, const std::vector<CTableColumn*>& columns, std::string& field) {
  const std::string line(text);
  const char* p = line.c_str();
  for (CTableColumn* column : columns) {
    persistio::ReadField(field, p, '"', ',');
    column->ParseText(field, record);
    if (*p == ',') ++p;
  }
}

}  // namespace

int CPersistTable::TakeBackLines(const std::string& path, TakenBack* counts, bool over) {
  *counts = {};
  std::string bytes;
  if (ReadWhole(path, bytes) != 0) return TABLE_E_NO_FILE;
  const std::vector<CTableColumn*> columns = m_schema.GetColumns(0);
  if (columns.empty()) return TABLE_E_NO_FILE;
  std::vector<std::string_view> sound, unread;
  SplitTakeBack(bytes, NumberColumns(m_schema), sound, unread);
  // The things the table holds, by what tells them apart besides their ids.
  std::unordered_map<std::string, std::uint32_t> byKey;
  auto keyOf = [this](CRecord* r) { return m_sameKey ? m_sameKey(r) : std::string(); };
  if (m_sameKey)
    for (int i = 0; i < GetCount(); ++i)
      if (std::string k = keyOf(GetAt(i)); !k.empty()) byKey.emplace(std::move(k), GetAt(i)->id);
  std::unordered_set<std::uint32_t> seen, gone, placed;
  std::vector<std::uint32_t> goneIds;
  std::vector<CRecord*> add, repeated;
  auto letGo = [&](std::uint32_t id) {
    if (gone.insert(id).second) goneIds.push_back(id);
  };
  std::string field;
  g_loading = true;
  for (std::string_view line : sound) {
    CRecord* record = NewRecord();
    ReadFields(record, line, columns, field);
    ++counts->taken;
    if (!seen.insert(record->id).second) {
      repeated.push_back(record);
      continue;
    }
    const std::uint32_t id = record->id;
    const std::string key = keyOf(record);
    const auto same = key.empty() ? byKey.end() : byKey.find(key);
    // (Two lines of the file that are one thing are as the program had them: both stay.)
    const std::uint32_t other =
        same != byKey.end() && same->second != id && !placed.count(same->second) ? same->second : 0;
    const bool held = FindRecord(id) && !gone.count(id);
    if (held && m_keyIsIdentity && keyOf(FindRecord(id)) != key) {
      // Another thing under the same id (ids given again by a table that started anew): this
      // one is a record of its own.
      repeated.push_back(record);
      continue;
    }
    if (other && !over) {
      // The same thing held already by the newer table: what named this record is to name
      // that one.
      m_movedIds.emplace_back(id, other);
      delete record;
      continue;
    }
    if (held && !over) {
      delete record;
      continue;
    }
    if (other) {
      letGo(other);
      m_movedIds.emplace_back(other, id);
    }
    if (held) {
      // The record it replaces no longer holds its key (it may have been another thing).
      const std::string was = keyOf(FindRecord(id));
      if (const auto it = byKey.find(was); !was.empty() && it != byKey.end() && it->second == id) byKey.erase(it);
      letGo(id);
      ++counts->replaced;
    } else if (!other) {
      ++counts->added;
    } else {
      ++counts->replaced;
    }
    if (!key.empty()) byKey[key] = id;
    placed.insert(id);
    add.push_back(record);
  }
  RemoveRecords(goneIds);
  for (CRecord* record : add) AddRecord(record, 1);
  RaiseNextId(KeptFileNextId(path));
  for (int i = 0; i < GetCount(); ++i) RaiseNextId(GetAt(i)->id + 1);
  for (CRecord* record : repeated) {
    // A later line under an id an earlier line took is a record of its own, unless it is the
    // same thing as one the table holds.
    const std::string key = keyOf(record);
    if (!key.empty() && byKey.count(key)) {
      delete record;
      continue;
    }
    AddRecord(record, 0);
    if (!key.empty()) byKey[key] = record->id;
    ++counts->added;
  }
  g_loading = false;
  counts->left = unread.size();
  for (std::string_view line : unread) {
    const std::uint32_t id = LineId(line);
    if (!id || !FindRecord(id)) ++counts->lost;
  }
  SetDirty();
  return 0;
}

bool CPersistTable::TakeBackKept(bool earlierOver) {
  const std::string folder = fs::path(m_path).parent_path().string();
  // The files this Open kept aside, oldest version first, so that the newest values stay.
  std::vector<std::size_t> now;
  for (std::size_t i = 0; i < m_damage.size(); ++i)
    if (!m_damage[i].copied) now.push_back(i);
  std::stable_sort(now.begin(), now.end(), [&](std::size_t a, std::size_t b) {
    return VersionRank(m_damage[a].keptAs, m_name) < VersionRank(m_damage[b].keptAs, m_name);
  });
  std::vector<std::size_t> order;
  for (const std::string& file : PendingKeptFiles(folder, m_name)) {
    bool ours = false;
    for (const TableDamage& d : m_damage) ours = ours || d.keptAs == file;
    if (ours) continue;
    TableDamage d;
    d.file = file.substr(0, file.rfind(kKeptDamaged));
    d.keptAs = file;
    d.what = "kept aside at an earlier start";
    d.earlier = true;
    m_damage.push_back(d);
    order.push_back(m_damage.size() - 1);
  }
  const std::size_t earlierCount = order.size();
  order.insert(order.end(), now.begin(), now.end());
  if (order.empty()) return false;
  // A version moved aside before the whole table file in use was written is older than it.
  const bool tableWhole = !m_loadedFrom.empty() && HasExtVTB(m_loadedFrom);
  for (std::size_t k = 0; k < order.size(); ++k) {
    TableDamage& d = m_damage[order[k]];
    if (k >= earlierCount && tableWhole) {
      d.older = true;
      continue;
    }
    TakenBack counts;
    if (TakeBackLines(d.keptAs, &counts, k < earlierCount ? earlierOver : true) != 0) continue;
    d.takenBack = true;
    d.taken = counts.taken;
    d.unread = counts.left;
    d.lost = counts.lost;
    m_loadReport.push_back(d.keptAs + ": " + std::to_string(counts.taken) + " records taken back (" +
                           std::to_string(counts.added) + " new, " + std::to_string(counts.replaced) + " in place of the table's), " +
                           std::to_string(counts.left) + " lines no whole record");
  }
  // The kept files take their new names only once what came back is stored: a start that ends
  // before takes them back again.
  if (Save(0, nullptr) != 0) {
    m_loadReport.push_back(m_path + " can't be saved with the records taken back; they are taken back again at the next start");
    for (std::size_t i : order) m_damage[i].takenBack = false;
    return true;
  }
  for (std::size_t i : order) {
    TableDamage& d = m_damage[i];
    if (!d.takenBack && !d.older) continue;
    const std::string tag = RestoredName(d.keptAs, d.lost ? kKeptUnread : kKeptRestored);
    for (int n = 1; n < 100; ++n) {
      const std::string name = n == 1 ? tag : tag + "-" + std::to_string(n);
      if (::renameat2(AT_FDCWD, d.keptAs.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        d.keptAs = name;
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  SyncFolderOf(m_path);
  return true;
}

std::string RestoredName(const std::string& kept, const char* mark) {
  const std::size_t at = kept.rfind(kKeptDamaged);
  if (at == std::string::npos) return kept + mark + "0";
  return kept.substr(0, at) + mark + kept.substr(at + std::strlen(kKeptDamaged));
}

std::string DamagedFilesText(const CPersistTable& table, const std::string& kind, const std::string& records) {
  std::string text = "The " + kind + " '" + table.Name() + "' ";
  auto count = [](std::size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  const std::string record = records.substr(0, records.size() - 1);
  for (std::size_t i = 0; i < table.Damage().size(); ++i) {
    const TableDamage& d = table.Damage()[i];
    if (i) text += " Its file '" + d.file + "' ";
    if (d.copied) {
      text += "was damaged: " + d.what + ". The file as it was is kept as '" + d.keptAs + "'.";
      continue;
    }
    text += d.earlier ? std::string(i ? "was" : "had a file") + " kept aside damaged at an earlier start."
                      : std::string(i ? "was damaged too: " : "was damaged: ") + d.what + ".";
    if (d.older)
      text += " It was an older version than the whole table file in use, so nothing of it was needed.";
    else if (!d.takenBack)
      text += " Its " + records + " could not be put back yet; Halvio\u2122 tries again at its next start.";
    else if (d.unread == 0)
      text += " " + count(d.taken, record, records) + " came back from it; every line of it could be read.";
    else
      text += " " + count(d.taken, record, records) + " came back from it; " + count(d.unread, "line", "lines") +
              " of it could not be read.";
    text += " The damaged file is kept as '" + d.keptAs + "'.";
  }
  return text;
}
