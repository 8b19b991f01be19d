/*
 * Holds the player's decisions as functions of their arguments, so they keep no state between
 * calls. One group covers playback: the step after an entry ends, manual steps, and how presses
 * and holds are treated. Another covers the data-CD cache: the volume descriptor yields a serial
 * and a name, these form the cache file name, and each cache line is written and read as eleven
 * fields with a path relative to the disc's root. The last group picks a recording format and
 * reports its progress.
 */
#include "Halvio/Player/PlayRules.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Argv.h"
#include "Halvio/Library/LibraryHost.h"

namespace play {

std::string ModeLegend(int mode, bool cdPage) {
  static const char* const kLegends[] = {"", "Shuffle", "Shuffle Repeat", "Repeat", "Repeat Track"};
  std::string text = mode >= 0 && mode <= 4 ? kLegends[mode] : "";
  if (!text.empty() && cdPage) text += " CD";
  return text;
}

// A suspended state reads "Playing" here although IsPlayingState does not count it as playing.
const char* StatusWord(int state) {
  switch (state) {
    case kPlaying:
    case kStarting:
    case kSuspended:
      return "Playing";
    case kPaused:
      return "Paused";
    default:
      return "Stopped";
  }
}

// The order of the tests matters: Repeat Track wins over moving on, and the repeat modes count
// only once no next entry is left. With 5 entries in mode 3, position 3 gives Next with 4, and
// position 4 gives Repeat with 0.
EndStep StepAfterEnd(int mode, int position, int count) {
  EndStep s;
  if (mode == 4 && position >= 0 && position < count) {
    s.kind = EndStep::Again;
    s.position = position;
    return s;
  }
  if (position + 1 < count) {
    s.kind = EndStep::Next;
    s.position = position + 1;
    return s;
  }
  if (mode == 3 && count > 0) {
    s.kind = EndStep::Repeat;
    return s;
  }
  if (mode == 2 && count > 0) {
    s.kind = EndStep::Reshuffle;
    return s;
  }
  s.kind = EndStep::Stop;
  return s;
}

// An empty order gives -1 even with wrap. With 5 entries, a step of +1 from 4 gives 0 when
// wrapping and -1 otherwise.
int StepPosition(int position, int count, int step, bool wrap) {
  if (count <= 0) return -1;
  const int n = position + step;
  if (n < 0) return wrap ? count - 1 : -1;
  if (n >= count) return wrap ? 0 : -1;
  return n;
}

// The early flags turn only certain kinds away from Hold: -1 becomes EarlySeek, and 2 or 3 become
// Skip. Kinds 0 and 1 skip regardless of the flags.
Press ClassifyPress(int kind, bool seekButtonEarly, bool skipButtonEarly) {
  if (kind == -1 && seekButtonEarly) return Press::EarlySeek;
  if (kind == 0 || kind == 1) return Press::Skip;
  if ((kind == 2 || kind == 3) && skipButtonEarly) return Press::Skip;
  return Press::Hold;
}

// Rate and step must stay in proportion: 1125 frames at 75 per second are 15 seconds, and 225 are
// 3 seconds.
int ScanRate(int kind) { return kind == 3 || kind == -2 ? 1125 : 225; }
int ScanStepSeconds(int kind) { return kind == 3 || kind == -2 ? 15 : 3; }

std::string StripControlChars(const std::string& text) {
  std::string out;
  const std::size_t n = text.size() < 1024 ? text.size() : 1024;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 128) out += static_cast<char>(c);
  }
  return out;
}

std::uint32_t VolumeSerial(const std::uint8_t* descriptor, std::size_t size) {
  // FNV-1a: a stable 32-bit value for the whole descriptor.
  std::uint32_t h = 2166136261u;
  // The XOR comes before the multiplication, and the product wraps at 32 bits. Changing the order
  // or a constant would give the same disc another serial and so another cache file name.
  for (std::size_t i = 0; i < size; ++i) {
    h ^= descriptor[i];
    h *= 16777619u;
  }
  return h;
}

std::string VolumeName(const std::uint8_t* descriptor, std::size_t size) {
  // The volume identifier: bytes 40-71 of a primary descriptor ("\1CD001").
  if (size < 72 || descriptor[0] != 1 || std::memcmp(descriptor + 1, "CD001", 5) != 0) return {};
  std::string name(reinterpret_cast<const char*>(descriptor + 40), 32);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return StripControlChars(name);
}

std::string CacheFileName(std::uint32_t serial, const std::string& volumeName) {
  char head[16];
  std::snprintf(head, sizeof head, "%08x-", serial);
  // An empty label stays empty; anything else becomes one harmless component.
  return head + (volumeName.empty() ? std::string() : SafePathComponent(volumeName));
}

// The field order must match the indexes that ParseCacheLine reads, with the path at 0 and the
// track at 10.
std::string FormatCacheLine(const CacheEntry& e) {
  strargv fields;
  auto num = [&](int v) { fields.add(std::to_string(v).c_str()); };
  fields.add(e.path.c_str());
  num(e.mediaType);
  num(e.channels);
  num(e.bitRate);
  num(e.seconds);
  fields.add(e.title.c_str());
  fields.add(e.artist.c_str());
  fields.add(e.composer.c_str());
  fields.add(e.album.c_str());
  fields.add(e.genre.c_str());
  num(e.track);
  return fields.join(0, '"', ',');
}

// All checks come before the first assignment, so a rejected line leaves the entry untouched.
// Fields after the eleventh are ignored.
bool ParseCacheLine(const std::string& line, CacheEntry* e) {
  strargv f;
  f.split(line.c_str(), '"', ',');
  if (f.argc() < 11) return false;
  const std::string path = f.argv(0);
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Only a whole component of two dots is refused: "a/../b.mp3" fails, while "a..b/c.mp3"
    // passes.
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  e->path = path;
  e->mediaType = std::atoi(f.argv(1));
  e->channels = std::atoi(f.argv(2));
  e->bitRate = std::atoi(f.argv(3));
  e->seconds = std::atoi(f.argv(4));
  e->title = f.argv(5);
  e->artist = f.argv(6);
  e->composer = f.argv(7);
  e->album = f.argv(8);
  e->genre = f.argv(9);
  e->track = std::atoi(f.argv(10));
  return true;
}

// The reverse of JoinToRoot: "/cd/Rock/a.mp3" with root "/cd/" gives "Rock/a.mp3". The slash test
// keeps "/cd2/a.mp3" out, and the root itself gives "".
std::string PathBelowRoot(const std::string& root, const std::string& path) {
  if (root.empty()) return {};
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  if (path.size() <= r.size() + 1 || path.compare(0, r.size(), r) != 0 || path[r.size()] != '/') return {};
  return path.substr(r.size() + 1);
}

std::string JoinToRoot(const std::string& root, const std::string& relative) {
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r + "/" + relative;
}

RipFormat ChooseRipFormat(const std::string& quality, const std::string& format) {
  RipFormat f;
  const int kbps = std::atoi(quality.c_str());
  // Quality text that does not start with a positive number falls back to 128000; "192" gives
  // 192000.
  f.rate = kbps > 0 ? kbps * 1000 : 128000;
  auto same = [&](const char* s) { return strcasecmp(format.c_str(), s) == 0; };
  if (same("Variable MP3")) {
    f.kind = 2;
    f.extension = ".mp3";
  } else if (same("WAV")) {
    f.kind = 0;
    f.extension = ".wav";
    // WAV replaces the rate taken from the quality text.
    f.rate = 1411200;
  } else {
    f.kind = 1;
    f.extension = ".mp3";
  }
  // The rate is cut to 24 bits so that it cannot run into the top byte, which marks the kind. MP3
  // at 192000 (0x2EE00) gives 0x202EE00.
  const std::uint32_t rate = static_cast<std::uint32_t>(f.rate) & 0xFFFFFFu;
  f.formatWord = f.kind == 0 ? (rate | 0x3000000u) : f.kind == 2 ? (rate | 0x81000000u) : (rate | 0x2000000u);
  return f;
}

int RipPercent(long seconds, long length) {
  if (length <= 0 || seconds <= 0) return 0;
  // Multiplying before dividing keeps the fraction: 50 of 180 seconds gives 27, rounded down.
  const long p = seconds * 100 / length;
  return p > 100 ? 100 : static_cast<int>(p);
}

std::string RipTempName(int trackNumber) { return "$track" + std::to_string(trackNumber) + ".tmp"; }

}  // namespace play
