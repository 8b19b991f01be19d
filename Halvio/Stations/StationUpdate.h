// Fetching the AM/FM station table of the user's ZIP code (from the update server or from the
// install CD's LocalZips tables) and the web-station table, and importing them: the update
// command's flow and the state of its download and install-CD dialogs, apart from the windows
// that show them.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "Argv.h"
#include "platform/core/Types.h"

class CStationLists;

// Outcome codes of a transfer, as the web client reports them (wParam of its notify message).
namespace stationweb {
constexpr HRESULT kConnected = 0x011E0002;
constexpr HRESULT kProgress = 0x011E0003;   // lParam: percent
constexpr HRESULT kComplete = 0x011E0004;
constexpr HRESULT kFileTime = 0x011E0005;   // lParam: the server file's time
constexpr HRESULT kConnectFailed = static_cast<HRESULT>(0x811E0002u);
constexpr HRESULT kNoRemoteFile = static_cast<HRESULT>(0x811E0004u);
constexpr HRESULT kReadTimeout = static_cast<HRESULT>(0x811E0007u);
constexpr HRESULT kNotNewer = static_cast<HRESULT>(0x811E000Au);
constexpr HRESULT kBadFile = static_cast<HRESULT>(0x811E000Du);
constexpr HRESULT kIncomplete = static_cast<HRESULT>(0x811E000Eu);
}  // namespace stationweb

// The download side of the web client that the update dialogs use. Outcomes arrive later as
// notify codes, which the owner hands to CStationDownload::OnWebNotify on its own thread.
// `accept` checks the downloaded file on the transfer's thread before it takes the place of
// the file at localPath; a file it refuses fails the download (kBadFile).
class IStationTransfer {
 public:
  using FileCheck = std::function<bool(const std::string& path)>;
  virtual ~IStationTransfer() = default;
  // The AM/FM table of a ZIP code; knownTime is the server time of the table fetched last.
  virtual HRESULT DownloadZipTable(const std::string& zip, const std::string& localPath,
                                   std::time_t knownTime, const FileCheck& accept) = 0;
  // The web-station table "Webtable.tbl".
  virtual HRESULT DownloadWebTable(const std::string& localPath, std::time_t knownTime,
                                   const FileCheck& accept) = 0;
  // Stops a running transfer and waits for its thread.
  virtual void Cancel() = 0;
};

class IStationHost;

// State of the download dialogs ("Update Radio Stations", "Update Web Stations"): what the
// status line and the button show, the completed flag and how the dialog ends.
class CStationDownload {
 public:
  enum class Kind { Radio, Web };
  enum class End { None, Result3, Ok };

  CStationDownload(Kind kind, IStationHost& host, IStationTransfer* transfer, bool autoClose = false);
  ~CStationDownload();
  CStationDownload(const CStationDownload&) = delete;
  CStationDownload& operator=(const CStationDownload&) = delete;

  // Starts the transfer (OnInitDialog). Without a transfer the dialog stays idle.
  void Start(const std::string& zip, const std::string& localPath);
  void OnWebNotify(HRESULT code, std::intptr_t lParam);
  // Window going: the transfer is cancelled and joined.
  void Close();

  Kind GetKind() const { return m_kind; }
  const std::string& StatusText() const { return m_status; }
  const std::string& ButtonText() const { return m_button; }
  int Progress() const { return m_progress; }
  bool Completed() const { return m_completed; }
  bool UpToDate() const { return m_upToDate; }
  End Ending() const { return m_end; }
  int Beeps() const { return m_beeps; }

 private:
  void Finish(const char* status, const char* button, bool closeWithAuto);

  Kind m_kind;
  IStationHost& m_host;
  IStationTransfer* m_transfer;
  bool m_autoClose;
  std::string m_status;
  std::string m_button = "Cancel";
  int m_progress = 0;
  bool m_completed = false;
  bool m_upToDate = false;
  std::string m_zip;
  End m_end = End::None;
  int m_beeps = 0;
};

// The install-CD table name of a ZIP code: "%sXXX.tbl" with its first two characters, made a
// safe file name.
std::string InstallTableName(const std::string& zip);
// The local file of a downloaded table: the ZIP code (a safe file name) with ".tbl".
std::string DownloadTablePath(const std::string& folder, const std::string& zip);
// The text of the not-found notice.
std::string CantFindZipText(const std::string& zip);

// The ZIP code's area table on a disc mounted at `discRoot` ("LocalZips/12XXX.tbl", both
// names matched without case, as a disc's file system may give them); empty when none.
std::string FindInstallTable(const std::string& discRoot, const std::string& zip);
// What the install-CD dialog says when the tables are there but none is for the ZIP code.
std::string NoAreaTableText(const std::string& zip);
// What it says when the folder looked in holds no station table at all.
std::string NoTablesText(const std::string& folder);

// State of the "Loading ZIP table for your ZIP code" dialog: watches a LocalZips folder until
// the ZIP code's table appears there. `discRoot`, when given, names the folder the selected
// drive's disc is mounted at; it is asked at every poll, so a disc inserted while the dialog
// waits is found.
class CInstallZipWatch {
 public:
  CInstallZipWatch(const std::string& zip, const std::string& folder, strargv* lines,
                      IStationHost& host, std::function<std::string()> discRoot = {});
  // The 500-ms poll: true when the table was read (the dialog then ends with IDOK).
  bool Poll();
  // Continue: true when the dialog ends (IDOK): with the table read, or when the tables are
  // there but none is for the ZIP code (the caller goes on without stations); otherwise it
  // shows the looking text.
  bool Continue();
  // The folder the user browsed to; an empty answer (a cancelled browse) changes nothing and
  // answers false.
  bool Browse(const std::string& answer);

  const std::string& TablePath() const { return m_tablePath; }
  const std::string& StatusText() const { return m_status; }
  bool Loaded() const { return m_loaded; }
  bool ContinueEnabled() const { return m_continueEnabled; }
  // The watched tables hold none for the ZIP code's area.
  bool NoTable() const { return m_noTable; }

 private:
  std::string m_zip;
  strargv* m_lines;
  IStationHost& m_host;
  std::string m_tablePath;
  std::function<std::string()> m_discRoot;
  bool m_browsed = false;
  std::string m_status;
  bool m_loaded = false;
  bool m_noTable = false;
  bool m_continueEnabled = true;
};

// The windows and devices the update command drives; the main window fills it.
class IStationUpdateUi {
 public:
  virtual ~IStationUpdateUi() = default;
  // Runs "Update Radio Stations"; returns 3 when the server has no table for the ZIP code.
  // *completed gets the dialog's completed flag, *upToDate whether the server's table was not
  // newer.
  virtual int RunRadioStationUpdate(const std::string& zip, const std::string& localPath,
                                    bool* completed, bool* upToDate) = 0;
  // Runs "Loading ZIP table for your ZIP code": IDOK or IDCANCEL; *loaded when lines were read.
  virtual int RunLoadZipFromInstall(const std::string& zip, const std::string& folder,
                                    strargv* lines, bool* loaded) = 0;
  // Shows "Can't find ZIP code".
  virtual void RunCantFindZipcode(const std::string& zip) = 0;
  // False when the computer has no CD drive.
  virtual bool HasCdDrive() = 0;
  // The folder where the selected CD drive's disc is mounted (empty: none).
  virtual std::string SelectedCdDriveRoot() = 0;
  virtual void RefreshStationGrid() {}
  virtual void ReadRadioPresets() {}
  virtual void Beep() {}
};

// The flags of the application object that the update command sets.
struct StationUpdateFlags {
  bool zipNotFound = false;
  bool stationTableDownloaded = false;
  bool stationTableUpToDate = false;
  bool stationsImported = false;
};

// The "Update Station List" command.
void UpdateStationList(CStationLists& lists, IStationUpdateUi& ui, StationUpdateFlags& flags);

// The server time of the last AM/FM table fetched, when it was fetched for this ZIP code
// (case ignored); 0 otherwise, so that another ZIP code's table is never "already up to date".
std::time_t KnownRadioTableTime(IStationHost& host, const std::string& zip);
// Stores a new current ZIP code; a change (case ignored) first keeps the old one as
// Locations/PreviousZIP and forgets the time of the old code's table.
void ChangeCurrentZip(IStationHost& host, const std::string& zip);

// The not-found notice's side effect: the ZIP code falls back to the previous one.
void RevertZipCode(IStationHost& host);
