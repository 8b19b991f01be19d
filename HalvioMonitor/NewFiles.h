// The watch for new music files: the file-creation hook reports files below the user's
// folders; MP3 and WAV names (and links to them) are handed to the owner window as message
// 0x465 with the path's address in wParam, on the owner's own thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "platform/os/FileCreateWatch.h"

constexpr UINT WM_MP3_FILE_CREATION = 0x465;

class TrackFileCreate {
 public:
  TrackFileCreate() = default;
  ~TrackFileCreate() { Destroy(); }
  TrackFileCreate(const TrackFileCreate&) = delete;
  TrackFileCreate& operator=(const TrackFileCreate&) = delete;

  // Starts watching for `owner` (a window of the calling thread); one watch at a time.
  void Create(HWND owner, UINT message);
  void Destroy();
  bool IsWatching() const { return m_watch.IsRunning(); }

  // The folders watched: $HALVIO_WATCH_DIRS (colon-separated) when set, else the user's
  // Music, Downloads and Desktop folders.
  static std::vector<std::string> WatchFolders();
  // The path to list for a created file: a link is replaced by its target; empty unless the
  // name ends in MP3 or WAV (any case, no dot required).
  static std::string MusicPathFor(const std::string& path);

 private:
  void Deliver();

  HWND m_owner = nullptr;
  UINT m_message = 0;
  HWND m_notifyWindow = nullptr;  // hidden window on the owner's thread
  std::mutex m_lock;
  std::deque<std::string> m_pending;
  platform::FileCreateWatch m_watch;
};
