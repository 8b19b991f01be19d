#include "MP3ParseLib/ID3TagScreen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "MP3ParseLib/TextUtil.h"

namespace {

// Enough for the usual tag and the frame search behind it in one read.
constexpr std::size_t kHeadBlock = 128 * 1024;
// id3lib reads this many tags in a row at a file's start.
constexpr int kMaxLeadingTags = 16;
constexpr std::size_t kHeaderBytes = 10;
// The tags at a file's end are read in blocks of this size.
constexpr std::size_t kTailBlock = 16 * 1024;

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
  if (v > 0x0FFFFFFF)
    v = 0x0FFFFFFF;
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

// One UTF-16 string at p (n bytes left): a byte-order mark unless big-endian without one is
// the encoding, whole 16-bit units, and a 00 00 end when more follows. Its length in bytes
// (terminator included), or 0 when it is malformed.
std::size_t Utf16String(const std::uint8_t* p, std::size_t n, int encoding, bool terminated) {
  std::size_t at = 0;
  if (encoding == 1) {
    if (n == 0)
      return terminated ? 0 : 1;  // an empty last string
    if (n < 2 || !((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
      return 0;
    at = 2;
  }
  for (; at + 1 < n; at += 2)
    if (p[at] == 0 && p[at + 1] == 0)
      return at + 2;
  if (terminated || at != n)
    return 0;
  return n == 0 ? 1 : n;
}

// Frames whose strings id3lib reads past: text in UTF-16 that is not well formed, or an
// encoding byte it does not know.
bool TextFrameIsSafe(const std::uint8_t* id, const std::uint8_t* p, std::size_t n) {
  bool text = id[0] == 'T';
  bool userText = std::memcmp(id, "TXXX", 4) == 0;
  bool userLink = std::memcmp(id, "WXXX", 4) == 0;
  bool comment = std::memcmp(id, "COMM", 4) == 0 || std::memcmp(id, "USLT", 4) == 0;
  if (!text && !userLink && !comment)
    return true;
  if (n == 0)
    return true;
  int encoding = p[0];
  if (encoding > 3)
    return false;
  if (encoding != 1 && encoding != 2)
    return true;
  std::size_t at = 1;
  if (comment) {
    if (n < 4)
      return false;
    at = 4;
  }
  if (userText || userLink || comment) {
    std::size_t d = Utf16String(p + at, n - at, encoding, true);
    if (d == 0)
      return false;
    at += d;
    if (userLink)
      return true;  // the link itself is single-byte text
  }
  return Utf16String(p + at, n - at, encoding, false) != 0;
}

// Version 3 has no UTF-8: such text becomes UTF-16 with a byte-order mark, string by string.
// A user link keeps its address as it is.
std::vector<std::uint8_t> Utf8FrameToUtf16(const std::uint8_t* id, const std::vector<std::uint8_t>& p) {
  bool comment = std::memcmp(id, "COMM", 4) == 0 || std::memcmp(id, "USLT", 4) == 0;
  bool userLink = std::memcmp(id, "WXXX", 4) == 0;
  std::size_t prefix = comment ? 4 : 1;
  if (p.size() < prefix)
    return p;
  std::vector<std::uint8_t> out(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(prefix));
  out[0] = 1;
  std::size_t at = prefix;
  bool first = true;
  while (at <= p.size()) {
    std::size_t end = at;
    while (end < p.size() && p[end] != 0)
      ++end;
    if (userLink && !first) {
      out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(at), p.end());
      break;
    }
    std::u16string wide = Utf16FromUtf8(std::string_view(reinterpret_cast<const char*>(p.data()) + at, end - at));
    out.push_back(0xFF);
    out.push_back(0xFE);
    for (char16_t u : wide) {
      out.push_back(static_cast<std::uint8_t>(u & 0xFF));
      out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    if (end >= p.size())
      break;
    out.push_back(0);
    out.push_back(0);
    at = end + 1;
    first = false;
  }
  return out;
}

// The first string of a text frame's payload, as UTF-8.
std::string FirstText(const std::vector<std::uint8_t>& p) {
  if (p.empty())
    return {};
  const std::uint8_t* s = p.data() + 1;
  std::size_t n = p.size() - 1;
  if (p[0] == 1 || p[0] == 2) {
    bool little = false;
    if (p[0] == 1 && n >= 2) {
      little = s[0] == 0xFF && s[1] == 0xFE;
      s += 2;
      n -= 2;
    }
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      auto u = static_cast<char16_t>(little ? (s[i] | (s[i + 1] << 8)) : ((s[i] << 8) | s[i + 1]));
      if (u == 0)
        break;
      wide += u;
    }
    return Utf8FromUtf16(wide);
  }
  std::string_view text(reinterpret_cast<const char*>(s), n);
  text = text.substr(0, text.find('\0'));
  return p[0] == 3 ? std::string(text) : Utf8FromLatin1(text);
}

bool ShadowedByV1(const std::uint8_t* id) {
  for (const char* v1 : {"TIT2", "TPE1", "TALB", "TYER", "TCON", "TRCK"})
    if (std::memcmp(id, v1, 4) == 0)
      return true;
  return false;
}

// A frame's content as id3lib reads it from a version 3 tag, or nothing where it cannot be
// read or is not kept; rebuild is set where the frame cannot be handed over as it stands.
std::optional<std::vector<std::uint8_t>> ReadFrame(const std::uint8_t* h, std::uint32_t size, int version,
                                                   std::uint8_t flags, bool& rebuild) {
  std::uint8_t format = h[9];
  bool compressed = version == 3 ? (format & 0x80) : (format & 0x08);
  bool encrypted = version == 3 ? (format & 0x40) : (format & 0x04);
  bool grouped = version == 3 ? (format & 0x20) : (format & 0x40);
  bool unsynced = version == 4 && ((format & 0x02) || (flags & 0x80));
  bool lengthGiven = version == 4 && (format & 0x01);
  if (compressed || encrypted || grouped || unsynced || lengthGiven)
    rebuild = true;
  // Encrypted frames cannot be read at all; grouped ones are too rare to keep.
  if (encrypted || grouped)
    return std::nullopt;
  std::vector<std::uint8_t> payload(h + 10, h + 10 + size);
  if (unsynced)
    payload = RemoveUnsync(payload.data(), payload.size());
  std::uint32_t inflatedSize = 0;
  if (compressed || lengthGiven) {
    if (payload.size() < 4)
      return std::nullopt;
    inflatedSize = version == 3 ? BE32(payload.data()) : SyncSafe(payload.data());
    payload.erase(payload.begin(), payload.begin() + 4);
  }
  if (compressed) {
    if (inflatedSize == 0 || inflatedSize > kMaxInflated)
      return std::nullopt;
    std::vector<std::uint8_t> plain(inflatedSize);
    uLongf got = inflatedSize;
    if (uncompress(plain.data(), &got, payload.data(), payload.size()) != Z_OK)
      return std::nullopt;
    plain.resize(got);
    payload = std::move(plain);
  }
  bool hasText = h[0] == 'T' || std::memcmp(h, "COMM", 4) == 0 || std::memcmp(h, "USLT", 4) == 0 ||
                 std::memcmp(h, "WXXX", 4) == 0;
  if (hasText && !payload.empty() && payload[0] == 3)
    payload = Utf8FrameToUtf16(h, payload);
  if (!TextFrameIsSafe(h, payload.data(), payload.size())) {
    rebuild = true;
    return std::nullopt;
  }
  return payload;
}

// The frames of a version 3 or 4 tag from `at`, as version 3 frames: the body of a rebuilt
// tag. Frames id3lib would misread or that are damaged set rebuild.
std::vector<std::uint8_t> ScreenFrames(const std::vector<std::uint8_t>& frames, std::size_t at, int version,
                                       std::uint8_t flags, ID3v2Screen& s, bool& rebuild) {
  std::vector<std::uint8_t> body;
  for (;;) {
    if (at >= frames.size() || frames[at] == 0) {
      // Padding: anything but zeros behind it is damage id3lib might read as frames.
      for (std::size_t i = at; i < frames.size(); ++i)
        if (frames[i] != 0) {
          rebuild = true;
          break;
        }
      break;
    }
    if (frames.size() - at < 10) {
      rebuild = true;
      break;
    }
    const std::uint8_t* h = frames.data() + at;
    bool goodId = true;
    for (int i = 0; i < 4; ++i)
      goodId = goodId && ((h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= '0' && h[i] <= '9'));
    std::uint32_t size = version == 3 ? BE32(h + 4) : SyncSafe(h + 4);
    if (!goodId || size > frames.size() - at - 10) {
      rebuild = true;
      break;
    }
    at += 10 + size;
    std::optional<std::vector<std::uint8_t>> read = ReadFrame(h, size, version, flags, rebuild);
    if (!read)
      continue;
    const std::vector<std::uint8_t>& payload = *read;
    if (ShadowedByV1(h))
      s.v1Shadowed.emplace_back(std::string(reinterpret_cast<const char*>(h), 4), FirstText(payload));
    body.insert(body.end(), h, h + 4);
    PutBE32(body, static_cast<std::uint32_t>(payload.size()));
    body.push_back(version == 3 ? h[8] : 0);
    body.push_back(0);
    body.insert(body.end(), payload.begin(), payload.end());
  }
  return body;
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
  s.cut = declared > fileSize;
  // Further tags right behind the first are read by id3lib as well: the first alone is kept,
  // and the audio starts behind the last.
  bool more = false;
  for (std::size_t next; s.tagSize < len && (next = ID3v2DeclaredSize(data + s.tagSize, len - s.tagSize)) != 0;) {
    more = true;
    s.cut = s.cut || s.tagSize + next > fileSize;
    s.tagSize = s.tagSize + next > fileSize ? static_cast<std::size_t>(fileSize) : s.tagSize + next;
  }
  int version = data[3];
  std::uint8_t flags = data[5];
  std::size_t end = declared < len ? declared : len;
  if (version == 2) {
    // A whole-tag compression scheme that was never defined: nothing in it can be read.
    if ((flags & 0x40) || more) {
      s.rebuilt = true;
      s.header.assign(data, data + 10);
      s.header[5] = 0;
      s.header[6] = s.header[7] = s.header[8] = s.header[9] = 0;
    }
    return s;
  }
  if (version != 3 && version != 4) {
    if (more) {
      s.rebuilt = true;
      s.header = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    }
    return s;
  }

  std::vector<std::uint8_t> frames;
  if (version == 3 && (flags & 0x80))
    frames = RemoveUnsync(data + 10, end - 10);
  else
    frames.assign(data + 10, data + end);
  // id3lib reads frame sizes of version 4 as those of version 3 and skips extended headers
  // its own way: such tags are always handed over rebuilt as version 3.
  bool rebuild = more || version == 4 || (flags & 0x40);
  std::size_t at = 0;
  if (flags & 0x40) {
    if (frames.size() < 4)
      at = frames.size();
    else
      at = version == 3 ? std::size_t{BE32(frames.data())} + 4 : SyncSafe(frames.data());
  }

  std::vector<std::uint8_t> body = ScreenFrames(frames, at, version, flags, s, rebuild);
  if (!rebuild)
    return s;
  s.rebuilt = true;
  s.header = {'I', 'D', '3', 3, 0, 0};  // version 3, no unsynchronisation or extended header
  PutSyncSafe(s.header, static_cast<std::uint32_t>(body.size()));
  s.body = std::move(body);
  return s;
}

FileHead::~FileHead() {
  if (m_fd >= 0)
    ::close(m_fd);
}

bool FileHead::Open(const char* fileName) {
  m_fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  m_fileSize = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

std::size_t FileHead::Have(std::size_t n) {
  if (n > m_fileSize)
    n = static_cast<std::size_t>(m_fileSize);
  if (m_bytes.size() < n && !m_ended && m_fd >= 0) {
    std::size_t want = std::min<std::uint64_t>(std::max(n, m_bytes.size() + kHeadBlock), m_fileSize);
    std::size_t have = m_bytes.size();
    m_bytes.resize(want);
    while (have < want) {
      ssize_t got = ::pread(m_fd, m_bytes.data() + have, want - have, static_cast<off_t>(have));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0) {
        m_ended = true;
        break;
      }
      have += static_cast<std::size_t>(got);
    }
    m_bytes.resize(have);
  }
  return std::min(n, m_bytes.size());
}

std::size_t FileHead::LeadingTagBytes() {
  std::size_t at = 0;
  for (int tags = 0; tags < kMaxLeadingTags; ++tags) {
    std::size_t probe = Have(at + kHeaderBytes);
    std::size_t declared = probe > at ? ID3v2DeclaredSize(data() + at, probe - at) : 0;
    if (declared == 0)
      return probe > at ? probe : at;
    std::size_t end = Have(at + declared);
    if (end < at + declared && end < m_fileSize)
      return end;  // the read failed within the tag
    at = end;
  }
  return at;
}

std::size_t FileHead::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  if (offset >= m_fileSize)
    return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_fileSize - offset));
  if (offset + n <= m_bytes.size()) {
    std::memcpy(out, m_bytes.data() + offset, n);
    return n;
  }
  std::size_t done = 0;
  while (done < n) {
    std::uint64_t at = offset + done;
    if (at < m_blockAt || at >= m_blockAt + m_block.size()) {
      m_blockAt = at - at % kTailBlock;
      m_block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kTailBlock, m_fileSize - m_blockAt)));
      ssize_t got;
      do
        got = ::pread(m_fd, m_block.data(), m_block.size(), static_cast<off_t>(m_blockAt));
      while (got < 0 && errno == EINTR);
      m_block.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (at >= m_blockAt + m_block.size())
        break;
    }
    std::size_t from = static_cast<std::size_t>(at - m_blockAt);
    std::size_t take = std::min(n - done, m_block.size() - from);
    std::memcpy(out + done, m_block.data() + from, take);
    done += take;
  }
  return done;
}
