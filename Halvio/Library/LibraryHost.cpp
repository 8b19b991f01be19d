#include "Halvio/Library/LibraryHost.h"

#include "Diag.h"
#include "Halvio/Persistio/TextFormat.h"
#include "platform/core/Folders.h"
#include "platform/os/Profile.h"

namespace {
ILibraryHost g_defaultHost;
ILibraryHost* g_host = nullptr;
}  // namespace

ILibraryHost& LibraryHost() { return g_host ? *g_host : g_defaultHost; }

void SetLibraryHost(ILibraryHost* host) { g_host = host; }

void ILibraryHost::Trace(const std::string& text) { DebugOutput(text.c_str()); }

int ILibraryHost::GetProfileInt(const std::string& section, const std::string& key, int def) {
  std::string ini = platform::ProgramDir() + "/Halvio.INI";
  return static_cast<int>(GetPrivateProfileInt(section.c_str(), key.c_str(), def, ini.c_str()));
}

std::string ILibraryHost::TruncateText(const std::string& text) {
  if (text.size() <= 64) return text;
  return text.substr(0, 64) + "...";
}

std::string ILibraryHost::FormatPlayTime(int seconds) {
  using persistio::Dec;
  if (seconds <= 3600) return Dec(seconds / 60) + ":" + Dec(seconds % 60, 2, '0');
  return Dec(seconds / 3600) + ":" + Dec(seconds / 60 % 60, 2, '0') + ":" + Dec(seconds % 60, 2, '0');
}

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
  if (out.empty() || out == "." || out == "..") out.insert(0, "_");
  return out;
}
