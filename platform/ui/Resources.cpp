/*
 * Finds the resource folder, loads bitmaps, texts and strings from it, and writes files by way of
 * a temporary one that is renamed into place. The folder is the one given to SetResourceFolder,
 * else the environment's, else Resources under the program's directory. The strings file is parsed
 * on first use and cached together with its path, and one mutex guards that cache and the set
 * folder.
 */
#include "platform/ui/Resources.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/core/Folders.h"
#include "platform/ui/ResourceText.h"

namespace {

std::mutex g_mutex;
std::string g_folder;
std::string g_stringsLoadedFrom;
std::map<UINT, std::string> g_strings;

std::string Path(const std::string& rel) { return ResourceFolder() + "/" + rel; }

}  // namespace

std::string ResourceFolder() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_folder.empty()) return g_folder;
  }
  if (const char* env = std::getenv("HALVIO_RESOURCE_DIR"); env && *env) return env;
  return platform::ProgramDir() + "/Resources";
}

void SetResourceFolder(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_folder = folder;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode) {
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The data is forced to disk before the rename makes it visible; `&& ok` stands last so that the
  // file is closed even after a failed write.
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = ::chmod(temp.c_str(), mode) == 0 && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

bool LoadBitmapResource(UINT id, QImage& out) {
  QImage img;
  if (!img.load(QString::fromStdString(Path("Bitmaps/" + std::to_string(id) + ".bmp")), "BMP")) return false;
  out = img;
  return true;
}

std::optional<std::string> LoadTextResource(UINT id) {
  return ReadWholeFile(Path("Html/" + std::to_string(id) + ".txt"));
}

bool FindStringResource(UINT id, std::string* out) {
  // Path takes g_mutex inside ResourceFolder and std::mutex is not recursive, so the path is built
  // before the lock.
  const std::string file = Path("Strings.txt");
  std::lock_guard lock(g_mutex);
  // A new folder changes the path and triggers a reload; a failed read is remembered too, leaving
  // an empty table until the path changes.
  if (g_stringsLoadedFrom != file) {
    g_strings.clear();
    if (auto text = ReadWholeFile(file)) g_strings = ParseStringTable(*text);
    g_stringsLoadedFrom = file;
  }
  auto it = g_strings.find(id);
  if (it == g_strings.end()) return false;
  if (out) *out = it->second;
  return true;
}

std::string LoadStringResource(UINT id) {
  std::string s;
  FindStringResource(id, &s);
  return s;
}
