/*
 * Gives the music library working services while the main program has installed no host of its
 * own, and keeps the pointer that selects between the two. Settings come from the program's INI
 * file, and questions that need a window are answered with No. Deleting to the trash is the one
 * longer path: find the trash folder, claim a free name by creating its info file, move or copy
 * the file there, and withdraw the claim when that fails. The text helpers work on bytes, not on
 * characters.
 */
#include "Halvio/Library/LibraryHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "Diag.h"
#include "Halvio/Persistio/TextFormat.h"
#include "platform/core/Folders.h"
#include "platform/os/Profile.h"

namespace {
ILibraryHost g_defaultHost;
// Not owned; null selects the default host.
ILibraryHost* g_host = nullptr;
}  // namespace

// Chosen anew at each call, so a host installed later is seen by the next call, while a reference
// kept from before still means the old one.
ILibraryHost& LibraryHost() { return g_host ? *g_host : g_defaultHost; }

void SetLibraryHost(ILibraryHost* host) { g_host = host; }

void ILibraryHost::Trace(const std::string& text) { DebugOutput(text.c_str()); }

int ILibraryHost::GetProfileInt(const std::string& section, const std::string& key, int def) {
  std::string ini = platform::ProgramDir() + "/Halvio.INI";
  return static_cast<int>(GetPrivateProfileInt(section.c_str(), key.c_str(), def, ini.c_str()));
}

std::string ILibraryHost::GetProfileString(const std::string& section, const std::string& key,
                                           const std::string& def) {
  std::string ini = platform::ProgramDir() + "/Halvio.INI";
  // Longer values are cut to fit these 1024 bytes, terminator included.
  char buffer[1024] = {};
  GetPrivateProfileString(section.c_str(), key.c_str(), def.c_str(), buffer, sizeof buffer,
                          ini.c_str());
  return buffer;
}

int ILibraryHost::AskForDelete(const std::string&, const std::string&, const std::string&,
                               const std::string&, bool, std::uint32_t*) {
  // The flags stay untouched, so a refusal here never turns into Yes to All.
  return kAskNo;
}

namespace {

// The home trash of the freedesktop trash layout.
std::string TrashFolder() {
  // A variable that is set but empty counts as unset. With no home either, the empty result makes
  // RecycleFile fail.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + "/.local/share/Trash";
}

// Encodes byte by byte and keeps '/' so that the path's structure stays readable: a space becomes
// %20, and an accented letter of two UTF-8 bytes becomes two escapes.
std::string PercentEncoded(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Claims a name in the trash by creating its info file; empty when none could be made.
std::string ClaimTrashName(const std::string& trash, const std::string& name, const std::string& info) {
  // Tries "song.mp3", then "song.mp3.2" and so on up to ".999".
  for (int n = 1; n < 1000; ++n) {
    std::string candidate = n == 1 ? name : name + "." + persistio::Dec(n);
    std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
    // O_EXCL makes the test for a free name and its creation one step, so two programs cannot
    // claim the same name. Only "exists already" leads to the next number; other errors would
    // repeat for each name.
    int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    // A partly written info file could not lead back to the original place, so it is removed and
    // the claim fails.
    bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    ::close(fd);
    if (!written) {
      ::unlink(infoPath.c_str());
      return {};
    }
    return candidate;
  }
  return {};
}

}  // namespace

bool ILibraryHost::RecycleFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::string trash = TrashFolder();
  if (trash.empty() || path.empty()) return false;
  std::error_code ec;
  // The info file must name the origin independently of the current directory.
  fs::path full = fs::absolute(path, ec);
  if (ec) return false;
  // Errors are not looked at here: without the folders, ClaimTrashName cannot create its file and
  // returns an empty name.
  fs::create_directories(trash + "/files", ec);
  fs::create_directories(trash + "/info", ec);
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string info = "[Trash Info]\nPath=" + PercentEncoded(full.lexically_normal().string()) +
                     "\nDeletionDate=" + date + "\n";
  std::string name = ClaimTrashName(trash, full.filename().string(), info);
  if (name.empty()) return false;
  std::string target = trash + "/files/" + name;
  // The info file exists before the file moves, so a file in the trash has its origin recorded
  // from the start.
  if (::rename(full.c_str(), target.c_str()) == 0) return true;
  // Another file system: copy into the trash, then remove the original.
  if (errno == EXDEV && fs::copy_file(full, target, ec) && !ec && fs::remove(full, ec)) return true;
  // Takes back a partial copy and the info file, leaving no trash entry for a file that did not
  // go.
  fs::remove(target, ec);
  ::unlink((trash + "/info/" + name + ".trashinfo").c_str());
  return false;
}

std::string ILibraryHost::TruncateText(const std::string& text) {
  if (text.size() <= 64) return text;
  return text.substr(0, 64) + "...";
}

std::string ILibraryHost::FormatPlayTime(int seconds) {
  // A full hour still reads as minutes here ("60:00").
  return persistio::PlayTime(seconds, 3601);
}

// Replacement is one byte for one, so the text never grows past the first cut to 260. Blanks are
// trimmed after the final cut because that cut can expose one: "AB CD" with maxLength 3 becomes
// "AB " and then "AB". The result can be empty.
std::string ILibraryHost::MakeLegalFileName(const std::string& name, int maxLength) {
  std::string out = name.substr(0, 260);
  bool crGone = false;
  bool lfGone = false;
  std::string result;
  for (char c : out) {
    if (c == '\r' && !crGone) {
      crGone = true;
      continue;
    }
    if (c == '\n' && !lfGone) {
      lfGone = true;
      continue;
    }
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        result.push_back('-');
        break;
      default:
        result.push_back(static_cast<unsigned char>(c) >= 128 ? '_' : c);
    }
  }
  std::size_t limit = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 128;
  if (result.size() > limit) result.resize(limit);
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

std::string SafePathComponent(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(c == '/' || u < 0x20 || u == 0x7F ? '_' : c);
  }
  // Tested after the replacements, on the final text: "" becomes "_" and ".." becomes "_..".
  if (out.empty() || out == "." || out == "..") out.insert(0, "_");
  return out;
}
