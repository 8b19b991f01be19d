// Paths, file tests, directory searches and the C-stream file classes.
//
// Paths are POSIX paths: '/' separates, a path is absolute when it starts with '/'. Builders
// turn '\' (from stored Windows-style paths) into '/'. Files are binary: nothing translates
// line ends, so files with CR LF lines write "\r\n" themselves.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/core/Types.h"

constexpr int kMaxPath = 260;

// Attribute bits of directory entries.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;  // names starting with '.'
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;  // devices, sockets, pipes
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;  // every regular file

// One directory entry found by a search.
struct FindRecord {
  DWORD attributes = 0;
  std::int64_t created = 0;   // status change time, seconds since 1970
  std::int64_t accessed = 0;
  std::int64_t written = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;  // identity of the entry's target, for walks that must not loop
  std::uint64_t inode = 0;
  bool symlink = false;      // the name is a symbolic link (attributes are its target's)
  char name[kMaxPath] = {};
};

// A directory search: "dir/pattern" with the wildcards * ? [..], matched ignoring case
// ("*.*" matches every name). A pattern without wildcards looks up that one name.
// Symbolic links report their target's attributes and set `symlink`; dangling links are skipped.
class FindData {
 public:
  FindData() = default;
  FindData(const FindData&) = delete;
  FindData& operator=(const FindData&) = delete;
  ~FindData();

  BOOL first(const char* pattern);  // 1 when an entry was found
  BOOL next();                      // 1 while entries come
  void close();

  const char* name() const { return rec.name; }
  int attributes() const { return static_cast<int>(rec.attributes & 0xFF); }
  bool isDirectory() const { return (rec.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  bool isSymlink() const { return rec.symlink; }
  std::uint64_t size() const { return rec.size; }
  std::int64_t writeTime() const { return rec.written; }
  const FindRecord& record() const { return rec; }

  // 0 for "." and ".."; 0xFF accepts everything else; otherwise the directory bit must equal
  // the filter's and a nonzero filter must share a bit with the entry (0: files, 0x10: folders).
  BOOL matches(int filter) const;

 private:
  bool fill(const std::string& name);
  bool readNext();

  FindRecord rec;
  void* m_dir = nullptr;  // DIR*
  std::string m_folder;
  std::string m_pattern;
  bool m_single = false;
};

BOOL IsAbsolutePath(const char* text);  // starts with '/'
BOOL IsDriveRoot(const char* text);     // exactly "/"
BOOL FileExists(const char* pattern, FindRecord* out = nullptr);
BOOL DirectoryExists(const char* pattern, FindRecord* out = nullptr);
BOOL FindFileWithAttributes(const char* pattern, DWORD wanted, FindRecord* out = nullptr);
// Creates every folder along the path (existing ones are left alone). Returns 0.
int MakeDirectories(const char* path, unsigned mode = 0777);
// $TMPDIR, else $TEMP, else $TMP without trailing separators; "/tmp" when that is empty or "/".
std::string GetTempDirectory();
// The lexical full form of a path (relative to the current folder, "." and ".." folded);
// empty when the current folder cannot be had.
std::string FullPathOf(const char* path);

// A path in a fixed buffer of 260 characters; queries write into `part`.
class PathName {
 public:
  PathName() = default;
  explicit PathName(const char* text);

  const char* build(const char* name, const char* directory = nullptr, const char* defaultExt = nullptr);
  const char* append(const char* name, const char* defaultExt = nullptr);
  BOOL makeFull();
  const char* dir();             // up to the last '/' ("/" for a file in the root)
  const char* fileName() const;  // after the last '/'
  const char* title();           // file name cut before its first '.'
  const char* ext() const;       // after the last '.' of the file name, or null
  void setExt(const char* extension);
  void toSlashes();

  operator const char*() const { return path; }
  const char* c_str() const { return path; }

  char path[kMaxPath] = {};
  char part[kMaxPath] = {};

 private:
  void addDefaultExt(const char* defaultExt);
};

// A path in a growable string.
class PathString : public std::string {
 public:
  PathString() = default;
  PathString(const char* text) : std::string(text ? text : "") {}
  PathString(const std::string& text) : std::string(text) {}
  PathString(const char* name, const char* directory, const char* extension = nullptr);

  static PathString join(const char* directory, const char* name, const char* extension = nullptr);
  PathString& make(const char* name, const char* directory, const char* extension = nullptr);
  PathString& append(const char* name, const char* extension = nullptr);
  BOOL makeFull();
  PathString dir() const;
  PathString fileName() const;
  PathString title() const;  // file name cut before its last '.'
  PathString ext() const;    // after the last '.' of the file name; empty when none
  PathString& setExt(const char* extension);
  PathString& toSlashes();
};

// A C stream that the object owns or merely attaches.
class File {
 public:
  File() = default;
  explicit File(std::FILE* stream);  // attached, not owned
  File(const char* path, const char* mode, int bufferSize = -1);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File();

  BOOL open(const char* path, const char* mode);
  void close();
  bool isOpen() const { return m_fp != nullptr; }
  std::FILE* stream() const { return m_fp; }
  long tell();
  long seek(long offset, int origin);
  BOOL setBuffer(char* buffer, int size);
  BOOL flush();
  long size();
  int getChar();
  int putChar(int c);
  int read(void* buffer, int count);
  int write(const void* buffer, int count);
  int writeString(const char* text);
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int vprintf(const char* format, va_list args);

  // Lines: see FileFio::readLine. Each returns the text, or null at the end with nothing read.
  const char* readLine(std::string& out, int* length, BOOL lineFeedEnds, BOOL keepCarriageReturn);
  const char* readLine(std::string& out, BOOL strip, BOOL lineFeedEnds);
  char* readLine(char* buffer, int size, int* length, BOOL strip, BOOL carriageReturnFlag);
  char* readLine(char* buffer, int size, BOOL strip, BOOL lineFeedEnds);

 private:
  std::FILE* m_fp = nullptr;
  bool m_owns = true;
};

// A buffered file over File, with its own read and write buffer.
class FileFio {
 public:
  FileFio() = default;
  FileFio(const char* path, const char* mode, int bufferSize = 4096);
  FileFio(const FileFio&) = delete;
  FileFio& operator=(const FileFio&) = delete;

  virtual int read(void* buffer, int length);
  virtual int write(const void* data, int length);
  virtual int flush();
  virtual ~FileFio();
  virtual int putChar(int c);

  BOOL open(const char* path, const char* mode, int bufferSize = 4096);
  BOOL close();  // flushes a written file; 0 when that failed
  bool isOpen() const { return m_open; }
  void setBufferSize(int size);
  File* file() const { return m_file; }

  // Reads a line into buffer (at most size - 1 bytes). A line ends at LF when lineFeedEnds,
  // else at CR LF, or at an LF that is the line's first character (other LFs stay inside).
  // strip removes a final LF and a CR before it. Null at the end with nothing read.
  char* readLine(char* buffer, int size, BOOL strip, BOOL lineFeedEnds);
  // As above without stripping; with carriageReturnEnds a CR (or CR LF as one) ends the line.
  char* readLine(char* buffer, int size, int* length, BOOL lineFeedEnds, BOOL carriageReturnEnds);
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The whole file (size 0) or its first size bytes; 1 on success.
  BOOL loadText(std::string& out, long size = 0);
  BOOL saveText(const std::string& text);
  // With the window layer's windows (SetWindowText / GetWindowText).
  template <class Wnd>
  BOOL loadWindowText(Wnd& wnd, long size = 0) {
    std::string text;
    if (!loadText(text, size)) return FALSE;
    wnd.SetWindowText(text.c_str());
    return TRUE;
  }
  template <class Wnd>
  BOOL saveWindowText(Wnd& wnd) {
    std::string text = wnd.GetWindowText();
    return saveText(text);
  }

 private:
  int getByte();
  void ungetByte();
  bool canWrite() const;
  bool canRead() const;

  File* m_file = nullptr;
  char* m_buffer = nullptr;
  int m_cursor = 0;  // read position in the buffer
  int m_used = 0;    // bytes buffered for writing
  int m_filled = 0;  // bytes in the read buffer
  int m_size = 0;
  std::string m_mode;
  bool m_ownsFile = true;
  bool m_open = false;
};
