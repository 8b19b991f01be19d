// The description of one music file: its kind, length, rate and, for MP3 files, its tag.
#pragma once

#include <string>

// Media type codes.
enum : int {
  kMediaUnknown = 0,
  kMediaMP3Constant = 1,
  kMediaMP3Variable = 2,
  kMediaWAV = 3,
  kMediaOther = 5,   // played through the media graph
  kMediaWMA = 6,     // played through the media graph, extension "wma"
};

class MediaInfo {
public:
  std::string fileName;
  int mediaType = 0;
  int channels = 0;
  int bitRate = 0;   // bits per second
  int duration = 0;  // whole seconds
  int reserved = 0;
  std::string title;
  std::string artist;
  std::string composer;
  std::string album;
  std::string genre;  // the tag's genre, or the CD lookup genre when the tag has one
  int trackNumber = 0;
  std::string tagGenre;
  std::string lookupString;
  std::string internetId;
  std::string isrc;
  std::string id2;
  int lookupFlag = 0;

  void Clear();
  // 1 when a reader recognised the file (the record is filled), else 0 (the record is cleared).
  int parse(const char* fileName);
  // The same with cheaper readers: name, kind, and the figures of MP3 files only.
  int parseType(const char* fileName);
  MediaInfo& Copy(const MediaInfo& other) { return *this = other; }
};

// Packed lookup-string frame text (hex digit pairs, little-endian 32-bit numbers) to the
// lookup text: each number plus 150, joined by blanks.
std::string UnpackLookupString(const std::string& packed);
