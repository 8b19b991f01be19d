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
  bool cut = false;                    // a tag claims more than the file holds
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

// A plain file's first bytes, read in large blocks and only as far as they are asked for:
// the tag screen and the MPEG frame search share one read of the head.
class FileHead {
public:
  FileHead() = default;
  ~FileHead();
  FileHead(const FileHead&) = delete;
  FileHead& operator=(const FileHead&) = delete;

  // False for anything but a regular file (a pipe or a device would block the reads).
  bool Open(const char* fileName);
  // The first n bytes, or fewer when the file (or a failed read) ends before.
  std::size_t Have(std::size_t n);
  const std::uint8_t* data() const { return m_bytes.data(); }
  std::uint64_t fileSize() const { return m_fileSize; }
  // How far the ID3v2 tags at the start reach, as id3lib reads them (up to 16 in a row),
  // with the following header-sized probe: what ScreenID3v2 is to be given.
  std::size_t LeadingTagBytes();
  // Up to n bytes from offset on: from the head when it holds them, else from a block read
  // around them and kept for the next call.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n);

private:
  int m_fd = -1;
  std::uint64_t m_fileSize = 0;
  bool m_ended = false;
  std::vector<std::uint8_t> m_bytes;
  std::uint64_t m_blockAt = 0;
  std::vector<std::uint8_t> m_block;
};
