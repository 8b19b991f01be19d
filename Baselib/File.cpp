/*
 * Wraps C streams in two layers: File passes calls straight to stdio on a stream it owns or
 * borrows, and FileFio adds its own buffer on top of a File. Both read lines through ReadLineInto,
 * which takes its bytes from callbacks, so they share the same line-end rules. In FileFio, m_used
 * counts pending output while m_cursor and m_filled track bytes read ahead, all in the same
 * m_buffer. Output moves on to the File when the buffer is full, on flush and on close.
 */
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FilePath.h"
#include "StrUtil.h"

namespace {

// C stream modes without the Windows-only text flag.
std::string StreamMode(const char* mode) {
  std::string m;
  for (const char* p = mode ? mode : "r"; *p; ++p)
    if (*p != 't') m += *p;
  return m;
}

// One line from a byte source. A line ends at LF when lfEnds, else at CR LF or at an LF that
// starts the line; with crEnds a CR (or CR LF as one) also ends it. Terminators stay in out.
// Stops after maxLen bytes. False at the end with nothing read.
template <class Get, class Unget>
bool ReadLineInto(std::string& out, std::size_t maxLen, bool lfEnds, bool crEnds, Get get, Unget unget) {
  out.clear();
  // For the bytes a LF b CR LF, lfEnds gives two lines, a LF and b CR LF. With both flags off they
  // are one line, since the first LF neither starts the line nor follows a CR.
  while (out.size() < maxLen) {
    int c = get();
    if (c == EOF) break;
    out += static_cast<char>(c);
    if (c == '\n') {
      if (lfEnds || out.size() == 1 || (out.size() >= 2 && out[out.size() - 2] == '\r')) return true;
    } else if (c == '\r' && crEnds) {
      // One byte of look-ahead tells CR LF from a lone CR. A byte that is no LF goes back to start
      // the next line, and so does an LF when the CR took the last free place.
      int d = get();
      if (d == '\n' && out.size() < maxLen) out += '\n';
      else if (d != EOF) unget(d);
      return true;
    }
  }
  return !out.empty();
}

// Removes one line end at most: LF, or CR LF. A CR without an LF behind it stays, so callers that
// also end lines at CR must drop it themselves.
void StripEnd(std::string& s) {
  if (!s.empty() && s.back() == '\n') {
    s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
  }
}

// The buffer must hold s.size() + 1 bytes. The readLine callers ensure this by reading at most
// size - 1 bytes.
char* ToBuffer(const std::string& s, char* buffer) {
  std::memcpy(buffer, s.data(), s.size());
  buffer[s.size()] = '\0';
  return buffer;
}

}  // namespace

// ---- File ----

File::File(std::FILE* stream) : m_fp(stream), m_owns(false) { assert(stream); }

// setvbuf has to come before any other operation on the stream, hence directly after the open. A
// negative bufferSize keeps the library's default buffering.
File::File(const char* path, const char* mode, int bufferSize) {
  if (open(path, mode) && bufferSize >= 0) std::setvbuf(m_fp, nullptr, _IOFBF, static_cast<std::size_t>(bufferSize));
}

File::~File() { close(); }

BOOL File::open(const char* path, const char* mode) {
  // Must run before m_owns changes: close looks at the old value to decide whether the old stream
  // is closed or, when borrowed, just let go.
  close();
  m_owns = true;
  if (!path) return FALSE;
  m_fp = std::fopen(path, StreamMode(mode).c_str());
  return m_fp ? TRUE : FALSE;
}

void File::close() {
  if (m_fp && m_owns) std::fclose(m_fp);
  m_fp = nullptr;
}

long File::tell() {
  assert(m_fp);
  return m_fp ? std::ftell(m_fp) : -1;
}

// Returns the new position, unlike fseek, which returns 0 on success; -1 means failure.
long File::seek(long offset, int origin) {
  assert(m_fp);
  if (!m_fp || std::fseek(m_fp, offset, origin) != 0) return -1;
  return std::ftell(m_fp);
}

BOOL File::setBuffer(char* buffer, int size) {
  assert(m_fp);
  return m_fp && std::setvbuf(m_fp, buffer, _IOFBF, static_cast<std::size_t>(size)) == 0;
}

BOOL File::flush() {
  assert(m_fp);
  return m_fp && std::fflush(m_fp) == 0;
}

// Measures by seeking to the end and then back to the saved position, so the caller's place in the
// file is kept.
long File::size() {
  assert(m_fp);
  if (!m_fp) return -1;
  long here = std::ftell(m_fp);
  if (std::fseek(m_fp, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(m_fp);
  std::fseek(m_fp, here, SEEK_SET);
  return end;
}

int File::getChar() {
  assert(m_fp);
  return m_fp ? std::fgetc(m_fp) : EOF;
}

int File::putChar(int c) {
  assert(m_fp);
  return m_fp ? std::fputc(c, m_fp) : EOF;
}

// Returns the bytes actually read. A short count or 0 can mean end of file or an error; the result
// does not tell which.
int File::read(void* buffer, int count) {
  assert(m_fp);
  if (!m_fp || count <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), m_fp));
}

int File::write(const void* buffer, int count) {
  assert(m_fp);
  if (!m_fp || count <= 0) return 0;
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), m_fp));
}

int File::writeString(const char* text) { return text ? write(text, static_cast<int>(std::strlen(text))) : 0; }

int File::vprintf(const char* format, va_list args) {
  std::string text = VFormat(format, args);
  return write(text.data(), static_cast<int>(text.size()));
}

int File::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf(format, args);
  va_end(args);
  return n;
}

// The line keeps its terminator, and length counts it. A null result means nothing was left to
// read; a blank line still returns text. With keepCarriageReturn set, a lone CR is ordinary data
// instead of a line end.
const char* File::readLine(std::string& out, int* length, BOOL lineFeedEnds, BOOL keepCarriageReturn) {
  assert(m_fp);
  bool got = m_fp && ReadLineInto(
                         out, std::string::npos, lineFeedEnds, !keepCarriageReturn, [this] { return std::fgetc(m_fp); },
                         [this](int c) { std::ungetc(c, m_fp); });
  if (length) *length = static_cast<int>(out.size());
  return got ? out.c_str() : nullptr;
}

const char* File::readLine(std::string& out, BOOL strip, BOOL lineFeedEnds) {
  assert(m_fp);
  bool got = m_fp && ReadLineInto(
                         out, std::string::npos, lineFeedEnds, false, [this] { return std::fgetc(m_fp); },
                         [this](int c) { std::ungetc(c, m_fp); });
  // Drops the whole run of CR and LF at the end, more than StripEnd does: a CR CR LF becomes a
  // here, but a CR there.
  if (strip)
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
  return got ? out.c_str() : nullptr;
}

// Reads at most size - 1 bytes, so a longer line arrives in pieces over several calls. length is
// set even when the result is null, and is then 0.
char* File::readLine(char* buffer, int size, int* length, BOOL strip, BOOL carriageReturnFlag) {
  assert(m_fp && size >= 2);
  std::string line;
  bool got = m_fp && size >= 2 &&
             ReadLineInto(
                 line, static_cast<std::size_t>(size - 1), false, !carriageReturnFlag,
                 [this] { return std::fgetc(m_fp); }, [this](int c) { std::ungetc(c, m_fp); });
  if (strip) {
    StripEnd(line);
    // StripEnd leaves a lone CR, which was the line end if carriageReturnFlag is off. With the
    // flag on it is data and stays.
    if (!line.empty() && line.back() == '\r' && !carriageReturnFlag) line.pop_back();
  }
  if (length) *length = static_cast<int>(line.size());
  if (!got) return nullptr;
  return ToBuffer(line, buffer);
}

// A size of 1 leaves room for the terminator alone, so nothing is read and the result is null.
char* File::readLine(char* buffer, int size, BOOL strip, BOOL lineFeedEnds) {
  assert(m_fp && size >= 1);
  std::string line;
  bool got = m_fp && size >= 1 &&
             ReadLineInto(
                 line, static_cast<std::size_t>(size - 1), lineFeedEnds, false, [this] { return std::fgetc(m_fp); },
                 [this](int c) { std::ungetc(c, m_fp); });
  if (!got) return nullptr;
  if (strip) StripEnd(line);
  return ToBuffer(line, buffer);
}

// ---- FileFio ----

FileFio::FileFio(const char* path, const char* mode, int bufferSize) { open(path, mode, bufferSize); }

FileFio::~FileFio() { close(); }

// Judged from the mode text: w, a or + allows writing, and canRead looks for r or +. Both are
// false unless the open succeeded.
bool FileFio::canWrite() const {
  return m_open && m_mode.find_first_of("wa+") != std::string::npos;
}

bool FileFio::canRead() const { return m_open && m_mode.find_first_of("r+") != std::string::npos; }

// After a failed open the File and buffer stay allocated until the next open, close or the
// destructor, but m_open is false, so reads and writes are refused.
BOOL FileFio::open(const char* path, const char* mode, int bufferSize) {
  close();
  if (bufferSize < 1) bufferSize = 1;
  m_file = new File();
  m_ownsFile = true;
  m_buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(bufferSize)));
  m_size = m_buffer ? bufferSize : 0;
  m_mode = mode ? mode : "r";
  m_cursor = m_used = m_filled = 0;
  m_open = m_buffer && m_file->open(path, mode);
  // With stdio's buffer off, bytes that flush hands over are not held a second time. It has to
  // happen before the first read or write.
  if (m_open) std::setvbuf(m_file->stream(), nullptr, _IONBF, 0);  // this object buffers
  return m_open ? TRUE : FALSE;
}

// Pending output is flushed first, while m_file, m_buffer and m_mode are still in place. The
// result is FALSE if that write or fflush failed; the destructor ignores it, so call close
// directly when the outcome matters.
BOOL FileFio::close() {
  bool ok = true;
  if (m_open && canWrite()) ok = flush() >= 0;
  if (m_file && m_file->isOpen() && m_file->stream()) ok = (std::fflush(m_file->stream()) == 0) && ok;
  std::free(m_buffer);
  m_buffer = nullptr;
  if (m_ownsFile) delete m_file;
  m_file = nullptr;
  m_open = false;
  m_mode.clear();
  m_cursor = m_used = m_filled = m_size = 0;
  return ok ? TRUE : FALSE;
}

// Resetting the counters drops unflushed output and bytes read ahead, so call it before any
// transfer or after flush. If realloc fails, the old buffer and its content stay in use.
void FileFio::setBufferSize(int size) {
  if (size < 1) size = 1;
  char* p = static_cast<char*>(std::realloc(m_buffer, static_cast<std::size_t>(size)));
  if (!p) return;
  m_buffer = p;
  m_size = size;
  m_cursor = m_used = m_filled = 0;
}

// Fills the buffer and flushes each time it is full. With m_size 4 and an empty buffer, 10 bytes
// cause two flushes of 4 and leave 2 pending, so success does not mean that the data is in the
// file.
int FileFio::write(const void* data, int length) {
  if (!canWrite()) return -1;
  const char* src = static_cast<const char*>(data);
  int left = length;
  while (left > 0) {
    int n = std::min(left, m_size - m_used);
    std::memcpy(m_buffer + m_used, src, static_cast<std::size_t>(n));
    m_used += n;
    src += n;
    left -= n;
    if (m_used == m_size && flush() < 0) return -1;
  }
  return length;
}

int FileFio::putChar(int c) {
  if (!canWrite()) return -1;
  // putChar may leave the buffer full, so room is made before storing. In write, the same state
  // gives one round that copies 0 bytes and then flushes.
  if (m_used == m_size && flush() < 0) return -1;
  m_buffer[m_used++] = static_cast<char>(c);
  return c & 0xFF;
}

int FileFio::flush() {
  if (!m_open) return -1;
  if (m_used == 0) return 0;
  int n = m_file->write(m_buffer, m_used);
  bool ok = n == m_used;
  // Cleared on failure too: the bytes are given up, and a later flush or close does not send them
  // again.
  m_used = 0;
  return ok ? n : -1;
}

int FileFio::read(void* buffer, int length) {
  if (!canRead()) return -1;
  if (length <= 0) return 0;
  // Passing the object's own buffer loads it in place, with no copy, and may return fewer bytes
  // than asked for. Other destinations are served from the buffer until length is reached or the
  // file ends.
  if (buffer == m_buffer) {  // refill the own buffer
    m_filled = m_file->read(m_buffer, std::min(length, m_size));
    m_cursor = 0;
    return m_filled;
  }
  char* dst = static_cast<char*>(buffer);
  int done = 0;
  while (done < length) {
    if (m_cursor >= m_filled) {
      m_filled = m_file->read(m_buffer, m_size);
      m_cursor = 0;
      if (m_filled <= 0) {
        m_filled = 0;
        // An error returns -1 even if some bytes were already copied; at end of file the partial
        // count is returned.
        if (std::ferror(m_file->stream())) return -1;
        break;
      }
    }
    int n = std::min(length - done, m_filled - m_cursor);
    std::memcpy(dst + done, m_buffer + m_cursor, static_cast<std::size_t>(n));
    m_cursor += n;
    done += n;
  }
  return done;
}

int FileFio::getByte() {
  if (m_cursor >= m_filled) {
    m_filled = m_file->read(m_buffer, m_size);
    m_cursor = 0;
    if (m_filled <= 0) {
      m_filled = 0;
      return EOF;
    }
  }
  // The cast keeps a 0xFF byte as 255, distinct from EOF.
  return static_cast<unsigned char>(m_buffer[m_cursor++]);
}

// Works for one step after a successful getByte: even a fresh refill leaves m_cursor at 1, so the
// last byte is still in the buffer.
void FileFio::ungetByte() {
  if (m_cursor > 0) --m_cursor;
}

char* FileFio::readLine(char* buffer, int size, BOOL strip, BOOL lineFeedEnds) {
  if (!canRead() || !buffer || size < 1) return nullptr;
  std::string line;
  if (!ReadLineInto(
          line, static_cast<std::size_t>(size - 1), lineFeedEnds, false, [this] { return getByte(); },
          [this](int) { ungetByte(); }))
    return nullptr;
  if (strip) StripEnd(line);
  return ToBuffer(line, buffer);
}

char* FileFio::readLine(char* buffer, int size, int* length, BOOL lineFeedEnds, BOOL carriageReturnEnds) {
  // Set before the checks, so each null return leaves a length of 0.
  if (length) *length = 0;
  if (!canRead() || !buffer || size < 2) return nullptr;
  std::string line;
  if (!ReadLineInto(
          line, static_cast<std::size_t>(size - 1), lineFeedEnds, carriageReturnEnds, [this] { return getByte(); },
          [this](int) { ungetByte(); }))
    return nullptr;
  if (length) *length = static_cast<int>(line.size());
  return ToBuffer(line, buffer);
}

// Text beyond 2047 bytes is cut off. Failures return 0, not the -1 that write gives.
int FileFio::printf(const char* format, ...) {
  if (!canWrite()) return 0;
  char text[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 0;
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  int w = write(text, n);
  return w < 0 ? 0 : w;
}

// A size of 0 reads to the end; otherwise size is an upper limit, and a shorter file still
// succeeds. For 5000 it asks for 4096 and then 904 bytes. After a read error, out holds what came
// before it.
BOOL FileFio::loadText(std::string& out, long size) {
  out.clear();
  if (!canRead()) return FALSE;
  char chunk[4096];
  while (size == 0 || static_cast<long>(out.size()) < size) {
    int want = sizeof chunk;
    if (size) want = static_cast<int>(std::min<long>(want, size - static_cast<long>(out.size())));
    int n = read(chunk, want);
    if (n < 0) return FALSE;
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return TRUE;
}

BOOL FileFio::saveText(const std::string& text) {
  int n = static_cast<int>(text.size());
  // The flush makes the result cover the write to the file, not just the copy into the buffer.
  return write(text.data(), n) == n && flush() >= 0;
}
