#include "MP3ParseLib/ID3TagScreen.h"

#include <zlib.h>

#include <cstring>

namespace {

// No text or picture we keep needs more once inflated.
constexpr std::uint32_t kMaxInflated = 16u << 20;

std::uint32_t BE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t SyncSafe(const std::uint8_t* p) {
  return (std::uint32_t{p[0] & 0x7Fu} << 21) | (std::uint32_t{p[1] & 0x7Fu} << 14) |
         (std::uint32_t{p[2] & 0x7Fu} << 7) | (p[3] & 0x7Fu);
}

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutSyncSafe(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i)
    out.push_back(static_cast<std::uint8_t>((v >> (7 * i)) & 0x7F));
}

std::vector<std::uint8_t> RemoveUnsync(const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint8_t> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(p[i]);
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00)
      ++i;
  }
  return out;
}

}  // namespace

std::size_t ID3v2DeclaredSize(const std::uint8_t* data, std::size_t len) {
  if (len < 10 || std::memcmp(data, "ID3", 3) != 0 || data[3] == 0xFF || data[4] == 0xFF)
    return 0;
  for (int i = 6; i < 10; ++i)
    if (data[i] & 0x80)
      return 0;
  std::size_t size = SyncSafe(data + 6) + 10u;
  if (data[3] >= 4 && (data[5] & 0x10))
    size += 10;
  return size;
}

ID3v2Screen ScreenID3v2(const std::uint8_t* data, std::size_t len, std::uint64_t fileSize) {
  ID3v2Screen s;
  std::size_t declared = ID3v2DeclaredSize(data, len);
  if (declared == 0)
    return s;
  s.tagSize = declared > fileSize ? static_cast<std::size_t>(fileSize) : declared;
  int version = data[3];
  std::uint8_t flags = data[5];
  std::size_t end = s.tagSize < len ? s.tagSize : len;
  if (version == 2) {
    // A whole-tag compression scheme that was never defined: nothing in it can be read.
    if (flags & 0x40) {
      s.rebuilt = true;
      s.header.assign(data, data + 10);
      s.header[5] = 0;
      s.header[6] = s.header[7] = s.header[8] = s.header[9] = 0;
    }
    return s;
  }
  if (version != 3 && version != 4)
    return s;

  std::vector<std::uint8_t> frames;
  if (version == 3 && (flags & 0x80))
    frames = RemoveUnsync(data + 10, end - 10);
  else
    frames.assign(data + 10, data + end);
  std::size_t at = 0;
  if (flags & 0x40) {  // extended header
    if (frames.size() < 4)
      return s;
    std::uint32_t ext = version == 3 ? BE32(frames.data()) + 4 : SyncSafe(frames.data());
    at = ext;
  }

  bool packed = false;
  std::vector<std::uint8_t> body;
  while (at + 10 <= frames.size() && frames[at] != 0) {
    const std::uint8_t* h = frames.data() + at;
    std::uint32_t size = version == 3 ? BE32(h + 4) : SyncSafe(h + 4);
    if (size > frames.size() - at - 10)
      break;
    const std::uint8_t* payload = h + 10;
    std::uint8_t format = h[9];
    bool compressed = version == 3 ? (format & 0x80) : (format & 0x08);
    bool encrypted = version == 3 ? (format & 0x40) : (format & 0x04);
    bool grouped = version == 3 ? (format & 0x20) : (format & 0x40);
    at += 10 + size;
    if (!compressed && !encrypted) {
      body.insert(body.end(), h, h + 10 + size);
      continue;
    }
    packed = true;
    // Encrypted frames cannot be read at all; grouped compressed frames are too rare to keep.
    if (encrypted || grouped || size < 4)
      continue;
    std::uint32_t inflatedSize = version == 3 ? BE32(payload) : SyncSafe(payload);
    if (version == 4 && !(format & 0x01))
      continue;
    if (version == 4 && (format & 0x02))
      continue;
    if (inflatedSize == 0 || inflatedSize > kMaxInflated)
      continue;
    std::vector<std::uint8_t> plain(inflatedSize);
    uLongf got = inflatedSize;
    if (uncompress(plain.data(), &got, payload + 4, size - 4) != Z_OK)
      continue;
    body.insert(body.end(), h, h + 4);
    if (version == 3)
      PutBE32(body, static_cast<std::uint32_t>(got));
    else
      PutSyncSafe(body, static_cast<std::uint32_t>(got));
    body.push_back(h[8]);
    body.push_back(0);
    body.insert(body.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (!packed)
    return s;
  s.rebuilt = true;
  s.header.assign(data, data + 10);
  s.header[5] = 0;  // no unsynchronisation, no extended header, no footer
  s.header.resize(6);
  PutSyncSafe(s.header, static_cast<std::uint32_t>(body.size()));
  s.body = std::move(body);
  return s;
}
