/*
 * Works out what kind of audio a file holds and fills a MediaInfo with its figures. ParseWith
 * tries the readers in a fixed order, MP3, then RIFF/WAVE, then GStreamer through DiscoverMedia,
 * and takes the first that accepts the file. The record is cleared between attempts, so nothing a
 * failed reader wrote survives into the next one. A full parse also reads tags and figures, while
 * the quick one settles for less proof and leaves most figures at 0.
 */
#include "AudioParseLib/MediaInfo.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "AudioParseLib/MediaDiscoverer.h"
#include "MP3ParseLib/IMP3Parser.h"
#include "MP3ParseLib/TextUtil.h"
#include "VLKError.h"

namespace {

// kOtherKind means the file could be read but is not what the reader handles in full. ParseWith
// accepts it only from ReadWAV in a quick parse; otherwise the next reader gets its turn.
enum ReaderResult { kNotRecognised = 0, kRecognised = 1, kOtherKind = 2 };

// A character that is no hex digit counts as 0 and raises no error.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return 0;
}

// Reads up to the first non-digit, so "7/12" gives 7 and "A3" gives 0. The limit is tested after
// each digit, which keeps the sum from overflowing on long input.
int LeadingNumber(const std::string& text) {
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    n = n * 10 + (c - '0');
    if (n > std::numeric_limits<int>::max())
      return std::numeric_limits<int>::max();
  }
  return static_cast<int>(n);
}

int RoundToInt(double v) {
  v += 0.5;
  // Written as a negation so that NaN also ends up as 0; a plain v <= 0 would let it through to
  // the cast.
  if (!(v > 0))
    return 0;
  if (v >= std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// Looks only behind the last slash, so a dot in a folder name is not taken for an extension.
std::string Extension(const char* fileName) {
  const char* slash = std::strrchr(fileName, '/');
  const char* name = slash != nullptr ? slash + 1 : fileName;
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr ? std::string(dot + 1) : std::string();
}

int ReadMP3(MediaInfo& info, const char* fileName, bool withTags) {
  IMP3Parser* parser = CreateMP3Parser();
  if (parser == nullptr)
    return kNotRecognised;
  int result = kNotRecognised;
  int isMp3 = 0;
  if (parser->Open(fileName) == 0) {
    parser->IsMP3(&isMp3);
    result = isMp3 ? kRecognised : kOtherKind;
  }
  if (result == kRecognised && withTags) {
    parser->GetTag("Title", info.title);
    parser->GetTag("Album", info.album);
    parser->GetTag("LeadArtist", info.artist);
    if (info.artist.empty())
      parser->GetTag("OriginalArtist", info.artist);
    parser->GetTag("Composer", info.composer);
    std::string track;
    parser->GetTag("TrackNumber", track);
    info.trackNumber = LeadingNumber(track);
    parser->GetTag("ContentType", info.genre);
    info.tagGenre = info.genre;
    std::string cddbGenre;
    parser->GetTag("XXX_Sintor CDDB Genre", cddbGenre);
    if (!cddbGenre.empty())
      info.genre = info.tagGenre = cddbGenre;
    std::string packed;
    parser->GetTag("XXX_Sintor ID", packed);
    info.lookupString = UnpackLookupString(packed);
    // The unpacked text is empty when the tag held fewer than eight characters, one whole number;
    // only then is the plain text tag read.
    if (info.lookupString.empty())
      parser->GetTag("XXX_Sintor CDDB Lookup String", info.lookupString);
    parser->GetTag("XXX_Sintor Internet ID", info.internetId);
    parser->GetTag("XXX_Sintor ISRC", info.isrc);
    parser->GetTag("XXX_Sintor ID2", info.id2);
  }
  if (result == kRecognised) {
    info.fileName = fileName;
    int vbr = 0;
    double duration = 0, bitRate = 0;
    parser->IsVBR(&vbr);
    parser->GetChannels(&info.channels);
    parser->GetDuration(&duration);
    parser->GetBitRate(&bitRate);
    info.mediaType = vbr ? kMediaMP3Variable : kMediaMP3Constant;
    info.duration = RoundToInt(duration);
    info.bitRate = RoundToInt(bitRate);
  }
  // Reached also when Open failed, so the parser is released on every path after its creation.
  parser->Release();
  return result;
}

// Built byte by byte, so neither host byte order nor alignment matters. Each byte is widened
// before its shift, as shifting a promoted int by 24 could reach the sign bit.
std::uint32_t LE32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t LE16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A chunk of the RIFF form: its data offset and its size, cut to the end of the form.
bool FindChunk(std::FILE* f, long long formEnd, const char* id, long long& offset, std::uint32_t& size) {
  // Chunks begin after "RIFF", the four size bytes and "WAVE".
  long long at = 12;
  unsigned char h[8];
  while (at + 8 <= formEnd) {
    if (fseeko(f, at, SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8)
      return false;
    std::uint32_t n = LE32(h + 4);
    long long left = formEnd - (at + 8);
    if (std::memcmp(h, id, 4) == 0) {
      offset = at + 8;
      // A chunk that claims 1000 bytes with only 400 left in the form is reported as 400.
      size = static_cast<long long>(n) > left ? static_cast<std::uint32_t>(left) : n;
      return true;
    }
    // Chunks are padded to an even length: one at 12 with 5 data bytes is followed by the next at
    // 12 + 8 + 5 + 1 = 26. The 64-bit sum cannot wrap for huge sizes, so the loop always moves
    // forward.
    at += 8 + static_cast<long long>(n) + (n & 1);
  }
  return false;
}

int ReadWAV(MediaInfo& info, const char* fileName, bool full) {
  std::FILE* f = std::fopen(fileName, "rb");
  if (f == nullptr)
    return kNotRecognised;
  int result = kNotRecognised;
  unsigned char head[12];
  fseeko(f, 0, SEEK_END);
  long long fileSize = ftello(f);
  fseeko(f, 0, SEEK_SET);
  if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WAVE", 4) == 0) {
    if (!full) {
      result = kOtherKind;
    } else {
      // The stored size leaves out the first 8 bytes. It is cut to the real file size, so a
      // truncated file cannot lead the chunk search past its end.
      long long formEnd = 8 + static_cast<long long>(LE32(head + 4));
      if (formEnd > fileSize)
        formEnd = fileSize;
      long long fmtAt = 0, dataAt = 0;
      std::uint32_t fmtSize = 0, dataSize = 0;
      unsigned char fmt[16];
      // A format chunk too short for its fields is as unreadable as a missing one.
      if (FindChunk(f, formEnd, "fmt ", fmtAt, fmtSize) && fmtSize >= 16 &&
          fseeko(f, fmtAt, SEEK_SET) == 0 && std::fread(fmt, 1, 16, f) == 16) {
        // Format 1 is plain PCM. Other encodings are left for GStreamer in a full parse.
        if (LE16(fmt) != 1) {
          result = kOtherKind;
        } else if (FindChunk(f, formEnd, "data", dataAt, dataSize)) {
          std::uint32_t avg = LE32(fmt + 8);
          info.channels = LE16(fmt + 2);
          // Multiplied in 64 bits because the byte rate may use all 32; 176400 bytes per second
          // gives 1411200 bits.
          long long bits = static_cast<long long>(avg) * 8;
          info.bitRate = bits > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(bits);
          // Whole seconds, rounded down: 1764000 data bytes at 176400 per second give 10. A zero
          // rate would divide by zero.
          info.duration = avg == 0 ? 0 : static_cast<int>(dataSize / avg);
          result = kRecognised;
        }
      }
    }
  }
  std::fclose(f);
  // Filled for kOtherKind as well, since a quick parse returns that record as its final answer.
  if (result != kNotRecognised) {
    info.fileName = fileName;
    info.mediaType = kMediaWAV;
  }
  return result;
}

int ReadOther(MediaInfo& info, const char* fileName, bool full) {
  double seconds = 0;
  if (!DiscoverMedia(fileName, full ? &seconds : nullptr))
    return kNotRecognised;
  info.fileName = fileName;
  info.mediaType = EqualsNoCase(Extension(fileName), "wma") ? kMediaWMA : kMediaOther;
  if (full) {
    // An unknown length arrives as 0, and one too large for an int is treated the same way.
    info.duration = seconds > 0 && seconds < std::numeric_limits<int>::max() ? static_cast<int>(seconds) : 0;
    std::FILE* f = std::fopen(fileName, "rb");
    long long size = 0;
    if (f != nullptr) {
      fseeko(f, 0, SEEK_END);
      size = ftello(f);
      std::fclose(f);
    }
    // An average over the whole file, tags and pictures included: 4000000 bytes in 200 seconds
    // give 160000. Without a length the rate is 0.
    long long rate = info.duration == 0 ? 0 : size * 8 / info.duration;
    info.bitRate = rate > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(rate);
  }
  return kRecognised;
}

int ParseWith(MediaInfo& info, const char* fileName, bool full, int line) {
  info.Clear();
  if (fileName == nullptr) {
    LogError(&GlobalErrorLog(), "AudioParseLib\\MediaInfo", line, "MediaInfo::parse called with no fileName");
    return 0;
  }
  // Only plain files are media files: a pipe or a device would block the readers.
  struct stat st {};
  if (::stat(fileName, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  if (ReadMP3(info, fileName, full) == kRecognised)
    return 1;
  info.Clear();
  int wav = ReadWAV(info, fileName, full);
  // A quick parse takes any RIFF/WAVE file at its word; a full one passes non-PCM files on to
  // ReadOther, which overwrites the WAV type.
  if (wav == kRecognised || (!full && wav == kOtherKind))
    return 1;
  info.Clear();
  if (ReadOther(info, fileName, full) == kRecognised)
    return 1;
  info.Clear();
  return 0;
}

}  // namespace

// Eight hex digits make one number: "0A000000" holds the bytes 10, 0, 0, 0, so the number is 10
// and the text "160". Digits left over after the last full group of eight are dropped.
std::string UnpackLookupString(const std::string& packed) {
  std::string out;
  std::size_t pairs = packed.size() / 2;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    auto byte = static_cast<std::uint32_t>(HexValue(packed[2 * i]) * 16 + HexValue(packed[2 * i + 1]));
    number |= byte << (8 * (i % 4));
    if (i % 4 == 3) {
      if (!out.empty())
        out += ' ';
      // The number is read as signed, so "FFFFFFFF" is -1 and gives "149".
      out += std::to_string(static_cast<long>(static_cast<std::int32_t>(number)) + 150);
      number = 0;
    }
  }
  return out;
}

// Assigning a fresh object resets each field to its initialiser, so a field added later needs no
// line here.
void MediaInfo::Clear() { *this = MediaInfo(); }

// The last argument only labels the log entry for a null name, telling parse and parseType apart
// there.
int MediaInfo::parse(const char* name) { return ParseWith(*this, name, true, 425); }

int MediaInfo::parseType(const char* name) { return ParseWith(*this, name, false, 484); }
