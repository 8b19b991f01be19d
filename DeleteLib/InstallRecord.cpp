/*
 * Records what an installation put on the machine and later takes it away again, together with
 * files the programs make at run time. The record is a text file with one item per line, a kind
 * letter and escaped fields: F for a file and its SHA-256, D a folder, R a registry value, K a
 * registry key, S a service. RemoveInstallation loads it and passes one shared Removal through its
 * steps, from services and registry to files, folders, the record itself and leftovers. The steps
 * match items against fixed lists or the install folder before deleting, so a record line alone
 * does not decide what goes.
 */
#include "InstallRecord.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "RegUtil.h"
#include "StrUtil.h"
#include "platform/os/Process.h"
#include "platform/os/Service.h"
#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"
#include "platform/os/Registry.h"
#include "platform/shell/Autostart.h"
#include "platform/shell/Desktop.h"

namespace fs = std::filesystem;

// m_ctx stays null when the allocation fails. Update then does nothing and FinalHex returns an
// empty string, which the callers in this code treat as a mismatch.
Sha256::Sha256() : m_ctx(EVP_MD_CTX_new()) {
  if (m_ctx) EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx)); }

void Sha256::Update(const void* data, std::size_t size) {
  if (m_ctx) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, size);
}

// Ends the digest, so call it once, after the last Update. Each byte gives two lowercase digits,
// high half first: 0xAF becomes "af", and the 32 bytes of a SHA-256 become 64 characters.
std::string Sha256::FinalHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!m_ctx || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), digest, &length) != 1) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// The hash of a regular file opened without following a link; empty for anything else. Closes `fd`.
static std::string Sha256OfOpened(int fd) {
  // Lets callers pass the result of open or openat straight in, failed or not.
  if (fd < 0) return {};
  struct stat st {};
  // The type is checked on the open descriptor, so the file tested is the one that is read, even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  Sha256 hash;
  std::vector<char> block(1 << 16);
  ssize_t n;
  while ((n = ::read(fd, block.data(), block.size())) > 0) hash.Update(block.data(), static_cast<std::size_t>(n));
  ::close(fd);
  // A read error gives an empty string rather than the hash of the part read so far.
  return n < 0 ? std::string() : hash.FinalHex();
}

std::string Sha256OfFile(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type check then rejects
  // it. O_NOFOLLOW makes the open fail when the last part of the path is a link.
  return Sha256OfOpened(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

// A missing field reads as empty, so short or damaged record lines need no length check by
// callers. The static string keeps the returned reference valid.
const std::string& InstallItem::field(std::size_t i) const {
  static const std::string empty;
  return i < fields.size() ? fields[i] : empty;
}

// A tab precedes each field and a newline ends the item, so those characters are escaped inside
// fields, as is the backslash itself. A file item becomes F, tab, path, tab, hash.
std::string FormatInstallItem(const InstallItem& item) {
  std::string line(1, item.kind);
  for (const auto& f : item.fields) {
    line += '\t';
    for (char c : f) {
      if (c == '\\') line += "\\\\";
      else if (c == '\t') line += "\\t";
      else if (c == '\n') line += "\\n";
      else if (c == '\r') line += "\\r";
      else line += c;
    }
  }
  return line + "\n";
}

// The inverse of FormatInstallItem. On false the item is left as it was.
bool ParseInstallItem(const std::string& line, InstallItem& item) {
  if (line.empty() || !std::isupper(static_cast<unsigned char>(line[0]))) return false;
  // With a tab required here, the loop opens a field before it appends anything; otherwise
  // fields.back() would be called on an empty list.
  if (line.size() > 1 && line[1] != '\t') return false;
  item = {};
  item.kind = line[0];
  for (std::size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      item.fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      // Characters other than t, n and r stand for themselves, which covers the doubled backslash.
      // A lone backslash at the end of the line does not get here and is kept as it is.
      item.fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      item.fields.back() += c;
    }
  }
  return true;
}

std::string InstallRecord::PathIn(const std::string& installDir) { return installDir + "/" + kFileName; }

// The old items are dropped even when loading fails. The first line must match exactly; after it,
// lines that do not parse are skipped and the rest still load.
bool InstallRecord::Load(const std::string& installDir) {
  items.clear();
  std::string text;
  if (!platform::ReadWholeFile(PathIn(installDir), text) || text.rfind("HalvioInstall 1\n", 0) != 0) return false;
  // 16 is the length of the header "HalvioInstall 1" with its newline. LoadRemovalRecord uses the
  // same number, so a change of header must reach both, along with the places that write it.
  std::istringstream in(text.substr(16));
  for (std::string line; std::getline(in, line);) {
    InstallItem item;
    if (ParseInstallItem(line, item)) items.push_back(item);
  }
  return true;
}

// Mode 0600 limits the record to its owner, and the atomic replacement means a reader finds either
// the old text or the new one.
bool InstallRecord::Save(const std::string& installDir) const {
  std::string text = "HalvioInstall 1\n";
  for (const auto& item : items) text += FormatInstallItem(item);
  return platform::ReplaceFileAtomically(PathIn(installDir), text, 0600);
}

// Adding a file again with a new hash replaces its old item instead of leaving two. For R and K
// the first field is only the root, such as HKLM, so all fields must agree before an item counts
// as the same. A replaced item keeps its position, and RemoveRegistryKeys depends on the order.
void InstallRecord::Add(const InstallItem& item) {
  for (auto& existing : items) {
    if (existing.kind == item.kind && existing.field(0) == item.field(0) &&
        (item.kind != 'R' && item.kind != 'K' ? true : existing.fields == item.fields)) {
      existing = item;
      return;
    }
  }
  items.push_back(item);
}

// Empty when the file is not recorded, which IsTrustedProgram refuses.
std::string InstallRecord::HashOf(const std::string& path) const {
  for (const auto& item : items)
    if (item.kind == 'F' && item.field(0) == path) return item.field(1);
  return {};
}

bool InstallRecord::Has(char kind, const std::string& first) const {
  return std::any_of(items.begin(), items.end(), [&](const InstallItem& i) { return i.kind == kind && i.field(0) == first; });
}

// Checks run from cheap to costly, and the first that fails gives the reason; why may be null. The
// hash is read last, and an empty expected hash is refused without opening the file.
bool IsTrustedProgram(const std::string& path, const std::string& sha256, std::string* why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  struct stat st {};
  // lstat looks at the link itself, so a link to a program is refused as not a regular file.
  if (::lstat(path.c_str(), &st) != 0) return refuse("missing");
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (st.st_uid != ::getuid()) return refuse("not owned by the user");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return refuse("writable by others");
  if (sha256.empty() || Sha256OfFile(path) != sha256) return refuse("changed since it was installed");
  return true;
}

// Returns -1 with the reason in why when a check refuses the program. The path becomes argv[0],
// and the caller's arguments follow it.
pid_t StartTrustedProgram(const std::string& path, const std::string& sha256, const std::vector<std::string>& args,
                          const std::string& workingDir, std::string* why) {
  if (!IsTrustedProgram(path, sha256, why)) return -1;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::StartProcess(argv, workingDir, why);
}

namespace {

// Null for other names; the removal steps then refuse the item.
HKEY RootByName(const std::string& name) {
  if (name == "HKLM") return HKEY_LOCAL_MACHINE;
  if (name == "HKCU") return HKEY_CURRENT_USER;
  if (name == "HKCR") return HKEY_CLASSES_ROOT;
  return nullptr;
}

// The default value is read separately from the value names, so a key holding nothing but a
// default value does not count as empty.
bool KeyIsEmpty(HKEY root, const char* key) {
  strargv subkeys, values;
  RegEnumSubkeys(root, key, subkeys);
  RegEnumValueNames(root, key, values);
  std::string def;
  return subkeys.argc() == 0 && values.argc() == 0 && FAILED(RegReadString(root, key, nullptr, def));
}

// symlink_status does not follow links, so a link to a regular file gives false, as does a path
// that cannot be examined.
bool IsRegular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace

// File names without extension in the program folder. CleanableFiles and RunTimeFiles both work
// from this list, so a name added here is also deleted when the program is removed.
const std::vector<std::string>& ViewHeadingFiles() {
  static const std::vector<std::string> names = {
      "EditTrackInfo",   "MainTrackInfo",  "SubTrackInfo",     "PlayTrackInfo",    "SubPlayingTrackInfo", "PlayingTrackInfo",
      "EditAlbumInfo",   "MainCategoryInfo", "EditCategoryInfo", "MainArtistInfo", "EditArtistInfo",      "MainComposerInfo",
      "EditComposerInfo", "MainAlbumInfo", "SubArtistInfo",    "PlayArtistInfo",   "SubComposerInfo",     "PlayComposerInfo",
      "SubAlbumInfo",    "PlayAlbumInfo",  "RecordInfo",       "PresetInfo",       "MainWebInfo",         "NewFilesInfo"};
  return names;
}

// Full paths of existing regular files only; links and subfolders are passed over. A folder that
// is missing or fails while being read adds no more entries and raises no error.
std::vector<std::string> CleanableFiles(const std::string& programFolder) {
  std::vector<std::string> out;
  auto regularIn = [&](const fs::path& folder, const std::function<bool(const std::string&)>& wanted) {
    std::error_code ec;
    // The folder itself must not be a link either.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (IsRegular(it->path()) && wanted(it->path().filename().string())) out.push_back(it->path().string());
  };
  auto endsWith = [](const std::string& name, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return name.size() >= n && StrCmpNoCase(name.c_str() + name.size() - n, tail) == 0;
  };
  regularIn(fs::path(programFolder) / "Tables",
            [&](const std::string& name) { return endsWith(name, ".VBK") || endsWith(name, ".VTB"); });
  for (const std::string& name : ViewHeadingFiles())
    if (IsRegular(fs::path(programFolder) / name)) out.push_back((fs::path(programFolder) / name).string());
  // The Download folder is the program's own: station tables and updates land there. Its
  // files go; folders and links in it stay.
  regularIn(fs::path(programFolder) / "Download", [](const std::string&) { return true; });
  return out;
}


namespace {

bool EndsWithNoCase(const std::string& name, const char* tail) {
  const std::size_t n = std::strlen(tail);
  // The length test comes first, or the pointer would start before the beginning of a short name.
  return name.size() >= n && StrCmpNoCase(name.c_str() + name.size() - n, tail) == 0;
}

// A path as the installer writes it: absolute, without ".", ".." or doubled separators.
bool PlainAbsolute(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  for (const auto& part : fs::path(path).relative_path())
    if (part.empty() || part == "." || part == "..") return false;
  // Iterating over a path merges doubled separators, so the loop above cannot see them: "/a//b" is
  // caught only here, while "/a/../b" is caught there.
  return path.find("//") == std::string::npos;
}

// The path below `root`, component by component; empty when it is not strictly below.
std::vector<std::string> PartsBelow(const std::string& path, const std::string& root) {
  if (!PlainAbsolute(path)) return {};
  const std::string r = fs::path(root).lexically_normal().string();
  const std::string prefix = !r.empty() && r.back() == '/' ? r : r + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return {};
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path.substr(prefix.size()))) parts.push_back(part.string());
  return parts;
}

// The folder holding the last part, reached from `root` without following any link below it.
// -1 (errno set) when a part is missing, not a folder or a link.
int OpenParentNoLinks(const std::string& root, const std::vector<std::string>& parts) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Stops before the last part: for "Tables" and "a.VTB" it opens the root, then Tables. One part
  // gives the root's own descriptor. The caller closes what is returned.
  for (std::size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
    const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::string HashAt(int dirFd, const std::string& name) {
  return Sha256OfOpened(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
}

// Absent is apart from Refused so that a repeated removal passes over files already gone without
// reporting them.
enum class Outcome { Removed, Absent, Refused };

// Removes one file below `root` when it is a regular file reached without links and, when
// `sha256` is given, holds exactly those bytes.
Outcome RemoveFileBelow(const std::string& root, const std::string& path, const std::string* sha256, std::string* why) {
  const auto parts = PartsBelow(path, root);
  if (parts.empty()) {
    *why = "outside the installation";
    return Outcome::Refused;
  }
  // The later steps work relative to this descriptor, so renaming or replacing a folder on the
  // path does not lead them elsewhere.
  const int dir = OpenParentNoLinks(root, parts);
  if (dir < 0) {
    if (errno == ENOENT) return Outcome::Absent;
    *why = "reached through a link";
    return Outcome::Refused;
  }
  struct stat st {};
  Outcome out = Outcome::Refused;
  if (::fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    out = Outcome::Absent;
  } else if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else if (sha256 && (sha256->empty() || HashAt(dir, parts.back()) != *sha256)) {
    *why = "changed since it was installed";
  } else if (::unlinkat(dir, parts.back().c_str(), 0) == 0) {
    out = Outcome::Removed;
  } else {
    *why = std::strerror(errno);
  }
  ::close(dir);
  return out;
}

// An empty folder below `root`, reached without links.
bool RemoveEmptyFolderBelow(const std::string& root, const std::string& path) {
  const auto parts = PartsBelow(path, root);
  if (parts.empty()) return false;
  const int dir = OpenParentNoLinks(root, parts);
  if (dir < 0) return false;
  // AT_REMOVEDIR fails on a folder that still has entries, so the kernel does the emptiness test
  // and the removal in one step.
  const bool ok = ::unlinkat(dir, parts.back().c_str(), AT_REMOVEDIR) == 0;
  ::close(dir);
  return ok;
}

// The registry keys the installer writes into, each with whether it is the program's own.
const std::vector<std::pair<std::string, bool>>& InstallerKeys() {
  static const std::vector<std::pair<std::string, bool>> keys = {
      {"HKLM\\Software\\Velk\\Halvio", true},
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelkHalvio", true},
      {std::string("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"), false},
      {std::string("HKCU\\") + kRunOnceKey, false}};
  return keys;
}

// An empty value name means the key's default value, the only one accepted under the Halvio key.
// Comparison is exact, including case.
bool InstallerValue(const std::string& root, const std::string& key, const std::string& value) {
  const std::string full = root + "\\" + key;
  if (full == "HKLM\\Software\\Velk\\Halvio") return value.empty();
  if (full == "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelkHalvio")
    return value == "DisplayName" || value == "UninstallString";
  if (full == "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run") return value == kMonitorRunName;
  if (full == std::string("HKCU\\") + kRunOnceKey) return value == kSetupRunOnceName;
  return false;
}

// 1: the program's own key; 0: a shared key on the way to one (removed only when empty);
// -1: no key of the installer's.
int InstallerKeyKind(const std::string& root, const std::string& key) {
  const std::string full = root + "\\" + key;
  for (const auto& [k, own] : InstallerKeys()) {
    if (full == k) return own ? 1 : 0;
    // The separator must follow the match: "HKLM\Software\Velk" leads to the Halvio key and gives
    // 0, while "HKLM\Software\Vel" gives -1.
    if (k.size() > full.size() && k.compare(0, full.size(), full) == 0 && k[full.size()] == '\\' &&
        full.find('\\') != std::string::npos)
      return 0;
  }
  return -1;
}

}  // namespace

std::string PendingRemovalPath() { return platform::StateDir() + "/HalvioRemoval.rec"; }

// Doubles as the list of files outside the install folder that removal may delete; a recorded path
// must equal one of these exactly.
std::vector<std::string> InstallerDesktopEntries() {
  const std::string group = platform::ApplicationsDir() + "/velk-halvio";
  return {group + "/Halvio.desktop", group + "/Halvio Help.desktop", group + "/Velk Home Page.desktop",
          platform::AutostartPath(kSetupRunOnceName), platform::AutostartPath(kMonitorRunName)};
}

// False only when the folder has no readable record. Files that are refused or already absent are
// passed over, and the record itself is not changed.
bool RemoveInstallerDesktopEntries(const std::string& installDir, std::vector<std::string>* removed) {
  InstallRecord record;
  if (!record.Load(fs::path(installDir).lexically_normal().string())) return false;
  const std::vector<std::string> desktop = InstallerDesktopEntries();
  for (const auto& item : record.items) {
    if (item.kind != 'F' || std::find(desktop.begin(), desktop.end(), item.field(0)) == desktop.end()) continue;
    std::string why;
    // The root is the entry's grandparent, so its own folder is opened without following a link.
    // The removal stands before the test of removed, so the file goes even when no list is wanted.
    if (RemoveFileBelow(fs::path(item.field(0)).parent_path().parent_path().string(), item.field(0), &item.field(1), &why) ==
            Outcome::Removed &&
        removed)
      removed->push_back(item.field(0));
  }
  const std::string group = platform::ApplicationsDir() + "/velk-halvio";
  // The menu folder goes only if the install recorded making it and nothing else is left in it.
  if (record.Has('D', group)) RemoveEmptyFolderBelow(platform::ApplicationsDir(), group);
  return true;
}

// Lists files the programs write for themselves, which the record cannot describe reliably.
// RemoveFiles deletes them without comparing a hash, so a pattern added here must not match files
// the user puts there.
std::vector<std::string> RunTimeFiles(const std::string& programFolder) {
  std::vector<std::string> out;
  const fs::path base(programFolder);
  auto regularIn = [&](const fs::path& folder, const std::function<bool(const std::string&)>& wanted) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (IsRegular(it->path()) && wanted(it->path().filename().string())) out.push_back(it->path().string());
  };
  auto anyOf = [](std::initializer_list<const char*> tails) {
    std::vector<std::string> list(tails.begin(), tails.end());
    // The list is captured by value because the local one is gone by the time the returned matcher
    // runs.
    return [list](const std::string& name) {
      return std::any_of(list.begin(), list.end(), [&](const std::string& t) { return EndsWithNoCase(name, t.c_str()); });
    };
  };
  static const char* const kTopFiles[] = {"Halvio.INI", "Halvio.INI.lock", "Halvio.CLG", "HalvioMonitor.CLG", "Error.log",
                                          "Database.cd", "MP3Files.lst", "NewToc.lst"};
  // The fixed names are compared without regard to case, the heading names exactly.
  regularIn(base, [&](const std::string& name) {
    for (const char* f : kTopFiles)
      if (StrCmpNoCase(name.c_str(), f) == 0) return true;
    for (const std::string& heading : ViewHeadingFiles())
      if (name == heading) return true;
    return false;
  });
  regularIn(base / "Tables", anyOf({".VTB", ".VB2", ".VBK", ".VTB.tmp", ".tbl", ".tbl.tmp", ".lock"}));
  regularIn(base / "Bitmaps", anyOf({".bmp", ".jpg", ".jpeg", ".gif", ".png", ".tmp"}));
  regularIn(base / "MP3 CD Cache", [](const std::string&) { return true; });
  // Only downloads under the names the program makes (updates, the web table, a ZIP code's
  // table, and a transfer's temporary of any of them); anything else there is the user's.
  regularIn(base / "Download", [](const std::string& file) {
    std::string name = file;
    const std::size_t temp = name.rfind(".dl-");
    // ".dl-" and six more characters make 10: "90210.tbl.dl-abc123" is cut to "90210.tbl" and then
    // judged like the finished download.
    if (temp != std::string::npos && name.size() - temp == 10) name.erase(temp);
    if (name.rfind("Halvio-update-", 0) == 0 || StrCmpNoCase(name.c_str(), "Webtable.tbl") == 0 || name == "zip.tbl") return true;
    // Five digits and ".tbl" make exactly 9 characters, so "90210.tbl" matches and "9021.tbl" does
    // not.
    return name.size() == 9 && name.compare(5, 4, ".tbl") == 0 &&
           std::all_of(name.begin(), name.begin() + 5, [](char c) { return c >= '0' && c <= '9'; });
  });
  regularIn(base / "LocalZips", anyOf({"XXX.tbl"}));
  return out;
}

namespace {

// The record a removal of the (normalised) folder works from: the folder's own, or the copy a
// removal of it that was killed left behind (*fromPending then set).
bool LoadRemovalRecord(const std::string& installDir, InstallRecord& record, bool* fromPending) {
  *fromPending = false;
  if (record.Load(installDir)) return true;
  std::string text;
  if (!platform::ReadWholeFile(PendingRemovalPath(), text) || text.rfind("HalvioInstall 1\n", 0) != 0) return false;
  record.items.clear();
  std::istringstream in(text.substr(16));
  for (std::string line; std::getline(in, line);) {
    InstallItem item;
    if (ParseInstallItem(line, item)) record.items.push_back(item);
  }
  if (!record.Has('I', installDir)) return false;
  *fromPending = true;
  return true;
}

}  // namespace

// Also true when only the pending copy of an interrupted removal is left, so that removal can
// still be finished.
bool HasInstallationRecord(const std::string& installDir) {
  InstallRecord record;
  bool fromPending = false;
  return LoadRemovalRecord(fs::path(installDir).lexically_normal().string(), record, &fromPending);
}

namespace {

// Empty when HOME is unset or empty; desktopFolder then accepts nothing.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home).lexically_normal().string() : std::string();
}

// One removal's state, shared by its steps in the order they run.
struct Removal {
  const std::string& installDir;
  const InstallRecord& record;
  RemovalReport& r;
  const std::function<void()>& afterStep;
  std::vector<std::string> desktop = InstallerDesktopEntries();
  std::string home = HomeFolder();
  std::string config = platform::ConfigDirPath();

  // Called after something was really removed, so the list holds no mere attempts. The callback
  // may be empty.
  void step(const std::string& line) {
    r.removed.push_back(line);
    if (afterStep) afterStep();
  }
  void refuse(const std::string& what, const std::string& why) { r.refused.push_back(what + ": " + why); }

  // Outside the install folder the install makes only the folders on the way to its desktop
  // entries and the platform's configuration folder (registry store, service registrations).
  bool desktopFolder(const std::string& path) const {
    if (home.empty() || PartsBelow(path, home).empty()) return false;
    // The last test has its arguments turned round on purpose: it asks whether the configuration
    // folder lies below path, that is, whether path is on the way to it. The home folder itself
    // was already ruled out above.
    if (path == config || path == config + "/Services" || !PartsBelow(config, path).empty()) return true;
    return std::any_of(desktop.begin(), desktop.end(), [&](const std::string& e) { return !PartsBelow(e, path).empty(); });
  }
};

void RemoveServices(Removal& x) {
  for (const auto& item : x.record.items) {
    if (item.kind != 'S') continue;
    // Only this one service name is accepted, so a record line naming another service is reported
    // and nothing is stopped.
    if (item.field(0) != "CVKRService") {
      x.refuse("service " + item.field(0), "not the installation's");
      continue;
    }
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenService(manager, item.field(0).c_str(), SERVICE_ALL_ACCESS) : nullptr;
    if (service) {
      SERVICE_STATUS status{};
      // The service is asked to stop before its registration goes and, as this step runs first,
      // before its files do. A failed stop does not hold up the rest.
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      DeleteService(service);
      CloseServiceHandle(service);
      x.step("service " + item.field(0));
    }
    if (manager) CloseServiceHandle(manager);
  }
}

void RemoveRegistryValues(Removal& x) {
  for (const auto& item : x.record.items) {
    if (item.kind != 'R') continue;
    HKEY root = RootByName(item.field(0));
    if (!root || !InstallerValue(item.field(0), item.field(1), item.field(2))) {
      x.refuse("value " + item.field(0) + "\\" + item.field(1) + "\\" + item.field(2), "not one the installer writes");
      continue;
    }
    std::string old;
    // Reading first means only values that exist are deleted and reported. An empty recorded name
    // is passed as null, which stands for the default value.
    if (SUCCEEDED(RegReadString(root, item.field(1).c_str(), item.field(2).empty() ? nullptr : item.field(2).c_str(), old))) {
      RegDeleteValue(root, item.field(1).c_str(), item.field(2).empty() ? nullptr : item.field(2).c_str());
      x.step("value " + item.field(1) + "\\" + item.field(2));
    }
  }
}

// Keys deepest first: the program's own whole, shared ones only when nothing else lives there.
void RemoveRegistryKeys(Removal& x) {
  // Going backwards gives deepest first only if parents were recorded before their subkeys, as in
  // "Software\Velk" and then "Software\Velk\Halvio". Once the subkey is gone the parent can pass
  // the emptiness test.
  for (auto it = x.record.items.rbegin(); it != x.record.items.rend(); ++it) {
    if (it->kind != 'K') continue;
    HKEY root = RootByName(it->field(0));
    const int kind = root ? InstallerKeyKind(it->field(0), it->field(1)) : -1;
    if (kind < 0) {
      x.refuse("key " + it->field(0) + "\\" + it->field(1), "not one the installer makes");
      continue;
    }
    if (RegKeyExists(root, it->field(1).c_str()) && (kind == 1 || KeyIsEmpty(root, it->field(1).c_str()))) {
      RegDeleteTree(root, it->field(1).c_str());
      x.step("key " + it->field(1));
    }
  }
}

void RemoveFiles(Removal& x) {
  const std::string& installDir = x.installDir;
  // A file such as Halvio.INI no longer matches its recorded hash once a program has rewritten it.
  // Being in this list keeps it out of the refusals, and the second loop removes it.
  const std::vector<std::string> runTime = RunTimeFiles(installDir);
  for (const auto& item : x.record.items) {
    if (item.kind != 'F') continue;
    const std::string& path = item.field(0);
    // The record has to last until RemoveRecord, or a removal cut short here could not be resumed.
    if (path == InstallRecord::PathIn(installDir)) continue;
    std::string why;
    Outcome out;
    // Desktop entries lie outside the install folder, so they need a root of their own; PartsBelow
    // would refuse them otherwise.
    if (std::find(x.desktop.begin(), x.desktop.end(), path) != x.desktop.end()) {
      out = RemoveFileBelow(fs::path(path).parent_path().parent_path().string(), path, &item.field(1), &why);
    } else {
      out = RemoveFileBelow(installDir, path, &item.field(1), &why);
    }
    if (out == Outcome::Removed) x.step("file " + path);
    // The programs rewrite some of their own files; those go with the run-time files below.
    else if (out == Outcome::Refused && !(why == "changed since it was installed" &&
                                          std::find(runTime.begin(), runTime.end(), path) != runTime.end()))
      x.refuse(path, why);
  }
  // Listed afresh after the recorded files are gone. No hash is passed, as these contents change
  // while the programs run.
  for (const std::string& path : RunTimeFiles(installDir)) {
    std::string why;
    if (RemoveFileBelow(installDir, path, nullptr, &why) == Outcome::Removed) x.step("file " + path);
  }
}

// Folders the install made, deepest first, once empty: inside the installation, or on the
// way to the installer's desktop entries below the home folder. Returns them for a second
// pass once the install folder is gone.
std::vector<std::string> RemoveFolders(Removal& x) {
  const std::string& installDir = x.installDir;
  std::vector<std::string> folders;
  for (const auto& item : x.record.items)
    if (item.kind == 'D') folders.push_back(item.field(0));
  // Subfolders the programs make at run time go too once empty.
  for (const char* sub : {"Tables", "Bitmaps", "Data", "Download", "LocalZips", "MP3 CD Cache"})
    folders.push_back(installDir + "/" + sub);
  // A subfolder's path is longer than its parent's, so sorting by length puts "/opt/h/Data/x"
  // before "/opt/h/Data". A folder listed twice does no harm: the second attempt finds nothing.
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders) {
    // The record still lies in this folder; RemoveRecord takes both.
    if (folder == installDir) continue;
    if (!PartsBelow(folder, installDir).empty()) {
      if (RemoveEmptyFolderBelow(installDir, folder)) x.step("folder " + folder);
    } else if (x.desktopFolder(folder)) {
      if (RemoveEmptyFolderBelow(x.home, folder)) x.step("folder " + folder);
    } else {
      std::error_code ec;
      // Only a folder that still exists is worth reporting. symlink_status counts a dangling link
      // as existing.
      if (fs::exists(fs::symlink_status(folder, ec))) x.refuse(folder, "outside the installation");
    }
  }
  return folders;
}

// The record last. It lives in the folder that goes with it, so it moves out first: a
// removal killed from here on is finished by the next one from that copy. False where that
// copy could not be written, and the record stays.
bool RemoveRecord(Removal& x, bool fromPending) {
  const std::string& installDir = x.installDir;
  std::error_code ec;
  // When the record came from the pending copy, that copy is already in place and is not written
  // again.
  if (!fromPending) {
    InstallRecord pending = x.record;
    // Names the folder the copy belongs to, which LoadRemovalRecord checks before using it.
    pending.items.push_back({'I', {installDir}});
    std::string text = "HalvioInstall 1\n";
    for (const auto& item : pending.items) text += FormatInstallItem(item);
    if (!platform::ReplaceFileAtomically(PendingRemovalPath(), text, 0600)) return false;
  }
  if (fs::remove(InstallRecord::PathIn(installDir), ec)) x.step("file " + InstallRecord::PathIn(installDir));
  // The folder goes only if the install recorded making it, and rmdir fails while anything is left
  // inside, so the user's files stay.
  if (x.record.Has('D', installDir) && ::rmdir(installDir.c_str()) == 0) x.step("folder " + installDir);
  return true;
}

// What is left once the record is gone: the registry store, the folders on the way to the
// desktop entries, the pending copy of the record and the deferred operations' lock.
void RemoveLeftovers(Removal& x, const std::vector<std::string>& folders) {
  const std::string& installDir = x.installDir;
  std::error_code ec;
  // The registry store the install made goes once nothing is left in it.
  platform::RemoveRegistryStoreIfEmpty();
  // The folders on the way to the desktop entries, now that the install folder is gone too.
  for (const std::string& folder : folders)
    if (folder != installDir && PartsBelow(folder, installDir).empty() && x.desktopFolder(folder) &&
        RemoveEmptyFolderBelow(x.home, folder))
      x.step("folder " + folder);
  // Comes after the folder pass, so a removal killed before this point still finds the copy and
  // can run again.
  fs::remove(PendingRemovalPath(), ec);
  // The program's list of deferred file operations leaves its lock file once nothing waits.
  const std::string pending = platform::StateDir() + "/PendingFileOperations.lst";
  // While the list of waiting operations exists its lock may still be needed, so both stay.
  if (!fs::exists(fs::symlink_status(pending, ec))) fs::remove(pending + ".lock", ec);
}

// Named to the user: every folder left that holds anything but folders.
void NameKeptFolders(Removal& x) {
  const std::string& installDir = x.installDir;
  std::error_code ec;
  // Nothing to name when the folder is gone or is itself a link.
  if (!fs::is_directory(fs::symlink_status(installDir, ec))) return;
  std::vector<std::string> kept;
  auto holdsFiles = [](const fs::path& dir) {
    std::error_code e;
    for (auto it = fs::directory_iterator(dir, e); !e && it != fs::directory_iterator(); it.increment(e))
      if (!fs::is_directory(it->symlink_status(e))) return true;
    return false;
  };
  // The recursive iterator starts with the folder's contents, so the folder itself is tested on
  // its own. Links count as something held and are not entered.
  if (holdsFiles(installDir)) kept.push_back(installDir);
  for (auto it = fs::recursive_directory_iterator(installDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec) && holdsFiles(it->path())) kept.push_back(it->path().string());
  x.r.keptFolders = kept;
}

}  // namespace

// False only when no record is found, with nothing touched. True does not mean all is gone:
// refused items and folders kept are in the report. The order matters: values go before the keys
// that hold them, files before their folders, and the record after everything it describes.
bool RemoveInstallation(const std::string& installDirIn, RemovalReport* report, const std::function<void()>& afterStep) {
  const std::string installDir = fs::path(installDirIn).lexically_normal().string();
  InstallRecord record;
  bool fromPending = false;
  if (!LoadRemovalRecord(installDir, record, &fromPending)) return false;
  RemovalReport local;
  Removal x{installDir, record, report ? *report : local, afterStep};

  RemoveServices(x);
  RemoveRegistryValues(x);
  RemoveRegistryKeys(x);
  RemoveFiles(x);
  const std::vector<std::string> folders = RemoveFolders(x);
  // Without the pending copy the record stays in place, so a later call can start again from it.
  if (!RemoveRecord(x, fromPending)) return true;
  RemoveLeftovers(x, folders);
  NameKeptFolders(x);
  return true;
}

// The log is replaced, not appended to, and stays as it was on false. Refusals and kept folders
// are not passed on here.
bool RemoveInstallation(const std::string& installDir, std::vector<std::string>* log) {
  RemovalReport report;
  if (!RemoveInstallation(installDir, &report)) return false;
  if (log) *log = report.removed;
  return true;
}
