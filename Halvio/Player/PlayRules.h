// The player's rules that need no window: play modes and their texts, the step through a play
// order at its ends, the kinds of transport presses, the data-CD cache lines, the names and
// format words of recorded tracks, and the cleaning of lookup texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace play {

// Play states of the CD and music-file pages.
enum PlayState { kStopped = 0, kPlaying = 1, kPaused = 2, kStarting = 3, kSuspended = 4 };

inline bool IsShuffledMode(int mode) { return mode == 1 || mode == 2; }
inline bool IsWrappingMode(int mode) { return mode >= 2 && mode <= 4; }
// A test for "playing": started or still waiting for its first progress report.
inline bool IsPlayingState(int state) { return state == kPlaying || state == kStarting; }

// "", "Shuffle", "Shuffle Repeat", "Repeat", "Repeat Track"; the CD page appends " CD".
std::string ModeLegend(int mode, bool cdPage);
// "Playing", "Paused" or "Stopped".
const char* StatusWord(int state);

// What follows the end of the entry at `position` of `count` entries.
struct EndStep {
  enum Kind { Next, Again, Repeat, Reshuffle, Stop } kind = Stop;
  int position = 0;  // the entry to play next (Repeat and Reshuffle: 0, after the caller's work)
};
EndStep StepAfterEnd(int mode, int position, int count);

// One step through an order of `count` entries from `position` (+1 or -1): the new position,
// the other end when `wrap`, else -1 past an end.
int StepPosition(int position, int count, int step, bool wrap);

// How a seek handler treats a press (kind as the handlers receive it).
enum class Press { EarlySeek, Skip, Hold };
Press ClassifyPress(int kind, bool seekButtonEarly, bool skipButtonEarly);
// Scan rate in CD frames (1/75 s) and the step in seconds of a hold of that kind.
int ScanRate(int kind);
int ScanStepSeconds(int kind);

// Only the bytes 32 to 127 of the first 1024 bytes.
std::string StripControlChars(const std::string& text);

// Volume serial number of a disc: a 32-bit hash of its primary volume descriptor; and the
// volume name the descriptor holds (blanks trimmed).
std::uint32_t VolumeSerial(const std::uint8_t* descriptor, std::size_t size);
std::string VolumeName(const std::uint8_t* descriptor, std::size_t size);

// One file of a data CD as its cache line keeps it; the path is relative to the disc's root.
struct CacheEntry {
  std::string path;
  int mediaType = 0, channels = 0, bitRate = 0, seconds = 0;
  std::string title, artist, composer, album, genre;
  int track = 0;
};
// File name of a disc's cache: "%08x-%s" with the serial and the volume name made one safe
// path component.
std::string CacheFileName(std::uint32_t serial, const std::string& volumeName);
std::string FormatCacheLine(const CacheEntry& entry);
// False for a line that is not a usable entry: fewer than 11 fields, an absolute path, a ".."
// component or an empty path.
bool ParseCacheLine(const std::string& line, CacheEntry* entry);
// The path below `root` of a file, or "" when it is not below it.
std::string PathBelowRoot(const std::string& root, const std::string& path);
// A cache path joined to the disc's current root.
std::string JoinToRoot(const std::string& root, const std::string& relative);
// Cache files larger than this are not read.
constexpr std::size_t kMaxCacheBytes = 8u << 20;

// Recording: the engine's kind (0 WAV, 1 MP3, 2 variable MP3), the extension, the bit rate and
// the format word a recorded track gets.
struct RipFormat {
  int kind = 1;
  std::string extension = ".mp3";
  int rate = 192000;
  std::uint32_t formatWord = 0;
};
RipFormat ChooseRipFormat(const std::string& quality, const std::string& format);
// Seconds recorded as a percentage of the track's length, capped at 100; 0 for a length 0.
int RipPercent(long seconds, long length);
// "$track%d.tmp".
std::string RipTempName(int trackNumber);

}  // namespace play
