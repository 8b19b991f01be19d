// The application's station lists: the AM/FM stations of the user's ZIP code, the radio
// category list, the merge of a web-station table into the library's web table, the default
// web presets and the programming of the radio's presets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Argv.h"
#include "Halvio/Library/Records.h"
#include "Halvio/Persistio/PersistTable.h"

class IPCRecord;

// Kind of a web preset that names a web station.
constexpr int kWebPresetStation = 8;

// Frequencies from this value on (kHz) are FM stations.
constexpr int kFirstFmFrequency = 70000;

// One of the main window's six web presets.
struct WebPreset {
  int kind = 0;            // 0 empty, kWebPresetStation
  std::uint32_t value = 0; // the web station's id
};

// What the station lists need of the main program.
class IStationHost {
 public:
  virtual ~IStationHost() = default;

  // The program folder that holds Tables and Halvio.INI.
  virtual std::string ProgramFolder();
  // Values of the program's profile file.
  virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& def);
  virtual int GetProfileInt(const std::string& section, const std::string& key, int def);
  virtual void WriteProfileString(const std::string& section, const std::string& key,
                                  const std::string& value);
  // A debug trace line (texts end with "\n").
  virtual void Trace(const std::string& text);
  // The main window's six web presets; false while no main window exists.
  virtual bool GetWebPresets(std::array<WebPreset, 6>& presets) {
    (void)presets;
    return false;
  }
  // Queues a record to the tray monitor through the application's sender.
  virtual void QueueToMonitor(const IPCRecord& record) { (void)record; }
  // A counted hold on the program's setup mutex "HalvioSetup": 0, or E_FAIL when another
  // program holds it; and its release.
  virtual HRESULT AcquireSetupMutex() { return 0; }
  virtual void ReleaseSetupMutex() {}
  // The CD lookup service's nickname and password made for the user (General/CDDBUserName and
  // CDDBPassword by default; when empty, made from the registration record and stored); the
  // password is shown to its owner and never traced.
  virtual std::string CddbUserName();
  virtual std::string CddbPassword();
  // The system information (program, radio, drives, devices) as CR LF separated lines.
  virtual std::string SystemInformation() { return {}; }
};

// Two AM/FM records are one station when frequency and ZIP code (case ignored) are equal.
bool SameStation(const CStationRecord& a, const CStationRecord& b);

// The directory station number of a web station: supplier "vTuner" (exact) and a URL whose
// first '?' begins "?id=" (case ignored). -1 for any other station.
long long DirectoryStationNumber(const CWebStationRecord& station);

// The web-station table's one file name: on the server, in the download folder and in the
// program's "Tables" folder.
constexpr const char* kWebTableFile = "Webtable.tbl";

// Reads a station-table text file into lines. A file that is not a regular file or is larger
// than maxBytes is refused (false) and the list stays empty.
bool LoadStationTableFile(const std::string& path, strargv& lines,
                          std::size_t maxBytes = 32u << 20);

// A check of a station table file from outside (the AM/FM table of a ZIP code, or the
// web-station table when `radio` is false), line by line, before any of it takes the place of
// anything: every line that is not blank must be a row of the table's stored columns, its
// numbers numbers, an AM/FM row with a ZIP code and a frequency of either band, a web row
// with a stream address; and there must be one row at least. What is wrong with a refused
// file is traced. The columns come from the schema in `folder`, read here on the calling
// thread, so that another thread may run the check (a download's, before the file takes its
// place).
std::function<bool(const std::string& path)> StationTableFileCheck(bool radio, const std::string& folder);

// Writes a file beside its place, flushes it to the disk and renames it over the old one, so
// that a crash leaves either the old or the new file whole. False on any failure (the old
// file then stays).
bool SaveFileReplacing(const std::string& path, const std::string& content);

class CStationLists {
 public:
  // host null: a default host on the program folder.
  explicit CStationLists(IStationHost* host = nullptr);
  ~CStationLists();
  CStationLists(const CStationLists&) = delete;
  CStationLists& operator=(const CStationLists&) = delete;

  // Opens PresetZIPTable and RadioZIPTable from the program folder; traces failures and notes
  // what was found damaged (DamageText).
  void OpenTables();
  // Opens the table of every station ever imported (MasterZIPTable) for a change. A damaged
  // file is kept aside and noted; what took its place (an older copy, or nothing) gets back
  // the stations of the preset table that it lacks and is saved at once, so that no later
  // open takes the table for new and empty. Returns Open's code.
  int OpenMasterTable(CRecordTable<CStationRecord>& master);
  // What the station tables' opens found damaged since the last call, in words for the user:
  // per table, the damaged file, where it is kept and what the table holds now. Empty when
  // nothing was. Any thread may open the tables; the text is taken once.
  std::string TakeDamageText();

  // Imports an AM/FM station table: returns the number of lines of the current ZIP code.
  int UpdateRadioStations(const argcargv& lines);
  // Merges a web-station table into the web table (replacing earlier directory stations).
  void UpdateWebStations(const argcargv& lines);
  // Binds the six web presets to the stations the profile names; does not save the web table.
  void ApplyDefaultWebPresets();
  // Chooses up to six stations of the band and queues them as the radio's presets.
  void ProgramRadioPresets(BOOL fm);

  // The radio category list, loaded from Tables/RadCat.tbl at first use; sorted, case ignored.
  strargv& RadioCategories();
  // Adds a category the list lacks (case ignored) and sorts the list again.
  void AddRadioCategory(const std::string& name);
  // Saves the list to Tables/RadCat.tbl when it is not empty.
  void SaveRadioCategories();

  // The web table the merge works on (default: the music library's).
  void SetWebTable(CRecordTable<CWebStationRecord>* table) { m_webTable = table; }
  CRecordTable<CWebStationRecord>* WebTable() const;

  std::string CurrentZip();
  IStationHost& Host() { return *m_host; }

  CRecordTable<CStationRecord> m_presetZipTable;
  CRecordTable<CStationRecord> m_radioZipTable;

 private:
  std::string Folder();
  // Notes a paragraph on a table whose open met damage, ending with `holds` (what the table
  // holds now; empty: as the open left it).
  void NoteDamage(const CPersistTable& table, const std::string& holds = {});

  IStationHost* m_host;
  CRecordTable<CWebStationRecord>* m_webTable = nullptr;
  strargv m_categories;
  bool m_categoriesLoaded = false;
  bool m_tablesOpened = false;
  std::mutex m_damageMutex;
  std::string m_damageText;
};
