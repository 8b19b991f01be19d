// The file-creation hook: reports files that are finished being written (IN_CLOSE_WRITE),
// moved in (IN_MOVED_TO) or created as symbolic links anywhere below the watched folders,
// through inotify. Folders made later below them are watched too, and the files already in
// such a folder when its watch begins are reported.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class FileCreateWatch {
 public:
  // Called on the watch's own thread with the full path of each new file.
  using Callback = std::function<void(const std::string& path)>;

  FileCreateWatch() = default;
  ~FileCreateWatch();
  FileCreateWatch(const FileCreateWatch&) = delete;
  FileCreateWatch& operator=(const FileCreateWatch&) = delete;

  // Watches the folders that exist among `roots` (up to `maxFolders` folders in all). False
  // when inotify is not available or none of the roots could be watched.
  bool Start(const std::vector<std::string>& roots, Callback callback, int maxFolders = 8192);
  void Stop();
  bool IsRunning() const { return m_thread.joinable(); }

 private:
  void Run();
  void AddTree(const std::string& folder, int depth, bool report);

  int m_fd = -1;
  int m_stopPipe[2] = {-1, -1};
  int m_maxFolders = 0;
  std::vector<std::pair<int, std::string>> m_folders;  // watch descriptor, folder
  Callback m_callback;
  std::thread m_thread;
};

}  // namespace platform
