/*
 * Appends one line per change to a journal file and plays the list back, to delete the old copies
 * after a commit or, newest first, to undo a run. The recording methods take the lock and go
 * through Write, which puts the line on disk and then in m_items, so the list in memory holds what
 * the file holds. Open has to come first, because Write fails without a descriptor. Commit and
 * Rollback work from memory, while Recover reads the file of an earlier run and picks one of the
 * same two helpers by whether a C line was found.
 */
#include "HalvioSetup/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"
#include "platform/os/Service.h"

namespace fs = std::filesystem;

namespace {

// Read takes no items from a file that does not begin with exactly this line, so changing the text
// makes existing journals useless for recovery.
constexpr const char* kHeader = "HalvioJournal 1\n";

// lstat looks at the name itself, so a symbolic link, a folder or a device answers false and the
// deletions that ask here leave it alone.
bool IsRegular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True for a dangling link as well: the question is whether the name is taken.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A copy of a file that keeps its bytes, mode and times (where a hard link cannot be made).
bool CopyAside(const std::string& from, const std::string& to) {
  // With copy_options::none an existing target is an error, so like a hard link this needs a free
  // name and overwrites nothing.
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::none, ec) && !ec;
}

// A service that cannot be opened is passed over. The result of the stop request is not looked at:
// the deletion is asked for either way.
void DeleteService(const std::string& name) {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return;
  if (SC_HANDLE service = OpenService(manager, name.c_str(), SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    ::DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

}  // namespace

std::string CInstallJournal::DefaultPath() { return platform::StateDir() + "/HalvioSetup.journal"; }

CInstallJournal::CInstallJournal(std::string path) : m_path(std::move(path)) {}

CInstallJournal::~CInstallJournal() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CInstallJournal::Open() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Each step may call Open again; the journal in use simply goes on.
  if (m_fd >= 0) return true;
  platform::MakeDirs(fs::path(m_path).parent_path().string());
  // O_EXCL refuses a name that exists, so a journal left by a killed run is not overwritten before
  // Recover has read it.
  m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_fd < 0) return false;
  if (::write(m_fd, kHeader, std::strlen(kHeader)) != static_cast<ssize_t>(std::strlen(kHeader))) {
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_path.c_str());
    return false;
  }
  m_items.clear();
  // Commit leaves this set filled. A path set aside in the run before needs a new old copy in this
  // one.
  m_aside.clear();
  return true;
}

// The caller holds m_lock, which is not recursive, so it must not be taken here. A short write
// counts as a failure and the item stays out of m_items.
bool CInstallJournal::Write(const InstallItem& item) {
  if (m_fd < 0) return false;
  const std::string line = FormatInstallItem(item);
  // One write per line: a killed run leaves whole lines, and at most a cut last one.
  if (::write(m_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  m_items.push_back(item);
  return true;
}

bool CInstallJournal::Temp(const std::string& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  return Write({'T', {path}});
}

bool CInstallJournal::Created(const std::string& path, const std::string& sha256) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A file this run made has no old bytes to keep: a later SetAside returns at once.
  m_aside.insert(path);
  return Write({'F', {path, sha256}});
}

bool CInstallJournal::Folder(const std::string& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  return Write({'D', {path}});
}

bool CInstallJournal::Service(const std::string& name) {
  std::lock_guard<std::mutex> guard(m_lock);
  return Write({'S', {name}});
}

bool CInstallJournal::Note(const InstallItem& item) {
  std::lock_guard<std::mutex> guard(m_lock);
  return Write(item);
}

bool CInstallJournal::SetAside(const std::string& path, const std::string& backupFolder) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The first call wins; a second copy would save bytes this run has already changed.
  if (m_aside.count(path)) return true;
  if (!Exists(path)) {
    if (!Write({'F', {path, {}}})) return false;
    m_aside.insert(path);
    return true;
  }
  if (!IsRegular(path)) return false;
  const fs::path p(path);
  std::string backup;
  // For /a/x.ini the names tried are /a/.x.ini.setup-old, then .x.ini.setup-old1 and so on up to
  // 999. When all are taken, the file may not be changed.
  for (int i = 0; i < 1000 && backup.empty(); ++i) {
    const std::string candidate = ((backupFolder.empty() ? p.parent_path() : fs::path(backupFolder)) /
                                   ("." + p.filename().string() + ".setup-old" + (i ? std::to_string(i) : "")))
                                      .string();
    if (!Exists(candidate)) backup = candidate;
  }
  // Recorded before the copy exists: after a kill between the two, Undo finds no backup and leaves
  // the file as it is.
  if (backup.empty() || !Write({'M', {path, backup}})) return false;
  if (::link(path.c_str(), backup.c_str()) != 0 && !CopyAside(path, backup)) return false;
  m_aside.insert(path);
  return true;
}

bool CInstallJournal::PutBack(const std::string& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    if (it->kind != 'M' || it->field(0) != path) continue;
    const std::string backup = it->field(1);
    struct stat a {}, b {};
    if (::lstat(backup.c_str(), &b) != 0) return false;
    if (::lstat(path.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    // A second link of the old copy takes the file's name: the old copy keeps its own.
    const std::string again = backup + ".again";
    // Recorded as temporary, so a kill before the rename leaves a name that a commit or a rollback
    // removes.
    if (!Write({'T', {again}})) return false;
    ::unlink(again.c_str());
    if (::link(backup.c_str(), again.c_str()) != 0 && !CopyAside(backup, again)) return false;
    if (::rename(again.c_str(), path.c_str()) == 0) return true;
    ::unlink(again.c_str());
    return false;
  }
  return true;  // not there before this run: nothing of the user's to put back
}

bool CInstallJournal::MakeFolders(const std::string& path, unsigned mode) {
  fs::path built;
  for (const auto& part : fs::path(path).lexically_normal()) {
    built /= part;
    // The root needs no record, and a trailing slash gives an empty last part: "/opt/a/" is walked
    // as /, opt, a and "".
    if (built == built.root_path() || part.empty()) continue;
    struct stat st {};
    if (::lstat(built.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // Outer folders are recorded first, so the reverse walk of Undo removes the inner ones before
    // them.
    if (!Folder(built.string())) return false;
    if (::mkdir(built.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::vector<InstallItem> CInstallJournal::Items() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_items;
}

void CInstallJournal::DropBackups(const std::vector<InstallItem>& items) {
  for (const auto& item : items) {
    if (item.kind == 'M' && IsRegular(item.field(1))) ::unlink(item.field(1).c_str());
    if (item.kind == 'T' && IsRegular(item.field(0))) ::unlink(item.field(0).c_str());
  }
}

bool CInstallJournal::Commit() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_fd < 0) return false;
  // The C line decides the run: killed before it, Recover undoes everything; killed after it,
  // Recover only deletes what is left over. If it cannot be written, the journal stays open and
  // can still be rolled back.
  if (::write(m_fd, "C\n", 2) != 2) return false;
  DropBackups(m_items);
  ::close(m_fd);
  m_fd = -1;
  ::unlink(m_path.c_str());
  m_items.clear();
  return true;
}

void CInstallJournal::Undo(const std::vector<InstallItem>& items, std::vector<std::string>* log) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const std::string& path = it->field(0);
    switch (it->kind) {
      case 'T':
      case 'F':
        if (IsRegular(path) && ::unlink(path.c_str()) == 0 && log) log->push_back("removed " + path);
        break;
      case 'M': {
        const std::string& backup = it->field(1);
        if (!IsRegular(backup)) break;
        // A file that was never replaced is still the old copy's own link: rename would keep both names.
        struct stat a {}, b {};
        if (::lstat(path.c_str(), &a) == 0 && ::lstat(backup.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
          ::unlink(backup.c_str());
        } else if (::rename(backup.c_str(), path.c_str()) == 0 && log) {
          log->push_back("restored " + path);
        }
        break;
      }
      case 'D':
        // rmdir refuses a folder that still holds something, so files from elsewhere keep their
        // folder.
        if (::rmdir(path.c_str()) == 0 && log) log->push_back("removed folder " + path);
        break;
      case 'S':
        DeleteService(path);
        if (log) log->push_back("removed service " + path);
        break;
      default:
        break;
    }
  }
}

void CInstallJournal::Rollback() {
  std::lock_guard<std::mutex> guard(m_lock);
  Undo(m_items, nullptr);
  // The file is deleted only after the undo, so a run killed during the rollback still leaves a
  // journal for Recover.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  ::unlink(m_path.c_str());
  m_items.clear();
  m_aside.clear();
}

std::vector<InstallItem> CInstallJournal::Read(const std::string& path, bool* committed) {
  std::vector<InstallItem> items;
  *committed = false;
  std::string text;
  if (!platform::ReadWholeFile(path, text)) return items;
  // Without the header the start is the end of the text, and the loop does not run.
  std::size_t from = text.rfind(kHeader, 0) == 0 ? std::strlen(kHeader) : text.size();
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string::npos) break;  // a line cut by a kill was never acted on
    InstallItem item;
    if (ParseInstallItem(text.substr(from, end - from), item)) {
      if (item.kind == 'C') *committed = true;
      else items.push_back(item);
    }
    from = end + 1;
  }
  return items;
}

bool CInstallJournal::Recover(const std::string& path, std::vector<std::string>* log) {
  if (!Exists(path)) return false;
  bool committed = false;
  const auto items = Read(path, &committed);
  if (committed) DropBackups(items);
  else Undo(items, log);
  ::unlink(path.c_str());
  return true;
}
