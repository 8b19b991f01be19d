// The record an installation leaves in its folder: what it created (files with their
// SHA-256, folders, registry keys and values, the service), and the removal that undoes
// exactly that. Programs of the installation start only when their bytes still match it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The installer's one-shot start-up entry (an autostart entry and its RunOnce value): it
// starts the main program once after an installation, and the main program removes it.
constexpr const char* kSetupRunOnceName = "Velk Halvio Setup";
// The tray monitor's start-up entry (an autostart entry and its Run value): written by the
// installer, removed by the uninstall.
constexpr const char* kMonitorRunName = "Velk Halvio Monitor";
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// Incremental SHA-256 (lower-case hex result).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, std::size_t size);
  std::string FinalHex();

 private:
  void* m_ctx;
};

// The hash of a regular file (symbolic links are not followed); empty when it cannot be read.
std::string Sha256OfFile(const std::string& path);

// One line of a record or a journal: a kind letter and its fields.
//   F path sha256   a file            D path   a folder
//   K root key [tree]  a registry key (tree: the program's own, removed whole)
//     R root key value   a registry value
//   S name          a service         M path backup      (journals) a file moved aside
//   T path          (journals) a temporary file           C  (journals) the run was committed
struct InstallItem {
  char kind = 0;
  std::vector<std::string> fields;
  const std::string& field(std::size_t i) const;
  bool operator==(const InstallItem& o) const { return kind == o.kind && fields == o.fields; }
};

// Lines of tab-separated fields; tabs, line breaks and backslashes are escaped.
std::string FormatInstallItem(const InstallItem& item);
bool ParseInstallItem(const std::string& line, InstallItem& item);

class InstallRecord {
 public:
  static constexpr const char* kFileName = "Install.rec";

  std::vector<InstallItem> items;

  // Reads the record of an install folder; false when there is none or it is damaged.
  bool Load(const std::string& installDir);
  // Written beside its place and renamed there.
  bool Save(const std::string& installDir) const;
  static std::string PathIn(const std::string& installDir);

  void Add(const InstallItem& item);  // once
  // The recorded hash of a file, empty when the file is not recorded.
  std::string HashOf(const std::string& path) const;
  bool Has(char kind, const std::string& first) const;
};

// Whether a program may be started: a regular file owned by the user, writable by nobody
// else, whose SHA-256 equals `sha256`. The reason goes to *why when not.
bool IsTrustedProgram(const std::string& path, const std::string& sha256, std::string* why = nullptr);
// Starts the program by argument vector after that check; -1 when refused or failed.
pid_t StartTrustedProgram(const std::string& path, const std::string& sha256, const std::vector<std::string>& args,
                          const std::string& workingDir, std::string* why = nullptr);

// The heading files of the grids' known views ("<view>Info"), by name in the program folder.
const std::vector<std::string>& ViewHeadingFiles();
// What the main program's clean deletes in its program folder, as it stands now: the table
// backups ("*.VBK", "*.VTB" in Tables), the views' heading files and the files in Download.
// Regular files only, never reached through a link.
std::vector<std::string> CleanableFiles(const std::string& programFolder);

// The program's own run-time files in an installation, as they stand now: written by the
// programs themselves and so never in the record (profile, logs, library and station tables
// with their backups and indexes, heading files, downloaded bitmaps, the CD cache, the
// program's own downloads). Matched by exact name or extension in their own folder; regular
// files only, never reached through a link.
std::vector<std::string> RunTimeFiles(const std::string& programFolder);

// The exact entries the installer writes in the desktop's folders (menu and autostart).
std::vector<std::string> InstallerDesktopEntries();

// Only the installer's desktop entries the record names (checked as RemoveInstallation checks
// them), with the menu folder once empty; false when there is no record.
bool RemoveInstallerDesktopEntries(const std::string& installDir, std::vector<std::string>* removed = nullptr);

// Where a removal keeps its record once the install folder's copy is gone, until it ends.
std::string PendingRemovalPath();

struct RemovalReport {
  std::vector<std::string> removed;      // what went, one line each
  std::vector<std::string> refused;      // record entries kept, each with why
  std::vector<std::string> keptFolders;  // folders of the installation that hold anything else
};

// Removes an installation by its record. The record is input: a file entry goes only when it
// lies inside the install folder (or is one of InstallerDesktopEntries()) reached without a
// link, is a regular file and its hash matches; a registry key only when it is one the
// installer makes (its own keys whole, shared parents only when empty); anything else is kept
// and named in `refused`. The run-time files go too; then the folders left empty. Nothing of
// the music collection is touched. The record goes last, so a removal that was killed
// finishes when run again. `afterStep`, when set, runs after every change. Returns false
// when there is no record.
bool RemoveInstallation(const std::string& installDir, RemovalReport* report,
                        const std::function<void()>& afterStep = {});
// Whether RemoveInstallation finds a record for the folder: its own, or the kept copy of a
// removal of it that was killed.
bool HasInstallationRecord(const std::string& installDir);
bool RemoveInstallation(const std::string& installDir, std::vector<std::string>* log = nullptr);
