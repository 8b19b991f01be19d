// The library image copier's plain work, apart from its window: which file goes where, the
// check that no source lies in its own target folder, the copy or conversion of one file, and
// the list of what a run created so that a cancelled run removes exactly that.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CVelkMusicTables;
class dualargv;

// Formats of the copier: keep every file, everything as WAV, WAV sources encoded to MP3.
enum ExportFormat { kExportKeep = 0, kExportWav = 1, kExportMp3 = 2 };
// Dialog result when a source lies in its own target folder (nothing copied).
constexpr int kBuildImageClash = 3385;

enum class ExportConversion { kCopy, kMp3ToWav, kWavToMp3 };

struct ExportEntry {
  std::string source;  // full path of the track's file
  std::string target;  // full path written, with the extension the conversion gives
  std::uint32_t track = 0;
  ExportConversion conversion = ExportConversion::kCopy;
  bool replace = false;  // the user agreed to replace a file of this name that was there
  bool skip = false;     // the user chose to leave the file of this name that was there
};

struct ExportPlan {
  std::string folder;  // the target folder, full
  std::vector<ExportEntry> entries;
  // Targets that would not lie inside the folder: never written, told to the user.
  std::vector<std::string> refused;
  int bitrate = 128000;  // of WAV to MP3
  int vbr = 0;
};

// A folder text as the copier uses it: a full path stays, a relative name goes inside the
// Music folder; made lexically normal, without a trailing separator.
std::string ResolveExportFolder(const std::string& folderText, const std::string& musicFolder);

// Bit rate (bit/s) and variable flag from Recording/RipRecordQuality and RipRecordFormat.
int ExportBitrate(const std::string& quality);
int ExportVariableRate(const std::string& mode);

// The targets of the playlists (display text -> playlist id), in list order. A later,
// different source that would land on a name already taken (any case) gets " (2)", " (3)" ...
// before its extension; the same file twice at one name is written once.
ExportPlan BuildExportPlan(CVelkMusicTables& tables, const dualargv& playlists, const std::string& folder, int format,
                           int bitrate, int vbr);

// True when an entry's source file lies in the folder its target goes to (same device and
// inode, so links, "..", a trailing slash or case-blind file systems do not hide it).
bool ExportPlanClashes(const ExportPlan& plan);

enum class CopyOutcome { kCopied, kFailed, kStopped };

// The entries whose target name holds a file already that is not known to hold their bytes
// (a plain copy onto identical bytes is no question).
std::vector<std::size_t> ExportTargetsInTheWay(const ExportPlan& plan);
// Gives the entry the first free "<name> (N)<ext>" (N from 2) beside its target: nothing on
// disk and no other entry of the plan has it.
void MoveExportTargetAside(ExportPlan& plan, std::size_t index);

// What one run of the copier created: files (only those that did not exist before) and
// folders. A cancelled run removes the files and then the folders that are empty.
class ExportRun {
 public:
  // Creates the target's folders, recording the new ones; false when that fails.
  bool MakeFolders(const std::string& target);
  void FileCreated(const std::string& path) { m_files.push_back(path); }
  void CleanUp();
  const std::vector<std::string>& Files() const { return m_files; }

 private:
  std::vector<std::string> m_files;
  std::vector<std::string> m_folders;
};

// Copies or converts one entry. The data goes to a hidden file of its own beside the target
// that takes the target's name only when whole; a file that is there already stays unless the
// entry says `replace` (one with the same bytes is left and the entry counts as done); a file
// that is the source is never written. `stop` is polled between blocks and pump cycles.
// *created tells whether the target is new.
CopyOutcome CopyExportEntry(const ExportEntry& entry, const ExportPlan& plan, const std::function<bool()>& stop,
                            bool* created);

// The bytes moved per block of a plain copy and the pause between blocks and pump cycles.
constexpr std::size_t kCopyBlock = 65536;
constexpr int kCopyPauseMs = 10;
