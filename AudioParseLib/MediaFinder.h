// Searches folder trees for music files on a worker thread and keeps what it finds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "Argv.h"
#include "AudioParseLib/MediaInfo.h"
#include "Thread.h"
#include "platform/core/Types.h"

// wParam of the owner's message.
enum : WPARAM {
  kFinderFinished = 0,
  kFinderRecordAdded = 1,
  kFinderEnteringFolder = 2,
};

// The owner's pause flag. The worker waits while it is set and goes on the moment the owner
// clears it, so a short hold costs the search no more than the hold itself.
class FinderHold {
public:
  FinderHold& operator=(int value);
  operator int() const;
  // Waits while set or until `stopped` holds (looked at every 50 ms); false when stopped.
  bool WaitWhileSet(const std::function<bool()>& stopped);

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cleared;
  int m_value = 0;
};

class MediaFinder {
public:
  MediaFinder() = default;
  ~MediaFinder();
  MediaFinder(const MediaFinder&) = delete;
  MediaFinder& operator=(const MediaFinder&) = delete;

  int Init(HWND window, UINT message);
  // Searches the folders for files with the extensions (without the dot, any case).
  int Start(const strargv& folders, const strargv& extensions);
  int Stop();
  bool IsRunning() const;
  void Close();
  HRESULT GetFoundFileName(int index, std::string& out);
  HRESULT GetFoundLength(int index, double& seconds);
  int GetFoundCount();
  HRESULT GetFound(int index, MediaInfo& out);
  // Empties the records found so far (their names still count as found).
  void ClearFound();
  // A folder of the system's own file systems (/proc, /sys, /dev, /run), links resolved: the
  // search never enters one, also below a folder it was given.
  static bool IsSystemFolder(const std::string& path);
  std::string CurrentFolder();

  // While not 0 the worker waits before entering a folder and before adding a record; the
  // owner sets and clears it (also before Init and Start).
  FinderHold hold;

private:
  void ThreadMain();
  void SearchFolder(const std::string& folder, int depth);
  void AddFile(const std::string& path);
  bool WaitWhileHeld();
  bool IsTrash(const std::string& path, const std::string& parent) const;
  void Post(WPARAM what);

  strargv m_folders;
  strargv m_extensions;
  Thread m_thread;
  // True from Start until the search has ended, cleared before the owner hears of the end: the
  // thread itself runs on a moment after that.
  std::atomic<bool> m_searching{false};
  HWND m_window = nullptr;
  UINT m_message = 0;
  std::vector<MediaInfo> m_found;
  std::unordered_set<std::string> m_foundNames;  // paths found, for the duplicate check
  std::mutex m_lock;
  std::string m_currentFolder;
  std::string m_homeTrash;
  std::unordered_set<std::string> m_visited;  // device:inode of folders entered this search
};
