#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "DeleteLib.h"
#include "Diag.h"
#include "FilePath.h"
#include "RegUtil.h"
#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"

namespace {

namespace fs = std::filesystem;

std::string PendingPath() { return platform::StateDir() + "/PendingFileOperations.lst"; }

// File names compare exactly: one entry must not hide another whose name merely contains
// it or differs in case.
bool Contains(const strargv& lines, const std::string& entry) {
  for (int i = 0; i < lines.argc(); ++i)
    if (entry == lines.argv(i)) return true;
  return false;
}

// Paths in the lists travel escaped, so that every byte comes back as it went: a line feed
// or CR cannot split an entry into two, and a comma, quote or equals sign cannot move the
// border between source and destination.
std::string EscapePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F || c == '%' || c == ',' || c == '"' || c == '=') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The path of one escaped field: false for a bad escape, a stray separator or a path that
// is not absolute (a fragment of a damaged line).
bool UnescapePath(const std::string& text, std::string& path) {
  path.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '"' || c == ',' || c == '=' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    } else {
      path += c;
    }
  }
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

void SkipLine(const char* list, const std::string& line) {
  CommentPrintf("%s: line not understood, skipped: %.200s\n", list, line.c_str());
}

strargv WithFirst(const std::string& entry, const strargv& lines) {
  strargv out;
  out.add(entry);
  for (int i = 0; i < lines.argc(); ++i) out.add(lines.argv(i));
  return out;
}

bool IsSection(const char* line) { return line[0] == '[' && line[1] != '\0'; }

bool LoadLines(const std::string& path, strargv& lines) {
  std::string text;
  lines.clear();
  if (!platform::ReadWholeFile(path, text)) return false;
  lines.splitWholeLines(text);
  return true;
}

// Copies source to a new file; fails when the destination exists.
bool CopyNew(const std::string& source, const std::string& destination) {
  std::error_code ec;
  return fs::copy_file(source, destination, fs::copy_options::none, ec) && !ec;
}

// Moves source onto destination, replacing it; across file systems by copy and delete.
bool MoveReplacing(const std::string& source, const std::string& destination) {
  if (std::rename(source.c_str(), destination.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  std::string tmp = MakeTempFileName(destination.c_str());
  if (!CopyNew(source, tmp)) return false;
  if (std::rename(tmp.c_str(), destination.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return unlink(source.c_str()) == 0;
}

bool DeleteEntry(const std::string& path) {
  std::error_code ec;
  return fs::remove(path, ec) && !ec;
}

// Appends one operation to the pending list (an empty destination deletes the source).
HRESULT SchedulePending(const std::string& source, const std::string& destination) {
  std::string path = PendingPath();
  platform::FileLock lock(path, true);
  std::string text;
  platform::ReadWholeFile(path, text);
  text += EscapePath(source) + "," + EscapePath(destination) + "\n";
  return platform::ReplaceFileAtomically(path, text, 0600) ? S_OK : E_FAIL;
}

}  // namespace

std::string PendingFileOperationsPath() { return PendingPath(); }

std::string WininitPath() { return platform::StateDir() + "/Wininit.ini"; }

std::string GetShortPath(const char* path) {
  if (!path || !*path) return {};
  std::string full = FullPathOf(path);
  struct stat st {};
  if (full.empty() || stat(full.c_str(), &st) != 0) return {};
  return full;
}

std::string MakeTempFileName(const char* target) {
  static std::atomic<unsigned long> counter{0};
  PathString dir = PathString(FullPathOf(target ? target : "")).dir();
  for (;;) {
    unsigned long n = static_cast<unsigned long>(std::time(nullptr)) + counter++;
    char name[32];
    std::snprintf(name, sizeof name, "%08lX.tmp", n & 0xFFFFFFFFul);
    std::string candidate = PathString::join(dir.c_str(), name);
    struct stat st {};
    if (lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

HRESULT ReadWininitRename(strargv& lines) {
  lines.clear();
  strargv all;
  {
    platform::FileLock lock(WininitPath(), false);
    LoadLines(WininitPath(), all);
  }
  bool inRename = false;
  for (int i = 0; i < all.argc(); ++i) {
    const char* line = all.argv(i);
    if (IsSection(line)) {
      inRename = StrCmpNoCase(line, "[rename]") == 0;
      continue;
    }
    if (inRename) lines.add(line);
  }
  return S_OK;
}

HRESULT WriteWininitRename(const strargv& lines) {
  std::string path = WininitPath();
  platform::FileLock lock(path, true);
  strargv all;
  LoadLines(path, all);
  strargv kept;
  bool inRename = false;
  for (int i = 0; i < all.argc(); ++i) {
    const char* line = all.argv(i);
    if (IsSection(line)) inRename = StrCmpNoCase(line, "[rename]") == 0;
    else if (inRename) continue;
    kept.add(line);
  }
  if (!kept.findSubstringNoCase("[rename]")) kept.add("[rename]");
  int at = kept.findSubstringNoCase("[rename]");  // the header's index + 1
  if (!at) return E_FAIL;
  strargv result;
  for (int i = 0; i < at; ++i) result.add(kept.argv(i));
  for (int i = 0; i < lines.argc(); ++i) result.add(lines.argv(i));
  for (int i = at; i < kept.argc(); ++i) result.add(kept.argv(i));
  return platform::ReplaceFileAtomically(path, result.joinLines(), 0600) ? S_OK : E_FAIL;
}

HRESULT WininitRename(const char* source, const char* destination) {
  std::string src = GetShortPath(source);
  if (src.empty()) src = FullPathOf(source ? source : "");
  std::string entry;
  if (!destination || !*destination) {
    entry = "NUL=" + EscapePath(src);
  } else {
    // A destination that does not exist yet has no short form: keep its full path, so the
    // move is never turned into a deletion of the source.
    std::string dst = GetShortPath(destination);
    if (dst.empty()) dst = FullPathOf(destination);
    entry = EscapePath(dst) + "=" + EscapePath(src);
  }
  strargv lines;
  ReadWininitRename(lines);
  if (Contains(lines, entry)) return S_OK;
  return WriteWininitRename(WithFirst(entry, lines));
}

HRESULT MoveFileAtReboot(const char* source, const char* destination) {
  if (IsConsumerOSClass(GetOSVersionClass())) return WininitRename(source, destination);
  SchedulePending(FullPathOf(source ? source : ""), destination && *destination ? FullPathOf(destination) : "");
  return S_OK;
}

HRESULT DeleteFileAtReboot(const char* path) {
  if (IsConsumerOSClass(GetOSVersionClass())) return WininitRename(path, nullptr);
  SchedulePending(FullPathOf(path ? path : ""), "");
  return S_OK;
}

HRESULT CopyFileAtReboot(const char* source, const char* target) {
  if (!source || !target) return E_FAIL;
  std::string tmp = MakeTempFileName(target);
  if (!CopyNew(source, tmp)) return E_FAIL;
  if (std::rename(tmp.c_str(), target) == 0) return S_OK;
  // The target cannot be replaced now: the copy waits beside it for the next start.
  if (!IsConsumerOSClass(GetOSVersionClass())) {
    SchedulePending(FullPathOf(tmp.c_str()), FullPathOf(target));
    return S_OK;
  }
  std::string shortTarget = GetShortPath(target);
  std::string shortTmp = GetShortPath(tmp.c_str());
  std::string entry =
      shortTarget.empty() ? "NUL=" + EscapePath(shortTmp) : EscapePath(shortTarget) + "=" + EscapePath(shortTmp);
  strargv lines;
  HRESULT hr = ReadWininitRename(lines);
  if (SUCCEEDED(hr) && !Contains(lines, entry)) hr = WriteWininitRename(WithFirst(entry, lines));
  return hr;
}

int RunPendingFileOperations() {
  int done = 0;
  // Every start comes here: with nothing scheduled it leaves the home as it found it, no state
  // folder and no lock. A list written after this look is run at the next start.
  {
    const std::string dir = platform::StateDirPath();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(dir + "/PendingFileOperations.lst", ec)) &&
        !fs::exists(fs::symlink_status(dir + "/Wininit.ini", ec)))
      return 0;
  }
  {
    std::string path = PendingPath();
    platform::FileLock lock(path, true);
    strargv lines;
    if (LoadLines(path, lines)) {
      for (int i = 0; i < lines.argc(); ++i) {
        const std::string line = lines.argv(i);
        if (line.empty()) continue;
        const auto comma = line.find(',');
        std::string source, destination;
        if (comma == std::string::npos || !UnescapePath(line.substr(0, comma), source) ||
            (comma + 1 < line.size() && !UnescapePath(line.substr(comma + 1), destination))) {
          SkipLine("PendingFileOperations.lst", line);
          continue;
        }
        bool ok = destination.empty() ? DeleteEntry(source) : MoveReplacing(source, destination);
        done += ok;
      }
      unlink(path.c_str());
    }
  }
  strargv renames;
  ReadWininitRename(renames);
  if (renames.argc() > 0) {
    for (int i = 0; i < renames.argc(); ++i) {
      std::string line = renames.argv(i);
      if (line.empty()) continue;
      auto eq = line.find('=');
      const bool remove = eq != std::string::npos && StrCmpNoCase(line.substr(0, eq).c_str(), "NUL") == 0;
      std::string dst, src;
      if (eq == std::string::npos || !UnescapePath(line.substr(eq + 1), src) ||
          (!remove && !UnescapePath(line.substr(0, eq), dst))) {
        SkipLine("Wininit.ini", line);
        continue;
      }
      bool ok = remove ? DeleteEntry(src) : MoveReplacing(src, dst);
      done += ok;
    }
    WriteWininitRename(strargv());
  }
  return done;
}
