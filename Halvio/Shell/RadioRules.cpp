/*
 * Answers radio and file questions from plain values, with no state kept between calls. The radio
 * functions turn band, frequency and country code into texts and limits. For new files,
 * CurrentNewFileEnv gathers the environment, temporary folders and trash folders once, and
 * FilterNewFile then judges a path against them. PlayerCommand stands apart and builds the
 * argument words for an outside player.
 */
#include "Halvio/Shell/RadioRules.h"

#include <mntent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "platform/shell/Desktop.h"

namespace radiorules {

std::string FrequencyText(int band, int kHz, int countryCode) {
  char text[64] = "";
  // AM is tested first and so has a text for any country code; FM with an unknown code keeps the
  // empty text. 101100 kHz becomes "101.1 FM" for code 1 and "101.10 FM" for code 2.
  if (band == 0) std::snprintf(text, sizeof text, "%d AM", kHz);
  else if (countryCode == 1 || countryCode == 3) std::snprintf(text, sizeof text, "%.1f FM", kHz * 0.001);
  else if (countryCode == 2) std::snprintf(text, sizeof text, "%.2f FM", kHz * 0.001);
  return text;
}

std::string PresetFrequencyText(int band, int kHz) {
  char text[64];
  if (band == 1) std::snprintf(text, sizeof text, "%.1f", kHz * 0.001);
  else std::snprintf(text, sizeof text, "%d", kHz);
  return text;
}

bool InRegionBands(int kHz, int countryCode) {
  struct Bands {
    int amLow, amHigh, fmLow, fmHigh;
  };
  // The entries stand in the order of country codes 1, 2 and 3, so the check below must come
  // before the index is formed. 1700 kHz is inside for code 1 but outside for code 2, whose AM
  // band ends at 1611.
  static const Bands regions[] = {{530, 1710, 87500, 107900}, {522, 1611, 87500, 108000}, {531, 1629, 76000, 90000}};
  if (countryCode < 1 || countryCode > 3) return false;
  const Bands& b = regions[countryCode - 1];
  return (kHz >= b.amLow && kHz <= b.amHigh) || (kHz >= b.fmLow && kHz <= b.fmHigh);
}

std::string ShownCallSign(const std::string& callSign) {
  std::string c = callSign.substr(0, 32);
  if (c.size() >= 2 && (strncasecmp(c.c_str(), "FM", 2) == 0 || strncasecmp(c.c_str(), "AM", 2) == 0)) c.clear();
  return c;
}

int CheckedPreset(long long value, bool allowNone) {
  // Compared at full width before narrowing: 4294967297 would become 1 as a 32-bit int, but gives
  // -1 here.
  if (value >= 1 && value <= 6) return static_cast<int>(value);
  if (allowNone && value == 0) return 0;
  return -1;
}

bool BeginsNoCase(const std::string& path, const std::string& prefix) {
  // An empty prefix must not match, or an unset environment variable would reject every file.
  return !prefix.empty() && path.size() >= prefix.size() && strncasecmp(path.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool IsBelowFolder(const std::string& path, const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty()) return false;
  if (f == "/") return path.size() > 1 && path[0] == '/';
  // The slash after the folder is required: "/music" takes "/music/a.wav" but neither
  // "/music2/a.wav" nor "/music" itself. Letter case counts here, unlike in BeginsNoCase.
  return path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/';
}

bool IsCalibrationFile(const std::string& name) { return strcasecmp(name.c_str(), "Z_Ramp30Sec.Wav") == 0; }

std::string LowerExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "/a.b/song" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string FileTitle(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last extension goes: "/a/b.c.mp3" gives "b.c".
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The first rule that matches decides the verdict, so the order matters when several apply. A file
// in a temporary folder with another extension is reported as BadExtension.
NewFileVerdict FilterNewFile(const std::string& longPath, const std::string& name, const NewFileEnv& env) {
  const std::string ext = LowerExtension(longPath);
  if (ext.empty()) return NewFileVerdict::NoExtension;
  if (ext != "wav" && ext != "mp3") return NewFileVerdict::BadExtension;
  if (BeginsNoCase(longPath, env.tmp)) return NewFileVerdict::InTmp;
  if (BeginsNoCase(longPath, env.temp)) return NewFileVerdict::InTemp;
  for (const auto& t : env.systemTemp)
    if (BeginsNoCase(longPath, t)) return NewFileVerdict::InSystemTemp;
  if (BeginsNoCase(longPath, env.tmpdir)) return NewFileVerdict::InTmpDir;
  if (!env.exportFolder.empty() && IsBelowFolder(longPath, env.exportFolder)) return NewFileVerdict::Export;
  if (IsCalibrationFile(name)) return NewFileVerdict::Rejected;
  for (const auto& t : env.trashFolders)
    if (IsBelowFolder(longPath, t)) return NewFileVerdict::Rejected;
  return NewFileVerdict::Accept;
}

std::vector<std::string> TrashFolders() {
  std::vector<std::string> out{platform::DataHomeDir() + "/Trash"};
  const std::string uid = std::to_string(getuid());
  // If the mount table cannot be opened, the data home's trash folder is the only one returned.
  if (FILE* m = setmntent("/proc/self/mounts", "r")) {
    while (mntent* e = getmntent(m)) {
      std::string dir = e->mnt_dir;
      // Cleared so that the root mount gives "/.Trash" and not "//.Trash", which would match no
      // path.
      if (dir == "/") dir.clear();
      out.push_back(dir + "/.Trash-" + uid);
      out.push_back(dir + "/.Trash");
    }
    endmntent(m);
  }
  return out;
}

std::vector<std::string> SystemTempFolders() {
  // The prefix match of the old rule ("Temp" also takes "Temp2") stays: the folders without a
  // trailing slash.
  std::string p = P_tmpdir;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return {p, "/var/tmp"};
}

NewFileEnv CurrentNewFileEnv(const std::string& exportFolder) {
  NewFileEnv env;
  auto get = [](const char* name) {
    const char* v = std::getenv(name);
    // An unset variable becomes an empty string, which the prefix test treats as no match.
    return std::string(v ? v : "");
  };
  env.tmp = get("TMP");
  env.temp = get("TEMP");
  env.tmpdir = get("TMPDIR");
  env.systemTemp = SystemTempFolders();
  env.trashFolders = TrashFolders();
  env.exportFolder = exportFolder;
  return env;
}

std::vector<std::string> PlayerCommand(const std::string& commandTemplate, const std::string& path) {
  std::vector<std::string> words = platform::SplitCommandLine(commandTemplate);
  if (words.empty()) return {};
  bool placed = false;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // The first word is the command and is never taken as a place. With "player --new %U %i" and
    // "/m/a.wav" the result is player, --new, /m/a.wav.
    if (i > 0 && (w == "%1" || w == "%f" || w == "%F" || w == "%u" || w == "%U" || w == "%L")) {
      // Only the first place receives the path; further ones are dropped.
      if (!placed) out.push_back(path);
      placed = true;
      continue;
    }
    // Other desktop field codes stand for nothing here.
    if (i > 0 && w.size() == 2 && w[0] == '%') continue;
    out.push_back(w);
  }
  if (!placed) out.push_back(path);
  return out;
}

}  // namespace radiorules
