/*
 * Copies a list of files on a worker thread, checks program files against a manifest of SHA-256
 * sums, and reports to a window by posted messages: 0 for a new file, 1 for progress, 2 for the
 * end with the result. Init clears the list, so it comes before AddTree fills it and
 * RemoveMatching thins it; Start then hands the list to Run, which takes the entries in order
 * through CopyFile. m_result is shared by the worker and Abort, and a negative value ends the run.
 * When a journal is set, it is told of folders, new files and replacements before they are made.
 */
#include "HalvioSetup/DirCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Diag.h"
#include "FilePath.h"
#include "HalvioSetup/Journal.h"
#include "InstallRecord.h"
#include "StrUtil.h"
#include "platform/core/Window.h"
#include "platform/os/FileLock.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

const char* const kCorruptImageText = "The Velk Halvio Install image is corrupt.";

namespace {

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kChunk = 32 * kBlock;  // one progress post per 128 KB

char* CopyText(const char* s) {
  if (!s) return nullptr;
  char* out = new char[std::strlen(s) + 1];
  std::strcpy(out, s);
  return out;
}

// Puts the path in place of the first "%s" only; "Cannot read %s." with "/a/b" gives "Cannot read
// /a/b.". The path is inserted as plain text, so percent signs in it have no effect.
std::string Format(const std::string& pattern, const std::string& path) {
  const auto at = pattern.find("%s");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + path + pattern.substr(at + 2);
}

// A write may take only part of the data: if 100000 of 131072 bytes go out, the next round offers
// the remaining 31072. A write of nothing counts as failure, which keeps the loop from running
// forever.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The process's file-creation mask; every bit when it cannot be read.
mode_t CreationMask() {
  // Read from /proc because umask() can only tell the mask by changing it, for all threads at
  // once. The value is read once and kept; a line "Umask: 0022" is parsed as octal and gives 022.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return static_cast<mode_t>(07777);
  }();
  return mask;
}

bool IsProfileName(const std::string& name) { return StrCmpNoCase(name.c_str(), "Halvio.INI") == 0; }

}  // namespace

ExceptInfo::ExceptInfo(const char* message, const char* argument, const char* file, int line)
    : m_message(CopyText(message)), m_argument(CopyText(argument)), m_file(CopyText(file)), m_line(line >= 0 ? line : -1) {}

// Each object owns its three strings and deletes them, so a copy needs its own duplicates.
ExceptInfo::ExceptInfo(const ExceptInfo& other)
    : m_message(CopyText(other.m_message)),
      m_argument(CopyText(other.m_argument)),
      m_file(CopyText(other.m_file)),
      m_line(other.m_line) {}

ExceptInfo::~ExceptInfo() {
  delete[] m_message;
  delete[] m_argument;
  delete[] m_file;
  m_line = -1;
}

// Returns 1 when the mode was changed and 0 when the file is missing, is not a regular file or
// chmod fails; a null name throws. Bit 0x01 takes away every write permission (0644 becomes 0444);
// without it only the owner gets writing back (0444 becomes 0644).
int setAttrib(const char* fileName, unsigned attributes) {
  if (!fileName) throw ExceptInfo("Invalid fileName in call to setAttrib", "fileName", __FILE__, __LINE__);
  struct stat st {};
  if (::lstat(fileName, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  mode_t mode = st.st_mode & 07777;
  if (attributes & 0x01) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  return ::chmod(fileName, mode) == 0 ? 1 : 0;
}

CDirCopy::CDirCopy() = default;

CDirCopy::~CDirCopy() { m_thread.stop(); }

HRESULT CDirCopy::Init(HWND notifyWindow, UINT notifyMessage) {
  Reset();
  m_notifyWindow = notifyWindow;
  m_notifyMessage = notifyMessage;
  return 0;
}

void CDirCopy::Reset() {
  // The worker walks m_entries without a lock, so it is stopped before the list is cleared. A
  // loaded manifest is kept. The error text pointer is dropped, so a caller has to set it again
  // after Init.
  m_thread.stop();
  m_total = 0;
  m_copied = 0;
  m_errorText = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_currentLock);
    m_currentSource.clear();
    m_currentDestination.clear();
  }
  m_entries.clear();
  m_badEntry.clear();
  m_notifyWindow = nullptr;
  m_notifyMessage = 0;
}

// Mirrors the source tree in the destination paths. A folder that cannot be opened adds nothing,
// and an empty one leaves no entry, so it is not made at the destination.
void CDirCopy::AddTree(const std::string& sourceFolder, const std::string& destinationFolder, int kind) {
  DIR* dir = ::opendir(sourceFolder.c_str());
  if (!dir) return;
  // The names are gathered and the folder closed before going deeper, so nested folders do not
  // each hold a descriptor open.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    const std::string source = sourceFolder + "/" + name;
    const std::string destination = destinationFolder + "/" + name;
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      AddTree(source, destination, kind);
    } else if (S_ISREG(st.st_mode)) {
      m_entries.push_back({source, destination, static_cast<std::uint64_t>(st.st_size), kind});
    } else if (m_badEntry.empty()) {
      // A link or a device on the medium is never followed; the run refuses the medium.
      m_badEntry = source;
    }
  }
}

void CDirCopy::RemoveMatching(const std::string& text) {
  for (std::size_t i = 0; i < m_entries.size();) {
    if (stristr(m_entries[i].source.c_str(), text.c_str())) {
      CommentPrintf("Removing %s from the copy.\n", m_entries[i].source.c_str());
      // The next entry slides into position i, so i advances only when nothing was erased.
      m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Returns false at the first line that does not fit, blank lines included; 67 is 64 hex digits,
// two separator characters and a name of at least one. For a name listed twice the last sum
// counts.
bool CDirCopy::LoadManifest(const std::string& manifestFile, const std::string& root) {
  m_manifest.clear();
  m_manifestRoot = root;
  std::string text;
  m_haveManifest = true;  // a missing manifest is a corrupt image, not an unchecked one
  if (!platform::ReadWholeFile(manifestFile, text)) return false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // "<64 hex>  <relative path>" (sha256sum's text form; a '*' marks binary mode)
    if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) return false;
    std::string name = line.substr(66);
    // Names must match the relative paths computed later from m_manifestRoot, so "./bin/x" is
    // stored as "bin/x".
    if (name.rfind("./", 0) == 0) name = name.substr(2);
    m_manifest[name] = line.substr(0, 64);
  }
  return true;
}

std::map<std::string, std::string> CDirCopy::Hashes() const {
  std::lock_guard<std::mutex> guard(m_hashLock);
  return m_hashes;
}

HRESULT CDirCopy::Start() {
  if (m_thread.isRunning()) return E_FAIL;
  m_thread.start(&CDirCopy::CopyThrd, this, "CDirCopy::CopyThrd");
  return 0;
}

HRESULT CDirCopy::Abort() {
  if (!m_thread.isRunning()) return E_FAIL;
  // The result is set before the stop request, and Run replaces it only while it is not negative.
  // An abort during the last file therefore still ends as E_ABORT, even if that file was copied
  // whole.
  m_result = E_ABORT;
  m_thread.requestStop();
  return 0;
}

void CDirCopy::GetCurrent(std::string* source, std::string* destination, int* kind) const {
  std::lock_guard<std::mutex> guard(m_currentLock);
  if (source) *source = m_currentSource;
  if (destination) *destination = m_currentDestination;
  if (kind) *kind = m_currentKind;
}

void CDirCopy::Post(WPARAM w, LPARAM l) {
  if (m_notifyWindow) ::PostMessage(m_notifyWindow, m_notifyMessage, w, l);
}

void CDirCopy::ProgressPost() {
  // All-empty copies have nothing to divide by: they are complete at once.
  const std::int64_t percent =
      m_total == 0 ? m_scale
                   : static_cast<std::int64_t>(m_scale) * static_cast<std::int64_t>(m_copied) / static_cast<std::int64_t>(m_total);
  Post(1, static_cast<LPARAM>(percent));
}

// The text goes through m_errorText into the caller's string, written on the worker thread before
// the end message is posted.
HRESULT CDirCopy::Fail(int stringId, const std::string& path) {
  if (m_errorText) *m_errorText = Format(LoadStringResource(static_cast<UINT>(stringId)), path);
  return E_FAIL;
}

HRESULT CDirCopy::Corrupt() {
  if (m_errorText) *m_errorText = kCorruptImageText;
  return E_FAIL;
}

// Refuses the whole run before the first file is written. Only program files have to be listed:
// with root "/m", the source "/m/bin/a" is looked up as "bin/a". A manifest that was asked for but
// is empty counts as corrupt.
HRESULT CDirCopy::CheckEntries() {
  if (!m_badEntry.empty()) return Corrupt();
  if (!m_haveManifest) return 0;
  if (m_manifest.empty()) return Corrupt();
  for (const auto& e : m_entries) {
    if (e.kind != kCopyProgramFiles) continue;
    const std::string rel = fs::path(e.source).lexically_relative(m_manifestRoot).string();
    if (!m_manifest.count(rel)) return Corrupt();
  }
  // Every listed file must be there (a Refresh leaves out the profile on purpose).
  for (const auto& [rel, sha] : m_manifest) {
    struct stat st {};
    const std::string path = m_manifestRoot + "/" + rel;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Corrupt();
  }
  return 0;
}

void CDirCopy::CopyThrd(void* self) { static_cast<CDirCopy*>(self)->Run(); }

void CDirCopy::Run() {
  m_total = 0;
  m_copied = 0;
  m_madeFolder.clear();
  for (const auto& e : m_entries) m_total += e.size;
  m_result = 0;
  HRESULT check = CheckEntries();
  // A failed check keeps the loop from starting, but the end message is still posted.
  if (FAILED(check)) m_result = check;
  for (std::size_t i = 0; i < m_entries.size() && m_result >= 0; ++i) {
    if (m_thread.stopRequested()) {
      m_result = E_ABORT;
      break;
    }
    if (m_beforeFile) m_beforeFile(i, m_entries[i]);
    const HRESULT r = CopyFile(m_entries[i].source, m_entries[i].destination, m_entries[i].kind);
    if (m_result >= 0) m_result = r;
  }
  Post(2, static_cast<LPARAM>(m_result.load()));
}

// One file on its way: the source open for reading, the destination written in its place or
// under a temporary name beside it.
struct CDirCopy::FileCopy {
  std::string source;
  std::string destination;
  int kind = 0;
  std::string folder;
  std::string temp;  // empty when written in place
  int in = -1;
  int out = -1;
  struct stat st {};  // the source's
  mode_t mode = 0;
  bool hash = false;
  bool inPlace = false;
  Sha256 sha;
};

// Folder, source and destination are prepared in that order, and each failure names the path it
// concerns. The hash is checked before the rename, so a program that does not match never gets its
// final name.
HRESULT CDirCopy::CopyFile(const std::string& source, const std::string& destination, int kind) {
  Announce(source, destination, kind);
  FileCopy file;
  file.source = source;
  file.destination = destination;
  file.kind = kind;
  file.folder = fs::path(destination).parent_path().string();
  if (!MakeFolder(file.folder)) return Fail(23, destination);
  if (!OpenSource(file)) return Fail(22, source);
  // The user's music is never replaced: a file that is already there stays as it is.
  struct stat there {};
  const bool existed = ::lstat(destination.c_str(), &there) == 0;
  if (existed && kind == kCopyMusicFiles) return Keep(file);
  switch (OpenDestination(file, existed)) {
    case Opened::kYes:
      break;
    case Opened::kKept:
      return Keep(file);
    case Opened::kNo:
      ::close(file.in);
      return Fail(23, destination);
  }
  // CloseFiles runs after a failed copy too, so both descriptors are released before the partial
  // file is deleted.
  HRESULT result = CopyBlocks(file);
  result = CloseFiles(file, result);
  if (result >= 0 && file.hash) result = CheckHash(file);
  if (result >= 0 && !file.inPlace) result = MoveIntoPlace(file);
  if (result < 0) {
    CommentPrintf("Deleting partial file %s\n", destination.c_str());
    ::unlink(file.inPlace ? destination.c_str() : file.temp.c_str());
  }
  return result;
}

void CDirCopy::Announce(const std::string& source, const std::string& destination, int kind) {
  {
    std::lock_guard<std::mutex> guard(m_currentLock);
    m_currentSource = source;
    m_currentDestination = destination;
    m_currentKind = kind;
  }
  // Posted after the lock is released. The worker does not wait for the window, so GetCurrent may
  // already name a later file when the message is handled.
  Post(0, 0);
}

bool CDirCopy::MakeFolder(const std::string& folder) {
  if (folder == m_madeFolder) return true;
  if (m_journal) {
    if (!m_journal->MakeFolders(folder)) return false;
  } else {
    MakeDirectories(folder.c_str());
  }
  m_madeFolder = folder;
  return true;
}

bool CDirCopy::OpenSource(FileCopy& file) {
  // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps a pipe from
  // hanging the open. The type is then checked on the open descriptor, so it holds for the very
  // file that is read.
  file.in = ::open(file.source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (file.in < 0 || ::fstat(file.in, &file.st) != 0 || !S_ISREG(file.st.st_mode)) {
    if (file.in >= 0) ::close(file.in);
    return false;
  }
  file.hash = file.kind == kCopyProgramFiles && m_haveManifest;
  // A profile carries settings and passwords: only its owner reads it. Programs stay runnable.
  file.mode = IsProfileName(fs::path(file.destination).filename().string()) ? 0600 : (file.st.st_mode & 0755) | S_IRUSR | S_IWUSR;
  return true;
}

HRESULT CDirCopy::Keep(FileCopy& file) {
  ::close(file.in);
  // A kept file counts as copied; otherwise the progress could not reach its full scale, since
  // m_total includes it.
  m_copied += static_cast<std::uint64_t>(file.st.st_size);
  ProgressPost();
  return S_OK;
}

CDirCopy::Opened CDirCopy::OpenDestination(FileCopy& file, bool existed) {
  // A new file is made in its place: until it is whole nothing else has that name, and a
  // failure or a killed run removes it as recorded. A file that replaces another, and a
  // program checked against the manifest, is written beside its destination and renamed over
  // it once whole and checked.
  file.inPlace = !existed && !file.hash;
  if (file.inPlace) {
    if (m_journal && !m_journal->Created(file.destination)) return Opened::kNo;
    file.out = ::open(file.destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file.mode);
    if (file.out < 0 && errno == EEXIST) {
      if (file.kind == kCopyMusicFiles) return Opened::kKept;
      file.inPlace = false;  // made meanwhile by an earlier entry of this run: replaced as any other
    }
  }
  if (!file.inPlace) {
    // The same folder means the same file system, which rename needs. For "/h/a.dat" and process
    // 812 the name is "/h/.a.dat.setup-tmp812".
    file.temp = file.folder + "/." + fs::path(file.destination).filename().string() + ".setup-tmp" + std::to_string(::getpid());
    if (m_journal && !m_journal->Temp(file.temp)) return Opened::kNo;
    file.out = ::open(file.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file.mode);
  }
  if (file.out < 0) return Opened::kNo;
  // open() strips the bits in the creation mask, so the mode is set again only if it shares some:
  // 0755 does with mask 077, but not with 022.
  if (file.mode & CreationMask()) ::fchmod(file.out, file.mode);
  return Opened::kYes;
}

HRESULT CDirCopy::CopyBlocks(FileCopy& file) {
  std::vector<char>& buffer = m_buffer;
  if (buffer.empty()) buffer.resize(kChunk);
  const std::uint64_t size = static_cast<std::uint64_t>(file.st.st_size);
  std::uint64_t written = 0;
  for (;;) {
    // One move of 32 blocks stands for the 32 block reads the progress is counted in. Bytes
    // that need no hashing move inside the kernel, where it can.
    ssize_t n = 0;
    bool writing = false;
    // Hashing needs the bytes in memory, so hashed files take the read and write path.
    if (!file.hash && m_kernelCopy) {
      n = ::copy_file_range(file.in, nullptr, file.out, nullptr, kChunk, 0);
      // Falls back to reading and writing only while nothing of this file has been moved, so no
      // byte is copied twice. m_kernelCopy stays off for the files that follow.
      if (n < 0 && written == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        m_kernelCopy = false;
        continue;
      }
      // A full disk, a size limit or a quota is blamed on the destination, other kernel copy
      // errors on the source.
      writing = n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT);
    } else {
      n = ::read(file.in, buffer.data(), buffer.size());
      if (n > 0 && !WriteAll(file.out, buffer.data(), static_cast<std::size_t>(n))) {
        writing = true;
        n = -1;
      }
      if (n > 0 && file.hash) file.sha.Update(buffer.data(), static_cast<std::size_t>(n));
    }
    if (n < 0 && !writing && errno == EINTR) continue;
    if (n < 0) return writing ? Fail(23, file.destination) : Fail(22, file.source);
    if (n > 0) {
      const std::uint64_t before = written;
      written += static_cast<std::uint64_t>(n);
      m_copied += static_cast<std::uint64_t>(n);
      // Posts when a 128 KB boundary is crossed, however short the single moves are. A file of
      // 300000 bytes posts at 131072 and 262144, and once more at its end.
      if (written / kChunk != before / kChunk) ProgressPost();
      if (m_afterBlock) m_afterBlock({file.source, file.destination, 0, file.kind}, written);
      if (m_thread.isRunning() && m_thread.stopRequested()) return E_ABORT;
    }
    // The end of the file: an empty move, or its length reached within a block (where the
    // empty move would only confirm it).
    if (n == 0 || (written == size && written % kChunk != 0)) {
      ProgressPost();
      return 0;
    }
  }
}

HRESULT CDirCopy::CloseFiles(FileCopy& file, HRESULT result) {
  ::close(file.in);
  if (result >= 0) {
    const struct timespec times[2] = {file.st.st_atim, file.st.st_mtim};
    ::futimens(file.out, times);
  }
  // Closing can report a write error that was held back until then. An earlier failure keeps its
  // own result and text.
  if (::close(file.out) != 0 && result >= 0) result = Fail(23, file.destination);
  return result;
}

HRESULT CDirCopy::CheckHash(FileCopy& file) {
  const std::string rel = fs::path(file.source).lexically_relative(m_manifestRoot).string();
  const std::string got = file.sha.FinalHex();
  auto it = m_manifest.find(rel);
  // The sums are compared as text, and only a matching one is recorded, under the destination
  // path. The lock is for Hashes, which may be called from another thread.
  if (it == m_manifest.end() || it->second != got) return Corrupt();
  std::lock_guard<std::mutex> guard(m_hashLock);
  m_hashes[file.destination] = got;
  return 0;
}

HRESULT CDirCopy::MoveIntoPlace(const FileCopy& file) {
  // The journal deals with the old file before the rename replaces it; if it refuses, the rename
  // is not tried and CopyFile deletes the temporary file.
  if (m_journal && !m_journal->SetAside(file.destination)) return Fail(23, file.destination);
  if (::rename(file.temp.c_str(), file.destination.c_str()) != 0) return Fail(23, file.destination);
  return 0;
}
