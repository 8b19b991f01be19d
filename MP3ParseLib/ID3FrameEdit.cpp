/*
 * Edits the frames of an ID3v2.3 or v2.4 tag in memory and writes the tag back. Load fills
 * m_frames, the setters change that list and set m_changed, and Save renders it only when
 * m_changed is set. Frames read from the file keep their stored bytes and flags, while new,
 * changed or unpacked ones hold plain bodies marked fresh; Content and Render depend on that mark.
 * m_version decides size coding, flag bits and text encoding throughout. Save leaves m_room as
 * Load found it, so one Load serves one Save.
 */
#include "MP3ParseLib/ID3FrameEdit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "MP3ParseLib/ID3LibContainer.h"
#include "MP3ParseLib/TextUtil.h"

namespace {

// Zero bytes left behind the frames when the file is copied, so that later edits which grow the
// tag by up to this much fit in place.
constexpr std::size_t kPadding = 1024;
// The most that four bytes of seven bits hold: 28 bits. It also bounds the unpacked size of a
// compressed frame.
constexpr std::size_t kMaxTag = 0x0FFFFFFF;

std::uint32_t BE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool SyncSafe(const std::uint8_t* p, std::uint32_t& v) {
  // Each byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257. A set top bit means the size
  // is not in this form, and v is then left alone.
  if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
    return false;
  v = (std::uint32_t{p[0]} << 21) | (std::uint32_t{p[1]} << 14) | (std::uint32_t{p[2]} << 7) | p[3];
  return true;
}

void PutSize(std::vector<std::uint8_t>& out, std::uint32_t v, bool syncSafe) {
  // 257 goes out as 00 00 02 01 when sync-safe and as 00 00 01 01 otherwise. A sync-safe value
  // above kMaxTag would lose its top bits.
  for (int i = 3; i >= 0; --i)
    out.push_back(static_cast<std::uint8_t>(syncSafe ? (v >> (7 * i)) & 0x7F : v >> (8 * i)));
}

std::vector<std::uint8_t> RemoveUnsync(const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint8_t> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(p[i]);
    // Only one 0 goes with each 0xFF: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00.
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00)
      ++i;
  }
  return out;
}

// Unsynchronisation as a version 4 frame carries it: a 0 after every 0xFF that a 0 or a byte
// from 0xE0 follows, and after a last 0xFF.
std::vector<std::uint8_t> ApplyUnsync(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out;
  out.reserve(in.size() + in.size() / 64 + 1);
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    // FF E0 becomes FF 00 E0, while FF 41 stays. A real 0 after 0xFF needs the extra one too, or
    // RemoveUnsync would drop the real one.
    if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] == 0x00 || in[i + 1] >= 0xE0))
      out.push_back(0x00);
  }
  return out;
}

bool ReadAt(int fd, std::uint8_t* p, std::size_t n, off_t at) {
  while (n > 0) {
    // pread may deliver less than asked, so the loop goes on until n bytes are there. Reaching the
    // end of the file early counts as failure, an interrupted call does not.
    ssize_t got = ::pread(fd, p, n, at);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

bool WriteAt(int fd, const std::uint8_t* p, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t put = ::pwrite(fd, p, n, at);
    if (put < 0 && errno == EINTR)
      continue;
    // A write of 0 bytes is a failure too; going on would loop without end.
    if (put <= 0)
      return false;
    p += put;
    n -= static_cast<std::size_t>(put);
    at += put;
  }
  return true;
}

// One string of a frame in its encoding, up to its terminator; `used` gets the bytes it took
// (terminator included).
std::string DecodeString(int encoding, const std::uint8_t* p, std::size_t n, std::size_t& used) {
  bool wide = encoding == 1 || encoding == 2;
  std::size_t end = 0;
  if (wide) {
    // Steps by whole units, so that zeros of two neighbours do not pass for a terminator: in 41 00
    // 00 01 the middle pair belongs to two characters.
    while (end + 1 < n && !(p[end] == 0 && p[end + 1] == 0))
      end += 2;
    // Without a terminator the string takes all whole units. With n = 5 and none found, end is 4
    // and used is 5, so the odd byte is consumed but not decoded.
    if (end + 1 >= n)
      end = n & ~std::size_t{1};
    used = end + 2 <= n ? end + 2 : n;
  } else {
    while (end < n && p[end] != 0)
      ++end;
    used = end < n ? end + 1 : n;
  }
  if (!wide) {
    std::string_view raw(reinterpret_cast<const char*>(p), end);
    return encoding == 3 ? std::string(raw) : Utf8FromLatin1(raw);
  }
  // Encoding 2, and encoding 1 without a byte-order mark, are read as big-endian.
  bool little = false;
  std::size_t at = 0;
  if (encoding == 1 && end >= 2) {
    if (p[0] == 0xFF && p[1] == 0xFE) {
      little = true;
      at = 2;
    } else if (p[0] == 0xFE && p[1] == 0xFF) {
      at = 2;
    }
  }
  std::u16string units;
  for (; at + 2 <= end; at += 2)
    units.push_back(static_cast<char16_t>(little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1]));
  return Utf8FromUtf16(units);
}

void AppendUtf16(std::vector<std::uint8_t>& out, const std::string& s) {
  // Written as little-endian behind its mark: "A" becomes FF FE 41 00. The terminator is left to
  // the caller.
  out.push_back(0xFF);
  out.push_back(0xFE);
  for (char16_t u : Utf16FromUtf8(s)) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

// A string in a frame's encoding (0 Latin-1, 1 UTF-16 with a byte-order mark, 2 UTF-16
// big-endian, 3 UTF-8), with its terminator when asked.
void AppendEncoded(std::vector<std::uint8_t>& out, int encoding, const std::string& s, bool terminate) {
  if (encoding == 0) {
    std::string latin1;
    // Text that Latin-1 cannot hold goes out as its UTF-8 bytes. SetField raises the encoding of
    // comments and descriptions beforehand, so with its calls this concerns link addresses.
    if (!Latin1FromUtf8(s, latin1))
      latin1 = s;
    out.insert(out.end(), latin1.begin(), latin1.end());
  } else if (encoding == 1) {
    AppendUtf16(out, s);
  } else if (encoding == 2) {
    for (char16_t u : Utf16FromUtf8(s)) {
      out.push_back(static_cast<std::uint8_t>(u >> 8));
      out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    }
  } else {
    out.insert(out.end(), s.begin(), s.end());
  }
  if (terminate)
    out.insert(out.end(), encoding == 1 || encoding == 2 ? 2 : 1, 0);
}

bool IsLatin1(const std::string& s) {
  std::string ignored;
  return Latin1FromUtf8(s, ignored);
}

bool ValidId(const std::uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= '0' && p[i] <= '9')))
      return false;
  return true;
}

}  // namespace

bool ID3FrameEdit::Load(const char* fileName) {
  // Everything is reset first, so nothing of an earlier file remains. After a false return
  // m_frames may hold part of the new list and is not to be used.
  m_fileName = fileName != nullptr ? fileName : "";
  m_frames.clear();
  m_changed = false;
  m_version = 3;
  m_room = 0;
  m_unsyncAll = false;
  struct stat st {};
  if (m_fileName.empty() || ::stat(m_fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  int fd = ::open(m_fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::uint8_t h[10] = {};
  std::size_t fileSize = static_cast<std::size_t>(st.st_size);
  bool ok = true;
  if (fileSize < 10 || !ReadAt(fd, h, 10, 0) || std::memcmp(h, "ID3", 3) != 0) {
    ::close(fd);
    // m_version is still 3 and m_room 0, so a Save after an edit puts a new tag in front of the
    // whole file.
    return true;  // no tag
  }
  std::uint32_t size = 0;
  int flags = h[5];
  m_version = h[3];
  ok = (m_version == 3 || m_version == 4) && h[4] != 0xFF && SyncSafe(h + 6, size) &&
       (m_version == 3 ? (flags & 0x1F) == 0 : (flags & 0x0F) == 0);
  // The size in the header leaves out the header itself and a version 4 footer: 1000 means 1010
  // bytes in the file, or 1020 with a footer.
  std::size_t room = 10 + std::size_t{size} + (m_version == 4 && (flags & 0x10) ? 10 : 0);
  std::vector<std::uint8_t> body(size);
  ok = ok && room <= fileSize && ReadAt(fd, body.data(), body.size(), 10);
  ::close(fd);
  if (!ok)
    return false;
  m_room = room;
  // In version 4 the tag-wide flag says that every frame is unsynchronised on its own: the
  // frames are kept as they are and undone one by one.
  m_unsyncAll = m_version == 4 && (flags & 0x80) != 0;
  // Version 3 unsynchronises the body as a whole, frame headers included, so this must come before
  // any size is read. m_room still counts the bytes as stored, and Save writes the tag with the
  // flag clear.
  if (m_version == 3 && (flags & 0x80))
    body = RemoveUnsync(body.data(), body.size());
  std::size_t pos = 0;
  if (flags & 0x40) {
    // The extended header (a checksum of the old frames, restrictions) is not written again.
    if (body.size() < 4)
      return false;
    std::uint32_t ext = 0;
    // Version 3 does not count the four size bytes and version 4 does: a size of 6 puts the first
    // frame at 10 or at 6.
    if (m_version == 3)
      ext = BE32(body.data()) + 4;
    else if (!SyncSafe(body.data(), ext))
      return false;
    pos = ext;
  }
  // A 0 where an id would start marks the padding. The first condition guarantees a whole frame
  // header.
  while (pos + 10 <= body.size() && body[pos] != 0) {
    const std::uint8_t* f = body.data() + pos;
    std::uint32_t n = 0;
    if (!ValidId(f))
      return false;
    if (m_version == 3)
      n = BE32(f + 4);
    else if (!SyncSafe(f + 4, n))
      return false;
    // The loop condition keeps pos + 10 within the body, so the subtraction cannot wrap.
    if (n > body.size() - pos - 10)
      return false;
    Frame frame;
    frame.id.assign(reinterpret_cast<const char*>(f), 4);
    frame.flags[0] = f[8];
    frame.flags[1] = f[9];
    frame.body.assign(f + 10, f + 10 + n);
    m_frames.push_back(std::move(frame));
    pos += 10 + n;
  }
  // What follows the frames must be padding.
  for (; pos < body.size(); ++pos)
    if (body[pos] != 0)
      return false;
  // A frame that cannot be unpacked stays as stored; Content then refuses it, and Render writes it
  // back unchanged.
  for (Frame& frame : m_frames)
    Decompress(frame);
  return true;
}

// The frame is touched only after every check has passed, so an early return leaves it as read.
// Unpacking does not set m_changed and so causes no write by itself.
void ID3FrameEdit::Decompress(Frame& frame) const {
  // The bits differ by version: compression, encryption and grouping are 0x80, 0x40 and 0x20 in
  // version 3, but 0x08, 0x04 and 0x40 in version 4, where 0x02 marks unsynchronisation and 0x01 a
  // data length.
  const std::uint8_t format = frame.flags[1];
  const std::vector<std::uint8_t>& b = frame.body;
  std::size_t at = 0;
  std::uint32_t plainSize = 0;
  bool grouped = false;
  std::uint8_t group = 0;
  std::vector<std::uint8_t> packed;
  if (m_version == 3) {
    // Decompressed size, then the group symbol; encrypted frames stay as they are.
    if (!(format & 0x80) || (format & 0x40) || b.size() < 4)
      return;
    plainSize = BE32(b.data());
    at = 4;
    grouped = (format & 0x20) != 0;
    if (grouped) {
      if (b.size() < 5)
        return;
      group = b[4];
      at = 5;
    }
    packed.assign(b.begin() + static_cast<long>(at), b.end());
  } else {
    // Group id, then the data length (the size of the plain content).
    if (!(format & 0x08) || (format & 0x04) || !(format & 0x01))
      return;
    grouped = (format & 0x40) != 0;
    if (grouped) {
      if (b.empty())
        return;
      group = b[0];
      at = 1;
    }
    if (b.size() < at + 4 || !SyncSafe(b.data() + at, plainSize))
      return;
    at += 4;
    // The inserted zeros must go before inflating, since zlib would read them as data.
    if ((format & 0x02) || m_unsyncAll)
      packed = RemoveUnsync(b.data() + at, b.size() - at);
    else
      packed.assign(b.begin() + static_cast<long>(at), b.end());
  }
  // The size is only what the frame states, so it is bounded before a buffer of that size is made.
  if (plainSize == 0 || plainSize > kMaxTag)
    return;
  std::vector<std::uint8_t> plain(plainSize);
  uLongf n = plainSize;
  // n goes in as the room and comes back as the bytes produced; a frame whose stated size does not
  // match exactly is left packed.
  if (::uncompress(plain.data(), &n, packed.data(), static_cast<uLong>(packed.size())) != Z_OK || n != plainSize)
    return;
  frame.body.clear();
  if (grouped)
    frame.body.push_back(group);
  frame.body.insert(frame.body.end(), plain.begin(), plain.end());
  // Only grouping survives, because its byte is still in front: version 4 flags 0x49 become 0x40,
  // and version 3 flags 0xA0 become 0x20.
  frame.flags[1] = grouped ? (m_version == 3 ? 0x20 : 0x40) : 0;
  frame.fresh = true;
}

bool ID3FrameEdit::Content(const Frame& frame, std::vector<std::uint8_t>& out) const {
  std::uint8_t format = frame.flags[1];
  std::size_t skip = 0;
  if (m_version == 3) {
    if (format & 0xC0)
      return false;
    if (format & 0x20)
      skip = 1;
    // Version 3 needs no unsynchronisation undone here, as Load did that for the whole tag. The
    // min lets an empty body with the group flag give empty content.
    out.assign(frame.body.begin() + static_cast<long>(std::min(skip, frame.body.size())), frame.body.end());
    return true;
  }
  if (format & 0x0C)
    return false;
  // Flags 0x41 mean a group byte and a four-byte length, so 5 bytes are skipped.
  skip = (format & 0x40 ? 1 : 0) + (format & 0x01 ? 4 : 0);
  if (skip > frame.body.size())
    return false;
  // A fresh body is already plain; undoing it again would drop real zeros after 0xFF.
  if (!frame.fresh && ((format & 0x02) || m_unsyncAll))
    out = RemoveUnsync(frame.body.data() + skip, frame.body.size() - skip);
  else
    out.assign(frame.body.begin() + static_cast<long>(skip), frame.body.end());
  return true;
}

bool ID3FrameEdit::GetText(const char* id, std::string& out) const {
  out.clear();
  for (const Frame& frame : m_frames) {
    if (frame.id != id)
      continue;
    std::vector<std::uint8_t> c;
    // The first byte names the encoding, 0 to 3. An unreadable first frame ends the search, even
    // if another with this id follows.
    if (!Content(frame, c) || c.empty() || c[0] > 3)
      return false;
    std::size_t used = 0;
    // Stops at the first terminator, so of several strings in one frame only the first is
    // returned.
    out = DecodeString(c[0], c.data() + 1, c.size() - 1, used);
    return true;
  }
  return false;
}

std::vector<std::uint8_t> ID3FrameEdit::EncodeText(const std::string& value) const {
  // Single-byte text where it suffices; else UTF-16 with a byte-order mark (version 3) or
  // UTF-8 (version 4). The strings are given as enc + string {+ 0 + string}.
  std::vector<std::uint8_t> out;
  std::string latin1;
  if (Latin1FromUtf8(value, latin1)) {
    out.push_back(0);
    out.insert(out.end(), latin1.begin(), latin1.end());
  } else if (m_version == 4) {
    out.push_back(3);
    out.insert(out.end(), value.begin(), value.end());
  } else {
    out.push_back(1);
    AppendUtf16(out, value);
  }
  return out;
}

void ID3FrameEdit::SetText(const char* id, const std::string& value) {
  std::string now;
  for (Frame& frame : m_frames) {
    if (frame.id != id)
      continue;
    if (GetText(id, now) && now == value)
      return;
    // The new body has no group byte or length, so flags left set would make Content skip real
    // text.
    frame.flags[0] = frame.flags[1] = 0;
    frame.body = EncodeText(value);
    frame.fresh = true;
    m_changed = true;
    return;
  }
  Put(id, EncodeText(value));
}

int ID3FrameEdit::FindFrame(const char* id) const {
  for (std::size_t i = 0; i < m_frames.size(); ++i)
    if (m_frames[i].id == id)
      return static_cast<int>(i);
  return -1;
}

void ID3FrameEdit::Put(const char* id, std::vector<std::uint8_t> body) {
  int at = FindFrame(id);
  if (at < 0) {
    Frame frame;
    frame.id = id;
    frame.body = std::move(body);
    frame.fresh = true;
    m_frames.push_back(std::move(frame));
    m_changed = true;
    return;
  }
  Frame& frame = m_frames[static_cast<std::size_t>(at)];
  std::vector<std::uint8_t> now;
  // Contents are compared, not stored bytes, so a frame that already says the same keeps its
  // stored form and flags, and m_changed stays as it was.
  if (Content(frame, now) && now == body)
    return;
  frame.flags[0] = frame.flags[1] = 0;
  frame.body = std::move(body);
  frame.fresh = true;
  m_changed = true;
}

bool ID3FrameEdit::SetField(const char* id, const std::string& value) {
  const std::string name = id != nullptr ? id : "";
  if (name.size() != 4)
    return false;
  if ((name[0] == 'T' && name != "TXXX") || name == "IPLS") {
    SetText(id, value);
    return true;
  }
  int at = FindFrame(id);
  std::vector<std::uint8_t> now;
  // A link, comment or lyrics frame that is encrypted or still compressed is refused, not
  // overwritten, since its language and description cannot be read.
  if (at >= 0 && !Content(m_frames[static_cast<std::size_t>(at)], now))
    return false;
  std::vector<std::uint8_t> body;
  // These link frames have no encoding byte: the body is the address alone.
  if (name[0] == 'W' && name != "WXXX") {
    AppendEncoded(body, 0, value, false);
    Put(id, std::move(body));
    return true;
  }
  const bool comment = name == "COMM" || name == "USLT";
  if (!comment && name != "WXXX")
    return false;
  // The encoding, language and description the frame has are kept; the encoding changes only
  // when it cannot hold the new text.
  int encoding = 0;
  std::string language = "eng", description, text;
  // With no such frame, an empty one or an unknown encoding, the defaults stand: Latin-1, "eng"
  // and no description.
  if (!now.empty() && now[0] <= 3) {
    encoding = now[0];
    std::size_t pos = 1;
    if (comment) {
      if (now.size() < 4)
        return false;
      language.assign(reinterpret_cast<const char*>(now.data()) + 1, 3);
      pos = 4;
    }
    std::size_t used = 0;
    description = DecodeString(encoding, now.data() + pos, now.size() - pos, used);
    // Past the description and its terminator: in 00 "eng" "a" 00 "Hi", pos goes from 4 to 6,
    // where the text starts.
    pos += used;
    if (comment)
      text = DecodeString(encoding, now.data() + pos, now.size() - pos, used);
    else
      text = Utf8FromLatin1(std::string_view(reinterpret_cast<const char*>(now.data()) + pos, now.size() - pos));
    if (text == value)
      return true;
  }
  // Only Latin-1 can be too narrow; the other three encodings hold any text. Version 3 then takes
  // UTF-16 and version 4 UTF-8.
  if (comment && encoding == 0 && !(IsLatin1(description) && IsLatin1(value)))
    encoding = m_version == 4 ? 3 : 1;
  // The address of a WXXX frame is Latin-1 whatever the encoding byte says, so only the
  // description counts here.
  if (!comment && encoding == 0 && !IsLatin1(description))
    encoding = m_version == 4 ? 3 : 1;
  body.push_back(static_cast<std::uint8_t>(encoding));
  if (comment)
    body.insert(body.end(), language.begin(), language.end());
  AppendEncoded(body, encoding, description, true);
  AppendEncoded(body, comment ? encoding : 0, value, false);
  Put(id, std::move(body));
  return true;
}

void ID3FrameEdit::Remove(const char* id) {
  for (std::size_t i = 0; i < m_frames.size(); ++i) {
    if (m_frames[i].id == id) {
      // Only the first match goes; further frames with this id stay.
      m_frames.erase(m_frames.begin() + static_cast<long>(i));
      m_changed = true;
      return;
    }
  }
}

int ID3FrameEdit::FindUserText(const std::string& description) const {
  std::string oldForm = description + "=";
  for (std::size_t i = 0; i < m_frames.size(); ++i) {
    if (m_frames[i].id != "TXXX")
      continue;
    std::vector<std::uint8_t> c;
    if (!Content(m_frames[i], c) || c.empty() || c[0] > 3)
      continue;
    std::size_t used = 0;
    std::string d = Trim(DecodeString(c[0], c.data() + 1, c.size() - 1, used));
    // For "gain" both the description "Gain" and the old form "gain=3" match. Frames that cannot
    // be read were passed over above, so they are never replaced or removed.
    if (StartsWith(d, oldForm) || EqualsNoCase(d, description))
      return static_cast<int>(i);
  }
  return -1;
}

void ID3FrameEdit::SetUserText(const std::string& description, const std::string& value) {
  // The description and the value share one encoding.
  std::string d1, v1;
  std::vector<std::uint8_t> body;
  if (Latin1FromUtf8(description, d1) && Latin1FromUtf8(value, v1)) {
    body.push_back(0);
    body.insert(body.end(), d1.begin(), d1.end());
    body.push_back(0);
    body.insert(body.end(), v1.begin(), v1.end());
  } else if (m_version == 4) {
    body.push_back(3);
    body.insert(body.end(), description.begin(), description.end());
    body.push_back(0);
    body.insert(body.end(), value.begin(), value.end());
  } else {
    body.push_back(1);
    // Each string has its own byte-order mark, and the separator is one whole unit, two zero
    // bytes.
    AppendUtf16(body, description);
    body.insert(body.end(), 2, 0);
    AppendUtf16(body, value);
  }
  int at = FindUserText(description);
  if (at >= 0) {
    Frame& frame = m_frames[static_cast<std::size_t>(at)];
    std::vector<std::uint8_t> c;
    // Compared byte for byte, so a frame found under another case or in the old form is rewritten
    // with the description as given here.
    if (Content(frame, c) && c == body)
      return;
    frame.flags[0] = frame.flags[1] = 0;
    frame.body = std::move(body);
    frame.fresh = true;
  } else {
    Frame frame;
    frame.id = "TXXX";
    frame.body = std::move(body);
    frame.fresh = true;
    m_frames.push_back(std::move(frame));
  }
  m_changed = true;
}

void ID3FrameEdit::RemoveUserText(const std::string& description) {
  int at = FindUserText(description);
  if (at < 0)
    return;
  m_frames.erase(m_frames.begin() + at);
  m_changed = true;
}

std::vector<std::uint8_t> ID3FrameEdit::Render() const {
  std::vector<std::uint8_t> frames;
  for (const Frame& frame : m_frames) {
    // Frames that are not fresh still hold their stored zeros; a second pass would add more.
    const bool unsync = frame.fresh && m_unsyncAll;
    std::vector<std::uint8_t> stored;
    if (unsync)
      stored = ApplyUnsync(frame.body);
    const std::vector<std::uint8_t>& body = unsync ? stored : frame.body;
    frames.insert(frames.end(), frame.id.begin(), frame.id.end());
    // The size counts the body after unsynchronisation, so it must be taken from the bytes really
    // written.
    PutSize(frames, static_cast<std::uint32_t>(body.size()), m_version == 4);
    frames.push_back(frame.flags[0]);
    frames.push_back(static_cast<std::uint8_t>(frame.flags[1] | (unsync ? 0x02 : 0)));
    frames.insert(frames.end(), body.begin(), body.end());
  }
  return frames;
}

bool ID3FrameEdit::Save() const {
  if (!m_changed)
    return true;
  std::vector<std::uint8_t> frames = Render();
  // True only when m_room is at least 10, so the subtraction below cannot wrap. With room 2058,
  // frames of 2000 bytes stay in place with 48 bytes of padding; 2100 bytes need a copy with size
  // 3124.
  bool inPlace = m_room >= frames.size() + 10;
  std::size_t size = inPlace ? m_room - 10 : frames.size() + kPadding;
  if (size > kMaxTag)
    return false;
  std::vector<std::uint8_t> tag = {'I', 'D', '3', static_cast<std::uint8_t>(m_version), 0,
                                   static_cast<std::uint8_t>(m_unsyncAll ? 0x80 : 0)};
  PutSize(tag, static_cast<std::uint32_t>(size), true);
  tag.insert(tag.end(), frames.begin(), frames.end());
  // The zeros also cover what is left of the old frames and, in place, an old footer, whose flag
  // is not written again.
  tag.resize(10 + size, 0);
  if (inPlace) {
    int fd = ::open(m_fileName.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
      return false;
    bool ok = WriteAt(fd, tag.data(), tag.size(), 0) && ::fsync(fd) == 0;
    // close comes first so that the file is closed even after a failed write, and its own error
    // counts too.
    return ::close(fd) == 0 && ok;
  }
  // The audio is copied behind the new tag beside the file, which the copy then replaces.
  std::string copy = m_fileName + ".tag-XXXXXX";
  // mkstemp writes the chosen name into its argument, hence the writable, zero-ended array. The
  // copy lies in the file's own folder, so the rename stays on one file system.
  std::vector<char> name(copy.begin(), copy.end());
  name.push_back('\0');
  int out = ::mkstemp(name.data());
  if (out < 0)
    return false;
  copy = name.data();
  // pwrite does not move the file offset, so it is set behind the tag before CopyFileTail gets the
  // descriptor.
  bool ok = WriteAt(out, tag.data(), tag.size(), 0) && ::lseek(out, 0, SEEK_END) >= 0 &&
            CopyFileTail(m_fileName.c_str(), m_room, out);
  // mkstemp creates the file for its owner alone; the old file's permission bits are carried over.
  struct stat st {};
  if (ok && ::stat(m_fileName.c_str(), &st) == 0)
    ::fchmod(out, st.st_mode & 07777);
  ok = ::close(out) == 0 && ok;
  // Until the rename succeeds the old file is untouched, so on failure only the copy has to go.
  if (!ok || ::rename(copy.c_str(), m_fileName.c_str()) != 0) {
    ::unlink(copy.c_str());
    return false;
  }
  return true;
}
