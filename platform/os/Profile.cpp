/*
 * Reads and edits INI files through the Windows profile calls and through string forms of them. A
 * reader resolves the file name, takes the shared lock, loads the file into an Ini and looks the
 * answer up there. The writers hand a lambda to EditProfile, which holds the exclusive lock from
 * loading to replacing and writes only when the lambda says that something changed. No state is
 * kept between calls. CopyValue and CopyList then fit the results into the caller's buffer.
 */
#include "platform/os/Profile.h"

#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Only blanks and tabs go; a string made of nothing else becomes empty.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One profile file as its lines, kept verbatim so that comments and layout survive edits.
struct Ini {
  std::vector<std::string> lines;

  static bool SectionName(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    // What follows the ']' is ignored, and without one the rest of the line is the name: "[ Main ]
    // x" and "[Main" both give "Main".
    size_t close = t.find(']');
    name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
  }

  static bool KeyLine(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    // The first '=' parts key from value, so "a = b=c" gives "a" and "b=c". Quotes stay on the
    // value here; ProfileValue takes them off.
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
  }

  // Lines are kept without their endings, LF and CR LF alike. A final line end adds no empty line,
  // so loading and saving again does not make the file grow.
  void Parse(const std::string& text) {
    lines.clear();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
  }

  // Each line gets CR LF, the last one too, so an edit also converts a file that came with bare
  // LF.
  std::string Text() const {
    std::string out;
    for (const auto& l : lines) {
      out += l;
      out += "\r\n";
    }
    return out;
  }

  // [begin, end) of the first section with this name; begin is the header line.
  bool Find(const std::string& section, size_t& begin, size_t& end) const {
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Only the first of several sections with the same name is found. For the lines "[A]",
      // "x=1", "[B]", looking for A gives begin 0 and end 2: the section runs up to the next
      // header, whatever its name, or to the end of the file.
      if (SectionName(lines[i], name) && EqualsNoCase(name, section)) {
        begin = i;
        end = i + 1;
        while (end < lines.size() && !SectionName(lines[end], name)) ++end;
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> Sections() const {
    std::vector<std::string> out;
    std::string name;
    for (const auto& l : lines)
      if (SectionName(l, name)) out.push_back(name);
    return out;
  }

  // Key lines of a section, first occurrence of each name only.
  std::vector<std::pair<std::string, std::string>> Keys(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    size_t b, e;
    if (!Find(section, b, e)) return out;
    std::string k, v;
    for (size_t i = b + 1; i < e; ++i) {
      if (!KeyLine(lines[i], k, v)) continue;
      // A later line with the same name is dropped, so the first one in the file wins.
      bool seen = std::any_of(out.begin(), out.end(), [&](const auto& p) { return EqualsNoCase(p.first, k); });
      if (!seen) out.emplace_back(k, v);
    }
    return out;
  }
};

// Missing and Unreadable are kept apart for EditProfile, which makes a new file for the first and
// refuses the second.
enum class Loaded { Read, Missing, Unreadable };

// A profile that is not there reads as empty; one that is there but cannot be read (no right
// to read it, a folder or a FIFO in its place) is neither read nor ever written over. The open
// does not wait: a FIFO's would, until some writer came.
Loaded LoadProfile(const std::string& path, Ini& ini) {
  ini.lines.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // With ENOTDIR a part of the path is no folder, so nothing can lie below it and the file counts
  // as missing.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Loaded::Missing : Loaded::Unreadable;
  // Read through the descriptor that was checked: one open a read, and no other file between.
  struct stat st {};
  std::string text;
  // Only a regular file is read; a folder or a FIFO may well open, but is turned away here.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[8192];
  // An interrupted read fits neither branch below and is simply tried again; the loop ends at end
  // of file or on a real error.
  for (ssize_t n; ok && (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno != EINTR) ok = false;
    else if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (!ok) return Loaded::Unreadable;
  ini.Parse(text);
  return Loaded::Read;
}

// For callers to whom missing and unreadable are the same; on false the Ini is empty.
bool Load(const std::string& path, Ini& ini) { return LoadProfile(path, ini) == Loaded::Read; }

std::string Unquote(const std::string& v) {
  // One matching pair goes, no more. The size check keeps a lone quote from being taken for both
  // ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

DWORD CopyValue(const std::string& v, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  // One place is kept for the NUL: "abcdef" into size 5 gives "abcd" and returns 4.
  DWORD n = static_cast<DWORD>(std::min<size_t>(v.size(), size - 1));
  std::memcpy(buffer, v.data(), n);
  buffer[n] = '\0';
  return n;
}

// NUL-separated list with a final extra NUL; a list that does not fit ends at size-2.
DWORD CopyList(const std::vector<std::string>& items, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  // "ab" and "cd" into size 10 give "ab", NUL, "cd", NUL, NUL and return 6. Into size 6, the 'd'
  // would land on place 4, which is size-2, so the list is cut there as "ab", NUL, "c", NUL, NUL
  // and 4 is returned.
  DWORD pos = 0;
  for (const auto& item : items) {
    for (char c : item) {
      if (pos >= size - 2) {
        buffer[size - 2] = '\0';
        buffer[size - 1] = '\0';
        return size - 2;
      }
      buffer[pos++] = c;
    }
    // An empty item skips the loop above, so the room for its NUL and the final one has to be
    // checked here as well.
    if (pos >= size - 1) {
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  // An empty list still ends in two NULs, as a caller that walks it up to an empty string may
  // expect; the size is at least 2 here.
  if (items.empty() && size > 1) buffer[1] = '\0';
  return pos;
}

}  // namespace

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string ProfilePath(const std::string& fileName) {
  // One slash anywhere is enough: "x.ini" goes to the state folder, while "./x.ini" stays relative
  // to the current one.
  if (fileName.find('/') != std::string::npos) return fileName;
  return StateDir() + "/" + fileName;
}

std::optional<std::string> ProfileValue(const std::string& file, const std::string& section, const std::string& key) {
  std::string path = ProfilePath(file);
  // held() is not asked: a reader gets no lock where no lock file exists, and it may go on without
  // one.
  FileLock lock(path, false);
  Ini ini;
  if (!Load(path, ini)) return std::nullopt;
  for (auto& [k, v] : ini.Keys(section))
    if (EqualsNoCase(k, key)) return Unquote(v);
  return std::nullopt;
}

bool ProfileUnreadable(const std::string& file) {
  std::string path = ProfilePath(file);
  FileLock lock(path, false);
  Ini ini;
  return LoadProfile(path, ini) == Loaded::Unreadable;
}

std::vector<std::string> ProfileSectionNames(const std::string& file) {
  std::string path = ProfilePath(file);
  FileLock lock(path, false);
  Ini ini;
  // The result can be dropped, since a failed load leaves no lines and so gives an empty list.
  Load(path, ini);
  return ini.Sections();
}

std::vector<std::string> ProfileKeyNames(const std::string& file, const std::string& section) {
  std::string path = ProfilePath(file);
  FileLock lock(path, false);
  Ini ini;
  Load(path, ini);
  std::vector<std::string> out;
  for (auto& kv : ini.Keys(section)) out.push_back(kv.first);
  return out;
}

namespace {

// Applies an edit under the exclusive lock and replaces the file when something changed.
template <typename Edit>
BOOL EditProfile(const char* fileName, Edit edit) {
  if (!fileName) return FALSE;
  std::string path = ProfilePath(fileName);
  // Held from loading to replacing; otherwise two writers could start from the same text and the
  // later one would undo the other's change.
  FileLock lock(path, true);
  if (!lock.held()) return FALSE;
  Ini ini;
  // A missing file goes on as an empty Ini, so the first write creates it.
  if (LoadProfile(path, ini) == Loaded::Unreadable) return FALSE;
  // Nothing to change is success, so deleting a key that is not there gives TRUE and leaves the
  // file alone.
  if (!edit(ini)) return TRUE;
  return ReplaceFileAtomically(path, ini.Text()) ? TRUE : FALSE;
}

}  // namespace
}  // namespace platform

using platform::EqualsNoCase;
using platform::Ini;

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName) {
  if (!fileName) return 0;
  // The section is tested before the key: with both null the caller gets the section names.
  if (!section) return platform::CopyList(platform::ProfileSectionNames(fileName), buffer, size);
  if (!key) return platform::CopyList(platform::ProfileKeyNames(fileName, section), buffer, size);
  if (auto v = platform::ProfileValue(fileName, section, key)) return platform::CopyValue(*v, buffer, size);
  // The default loses its trailing blanks, as the Windows function does.
  std::string def = defaultValue ? defaultValue : "";
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
  return platform::CopyValue(def, buffer, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
  if (!section || !key || !fileName) return static_cast<UINT>(defaultValue);
  auto v = platform::ProfileValue(fileName, section, key);
  // A key without a value counts as absent here, while GetPrivateProfileString gives an empty
  // string for it.
  if (!v || v->empty()) return static_cast<UINT>(defaultValue);
  const char* p = v->c_str();
  bool negative = false;
  if (*p == '-' || *p == '+') negative = (*p++ == '-');
  // The loop stops once n reaches 2^32, so a long run of digits cannot overflow the long long.
  // "12abc" gives 12, and text without leading digits gives 0, not the default.
  long long n = 0;
  while (*p >= '0' && *p <= '9' && n < 0x100000000LL) n = n * 10 + (*p++ - '0');
  // Negative numbers wrap into the unsigned range: "-12" gives 2^32 - 12 = 4294967284.
  return static_cast<UINT>(negative ? -n : n);
}

DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const char* fileName) {
  if (!section || !fileName) return platform::CopyList({}, buffer, size);
  std::string path = platform::ProfilePath(fileName);
  std::vector<std::string> items;
  {
    platform::FileLock lock(path, false);
    Ini ini;
    size_t b, e;
    if (platform::Load(path, ini) && ini.Find(section, b, e)) {
      std::string k, v;
      for (size_t i = b + 1; i < e; ++i)
        if (Ini::KeyLine(ini.lines[i], k, v)) items.push_back(k + "=" + v);
    }
  }
  return platform::CopyList(items, buffer, size);
}

DWORD GetPrivateProfileSectionNames(char* buffer, DWORD size, const char* fileName) {
  // A null section is the request for the section names.
  return GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, fileName);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName) {
  if (!section) return FALSE;
  return platform::EditProfile(fileName, [&](Ini& ini) {
    size_t b, e;
    bool found = ini.Find(section, b, e);
    if (!key) {  // delete the whole section
      if (!found) return false;
      // The range ends before the next header, so comments and blank lines inside the section go
      // with it.
      ini.lines.erase(ini.lines.begin() + static_cast<long>(b), ini.lines.begin() + static_cast<long>(e));
      return true;
    }
    std::string line = std::string(key) + "=" + (value ? value : "");
    if (!found) {
      if (!value) return false;
      ini.lines.push_back("[" + std::string(section) + "]");
      ini.lines.push_back(line);
      return true;
    }
    std::string k, v;
    // Starts at the header, so that a section without keys gets the new line right below it. With
    // "[A]", "x=1", "", "[B]" it ends at 1 and the new key goes in at 2, ahead of the blank line.
    size_t lastKey = b;
    for (size_t i = b + 1; i < e; ++i) {
      if (!Ini::KeyLine(ini.lines[i], k, v)) continue;
      if (EqualsNoCase(k, key)) {
        if (!value) {
          ini.lines.erase(ini.lines.begin() + static_cast<long>(i));
        } else {
          // The same text again is no change and saves rewriting the file.
          if (ini.lines[i] == line) return false;
          // The whole line is replaced, so the caller's spelling of the key and a plain '=' take
          // the place of the old layout.
          ini.lines[i] = line;
        }
        return true;
      }
      lastKey = i;
    }
    if (!value) return false;
    // New keys follow the section's last key, ahead of any blank lines that part sections.
    ini.lines.insert(ini.lines.begin() + static_cast<long>(lastKey + 1), line);
    return true;
  });
}

BOOL WritePrivateProfileSection(const char* section, const char* pairs, const char* fileName) {
  if (!section) return FALSE;
  return platform::EditProfile(fileName, [&](Ini& ini) {
    size_t b, e;
    bool found = ini.Find(section, b, e);
    std::vector<std::string> body;
    // Steps from string to string until it meets an empty one, so the list must end in an extra
    // NUL. An empty list is not a null one: it leaves the header with nothing below it.
    for (const char* p = pairs; p && *p; p += std::strlen(p) + 1) body.emplace_back(p);
    if (!pairs) {
      if (!found) return false;
      ini.lines.erase(ini.lines.begin() + static_cast<long>(b), ini.lines.begin() + static_cast<long>(e));
      return true;
    }
    if (!found) {
      ini.lines.push_back("[" + std::string(section) + "]");
      ini.lines.insert(ini.lines.end(), body.begin(), body.end());
      return true;
    }
    // The header stays, which keeps b + 1 a valid place for the insert that follows. Comments and
    // blank lines of the old body are not kept.
    ini.lines.erase(ini.lines.begin() + static_cast<long>(b + 1), ini.lines.begin() + static_cast<long>(e));
    ini.lines.insert(ini.lines.begin() + static_cast<long>(b + 1), body.begin(), body.end());
    return true;
  });
}
