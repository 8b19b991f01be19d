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
#include "platform/os/FileLock.h"

namespace fs = std::filesystem;

Sha256::Sha256() : m_ctx(EVP_MD_CTX_new()) {
  if (m_ctx) EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx)); }

void Sha256::Update(const void* data, std::size_t size) {
  if (m_ctx) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, size);
}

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

std::string Sha256OfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  Sha256 hash;
  std::vector<char> block(1 << 16);
  ssize_t n;
  while ((n = ::read(fd, block.data(), block.size())) > 0) hash.Update(block.data(), static_cast<std::size_t>(n));
  ::close(fd);
  return n < 0 ? std::string() : hash.FinalHex();
}

const std::string& InstallItem::field(std::size_t i) const {
  static const std::string empty;
  return i < fields.size() ? fields[i] : empty;
}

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

bool ParseInstallItem(const std::string& line, InstallItem& item) {
  if (line.empty() || !std::isupper(static_cast<unsigned char>(line[0]))) return false;
  if (line.size() > 1 && line[1] != '\t') return false;
  item = {};
  item.kind = line[0];
  for (std::size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      item.fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      item.fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      item.fields.back() += c;
    }
  }
  return true;
}

std::string InstallRecord::PathIn(const std::string& installDir) { return installDir + "/" + kFileName; }

bool InstallRecord::Load(const std::string& installDir) {
  items.clear();
  std::string text;
  if (!platform::ReadWholeFile(PathIn(installDir), text) || text.rfind("HalvioInstall 1\n", 0) != 0) return false;
  std::istringstream in(text.substr(16));
  for (std::string line; std::getline(in, line);) {
    InstallItem item;
    if (ParseInstallItem(line, item)) items.push_back(item);
  }
  return true;
}

bool InstallRecord::Save(const std::string& installDir) const {
  std::string text = "HalvioInstall 1\n";
  for (const auto& item : items) text += FormatInstallItem(item);
  return platform::ReplaceFileAtomically(PathIn(installDir), text, 0600);
}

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

std::string InstallRecord::HashOf(const std::string& path) const {
  for (const auto& item : items)
    if (item.kind == 'F' && item.field(0) == path) return item.field(1);
  return {};
}

bool InstallRecord::Has(char kind, const std::string& first) const {
  return std::any_of(items.begin(), items.end(), [&](const InstallItem& i) { return i.kind == kind && i.field(0) == first; });
}

bool IsTrustedProgram(const std::string& path, const std::string& sha256, std::string* why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return refuse("missing");
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  if (st.st_uid != ::getuid()) return refuse("not owned by the user");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return refuse("writable by others");
  if (sha256.empty() || Sha256OfFile(path) != sha256) return refuse("changed since it was installed");
  return true;
}

pid_t StartTrustedProgram(const std::string& path, const std::string& sha256, const std::vector<std::string>& args,
                          const std::string& workingDir, std::string* why) {
  if (!IsTrustedProgram(path, sha256, why)) return -1;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::StartProcess(argv, workingDir, why);
}

namespace {

HKEY RootByName(const std::string& name) {
  if (name == "HKLM") return HKEY_LOCAL_MACHINE;
  if (name == "HKCU") return HKEY_CURRENT_USER;
  if (name == "HKCR") return HKEY_CLASSES_ROOT;
  return nullptr;
}

bool KeyIsEmpty(HKEY root, const char* key) {
  strargv subkeys, values;
  RegEnumSubkeys(root, key, subkeys);
  RegEnumValueNames(root, key, values);
  std::string def;
  return subkeys.argc() == 0 && values.argc() == 0 && FAILED(RegReadString(root, key, nullptr, def));
}

bool IsRegular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// The folder is the installation's own: under no circumstance a system or home folder.
bool SafeTreeToRemove(const std::string& dir) {
  const fs::path p = fs::path(dir).lexically_normal();
  if (!p.is_absolute() || std::distance(p.begin(), p.end()) < 3) return false;
  const char* home = std::getenv("HOME");
  if (home && fs::path(home).lexically_normal() == p) return false;
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

}  // namespace

const std::vector<std::string>& ViewHeadingFiles() {
  static const std::vector<std::string> names = {
      "EditTrackInfo",   "MainTrackInfo",  "SubTrackInfo",     "PlayTrackInfo",    "SubPlayingTrackInfo", "PlayingTrackInfo",
      "EditAlbumInfo",   "MainCategoryInfo", "EditCategoryInfo", "MainArtistInfo", "EditArtistInfo",      "MainComposerInfo",
      "EditComposerInfo", "MainAlbumInfo", "SubArtistInfo",    "PlayArtistInfo",   "SubComposerInfo",     "PlayComposerInfo",
      "SubAlbumInfo",    "PlayAlbumInfo",  "RecordInfo",       "PresetInfo",       "MainWebInfo",         "NewFilesInfo"};
  return names;
}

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
  regularIn(fs::path(programFolder) / "Download", [](const std::string&) { return true; });
  return out;
}

bool RemoveInstallation(const std::string& installDir, std::vector<std::string>* log) {
  InstallRecord record;
  if (!record.Load(installDir)) return false;
  auto note = [&](const std::string& line) {
    if (log) log->push_back(line);
  };
  for (const auto& item : record.items) {
    if (item.kind != 'S') continue;
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenService(manager, item.field(0).c_str(), SERVICE_ALL_ACCESS) : nullptr;
    if (service) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      DeleteService(service);
      CloseServiceHandle(service);
      note("service " + item.field(0));
    }
    if (manager) CloseServiceHandle(manager);
  }
  for (const auto& item : record.items) {
    if (item.kind != 'R') continue;
    if (HKEY root = RootByName(item.field(0))) {
      RegDeleteValue(root, item.field(1).c_str(), item.field(2).empty() ? nullptr : item.field(2).c_str());
      note("value " + item.field(1) + "\\" + item.field(2));
    }
  }
  // Keys deepest first, and only when nothing else lives in them.
  for (auto it = record.items.rbegin(); it != record.items.rend(); ++it) {
    if (it->kind != 'K') continue;
    HKEY root = RootByName(it->field(0));
    // The program's own keys go whole; shared parents only when nothing else lives in them.
    const bool own = it->field(2) == "tree";
    if (root && RegKeyExists(root, it->field(1).c_str()) && (own || KeyIsEmpty(root, it->field(1).c_str()))) {
      RegDeleteTree(root, it->field(1).c_str());
      note("key " + it->field(1));
    }
  }
  std::error_code ec;
  for (const auto& item : record.items) {
    if (item.kind == 'F' && IsRegular(item.field(0))) {
      fs::remove(item.field(0), ec);
      note("file " + item.field(0));
    }
  }
  if (record.Has('D', installDir) && SafeTreeToRemove(installDir)) {
    fs::remove_all(installDir, ec);
    note("tree " + installDir);
  } else {
    for (const char* sub : {"Tables", "Bitmaps", "Data", "Download", "LocalZips", "MP3 CD Cache"}) {
      const std::string dir = installDir + "/" + sub;
      if (fs::is_directory(fs::symlink_status(dir, ec)) && !fs::is_symlink(fs::symlink_status(dir, ec))) fs::remove_all(dir, ec);
    }
    fs::remove(InstallRecord::PathIn(installDir), ec);
  }
  for (auto it = record.items.rbegin(); it != record.items.rend(); ++it) {
    if (it->kind == 'D' && ::rmdir(it->field(0).c_str()) == 0) note("folder " + it->field(0));
  }
  return true;
}
