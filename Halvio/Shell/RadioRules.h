// The main window's radio and file decisions that need no window: frequency texts and band
// limits of the regions, station texts, preset numbers from outside, and the filters of new
// and handed-over music files. Kept apart so that they are tested without drawing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace radiorules {

// "%d AM"; FM "%.1f FM" in regions 1 and 3, "%.2f FM" in region 2, empty elsewhere.
std::string FrequencyText(int band, int kHz, int countryCode);
// The preset button's frequency: FM "%.1f", AM "%d" (any region).
std::string PresetFrequencyText(int band, int kHz);
// Inside the AM or the FM band of the region (inclusive); no band in other regions.
bool InRegionBands(int kHz, int countryCode);
// The call sign as shown: its first 32 characters, empty when it begins with "FM" or "AM".
std::string ShownCallSign(const std::string& callSign);
// A preset number from a record or the profile: 1..6 (or 0 when `allowNone`); else -1.
int CheckedPreset(long long value, bool allowNone);

// The name a new-file filter rejects a file for, or empty when the file may enter.
struct NewFileEnv {
  std::string tmp, temp, tmpdir;           // the environment variables as written
  std::vector<std::string> systemTemp;     // the system temporary folders ("$windir\Temp*")
  std::vector<std::string> trashFolders;   // the trash folders of the user and the mounts
  std::string exportFolder;                // the last export folder, empty when none
};
enum class NewFileVerdict { Accept, NoExtension, BadExtension, InTmp, InTemp, InSystemTemp, InTmpDir, Export, Rejected };
// The filters before the existence and duplicate tests (`name` is the reported file's name).
NewFileVerdict FilterNewFile(const std::string& longPath, const std::string& name, const NewFileEnv& env);
// True when `path` lies below `folder` by whole path components.
bool IsBelowFolder(const std::string& path, const std::string& folder);
// True when `path` begins with `prefix`, letter case ignored (the Temp rules' text match).
bool BeginsNoCase(const std::string& path, const std::string& prefix);
// The calibration test file is never taken in.
bool IsCalibrationFile(const std::string& name);
// The trash folders of this user: the data home's and each mount's.
std::vector<std::string> TrashFolders();
// The system temporary folders.
std::vector<std::string> SystemTempFolders();
// The environment as the filters read it.
NewFileEnv CurrentNewFileEnv(const std::string& exportFolder);

// The file's extension in lower case, without the dot ("" when none).
std::string LowerExtension(const std::string& path);
// The file's title: its name without folder and extension.
std::string FileTitle(const std::string& path);

// Splits a desktop-style command template into its words ('"' quoting, '\' escapes inside),
// then puts `path` as one word where "%1", %f, %F, %u or %U stands; a template without a
// place gets the path appended. Empty when the template holds no command.
std::vector<std::string> PlayerCommand(const std::string& commandTemplate, const std::string& path);

}  // namespace radiorules
