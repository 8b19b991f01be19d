/*
 * Checks downloaded station tables, merges them into the stored lists and supplies the host's
 * default profile access. A text row becomes a record in ParseImportLine; UpdateRadioStations
 * takes the current ZIP code's rows through the master table into the preset table, while
 * UpdateWebStations replaces directory stations in the web table. The preset table must have been
 * opened before it is saved, so the radio import and OpenMasterTable test m_tablesOpened first.
 * Damage found while opening is gathered as text until TakeDamageText fetches it; the mutex guards
 * that text, not the tables.
 */
#include "Halvio/Stations/StationData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Diag.h"
#include "IPCRecord.h"
#include "StrUtil.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Persistio/CsvText.h"
#include "Halvio/Persistio/TextFormat.h"
#include "Halvio/Web/UserInfo/UserInfo.h"
#include "platform/core/Folders.h"
#include "platform/os/Profile.h"

using persistio::Dec;

namespace {

// Used by each CStationLists built with a null host; the lists keep only its address.
IStationHost g_defaultHost;

bool SameNoCase(const std::string& a, const std::string& b) {
  return StrCmpNoCase(a.c_str(), b.c_str()) == 0;
}

// The folder is asked anew at each call, so the INI file follows the host's program folder.
std::string ProfileFile(IStationHost& host) { return host.ProgramFolder() + "/Halvio.INI"; }

// Texts from a station table are outside input: control characters would break the one-line
// files and lists they end up in.
void DropControlCharacters(CRecord& record) {
  // Slots count from 1 and the first invalid one ends the record. A valid slot without text is
  // passed over, not taken for the end.
  for (int slot = 1;; ++slot) {
    FieldRef f = record.Field(slot);
    if (!f.Valid()) break;
    if (!f.text) continue;
    std::string& t = *f.text;
    t.erase(std::remove_if(t.begin(), t.end(),
                           [](char c) {
                             // Without the cast, bytes from 0x80 up would be negative where char
                             // is signed, fall below 0x20, and non-ASCII letters would be erased.
                             unsigned char u = static_cast<unsigned char>(c);
                             return u < 0x20 || u == 0x7F;
                           }),
            t.end());
  }
}

// Gives a record even for a garbled line, and an empty one for null; the callers decide by
// frequency, ZIP code or address whether it is of use.
template <class R>
std::unique_ptr<R> ParseImportLine(const char* line, const std::vector<CTableColumn*>& columns) {
  auto record = std::make_unique<R>();
  ParseRowText(line ? line : "", record.get(), columns.data(), static_cast<int>(columns.size()),
               ',');
  // Cleared after the parse, so that no number from the row can serve as the record's id in our
  // tables.
  record->id = 0;
  DropControlCharacters(*record);
  return record;
}

// Null counts as blank. The cast is needed because isspace is undefined for negative values other
// than EOF.
bool BlankLine(const char* line) {
  for (const char* p = line ? line : ""; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Makes sure the table's schema (with the library's named column types) is loaded.
std::vector<CTableColumn*> StoredColumns(CPersistTable& table, const std::string& folder) {
  // The column types must be registered before a schema that names them is loaded. The pointers
  // returned belong to the table's schema, so they may be used only while the table lives.
  RegisterLookupColumnTypes();
  if (table.m_schema.argc() == 0) table.LoadSchema(folder.c_str());
  return table.m_schema.GetColumns(0);
}

std::string Stations(int n) { return Dec(n) + (n == 1 ? " station" : " stations"); }

// The whole paragraph: each damaged file, what came back from it and where it is kept, then
// what the table holds now (`holds`, when a refill says more).
std::string DamageParagraph(const CPersistTable& table, const std::string& holds) {
  return DamagedFilesText(table, "station table", "stations") + holds;
}

// A station is told by its frequency and ZIP code: a take-back never holds one twice.
std::string StationKey(CRecord* r) {
  // The cast holds only for tables of CStationRecord. The line break keeps the two parts apart:
  // 1010 with ZIP 20001 and 10102 with ZIP 0001 would both read 101020001 without it. The key
  // lambdas further down build the same text and must change along with this one.
  const auto* s = static_cast<CStationRecord*>(r);
  return std::to_string(s->frequency) + '\n' + LowerAscii(s->Zip());
}

// The open put an older copy, or nothing, in the place of a damaged table file.
bool ReplacedDamage(const CPersistTable& table) {
  // Needs both signs: a damage entry whose file was not merely copied, and a load from something
  // other than a .VTB file. An empty source name counts as well.
  bool aside = false;
  for (const TableDamage& d : table.Damage()) aside = aside || !d.copied;
  return aside && !table.LoadedFrom().ends_with(".VTB");
}

// A rename survives a power loss only once the folder entry is on disk too. For "/x/a.tbl" the
// folder is "/x", for "a.tbl" it is ".", and for "/a.tbl" the length 1 keeps "/" from becoming
// empty.
bool SyncFolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// ---- host -----------------------------------------------------------------------------------

std::string IStationHost::ProgramFolder() { return platform::ProgramDir(); }

std::string IStationHost::GetProfileString(const std::string& section, const std::string& key,
                                           const std::string& def) {
  auto value = platform::ProfileValue(ProfileFile(*this), section, key);
  // The default stands in only when no value is returned at all; an empty text that is returned
  // stays empty.
  return value ? *value : def;
}

int IStationHost::GetProfileInt(const std::string& section, const std::string& key, int def) {
  return static_cast<int>(
      GetPrivateProfileInt(section.c_str(), key.c_str(), def, ProfileFile(*this).c_str()));
}

void IStationHost::WriteProfileString(const std::string& section, const std::string& key,
                                      const std::string& value) {
  WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(),
                            ProfileFile(*this).c_str());
}

void IStationHost::Trace(const std::string& text) { DebugOutput(text.c_str()); }

namespace {

// General/<key>, or when it is empty the value `make` gives from the registration record,
// then stored.
template <class Make>
std::string StoredOrMade(IStationHost& host, const char* key, Make make) {
  std::string value = host.GetProfileString("General", key, "");
  if (value.empty()) {
    // The registration record is read only while nothing is stored, so later changes to it do not
    // alter a value already kept. An empty result is made again at the next call.
    CUserInfo info;
    info.Load();
    value = make(info);
    host.WriteProfileString("General", key, value);
  }
  return value;
}

}  // namespace

std::string IStationHost::CddbUserName() {
  return StoredOrMade(*this, "CDDBUserName",
                      [](const CUserInfo& i) { return i.m_firstName + "_" + i.m_lastName + "_" + i.m_zip; });
}

std::string IStationHost::CddbPassword() {
  return StoredOrMade(*this, "CDDBPassword", [](const CUserInfo& i) { return i.m_zip; });
}

// ---- helpers --------------------------------------------------------------------------------

bool SameStation(const CStationRecord& a, const CStationRecord& b) {
  return a.frequency == b.frequency && SameNoCase(a.Zip(), b.Zip());
}

long long DirectoryStationNumber(const CWebStationRecord& station) {
  // -1 means "no directory number" and makes the import compare addresses instead. As 0 is a
  // possible number, callers test for >= 0.
  if (station.supplier != "vTuner") return -1;
  std::size_t q = station.url.find('?');
  if (q == std::string::npos || StrNCmpNoCase(station.url.c_str() + q, "?id=", 4) != 0) return -1;
  // The decimal number after "?id=" (0 without digits), bounded so that it cannot overflow.
  long long n = 0;
  // "?id=123&x=1" gives 123. The limit is tested before each digit, so the largest result is
  // 9999999999999, far below what long long holds.
  for (std::size_t i = q + 4; i < station.url.size() && n < 1000000000000LL; ++i) {
    char c = station.url[i];
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool LoadStationTableFile(const std::string& path, strargv& lines, std::size_t maxBytes) {
  lines.clear();
  // The type and size are tested before the load, so a folder or pipe is not opened and an
  // oversized file is not read into memory. Exactly maxBytes still passes. On each failure lines
  // is left empty.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return false;
  if (!lines.load(path.c_str())) {
    lines.clear();
    return false;
  }
  return true;
}

namespace {

// A number column's text: empty (it reads as 0) or a decimal integer, blanks around it.
bool DecimalText(const std::string& text) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  // Only the form is judged here. An empty number column passes, and where a value is required, as
  // for the frequency, a later test catches the 0.
  if (i == n) return true;
  if (text[i] == '-' || text[i] == '+') ++i;
  // A sign alone fails, and the length counts the digits after the sign: ten pass, eleven do not.
  if (i == n || n - i > 10) return false;
  for (; i < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The bands the radio tunes, in kHz, with room: long and medium wave, and FM from the lowest
// band of any region.
bool RadioFrequency(int kHz) { return (kHz >= 100 && kHz < 2000) || (kHz >= 64000 && kHz <= 110000); }

// A stream's address: a scheme of letters, "://", something after it, no blank.
bool StreamAddress(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= url.size()) return false;
  for (std::size_t i = 0; i < scheme; ++i)
    if (!std::isalpha(static_cast<unsigned char>(url[i]))) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

// Outside text shown in a trace: short and printable.
std::string Shown(const std::string& text) {
  // The cut is made at 24 bytes, not characters; only a longer text gets the dots.
  std::string out;
  for (char c : text.substr(0, 24)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return text.size() > 24 ? out + "..." : out;
}

// The two members belong together. Moving the struct moves only the pointer to the table, so the
// column pointers stay valid.
struct TableColumns {
  std::unique_ptr<CPersistTable> table;  // owns the columns
  std::vector<CTableColumn*> columns;
};

// The table is built for its schema alone and is not opened, so checking a file does not touch the
// stored stations.
TableColumns ColumnsOf(bool radio, const std::string& folder) {
  TableColumns t;
  RegisterLookupColumnTypes();
  if (radio)
    t.table = std::make_unique<CRecordTable<CStationRecord>>("MasterZIPTable");
  else
    t.table = std::make_unique<CRecordTable<CWebStationRecord>>("WebTable");
  t.columns = StoredColumns(*t.table, folder);
  return t;
}

// Answers the first fault found, or an empty text when the table may be used. One bad row refuses
// the whole file, unlike the imports, which skip such a row.
std::string TableFault(const argcargv& lines, bool radio, const std::vector<CTableColumn*>& columns) {
  if (columns.empty()) return "the table's columns are not known";
  CStationRecord stationProbe;
  CWebStationRecord webProbe;
  CRecord& probe = radio ? static_cast<CRecord&>(stationProbe) : static_cast<CRecord&>(webProbe);
  std::vector<bool> number(columns.size());
  // An empty record shows which columns are bound to a number; only those have their text tested.
  // A null column counts as not a number.
  for (std::size_t c = 0; c < columns.size(); ++c) number[c] = columns[c] && columns[c]->FieldOf(&probe).num;
  int rows = 0;
  std::string field;
  for (int i = 0; i < lines.argc(); ++i) {
    const char* line = lines.argv(i);
    if (BlankLine(line)) continue;
    const std::string where = "line " + Dec(i + 1) + ": ";
    const char* p = line;
    // ReadField moves p past the field, and a comma there means another one follows. With two
    // columns, "a,b," is refused because the last comma opens a third field. Rows with fewer
    // fields than columns pass.
    for (std::size_t count = 0;; ++count) {
      persistio::ReadField(field, p, '"', ',');
      if (count >= columns.size()) return where + "more fields than the table has columns";
      if (number[count] && !DecimalText(field)) return where + "not a number: " + Shown(field);
      if (*p != ',') break;
      ++p;
    }
    // Anything but blanks behind the last field, such as text after a closing quote, means the
    // line was not a proper row.
    if (!BlankLine(p)) return where + "not a row: " + Shown(p);
    if (radio) {
      // Parsed a second time by the import's own routine, so the tests see the values that the
      // import would store.
      const auto station = ParseImportLine<CStationRecord>(line, columns);
      if (BlankLine(station->Zip().c_str())) return where + "no ZIP code";
      if (!RadioFrequency(station->frequency)) return where + "no AM or FM frequency: " + Dec(station->frequency);
    } else {
      const auto station = ParseImportLine<CWebStationRecord>(line, columns);
      if (!StreamAddress(station->url)) return where + "no stream address: " + Shown(station->url);
    }
    ++rows;
  }
  // Blank lines are not counted, so a file of nothing else is refused as well.
  return rows ? std::string() : "no station in it";
}

}  // namespace

std::function<bool(const std::string& path)> StationTableFileCheck(bool radio, const std::string& folder) {
  // std::function must be copyable and TableColumns is not, so the copies share one through the
  // pointer. The schema is loaded once, here, and not for each file checked.
  auto columns = std::make_shared<TableColumns>(ColumnsOf(radio, folder));
  return [columns, radio](const std::string& path) {
    strargv lines;
    // Stays the answer when the load fails; otherwise TableFault replaces it, with an empty text
    // for a good table.
    std::string fault = "not a readable file";
    if (LoadStationTableFile(path, lines)) fault = TableFault(lines, radio, columns->columns);
    if (!fault.empty())
      DebugOutput(("Station table " + path + " refused: " + fault + "\n").c_str());
    return fault.empty();
  };
}

// Writes a neighbour file first and renames it over the old one, so a reader finds either the old
// content or the new, not a part of it. The temporary name is fixed, so saves of the same path
// must not overlap.
bool SaveFileReplacing(const std::string& path, const std::string& content) {
  std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  // write may take only part of the data, so the loop goes on from done. An interrupted call is
  // repeated; a result of 0 counts as failure, which also keeps the loop from running forever.
  while (ok && done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The content must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The result is not used: the new content already stands under its name, so the save counts as
  // done.
  SyncFolderOf(path);
  return true;
}

// ---- station lists --------------------------------------------------------------------------

CStationLists::CStationLists(IStationHost* host)
    : m_presetZipTable("PresetZIPTable"),
      m_radioZipTable("RadioZIPTable"),
      m_host(host ? host : &g_defaultHost) {
  // Set before the tables are opened, because stations may be taken back from damaged files during
  // the open.
  m_presetZipTable.SetSameRecordKey(StationKey, true);
  m_radioZipTable.SetSameRecordKey(StationKey, true);
}

CStationLists::~CStationLists() = default;

std::string CStationLists::Folder() { return m_host->ProgramFolder(); }

std::string CStationLists::CurrentZip() {
  return m_host->GetProfileString("Locations", "CurrentZIP", "");
}

// A table set in m_webTable goes before the library's. Without either the answer is null, which
// callers must expect.
CRecordTable<CWebStationRecord>* CStationLists::WebTable() const {
  if (m_webTable) return m_webTable;
  CVelkMusicTables* library = MusicTables();
  return library ? &library->m_webTable : nullptr;
}

void CStationLists::OpenTables() {
  // Set before the opens and whatever their result, so a table that fails to open is traced once
  // and not tried again by the methods that test the flag.
  m_tablesOpened = true;
  RegisterLookupColumnTypes();
  std::string folder = Folder();
  if (int e = m_presetZipTable.Open(folder.c_str()))
    m_host->Trace("Can't load presetTable e=" + Dec(e) + "\n");
  // Tested apart from the error code: an open that succeeded from another copy can still have
  // damage to report.
  if (!m_presetZipTable.Damage().empty()) NoteDamage(m_presetZipTable);
  if (int e = m_radioZipTable.Open(folder.c_str()))
    m_host->Trace("Can't load presetTable e=" + Dec(e) + "\n");
  if (!m_radioZipTable.Damage().empty()) NoteDamage(m_radioZipTable);
}

void CStationLists::NoteDamage(const CPersistTable& table, const std::string& holds) {
  for (const std::string& problem : table.LoadReport()) m_host->Trace(problem + "\n");
  // The text is made before the lock is taken, so the mutex is held only while m_damageText
  // changes.
  const std::string paragraph = DamageParagraph(table, holds);
  std::lock_guard<std::mutex> lock(m_damageMutex);
  m_damageText += (m_damageText.empty() ? "" : "\n\n") + paragraph;
}

std::string CStationLists::TakeDamageText() {
  std::lock_guard<std::mutex> lock(m_damageMutex);
  // Read and cleared under one lock, so each paragraph is handed out once and none added meanwhile
  // is lost.
  return std::exchange(m_damageText, std::string());
}

int CStationLists::OpenMasterTable(CRecordTable<CStationRecord>& master) {
  // The refill below copies from the preset table, so that table must have been read by then.
  if (!m_tablesOpened) OpenTables();
  RegisterLookupColumnTypes();
  const std::string folder = Folder();
  master.SetSameRecordKey(StationKey, true);
  const int e = master.Open(folder.c_str());
  if (master.Damage().empty()) return e;
  if (!ReplacedDamage(master)) {
    NoteDamage(master);
    return e;
  }
  // The stations the preset table holds are copies of this table's: those the older copy (or
  // nothing) lacks come back from there rather than being lost with the damaged file.
  std::unordered_set<std::string> known;
  auto key = [](const CStationRecord& s) { return std::to_string(s.frequency) + '\n' + LowerAscii(s.Zip()); };
  for (int m = 0; m < master.GetCount(); ++m) known.insert(key(*master.Get(m)));
  int added = 0;
  for (int k = 0; k < m_presetZipTable.GetCount(); ++k) {
    const CStationRecord* station = m_presetZipTable.Get(k);
    // insert tells whether the station was new, so those the master holds are passed over and a
    // double in the preset table is added only once.
    if (!known.insert(key(*station)).second) continue;
    auto copy = std::make_unique<CStationRecord>(*station);
    // The id belongs to the preset table; in the master table the copy has to count as a new
    // record.
    copy->id = 0;
    master.AddRecord(copy.release(), 0);
    ++added;
  }
  std::string holds;
  if (added)
    holds = " Of the stations that 'PresetZIPTable' holds, " + Stations(added) + (added == 1 ? " that it lacked was" : " that it lacked were") +
            " added to it again.";
  NoteDamage(master, holds);
  // What stands in the damaged file's place is stored now: a later open must not find no file
  // and take the table for new.
  if (added) {
    master.SetDirty();
    if (int s = master.Save(0, folder.c_str())) m_host->Trace("Can't save Master ZIP Table e=" + Dec(s) + "\n");
  }
  // Still the code of the open itself; neither the refill nor a failed save changes it.
  return e;
}

strargv& CStationLists::RadioCategories() {
  if (!m_categoriesLoaded) {
    // Set before the load, so a missing or unreadable file is not tried again at each call; the
    // list then starts empty.
    m_categoriesLoaded = true;
    strargv loaded;
    if (LoadStationTableFile(TablesFolderFile(Folder().c_str(), "RadCat.tbl"), loaded, 4u << 20)) {
      for (int i = 0; i < loaded.argc(); ++i)
        if (*loaded.argv(i) && !m_categories.findNoCase(loaded.argv(i))) m_categories.add(loaded.argv(i));
      m_categories.sortNoCase();
    }
  }
  return m_categories;
}

// Changes the list in memory only; the file follows when SaveRadioCategories is called.
void CStationLists::AddRadioCategory(const std::string& name) {
  if (name.empty()) return;
  strargv& list = RadioCategories();
  if (list.findNoCase(name.c_str())) return;
  list.add(name);
  list.sortNoCase();
}

void CStationLists::SaveRadioCategories() {
  strargv& list = RadioCategories();
  // An empty list is not written, so a category file that could not be read is not replaced by an
  // empty one.
  if (list.argc() == 0) return;
  SaveFileReplacing(TablesFolderFile(Folder().c_str(), "RadCat.tbl"), list.joinLines());
}

int CStationLists::UpdateRadioStations(const argcargv& lines) {
  // The first-run wizard imports before the main window has opened the lists: saving a preset
  // table never read would replace the stored one, other ZIP codes' stations and all.
  if (!m_tablesOpened) OpenTables();
  std::string folder = Folder();
  CRecordTable<CStationRecord> master("MasterZIPTable");
  if (int e = OpenMasterTable(master)) m_host->Trace("Can't load Master ZIP Table e=" + Dec(e) + "\n");

  std::string zip = CurrentZip();
  std::vector<CTableColumn*> columns = StoredColumns(master, folder);

  // A table holds thousands of stations: each is matched through a key (frequency and ZIP
  // code, case ignored) and each category looked up once, never by a scan of the lists.
  auto key = [&](const CStationRecord& s) { return std::to_string(s.frequency) + '\n' + LowerAscii(s.Zip()); };
  // Serves both loops: in the first it keeps stations already in the preset table out of the
  // master, in the second it grows with each copy and so stops doubles.
  std::unordered_set<std::string> presets;
  for (int k = 0; k < m_presetZipTable.GetCount(); ++k) presets.insert(key(*m_presetZipTable.Get(k)));
  strargv& categoryList = RadioCategories();
  std::unordered_set<std::string> categories;
  for (int i = 0; i < categoryList.argc(); ++i) categories.insert(LowerAscii(categoryList.argv(i)));
  bool newCategory = false;
  auto addCategory = [&](const std::string& name) {
    // The set is asked instead of the list, whose order is restored by one sort at the end.
    if (name.empty() || !categories.insert(LowerAscii(name)).second) return;
    categoryList.add(name);
    newCategory = true;
  };

  int count = 0;
  for (int i = 0; i < lines.argc(); ++i) {
    // A blank or damaged line would become a frequency-0 station nothing removes again.
    if (BlankLine(lines.argv(i))) continue;
    std::unique_ptr<CStationRecord> record = ParseImportLine<CStationRecord>(lines.argv(i), columns);
    if (record->frequency <= 0) continue;
    if (!SameNoCase(record->Zip(), zip)) continue;
    // Counted before the test for known stations, so the result is the number of usable rows for
    // this ZIP code, not of stations added.
    ++count;
    addCategory(record->category);
    if (presets.count(key(*record))) continue;
    m_host->Trace("Adding station " + Dec(record->frequency) + ": " + record->callSign + ": " +
                  record->Location() + "\n");
    master.AddRecord(record.release(), 0);
  }
  master.SetDirty();
  if (int e = master.Save(0, folder.c_str())) m_host->Trace("Can't save Master ZIP Table e=" + Dec(e) + "\n");

  bool presetCategories = false;
  // Goes through the whole master table, not just the new rows: stations of this ZIP code from
  // earlier imports come into the preset table too if it lacks them.
  for (int m = 0; m < master.GetCount(); ++m) {
    CStationRecord* station = master.Get(m);
    if (!SameNoCase(station->Zip(), zip)) continue;
    if (!presetCategories) {
      presetCategories = true;
      for (int k = 0; k < m_presetZipTable.GetCount(); ++k) addCategory(m_presetZipTable.Get(k)->category);
    }
    if (!presets.insert(key(*station)).second) continue;
    addCategory(station->category);
    auto copy = std::make_unique<CStationRecord>(*station);
    copy->id = 0;
    m_presetZipTable.AddRecord(copy.release(), 0);
  }
  if (newCategory) categoryList.sortNoCase();
  SaveRadioCategories();
  m_presetZipTable.SetDirty();
  if (int e = m_presetZipTable.Save(0, folder.c_str())) m_host->Trace("Can't save presetTable e=" + Dec(e) + "\n");
  return count;
}

void CStationLists::UpdateWebStations(const argcargv& lines) {
  m_host->Trace("UpdateWebStations: importing " + Dec(lines.argc()) + " records\n");
  CRecordTable<CWebStationRecord>* web = WebTable();
  if (!web) {
    m_host->Trace("UpdateWebStations: no web table\n");
    return;
  }
  std::string folder = Folder();
  std::vector<CTableColumn*> columns = StoredColumns(*web, folder);

  // Blank and damaged lines (no address) would become nameless stations no import removes.
  std::vector<std::pair<int, std::unique_ptr<CWebStationRecord>>> imported;
  // The row's index is kept with its record because rows are skipped here, and the traces below
  // should still name the row in the file.
  for (int i = 0; i < lines.argc(); ++i) {
    if (BlankLine(lines.argv(i))) continue;
    std::unique_ptr<CWebStationRecord> record = ParseImportLine<CWebStationRecord>(lines.argv(i), columns);
    if (BlankLine(record->url.c_str())) continue;
    imported.emplace_back(i, std::move(record));
  }
  // An empty or useless table must not cost the user every directory station.
  if (imported.empty()) {
    m_host->Trace("UpdateWebStations: no stations to import\n");
    return;
  }

  // Purge the stations of earlier tables, keeping the user's own and those a preset names.
  std::array<WebPreset, 6> presets{};
  bool havePresets = m_host->GetWebPresets(presets);
  // Ids are gathered first and removed afterwards, since a removal during the walk would shift the
  // indexes.
  std::vector<std::uint32_t> doomed;
  for (int i = 0; i < web->GetCount(); ++i) {
    CWebStationRecord* station = web->Get(i);
    bool keep = station->supplier.empty();
    if (havePresets) {
      for (int n = 0; n < 6; ++n) {
        if (presets[n].kind != kWebPresetStation || presets[n].value != station->id) continue;
        keep = true;
        // Slots count from 0 and preset numbers from 1, so slot 2 gives preset 3. A number already
        // set is left alone.
        if (station->preset == 0) {
          station->preset = n + 1;
          web->MarkChanged();
        }
        break;
      }
    }
    if (!keep) doomed.push_back(station->id);
  }
  for (std::uint32_t id : doomed) web->RemoveRecord(id);
  m_host->Trace("UpdateWebStations: remaining records = " + Dec(web->GetCount()) + "\n");

  for (auto& [i, record] : imported) {
    AddRadioCategory(record->Category());
    long long number = DirectoryStationNumber(*record);
    if (number >= 0) m_host->Trace("\tFound import record " + Dec(i) + ": vTuner ID=" + Dec(number) + "\n");
    CWebStationRecord* match = nullptr;
    // Stations appended in this run are searched as well, so two rows for one station give one
    // record. With a directory number only the numbers are compared, so a row whose address
    // changed elsewhere still matches; without one the whole address must agree, case ignored.
    for (int k = 0; k < web->GetCount() && !match; ++k) {
      CWebStationRecord* existing = web->Get(k);
      if (number >= 0 ? DirectoryStationNumber(*existing) == number
                      : SameNoCase(existing->url, record->url))
        match = existing;
    }
    if (match) {
      if (number >= 0)
        m_host->Trace("\tMatched import record " + Dec(i) + " with existing record " + Dec(match->id) +
                      ": vTuner ID=" + Dec(number) + "\n");
      else
        m_host->Trace("\tMatched import record " + Dec(i) + " with existing record " + Dec(match->id) +
                      ": URL=" + record->url + "\n");
      // The existing record stays as it is, with its id and preset, so a preset that names the id
      // keeps working. The imported one is dropped.
      continue;
    }
    if (number >= 0)
      m_host->Trace("\tAppending non-matching import record " + Dec(i) + ": vTuner ID=" + Dec(number) + "\n");
    else
      m_host->Trace("\tAppending non-matching import record " + Dec(i) + ": URL=" + record->url + "\n");
    // release empties the pointer, so the record must not be used after this; the traces stand
    // before it for that reason.
    web->AddRecord(record.release(), 0);
  }
  m_host->Trace("UpdateWebStations: records after import = " + Dec(web->GetCount()) + "\n");
  if (int e = web->Save(0, folder.c_str())) m_host->Trace("Can't save WebTable e=" + Dec(e) + "\n");
  SaveRadioCategories();
}

void CStationLists::ApplyDefaultWebPresets() {
  CRecordTable<CWebStationRecord>* web = WebTable();
  if (!web) return;
  for (int n = 1; n <= 6; ++n) {
    std::string name = m_host->GetProfileString("WebPresets", "DefaultPreset" + Dec(n), "");
    if (name.empty()) continue;
    CWebStationRecord* station = nullptr;
    // The first station with the name wins. If none has it, that preset's stored settings stay
    // unchanged.
    for (int k = 0; k < web->GetCount() && !station; ++k)
      if (SameNoCase(web->Get(k)->name, name)) station = web->Get(k);
    if (!station) continue;
    // Value and type form a pair: the value is the station's id only when the type says it is a
    // station.
    m_host->WriteProfileString("WebPresetValue", "Preset" + Dec(n), Dec(station->id));
    m_host->WriteProfileString("WebPresetType", "Preset" + Dec(n), Dec(kWebPresetStation));
    station->preset = n;
    // Only marked: the profile is written here, but the web table still has to be saved by someone
    // else.
    web->MarkChanged();
  }
}

void CStationLists::ProgramRadioPresets(BOOL fm) {
  std::string zip = CurrentZip();
  std::vector<CStationRecord*> candidates;
  for (int k = 0; k < m_presetZipTable.GetCount(); ++k) {
    CStationRecord* s = m_presetZipTable.Get(k);
    bool band = fm ? s->frequency >= kFirstFmFrequency : s->frequency < kFirstFmFrequency;
    // Only stations of the current ZIP code with a signal strength of at least 2 can be chosen;
    // weaker ones leave a preset unfilled.
    if (band && s->signalStrength >= 2 && SameNoCase(s->Zip(), zip)) candidates.push_back(s);
  }
  strargv& categories = RadioCategories();
  std::vector<std::int32_t> chosen;
  // Each round takes at most one station per category, in the list's order, so the presets cover
  // many categories before one gets its second. Three categories can fill all six places in two
  // rounds; two categories give four at most.
  for (int pass = 0; pass < 2 && chosen.size() < 6; ++pass) {
    for (int c = 0; c < categories.argc() && chosen.size() < 6; ++c) {
      for (CStationRecord* s : candidates) {
        if (!SameNoCase(s->category, categories.argv(c))) continue;
        // Skipping frequencies already chosen is what brings the second round to a category's next
        // station.
        if (std::find(chosen.begin(), chosen.end(), s->frequency) != chosen.end()) continue;
        m_host->Trace("Chose preset " + Dec(static_cast<long long>(chosen.size())) + " = " +
                      Dec(s->frequency) + "\n");
        chosen.push_back(s->frequency);
        break;
      }
    }
  }
  // Ordered as the frequency's unsigned hexadecimal key orders them.
  std::stable_sort(chosen.begin(), chosen.end(), [](std::int32_t a, std::int32_t b) {
    return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
  });
  for (std::size_t n = 1; n <= chosen.size(); ++n) {
    // Only chosen stations are sent: with four of them, presets 5 and 6 get no record from here.
    IPCRecord record(fm ? VM_SetFMPresetType : VM_SetAMPresetType);
    record.SetWord(12, static_cast<std::uint32_t>(n));
    record.SetWord(16, static_cast<std::uint32_t>(chosen[n - 1]));
    m_host->QueueToMonitor(record);
    m_host->Trace("Programmed preset " + Dec(static_cast<long long>(n)) + " = " + Dec(chosen[n - 1]) + "\n");
  }
}
