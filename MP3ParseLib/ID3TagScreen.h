// A look at the ID3v2 tag at a file's start before id3lib parses it. id3lib crashes on
// compressed frames and malformed UTF-16 text and misreads version 4 frame sizes, so such a
// tag is rebuilt here as a plain version 3 tag of the frames that are sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ID3v2Screen {
  std::size_t tagSize = 0;             // bytes of the leading tag, cut to the file's end
  bool rebuilt = false;                // parse header + body instead of the stored tag
  std::vector<std::uint8_t> header;    // 10 bytes when rebuilt
  std::vector<std::uint8_t> body;      // plain frames when rebuilt
  // The text (UTF-8) of the tag's frames that id3lib overwrites from an ID3v1 tag: title,
  // artist, album, year, genre, track.
  std::vector<std::pair<std::string, std::string>> v1Shadowed;
};

// data: the file's first bytes (at least the whole tag when there is one); fileSize: the
// whole file's length.
ID3v2Screen ScreenID3v2(const std::uint8_t* data, std::size_t len, std::uint64_t fileSize);

// The leading tag's size from its header, 0 when the data does not start with one.
std::size_t ID3v2DeclaredSize(const std::uint8_t* data, std::size_t len);
