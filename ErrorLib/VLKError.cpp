/*
 * Keeps recent errors as a ring of fixed-size records in Error.log and turns that ring into CSV
 * lines on request. LogError and LogSystemError format a message and pass it to WriteToErrorLog,
 * which packs a record, posts a notice to the window if it takes them, and then stores the record.
 * LogMutex orders the threads of this process, a flock on the file orders the processes, and each
 * VLKError guards its own notice list with m_mutex. A posted notice stays in that list until
 * RemovePostedError gets its pointer back. DumpErrorsToFile walks the ring from the oldest record
 * to the newest.
 */
#include "VLKError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "Argv.h"
#include "Diag.h"
#include "FilePath.h"
#include "StrUtil.h"
#include "platform/core/Window.h"

namespace {

// Guards every write and dump of the file in this process; re-entrant, so logging from inside
// a write or dump does not block.
std::recursive_mutex& LogMutex() {
  // Built on first use, so code that logs during static initialisation still finds a constructed
  // mutex.
  static std::recursive_mutex m;
  return m;
}

// Empty means that no directory is chosen yet. Callers hold LogMutex, since the reference leads to
// the shared string itself.
std::string& LogDirectory() {
  static std::string dir;
  return dir;
}

std::string CurrentDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// The log directory, fixed at the first write; a dump before that uses the current folder.
std::string LogPathFor(bool fix) {
  std::string& dir = LogDirectory();
  if (dir.empty()) {
    if (!fix) return PathString::join(CurrentDir().c_str(), "Error.log");
    // Storing the folder keeps later records in the same file even if the program changes its
    // working directory.
    dir = CurrentDir();
  }
  return PathString::join(dir.c_str(), "Error.log");
}

// Stores the low byte first whatever the processor's byte order, so 0x01020304 becomes 04 03 02
// 01.
void PutU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t GetU32(const unsigned char* p) {
  // The bytes are widened before the shift: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would run into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The state of the ring: next is the slot for the coming record, count the number of slots in use.
// Once the ring is full, next is also the oldest record.
struct Header {
  std::uint32_t magic = 0, count = 0, next = 0;
};

Header ParseHeader(const unsigned char* b) { return Header{GetU32(b), GetU32(b + 4), GetU32(b + 8)}; }

// count may equal the ring size, which means full, but next is a slot index and has to stay below
// it.
bool HeaderFieldsSound(const Header& h) {
  return h.count <= static_cast<std::uint32_t>(kErrorLogRecords) && h.next < static_cast<std::uint32_t>(kErrorLogRecords);
}

// "title.ext" of a source path: title cut at its first '.' (at most 59 characters), the
// extension after the last '.'.
std::string SourceField(const char* file) {
  std::string path = file ? file : "";
  auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string title = name.substr(0, name.find('.')).substr(0, 59);
  auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  // "src/net.io.cpp" has the title "net" and the extension "cpp", so it gives "net.cpp"; a name
  // without a dot gets a trailing one. The cut at 63 leaves a zero byte in the 64-byte field.
  return (title + "." + ext).substr(0, 63);
}

// Lays out one record: time at byte 0, line at 4, source name at 8, text at 72. The memset comes
// first because the copies add no terminator; the zeros left behind them end both strings.
void BuildRecord(unsigned char* rec, const char* file, int line, const char* text) {
  std::memset(rec, 0, kErrorLogRecordSize);
  PutU32(rec, static_cast<std::uint32_t>(std::time(nullptr)));
  PutU32(rec + 4, static_cast<std::uint32_t>(line));
  std::string f = SourceField(file);
  std::memcpy(rec + 8, f.data(), f.size());
  // At most 183 characters are taken, so the 184 bytes that RecordLine reads end in a zero.
  std::size_t n = text ? strnlen(text, 183) : 0;
  if (n) std::memcpy(rec + 72, text, n);
}

bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, offset);
    // A result of 0 counts as failure, since retrying it could loop forever; only an interrupted
    // call is repeated.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Returns the bytes got before the end of the file or an error, never a negative value, so callers
// compare the result with the size they need.
ssize_t ReadAllAt(int fd, void* data, std::size_t size, off_t offset) {
  auto p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Empties the file and writes a new header and ring of zero records.
bool BuildNewFile(int fd, const std::string& path) {
  CommentPrintf("WriteToErrorLog: building new file '%s'\n", path.c_str());
  // Emptying is done here and not with O_TRUNC, because open runs before the lock is taken and
  // would wipe a log that another program is using.
  if (ftruncate(fd, 0) != 0) {
    CommentPrintf("WriteToErrorLog: Can't create file '%s'\n", path.c_str());
    return false;
  }
  unsigned char header[kErrorLogHeaderSize];
  PutU32(header, kErrorLogMagic);
  PutU32(header + 4, 0);
  PutU32(header + 8, 0);
  if (!WriteAllAt(fd, header, sizeof header, 0)) {
    CommentPrintf("WriteToErrorLog: Can't write header for file '%s'\n", path.c_str());
    return false;
  }
  // The whole ring is written now to bring the file to its full length; WriteRecord rebuilds a
  // file that is shorter.
  std::vector<unsigned char> zeros(static_cast<std::size_t>(kErrorLogRecords) * kErrorLogRecordSize, 0);
  if (!WriteAllAt(fd, zeros.data(), zeros.size(), kErrorLogHeaderSize)) {
    CommentPrintf("WriteToErrorLog: Can't write record %d for file '%s'\n", 0, path.c_str());
    return false;
  }
  return true;
}

// Holds the file open and locked against the other programs for one write or dump.
struct LockedFile {
  // Stays negative when the open failed; callers test it before using the file.
  int fd = -1;
  LockedFile(const std::string& path, int flags, int lockOp) {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd >= 0) {
      while (flock(fd, lockOp) != 0 && errno == EINTR) {
      }
    }
  }
  ~LockedFile() {
    if (fd >= 0) close(fd);  // also drops the lock
  }
};

// Stores one record in slot next, then advances the header. The exclusive lock spans both the
// reading and the writing of the header, otherwise two programs could pick the same slot.
void WriteRecord(const unsigned char* rec) {
  std::string path = LogPathFor(true);
  LockedFile f(path, O_RDWR | O_CREAT, LOCK_EX);
  if (f.fd < 0) {
    CommentPrintf("WriteToErrorLog: Can't open file '%s'\n", path.c_str());
    return;
  }
  struct stat st {};
  fstat(f.fd, &st);
  unsigned char hb[kErrorLogHeaderSize];
  Header h;
  bool rebuild = false;
  if (st.st_size == 0) {
    rebuild = true;
  } else if (ReadAllAt(f.fd, hb, sizeof hb, 0) < kErrorLogHeaderSize) {
    CommentPrintf("WriteToErrorLog: Can't read header of file '%s'\n", path.c_str());
    rebuild = true;
  } else {
    h = ParseHeader(hb);
    // A foreign, damaged or cut-short file is started afresh, never written past its ring.
    if (h.magic != kErrorLogMagic || !HeaderFieldsSound(h) || st.st_size < kErrorLogFileSize) {
      CommentPrintf("WriteToErrorLog: Invalid header of file '%s', creating new log\n", path.c_str());
      rebuild = true;
    }
  }
  if (rebuild) {
    if (!BuildNewFile(f.fd, path)) return;
    // Values parsed from a rejected header must not reach the offset below, so the ring restarts
    // at slot 0.
    h = Header{kErrorLogMagic, 0, 0};
  }
  off_t offset = kErrorLogHeaderSize + static_cast<off_t>(h.next) * kErrorLogRecordSize;
  // The record goes out before the header: if this write fails, the old header stays and the ring
  // position does not move.
  if (!WriteAllAt(f.fd, rec, kErrorLogRecordSize, offset)) {
    CommentPrintf("WriteToErrorLog: Can't write file '%s'\n", path.c_str());
    return;
  }
  // After the last slot next wraps to 0, and count stops at the ring size; from then on a write
  // replaces the oldest record.
  h.next = h.next + 1 >= static_cast<std::uint32_t>(kErrorLogRecords) ? 0 : h.next + 1;
  if (h.count < static_cast<std::uint32_t>(kErrorLogRecords)) ++h.count;
  PutU32(hb, kErrorLogMagic);
  PutU32(hb + 4, h.count);
  PutU32(hb + 8, h.next);
  if (!WriteAllAt(f.fd, hb, sizeof hb, 0)) CommentPrintf("WriteToErrorLog: Can't write the header of file '%s'\n", path.c_str());
}

// Text mode of the output: every line feed is written as CR LF.
std::string ToCrLf(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 32);
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Both strings are read with a length limit, so a field without a zero byte cannot run past its
// end.
std::string RecordLine(const unsigned char* rec) {
  std::time_t t = static_cast<std::time_t>(GetU32(rec));
  std::tm tm {};
  localtime_r(&t, &tm);
  char when[64];
  std::snprintf(when, sizeof when, "%d/%d/%d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  std::string file(reinterpret_cast<const char*>(rec + 8), strnlen(reinterpret_cast<const char*>(rec + 8), 64));
  std::string text(reinterpret_cast<const char*>(rec + 72), strnlen(reinterpret_cast<const char*>(rec + 72), 184));
  char line[16];
  // The cast back to signed prints a stored 0xFFFFFFFF as -1.
  std::snprintf(line, sizeof line, "%d", static_cast<std::int32_t>(GetU32(rec + 4)));
  std::string out;
  appendCSVField(out, when, '"', ',');
  out += ',';
  appendCSVField(out, file.c_str(), '"', ',');
  out += ',';
  appendCSVField(out, line, '"', ',');
  out += ',';
  appendCSVField(out, text.c_str(), '"', ',');
  out += '\n';
  return out;
}

bool WriteOutput(const char* outputPath, const std::string& text) {
  std::FILE* out = std::fopen(outputPath, "wb");
  if (!out) return false;
  std::string data = ToCrLf(text);
  bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size();
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // because buffered data may fail only when flushed.
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

}  // namespace

// ---- VLKError ----

VLKError::VLKError(HWND notifyWindow, bool windowHandlesNotices)
    : m_window(notifyWindow), m_handles(windowHandlesNotices) {}

VLKError::~VLKError() {
  std::lock_guard<std::mutex> lock(m_mutex);
  while (m_head) {
    ErrorNotice* n = m_head;
    m_head = n->next;
    delete n;
  }
  m_tail = nullptr;
}

void VLKError::SetNotifyWindow(HWND notifyWindow, bool windowHandlesNotices) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_window = notifyWindow;
  m_handles = windowHandlesNotices;
}

int VLKError::PendingNotices() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int n = 0;
  for (ErrorNotice* p = m_head; p; p = p->next) ++n;
  return n;
}

// Queues a notice and posts its address, with this object as LPARAM to tell whose list it belongs
// to. m_mutex is held across the post, so another thread cannot remove the notice before this
// function is done with it.
void VLKError::PostErrorMsg(const char* file, int line, const char* text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_window || !m_handles) return;
  auto* notice = new ErrorNotice;
  std::snprintf(notice->text, sizeof notice->text, "%s(%d): %s", file ? file : "", line, text ? text : "");
  if (m_tail) m_tail->next = notice;
  else m_head = notice;
  m_tail = notice;
  if (!PostMessage(m_window, WM_ERROR_LOG_NOTIFY, reinterpret_cast<WPARAM>(notice), reinterpret_cast<LPARAM>(this))) {
    // The window is gone: nobody will hand the notice back.
    ErrorNotice* prev = nullptr;
    // The lock is still held, so the new notice is the last one: clearing prev->next, or m_head
    // when it was alone, takes it out.
    for (ErrorNotice* p = m_head; p; prev = p, p = p->next) {
      if (p != notice) continue;
      if (prev) prev->next = nullptr;
      else m_head = nullptr;
      m_tail = prev;
      break;
    }
    delete notice;
  }
}

// Unlinks and frees a notice the window hands back. The pointer is only compared until it is
// found, so an unknown one is never dereferenced.
void VLKError::RemovePostedError(ErrorNotice* notice) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ErrorNotice* prev = nullptr;
  for (ErrorNotice* p = m_head; p; prev = p, p = p->next) {
    if (p != notice) continue;
    if (prev) prev->next = p->next;
    else m_head = p->next;
    // Without this step the next post would link its notice to freed memory.
    if (m_tail == p) m_tail = prev;
    delete p;
    return;
  }
  assert(!"RemovePostedError: notice not in the list");
}

void VLKError::WriteToErrorLog(const char* file, int line, const char* text) {
  std::lock_guard<std::recursive_mutex> lock(LogMutex());
  CommentPrintf("WriteToErrorLog('%s', %d, '%s')\n", file ? file : "", line, text ? text : "");
  unsigned char rec[kErrorLogRecordSize];
  BuildRecord(rec, file, line, text);
  // The notice gets the record's copy of the text, already cut and zero-ended. It is posted before
  // the file is touched, so a failing log file does not hold it back.
  PostErrorMsg(file, line, reinterpret_cast<const char*>(rec + 72));
  WriteRecord(rec);
}

VLKError& GlobalErrorLog() {
  // Built with no window, so PostErrorMsg queues nothing for it until SetNotifyWindow supplies
  // one.
  static VLKError global(nullptr);
  return global;
}

void LogError(VLKError* log, const char* file, int line, const char* format, ...) {
  if (!log) return;
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  log->WriteToErrorLog(file, line, text.c_str());
}

void LogSystemError(VLKError* log, const char* file, int line, const char* format, ...) {
  // Saved first, because the formatting below may change errno.
  int err = errno;
  if (!log) return;
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  char buf[256];
  // The GNU strerror_r returns the message pointer, which may lead to a fixed string and not to
  // buf, so the result is what gets appended.
  text += strerror_r(err, buf, sizeof buf);
  log->WriteToErrorLog(file, line, text.c_str());
}

// Null or an empty string clears the choice, and the next write then settles on the current
// folder.
void SetErrorLogDirectory(const char* directory) {
  std::lock_guard<std::recursive_mutex> lock(LogMutex());
  LogDirectory() = directory ? directory : "";
}

std::string ErrorLogPath() {
  std::lock_guard<std::recursive_mutex> lock(LogMutex());
  return LogPathFor(false);
}

// ---- dump ----

HRESULT DumpErrorsToFile(const char* outputPath) {
  std::lock_guard<std::recursive_mutex> lock(LogMutex());
  CommentPrintf("DumpErrorsToFile('%s')\n", outputPath ? outputPath : "");
  if (!outputPath) return E_FAIL;
  std::string path = LogPathFor(false);
  std::string text;
  // S_OK covers a missing log as well as a readable one, S_FALSE means a different magic, and
  // E_FAIL an unreadable or damaged log. The report is written in each of these cases.
  HRESULT hr = S_OK;
  bool headerValid = false;
  {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      text = "0 Records\n";
    } else {
      LockedFile f(path, O_RDONLY, LOCK_SH);
      unsigned char hb[kErrorLogHeaderSize];
      Header h;
      if (f.fd < 0 || ReadAllAt(f.fd, hb, sizeof hb, 0) < kErrorLogHeaderSize) {
        text = "Can't read Error.log header\n";
        hr = E_FAIL;
      } else if ((h = ParseHeader(hb)).magic != kErrorLogMagic) {
        text = "Invalid Error.log header\n";
        hr = S_FALSE;
      } else if (!HeaderFieldsSound(h)) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Damaged Error.log header: count %u, next %u\n", h.count, h.next);
        text = msg;
        hr = E_FAIL;
      } else {
        headerValid = true;
        char line[64];
        std::snprintf(line, sizeof line, "%d Records\n", static_cast<int>(h.count));
        text = line;
        // Steps back count slots from next to the oldest record. In a ring of N slots, next 3 and
        // count 5 give -2, so N - 2; a full ring gives next itself.
        int index = static_cast<int>(h.next) - static_cast<int>(h.count);
        if (index < 0) index += kErrorLogRecords;
        for (std::uint32_t k = 0; k < h.count; ++k) {
          unsigned char rec[kErrorLogRecordSize];
          off_t offset = kErrorLogHeaderSize + static_cast<off_t>(index) * kErrorLogRecordSize;
          if (ReadAllAt(f.fd, rec, sizeof rec, offset) < kErrorLogRecordSize) {
            CommentPrintf("DumpErrorsToFile: cant read record %d of '%s'\n", index, path.c_str());
            std::snprintf(line, sizeof line, "Can't read record %d\n", index);
            text += line;
            hr = E_FAIL;
            break;
          }
          text += RecordLine(rec);
          index = index + 1 == kErrorLogRecords ? 0 : index + 1;
        }
      }
    }
  }  // the log is closed and unlocked before anything below may log
  // A flock belongs to one opening of the file, so LogError called inside the block above would
  // open the log again and wait forever for this function's own shared lock.
  if (!WriteOutput(outputPath, text)) {
    // Logging to a missing or invalid log would make WriteRecord create or rebuild it, so the
    // failure is logged only when the header was valid.
    if (headerValid) LogError(&GlobalErrorLog(), __FILE__, __LINE__, "Assertion failed: fpout");
    else CommentPrintf("DumpErrorsToFile: cant create '%s'\n", outputPath);
    return E_FAIL;
  }
  return hr;
}
