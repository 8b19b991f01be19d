#include "Halvio/Stations/StationUpdate.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FilePath.h"
#include "platform/ui/Messages.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Persistio/TextFormat.h"
#include "Halvio/Stations/StationData.h"

using persistio::Dec;

namespace {

constexpr const char* kConnectFailedText = "Could not connect to the Velk server.";
constexpr const char* kUnreachableText =
    "Unable to contact Halvio\xE2\x84\xA2 server. Check your Internet connection.";
constexpr const char* kCompletedText = "Station updating completed successfully.";

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder on which a file system is mounted (a disc's root).
bool IsMountRoot(const std::string& folder) {
  struct stat self, parent;
  if (::stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
  if (::stat((folder + "/..").c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

std::string ParentFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

// ---- download dialogs -----------------------------------------------------------------------

CStationDownload::CStationDownload(Kind kind, IStationHost& host, IStationTransfer* transfer,
                                   bool autoClose)
    : m_kind(kind),
      m_host(host),
      m_transfer(transfer),
      m_autoClose(autoClose),
      m_status("Contacting Velk\xC2\xAE server...") {}

CStationDownload::~CStationDownload() { Close(); }

void CStationDownload::Start(const std::string& zip, const std::string& localPath) {
  if (!m_transfer) return;
  // Every row is looked at before the table takes the place of anything: a server answer
  // that is text but no station table fails like one that is not text at all.
  const bool radio = m_kind == Kind::Radio;
  const IStationTransfer::FileCheck accept = StationTableFileCheck(radio, m_host.ProgramFolder());
  if (radio) {
    m_zip = zip;
    m_transfer->DownloadZipTable(zip, localPath, KnownRadioTableTime(m_host, zip), accept);
  } else {
    std::time_t known = m_host.GetProfileInt("General", "LastWebUpdateT", 0);
    m_transfer->DownloadWebTable(localPath, known, accept);
  }
}

void CStationDownload::Close() {
  if (m_transfer) m_transfer->Cancel();
  m_transfer = nullptr;
}

void CStationDownload::Finish(const char* status, const char* button, bool closeWithAuto) {
  if (closeWithAuto && m_autoClose && m_end == End::None) m_end = End::Ok;
  m_host.Trace(std::string("CStationDownload: ") + status + "\n");
  m_status = status;
  m_button = button;
  ++m_beeps;
}

void CStationDownload::OnWebNotify(HRESULT code, std::intptr_t lParam) {
  using namespace stationweb;
  bool radio = m_kind == Kind::Radio;
  switch (code) {
    case kConnected:
      m_status = radio ? "Downloading radio stations for your ZIP code..." : "Downloading web stations...";
      m_host.WriteProfileString("General", "EverSeenInternet", "1");
      return;
    case kProgress:
      m_progress = static_cast<int>(lParam < 0 ? 0 : lParam > 100 ? 100 : lParam);
      return;
    case kComplete:
      Finish(kCompletedText, "Continue", true);
      m_completed = true;
      return;
    case kFileTime:
      m_host.WriteProfileString("General", radio ? "LastRadioUpdateT" : "LastWebUpdateT",
                                Dec(static_cast<long long>(lParam)));
      if (radio) m_host.WriteProfileString("General", "LastRadioUpdateZIP", m_zip);
      return;
    case kConnectFailed:
      Finish(kConnectFailedText, "Close", true);
      return;
    case kNotNewer:
      Finish(radio ? "Radio station table already up to date." : "Web station table already up to date.",
             "Close", true);
      m_upToDate = true;
      return;
    default:
      break;
  }
  if (radio && code == kNoRemoteFile) {
    if (m_end == End::None) m_end = End::Result3;
    return;
  }
  if (code == kBadFile) {
    // Not a connection fault: the server answered with something that is no station table.
    Finish(radio ? "The station table from the Velk server is not usable. Nothing was changed."
                 : "The web station table from the Velk server is not usable. Nothing was changed.",
           "Close", false);
    return;
  }
  if (code == kIncomplete) {
    Finish(radio ? "The station table from the Velk server arrived incomplete. Nothing was changed."
                 : "The web station table from the Velk server arrived incomplete. Nothing was changed.",
           "Close", false);
    return;
  }
  if (radio && code == kReadTimeout) {
    Finish("The connection to the Velk server timed out.", "Close", false);
    return;
  }
  if (code < 0) Finish(kUnreachableText, "Close", false);
}

// ---- names ----------------------------------------------------------------------------------

std::string InstallTableName(const std::string& zip) {
  std::string head = zip.substr(0, 2);
  return SafePathComponent(head + "XXX.tbl");
}

std::string DownloadTablePath(const std::string& folder, const std::string& zip) {
  return Joined(folder, SafePathComponent(zip + ".tbl"));
}

std::string CantFindZipText(const std::string& zip) {
  return " Halvio\xE2\x84\xA2 can't find your ZIP code " + zip + ". Please\n try a nearby ZIP code.";
}

std::time_t KnownRadioTableTime(IStationHost& host, const std::string& zip) {
  // The time belongs to the table of the ZIP code it was taken for; a time stored without
  // its ZIP code is not trusted.
  std::string taken = host.GetProfileString("General", "LastRadioUpdateZIP", "");
  if (taken.empty() || strcasecmp(taken.c_str(), zip.c_str()) != 0) return 0;
  return host.GetProfileInt("General", "LastRadioUpdateT", 0);
}

void ChangeCurrentZip(IStationHost& host, const std::string& zip) {
  std::string old = host.GetProfileString("Locations", "CurrentZIP", "");
  if (strcasecmp(old.c_str(), zip.c_str()) != 0) {
    host.WriteProfileString("Locations", "PreviousZIP", old);
    host.WriteProfileString("General", "LastRadioUpdateT", "0");
  }
  host.WriteProfileString("Locations", "CurrentZIP", zip);
}

void RevertZipCode(IStationHost& host) {
  host.WriteProfileString("Locations", "CurrentZIP", host.GetProfileString("Locations", "PreviousZIP", ""));
}

// ---- install CD -----------------------------------------------------------------------------

namespace {

// The entry of `folder` named `name` without regard to case; empty when there is none.
std::string EntryNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) return entry.path().string();
  return {};
}

// Whether `folder` holds station tables of ZIP areas ("12XXX.tbl"), as an install medium's does.
bool HoldsAreaTables(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 7 && strcasecmp(name.c_str() + name.size() - 7, "XXX.tbl") == 0 && IsFile(entry.path().string()))
      return true;
  }
  return false;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

std::string NoTablesText(const std::string& folder) {
  // The folder is named by its own name (a whole path would not fit the dialog's line); a
  // LocalZips folder that is not there is named by the folder it was looked for in.
  std::filesystem::path shown(folder);
  if (!IsFolder(folder) && shown.has_parent_path()) shown = shown.parent_path();
  std::string name = shown.filename().string();
  if (name.empty()) name = shown.string();
  return "No station tables were found in \"" + name + "\".\nClick Continue to go on without stations.";
}

std::string NoAreaTableText(const std::string& zip) {
  return "The install CD has no station table for ZIP code " + zip +
         ".\nClick Continue to go on without stations.";
}

std::string FindInstallTable(const std::string& discRoot, const std::string& zip) {
  if (discRoot.empty()) return {};
  const std::string folder = EntryNoCase(discRoot, "LocalZips");
  if (folder.empty()) return {};
  const std::string table = EntryNoCase(folder, InstallTableName(zip));
  return !table.empty() && IsFile(table) ? table : std::string();
}

CInstallZipWatch::CInstallZipWatch(const std::string& zip, const std::string& folder,
                                         strargv* lines, IStationHost& host, std::function<std::string()> discRoot)
    : m_zip(zip),
      m_lines(lines),
      m_host(host),
      m_tablePath(folder.empty() ? std::string() : Joined(folder, InstallTableName(zip))),
      m_discRoot(std::move(discRoot)) {}

bool CInstallZipWatch::Poll() {
  if (m_loaded) return true;
  // Until the user browses to a folder, the selected drive is looked at again at every poll.
  std::string discTables;
  if (!m_browsed && m_discRoot && (m_tablePath.empty() || !IsFile(m_tablePath))) {
    const std::string root = m_discRoot();
    const std::string found = FindInstallTable(root, m_zip);
    if (!found.empty()) m_tablePath = found;
    else if (!root.empty()) discTables = EntryNoCase(root, "LocalZips");
  }
  if (m_tablePath.empty() || !IsFile(m_tablePath)) {
    // Waiting longer cannot help where the tables are there but none is for this ZIP area, nor
    // where the folder looked in holds no station table at all (one the user browsed to, or
    // one that is there): the user learns why and may go on without stations. A folder that
    // is not there yet is a disc still to come, and is waited for; a table that appears
    // later is still read.
    const std::string folder = m_tablePath.empty() ? std::string() : ParentFolder(m_tablePath);
    std::string why;
    if (HoldsAreaTables(folder) || HoldsAreaTables(discTables)) why = NoAreaTableText(m_zip);
    else if (!folder.empty() && (m_browsed || IsFolder(folder))) why = NoTablesText(folder);
    const bool noTable = !why.empty();
    if ((noTable || m_noTable) && (noTable != m_noTable || why != m_status)) {
      m_status = why;
      m_noTable = noTable;
      m_continueEnabled = true;
    }
    return false;
  }
  strargv read;
  if (!LoadStationTableFile(m_tablePath, read)) return false;
  if (m_lines) *m_lines = read;
  m_loaded = true;
  return true;
}

bool CInstallZipWatch::Continue() {
  if (m_loaded || m_noTable) return true;
  m_continueEnabled = false;
  m_status = "Looking for Install CD . . .";
  return false;
}

bool CInstallZipWatch::Browse(const std::string& answer) {
  // A cancelled browse answers nothing and changes nothing.
  if (answer.empty()) return false;
  std::string folder = answer;
  char* full = ::realpath(folder.c_str(), nullptr);
  if (full) {
    folder = full;
    std::free(full);
  }
  // A disc's root holds the LocalZips folder; any other folder is taken as that folder itself.
  if (folder.back() == '/' || IsMountRoot(folder)) folder = Joined(folder, "LocalZips");
  m_host.WriteProfileString("General", "InstallCD", ParentFolder(folder));
  m_tablePath = Joined(folder, InstallTableName(m_zip));
  m_browsed = true;
  return true;
}

// ---- the command ----------------------------------------------------------------------------

namespace {

void NotFound(CStationLists& lists, IStationUpdateUi& ui, StationUpdateFlags& flags,
              const std::string& zip) {
  ui.RunCantFindZipcode(zip);
  RevertZipCode(lists.Host());
  flags.zipNotFound = true;
}

}  // namespace

void UpdateStationList(CStationLists& lists, IStationUpdateUi& ui, StationUpdateFlags& flags) {
  IStationHost& host = lists.Host();
  std::string zip = lists.CurrentZip();
  std::string program = host.ProgramFolder();
  std::string download = host.GetProfileString("Locations", "Download", Joined(program, "Download"));
  MakeDirectories(download.c_str());
  std::string localPath = DownloadTablePath(download, zip);
  strargv lines;
  flags.stationTableDownloaded = false;
  flags.stationTableUpToDate = false;

  // When the server could not be asked, its dialog has said so; that the install-CD tables
  // lack the ZIP code then says nothing about the ZIP code, so no not-found notice follows.
  bool serverUnasked = false;
  if (host.GetProfileInt("Locations", "StationUpdateInternet", 1) != 0) {
    bool completed = false, upToDate = false;
    int result = ui.RunRadioStationUpdate(zip, localPath, &completed, &upToDate);
    if (upToDate) flags.stationTableUpToDate = true;
    if (result == 3) {
      NotFound(lists, ui, flags, zip);
      return;
    }
    flags.stationTableDownloaded = completed;
    serverUnasked = !completed && !upToDate;
  }
  if (flags.stationTableUpToDate) return;

  if (flags.stationTableDownloaded) {
    LoadStationTableFile(localPath, lines);
    ::unlink(localPath.c_str());
  } else {
    std::string name = InstallTableName(zip);
    std::string found;
    if (host.GetProfileInt("General", "ZIPTables", 1) != 0) {
      std::string p = Joined(Joined(program, "LocalZips"), name);
      if (IsFile(p)) found = p;
    }
    std::string installCd = host.GetProfileString("General", "InstallCD", "");
    if (found.empty() && !installCd.empty()) {
      std::string p = Joined(Joined(installCd, "LocalZips"), name);
      if (IsFile(p)) found = p;
    }
    if (found.empty()) {
      if (!ui.HasCdDrive()) return;
      // Without a mounted disc there is no folder to look in until the user browses to one.
      std::string cdRoot = ui.SelectedCdDriveRoot();
      std::string cdFolder = cdRoot.empty() ? std::string() : Joined(cdRoot, "LocalZips");
      std::string p = FindInstallTable(cdRoot, zip);
      if (!p.empty()) {
        found = p;
      } else {
        bool loaded = false;
        if (ui.RunLoadZipFromInstall(zip, cdFolder, &lines, &loaded) != IDOK) return;
        if (!loaded) {
          if (!serverUnasked) NotFound(lists, ui, flags, zip);
          return;
        }
      }
    }
    if (!found.empty() && LoadStationTableFile(found, lines)) ui.Beep();
  }

  int count = lists.UpdateRadioStations(lines);
  if (count) ui.RefreshStationGrid();
  ui.ReadRadioPresets();
  if (count == 0) {
    if (!serverUnasked) NotFound(lists, ui, flags, zip);
  } else
    flags.stationsImported = true;
}
