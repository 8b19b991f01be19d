// Persistent record tables: records found by id, a column schema, a table file with backups.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Argv.h"
#include "Halvio/Persistio/TableSchema.h"

namespace persistio {
class FileBytes;

// What tells one version of a file from another: a file rewritten in place gets a new size or
// times, one put in place by a rename another inode.
struct FileStamp {
  std::uint64_t dev = 0, ino = 0;
  std::int64_t size = -1, mtimeNs = 0, ctimeNs = 0;
  // The same file with the same content (a rename moves the change time, not the content).
  bool SameContent(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
  }
  bool operator==(const FileStamp& o) const { return SameContent(o) && ctimeNs == o.ctimeNs; }
};
}  // namespace persistio

// Error codes of the table engine (0 is success).
enum TableError : int {
  TABLE_OK = 0,
  TABLE_E_NO_VERSION_FILE = 1,
  TABLE_E_NO_VERSION_LINE = 2,
  TABLE_E_BAD_VERSION_LINE = 3,
  TABLE_E_NO_SCHEMA_FILE = 4,
  TABLE_E_SHORT_SCHEMA_LINE = 5,
  TABLE_E_UNKNOWN_TYPE = 6,
  TABLE_E_NO_COLUMNS = 7,
  TABLE_E_NO_FILE = 8,
  TABLE_E_CREATE = 9,
  TABLE_E_WRITE = 10,
};

constexpr std::uint32_t kTableMagic = 0x1B0014E3u;
constexpr std::size_t kTableNameField = 260;
constexpr std::size_t kTableHeaderSize = 276;

// The first 276 bytes of a table file, kept in the table as its header image.
struct TableFileHeader {
  std::uint32_t magic = kTableMagic;
  std::uint32_t complete = 0;
  char tableName[kTableNameField] = {};
  std::uint32_t recordCount = 0;
  std::uint32_t nextId = 1;

  void SetName(const std::string& name);
  void ToBytes(unsigned char out[kTableHeaderSize]) const;
  void FromBytes(const unsigned char in[kTableHeaderSize]);
};

// Full path of a file in the Tables folder below the base folder (null: the current directory).
// An absolute file name is used unchanged.
std::string TablesFolderFile(const char* baseFolder, const std::string& fileName);

// While a table file is read, column edits skip their spreading to records not yet in a table.
bool IsTableLoading();

// Program faults of the engine (a fresh id already present, a record missing from its array ...)
// go to this report; the operation then goes on. The default report writes to standard error.
using AssertReportFn = std::function<void(const char* source, int line, const std::string& text)>;
void SetAssertReport(AssertReportFn fn);
void AssertReport(const char* source, int line, const std::string& text);

// Steps of writing and rotating a table file, for tests that make a step fail or kill the
// process there. The hook returns true to make the step fail.
enum class TableFileStep {
  Read,           // reading a table file
  Create,         // creating the new file beside the table file
  WriteHeader,    // the first header (complete 0)
  WriteLines,     // the record lines
  WriteComplete,  // the header again with complete 1
  Sync,           // flush to the disk
  Close,
  MoveToVB2,      // the current file moved aside
  Link,           // the current file's second name made as a hard link (failing: it is moved)
  PutInPlace,     // the new file renamed to the table file
  MoveToVBK,      // the moved-aside file becomes the previous-version backup
  RestoreCopy,    // a rollback copies the backup into place
  KeepAside,      // a file that does not check out is renamed aside (failing: it stays in place)
  KeepOutside,    // another program's file is renamed aside (failing: it stays, nothing is written)
};
using TableFileHook = std::function<bool(TableFileStep step, const std::string& tableName)>;
void SetTableFileHook(TableFileHook hook);

// Records by id. Ids are handed out in sequence, so most sit in an array indexed by the id
// (8 bytes a record); an id far beyond the others (a file edited by hand) goes to open
// addressing over one array, about 20 bytes a record.
class CIdMap {
 public:
  CRecord* Find(std::uint32_t id) const;
  bool Contains(std::uint32_t id) const { return Find(id) != nullptr; }
  // Adds the record under its id, or puts it in place of the one there.
  void Put(std::uint32_t id, CRecord* record);
  // The record that was under the id (null: none).
  CRecord* Take(std::uint32_t id);
  void Clear();
  std::size_t Size() const { return m_count; }

 private:
  struct Slot {
    std::uint32_t id = 0;
    CRecord* record = nullptr;  // null: free
  };
  std::size_t Home(std::uint32_t id) const;
  void Grow();
  // How far the direct array may reach: ids beyond it are too far from the others to be worth
  // their empty slots.
  std::size_t DirectReach() const;
  // Makes the direct array reach past `id`, taking in the hashed ids it then covers.
  void Widen(std::uint32_t id);
  CRecord* FindHashed(std::uint32_t id) const;
  void PutHashed(std::uint32_t id, CRecord* record);
  CRecord* TakeHashed(std::uint32_t id);
  std::vector<CRecord*> m_direct;  // by id; null: none
  std::vector<Slot> m_slots;
  std::size_t m_count = 0;   // records in all
  std::size_t m_hashed = 0;  // records in m_slots
  int m_bits = 0;
};

// A file of a table that did not check out, where it is kept and what came back from it.
struct TableDamage {
  std::string file;    // the path it had
  std::string keptAs;  // where it lies now, byte for byte
  std::string what;    // what was wrong with it, in words for the user
  bool copied = false; // the file itself stayed and loaded; this is a copy of it as it was
  // Older than the whole table file in use (a previous version moved aside): nothing of it was
  // needed.
  bool older = false;
  // Taken back into the table: its whole records (`taken`), and its lines that were no whole
  // record (`unread`), of them those whose record the table does not hold (`lost`).
  bool takenBack = false;
  std::size_t taken = 0, unread = 0, lost = 0;
  bool earlier = false;  // kept aside by an earlier start, and taken back only now
};

// A table file that another program wrote after this program last read or wrote it, met by a
// save where it would replace, rotate or delete it: it is kept aside byte for byte under its
// name and the time ("<file>.outside-<time>"), never deleted, and the save puts the table's own
// records in the table file's place.
struct KeptOutsideFile {
  std::string table;   // the table's name
  std::string file;    // the name it had
  std::string keptAs;  // where it lies now
};
inline constexpr const char* kKeptOutside = ".outside-";
// The files every table of this process kept so since the last call, in the order kept; the
// list starts again empty.
std::vector<KeptOutsideFile> TakeKeptOutsideFiles();
// Counts a table file this program wrote by other means than a table's save (a copy taken
// for an Undo) as its own, so that a later save may replace or rotate it.
void NoteOwnTableFile(const std::string& path);

class CPersistTable;

// A paragraph for the user on a table whose open met damage: "The <kind> '<name>'", each file
// and what was wrong with it, what came back from it and where it is kept. `records` names
// what the table holds ("records", "stations").
std::string DamagedFilesText(const CPersistTable& table, const std::string& kind, const std::string& records);

// The name parts of the copies kept beside a table file: a damaged file moved aside and not yet
// taken back ("<file>.damaged-<time>"), one whose records were taken back into the table
// ("<file>.restored-<time>"), one taken back that held lines whose records the table lacks
// ("<file>.unread-<time>"), a note that the table's file was missing while other tables named
// its records ("<file>.missing-<time>"), and a whole file kept as it was before its repeated
// ids were renumbered ("<file>.renumbered-<time>").
inline constexpr const char* kKeptDamaged = ".damaged-";
inline constexpr const char* kKeptRestored = ".restored-";
inline constexpr const char* kKeptUnread = ".unread-";
inline constexpr const char* kKeptMissing = ".missing-";
inline constexpr const char* kKeptRenumbered = ".renumbered-";
// The <time> of a kept file's name: the local time as YYYYMMDD-HHMMSS.
std::string KeptTimeTag();
// The files of the table `name` in `folder` that stand for records the table may lack: damaged
// files not yet taken back, those taken back that held lines whose records the table lacks, and
// notes of a missing table file; oldest version first (those of the .VBK, the .VB2, the .VTB).
std::vector<std::string> KeptDamagedFiles(const std::string& folder, const std::string& name);
// The damaged files of the table kept aside and not yet taken back, in the order they were kept.
std::vector<std::string> PendingKeptFiles(const std::string& folder, const std::string& name);
// The id past every id a file of a table holds, however damaged: its header's counter where
// one can be read there, and the id of every line after the header (0: none found).
std::uint32_t KeptFileNextId(const std::string& path);
// The name a kept damaged file takes once its records are taken back into its table (`mark`:
// kKeptRestored or kKeptUnread).
std::string RestoredName(const std::string& kept, const char* mark = kKeptRestored);

class CPersistTable {
 public:
  explicit CPersistTable(const char* name);
  virtual ~CPersistTable();

  CPersistTable(const CPersistTable&) = delete;
  CPersistTable& operator=(const CPersistTable&) = delete;

  // Record-type operations, implemented by CRecordTable.
  virtual void OnRecordAdded(CRecord* record) = 0;
  virtual void OnRecordRemoved(CRecord* record) = 0;
  virtual void OnRecordsRemoved(const std::unordered_set<const CRecord*>& records) = 0;
  virtual int GetCount() const = 0;
  virtual CRecord* GetAt(int index) const = 0;
  virtual void RemoveAll() = 0;
  virtual CRecord* NewRecord() const = 0;

  std::uint32_t AddRecord(CRecord* record, int keepId);
  CRecord* FindRecord(std::uint32_t id) const;
  int RemoveRecord(std::uint32_t id);
  // The records of these ids go in one pass over the table (ids not there are passed over);
  // the number removed.
  int RemoveRecords(const std::vector<std::uint32_t>& ids);

  // Names the table (name text and the header's name field); done before LoadSchema or Open.
  void SetName(const std::string& name);

  int LoadSchema(const char* baseFolder);

  int VerifyFile(const std::string& path, std::string* contentOut);
  int LoadFile(const std::string& path);
  int Open(const char* baseFolder);
  int Save(int noRotate, const char* baseFolder);
  void RestoreFromVB2(const char* baseFolder);
  int RestoreFromVBK(const char* baseFolder);

  // Undoes the file change of the last successful rotating Save: the table file goes back to
  // the version that Save moved to the backup (kept as backup too), or away when Save wrote the
  // first file. The records in memory stay as they are and the table is marked changed.
  void RollBackLastSave();
  // True when the last Save call wrote the table file.
  bool LastSaveWrote() const { return m_lastSaveWrote; }
  // What the last Open met and got past: a damaged file passed over for a backup,
  // a later record under an id already taken (given a new id). Empty after a clean load.
  const std::vector<std::string>& LoadReport() const { return m_loadReport; }
  // The files the last Open found damaged (or holding records under repeated ids) and kept
  // aside, and those a save found damaged in the table file's place before it wrote.
  const std::vector<TableDamage>& Damage() const { return m_damage; }
  // The file whose records the last Open loaded: the table file or a backup; empty when the
  // table started without records from a file.
  const std::string& LoadedFrom() const { return m_loadedFrom; }
  // Records of the last load that repeated an earlier record's id and were given new ids.
  std::size_t Renumbered() const { return m_renumbered; }
  // Takes every whole record of a file of this table into the table, whatever its header says
  // (a record line is whole when it ends with its line end and is a line a save writes, the
  // first field an id). `over`: the file is newer than the table's records, so that a record
  // of it replaces the table's record under its id, and the table's record that is the same
  // thing (SetSameRecordKey) under another id; else it only adds what the table lacks. A line
  // that repeats an id of an earlier line gets a fresh id. Fresh ids then start past the file's.
  // Returns 0 (the counts set) or TABLE_E_NO_FILE when the file cannot be read.
  struct TakenBack {
    std::size_t taken = 0;     // whole records
    std::size_t replaced = 0;  // of them, in the place of a record of the table
    std::size_t added = 0;     // of them, new to the table
    std::size_t left = 0;      // lines that were no whole record
    std::size_t lost = 0;      // of them, those whose record the table does not hold
  };
  int TakeBackLines(const std::string& path, TakenBack* counts, bool over = true);
  // What tells two records of this table apart besides their ids ("" for none): two records
  // with one key are one thing held twice (a track by its file). A take-back keeps one of them.
  // `identity`: the key alone tells a record (its id may have been given again to another).
  using SameRecordKey = std::function<std::string(CRecord*)>;
  void SetSameRecordKey(SameRecordKey key, bool identity = false) {
    m_sameKey = std::move(key);
    m_keyIsIdentity = identity;
  }
  // Ids that a take-back of the last Open let go for another record that is the same thing:
  // (the id let go, the id of the record that stays). Records elsewhere that named the first
  // are to name the second.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& MovedIds() const { return m_movedIds; }
  // The last Open found none of the table's files (table file or backups) under its name.
  bool FoundNoFile() const { return m_foundNoFile; }
  // The last Open found no table file and loaded a backup.
  bool LoadedBackupForMissingFile() const { return m_missingLoadedBackup && m_damage.empty(); }
  // Fresh ids start at `id` at the least: ids that records elsewhere still refer to are not
  // given to new records.
  void RaiseNextId(std::uint32_t id) {
    if (m_header.nextId < id) m_header.nextId = id;
  }
  // Why the last Open could not load the table's file, in words for the user ("the file is
  // still being written" ...); empty when it loaded, or when the file could not be read at all.
  const std::string& Failure() const { return m_failure; }

  // Builds Tables/<name>.<ext> below the base folder (null: the current directory) as a full path.
  std::string TablePath(const char* baseFolder, const char* ext) const;

  const std::string& Name() const { return m_name; }
  const std::string& Path() const { return m_path; }
  const TableFileHeader& Header() const { return m_header; }
  std::uint32_t NextId() const { return m_header.nextId; }
  int Version() const { return m_version; }
  bool IsDirty() const { return m_dirty; }
  void SetDirty(bool dirty = true) {
    m_dirty = dirty;
    if (dirty) ++m_stamp;
  }
  // Marks the table changed by an edit that keeps every record's lookup texts as they were.
  void MarkChanged() { m_dirty = true; }
  // Moves whenever records may have been removed or their texts edited (adds only grow the
  // count); indexes over the table rebuild when it moved.
  std::uint64_t ChangeStamp() const { return m_stamp; }
  bool HasError() const { return m_error; }
  bool BackupMade() const { return m_backupMade; }

  CTableSchema m_schema;

 protected:
  void ResetIdMap();
  // Forms the whole file image of the table (header with complete 1 and every record line).
  std::string BuildFileImage();

  CIdMap m_idMap;
  std::string m_path;
  std::string m_name;
  TableFileHeader m_header;
  bool m_error = false;
  bool m_backupMade = false;
  bool m_dirty = false;
  int m_version = 0;
  std::uint64_t m_stamp = 0;

 private:
  // Puts the image (of this fingerprint) in place of the table file, the file before becoming
  // the backup unless noRotate.
  int WriteAndPlace(const std::string& b, const std::string& image, std::uint64_t hash, int noRotate);
  // Removes what a killed save left beside the table file that Open has loaded.
  void TidyUnfinishedSave(const std::string& vtb);
  // Changing: the file changed under every read of it, so that no whole version was read.
  // Writing: it does not check out, but something wrote it lately and may still be writing.
  // Vanished: it was there when the check began and went away.
  enum class FileCheck { Missing, Unreadable, Changing, Writing, Vanished, Broken, Damaged, Good };
  static bool IsDamage(FileCheck c) { return c == FileCheck::Broken || c == FileCheck::Damaged; }
  // Checks a table file; nothing is changed on the disk. The content of a good file is handed
  // over when asked for, and so are its record lines ((begin, end) offsets).
  using LineSpans = std::vector<std::pair<std::size_t, std::size_t>>;
  FileCheck CheckFile(const std::string& path, persistio::FileBytes* contentOut, TableFileHeader* headerOut,
                      LineSpans* linesOut = nullptr);
  // One read and check of the file, without looking again.
  FileCheck CheckOnce(const std::string& path, persistio::FileBytes* contentOut, TableFileHeader* headerOut,
                      LineSpans* linesOut, std::string* why, std::size_t* bytesRead);
  // Renames a damaged file aside under its name and the time (never over another file) and
  // notes it; false when it could not be moved (it then stays where it is).
  bool KeepAside(const std::string& path, const std::string& what);
  // Keeps a copy of a file that loaded but had to be changed in memory, beside it.
  void KeepCopy(const std::string& path, const std::string& what);
  // Whether the file at `path`, as `stamp` found it, is one this program read or wrote (under
  // any of the table's names), or holds the bytes this table last read or wrote.
  bool IsOwnFile(const std::string& path, const persistio::FileStamp& stamp);
  // Keeps another program's file, which lies at `from` and had the name `name`, aside
  // (KeptOutsideFile); false when it could not be moved.
  bool KeepOutside(const std::string& from, const std::string& name);
  // Before one of the table's names is given to a file of its own: a file that stands there
  // and is another program's is kept aside. False when it could not be moved.
  bool KeepOthersAside(const std::string& path);
  // Puts the new file in the table file's place; a file another program put there meanwhile is
  // kept aside. False when nothing was moved.
  bool PutInPlace(const std::string& tmp, const std::string& target);
  // Takes the damaged files kept aside (by this Open, and by earlier starts that did not get to
  // take them back) into the table, saves it and gives each kept file its taken-back name.
  // `earlierOver`: no table file was there, so the program has not written the table since it
  // kept the earlier ones. False when there was nothing to take back.
  bool TakeBackKept(bool earlierOver);
  FileCheck m_lastCheck = FileCheck::Missing;
  std::string m_lastWhy;  // what was wrong with the file the last check found damaged
  persistio::FileStamp m_lastStamp;  // the file as the last check that found it damaged saw it
  int m_asideError = 0;   // why the last KeepAside could not move its file (errno)
  std::string m_failure;
  std::vector<std::string> m_loadReport;
  std::vector<TableDamage> m_damage;
  std::string m_loadedFrom;
  std::size_t m_renumbered = 0;
  // Open could not load the table's file (damaged and not kept aside, unreadable, being
  // written, gone while read): the table holds none of its records, and Save writes nothing.
  bool m_keepDamaged = false;
  // Fingerprint of the file image last loaded or written, to spare rewriting an unchanged table.
  std::string m_filePath;
  std::uint64_t m_fileHash = 0;
  std::uint64_t m_fileSize = 0;
  bool m_fileKnown = false;
  bool m_lastSaveWrote = false;
  // Where the last save put the previous version (empty: there was none).
  std::string m_lastBackup;
  SameRecordKey m_sameKey;
  bool m_keyIsIdentity = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_movedIds;
  bool m_foundNoFile = false;
  bool m_missingLoadedBackup = false;
};

// A table over one record type T (derived from CRecord); owns its records.
template <class T>
class CRecordTable : public CPersistTable {
 public:
  explicit CRecordTable(const char* name = nullptr) : CPersistTable(name) {}
  ~CRecordTable() override = default;

  void OnRecordAdded(CRecord* record) override { m_records.add(static_cast<T*>(record)); }
  void OnRecordRemoved(CRecord* record) override {
    int pos = m_records.indexOf(static_cast<T*>(record));
    if (!pos) {
      AssertReport(__FILE__, __LINE__, "record missing from its table");
      return;
    }
    m_records.removeAt(pos - 1);
    m_dirty = true;
  }
  void OnRecordsRemoved(const std::unordered_set<const CRecord*>& gone) override {
    // The records that stay close up in place, keeping their order.
    int kept = 0;
    std::size_t deleted = 0;
    for (int i = 0; i < m_records.argc(); ++i) {
      T* r = m_records.at(i);
      if (gone.count(r)) delete r, ++deleted;
      else m_records.store.setAt(r, kept++);
    }
    while (m_records.argc() > kept) m_records.store.removeAt(m_records.argc() - 1);
    if (deleted != gone.size()) AssertReport(__FILE__, __LINE__, "record missing from its table");
  }
  int GetCount() const override { return m_records.argc(); }
  CRecord* GetAt(int index) const override { return Get(index); }
  void RemoveAll() override {
    m_records.deleteAll();
    ResetIdMap();
    m_dirty = false;
    ++m_stamp;
  }
  CRecord* NewRecord() const override { return new T(); }

  // Typed access.
  T* Get(int index) const {
    if (index < 0 || index >= m_records.argc()) {
      AssertReport(__FILE__, __LINE__, "i >= 0 && i < argc()");
      return nullptr;
    }
    return m_records.at(index);
  }
  T* Find(std::uint32_t id) const { return static_cast<T*>(FindRecord(id)); }
  T* New() const { return new T(); }

 private:
  ownerarray<T> m_records;
};
