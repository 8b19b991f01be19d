// The directory copy engine: copies the entries of folder trees on a worker thread and
// reports to a window by posted messages (a file starts, progress of the whole run, the end).
//
// Files are created exclusively, never through a link, and every write is checked. A new
// file is written in its place, recorded first; a file that replaces another, or a program
// checked against the manifest, is written under a temporary name beside it and renamed into
// place once whole. A replaced file keeps its old copy through the journal until the run is
// committed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Thread.h"
#include "platform/core/Types.h"

class CInstallJournal;

enum CopyKind { kCopyProgramFiles = 1, kCopyZipTables = 2, kCopyMusicFiles = 3 };

struct CDirCopyEntry {
  std::string source;
  std::string destination;
  std::uint64_t size = 0;
  int kind = 0;
};

// The text of the "install image is corrupt" failure.
extern const char* const kCorruptImageText;

// The exception record of setAttrib.
class ExceptInfo {
 public:
  ExceptInfo(const char* message, const char* argument, const char* file, int line);
  ExceptInfo(const ExceptInfo& other);
  ExceptInfo& operator=(const ExceptInfo&) = delete;
  virtual ~ExceptInfo();
  char* m_message = nullptr;
  char* m_argument = nullptr;
  char* m_file = nullptr;
  int m_line = -1;
};

// Sets the classic attribute bits of a file (0x01 read-only clears the write bits, else they
// are given back to the owner); throws ExceptInfo for a null name. 1 or 0.
int setAttrib(const char* fileName, unsigned attributes);

class CDirCopy {
 public:
  CDirCopy();
  ~CDirCopy();
  CDirCopy(const CDirCopy&) = delete;
  CDirCopy& operator=(const CDirCopy&) = delete;

  HRESULT Init(HWND notifyWindow, UINT notifyMessage);
  void Reset();
  void AddTree(const std::string& sourceFolder, const std::string& destinationFolder, int kind);
  void RemoveMatching(const std::string& text);
  HRESULT Start();
  HRESULT Abort();
  HRESULT CopyFile(const std::string& source, const std::string& destination, int kind);

  // The file being copied, read consistently while the thread may move on.
  void GetCurrent(std::string* source, std::string* destination, int* kind) const;
  bool IsRunning() const { return m_thread.isRunning(); }
  HRESULT Result() const { return m_result; }

  // Program files are checked against a manifest: relative path (below `m_manifestRoot`) to
  // SHA-256. Without a manifest nothing is checked.
  bool LoadManifest(const std::string& manifestFile, const std::string& root);
  // Hashes of the program files as written (destination path to SHA-256).
  std::map<std::string, std::string> Hashes() const;

  HWND m_notifyWindow = nullptr;
  UINT m_notifyMessage = 0;
  std::uint64_t m_total = 0;
  std::atomic<HRESULT> m_result{0};
  Thread m_thread;
  std::string* m_errorText = nullptr;
  std::vector<CDirCopyEntry> m_entries;
  std::uint64_t m_copied = 0;
  int m_scale = 100;
  CInstallJournal* m_journal = nullptr;  // every change is journalled first when set
  // Called on the copy thread before each file (tests pick a point to stop at).
  std::function<void(std::size_t index, const CDirCopyEntry&)> m_beforeFile;
  std::function<void(const CDirCopyEntry&, std::uint64_t written)> m_afterBlock;

 private:
  static void CopyThrd(void* self);
  void Run();
  void Post(WPARAM w, LPARAM l);
  HRESULT Fail(int stringId, const std::string& path);
  HRESULT Corrupt();
  // Checks the entries before anything is written: links, devices, manifest.
  HRESULT CheckEntries();
  void ProgressPost();

  // The steps of CopyFile, in their order.
  struct FileCopy;
  enum class Opened { kYes, kNo, kKept };
  void Announce(const std::string& source, const std::string& destination, int kind);
  bool MakeFolder(const std::string& folder);
  bool OpenSource(FileCopy& file);
  HRESULT Keep(FileCopy& file);  // the destination stays as it is; its bytes count as copied
  Opened OpenDestination(FileCopy& file, bool existed);
  HRESULT CopyBlocks(FileCopy& file);
  HRESULT CloseFiles(FileCopy& file, HRESULT result);
  HRESULT CheckHash(FileCopy& file);
  HRESULT MoveIntoPlace(const FileCopy& file);

  mutable std::mutex m_currentLock;
  std::string m_currentSource;
  std::string m_currentDestination;
  int m_currentKind = 0;
  std::string m_badEntry;  // a link or special file met by AddTree
  bool m_haveManifest = false;
  std::string m_manifestRoot;
  std::map<std::string, std::string> m_manifest;
  mutable std::mutex m_hashLock;
  std::map<std::string, std::string> m_hashes;
  // The copy thread's block buffer, and the folder it made last: files of one folder come
  // one after another, and neither is worth doing again for each of them.
  std::vector<char> m_buffer;
  std::string m_madeFolder;
  bool m_kernelCopy = true;  // false once the file system refused to copy within the kernel
};
