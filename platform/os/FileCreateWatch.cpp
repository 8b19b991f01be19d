/*
 * Turns inotify events into callbacks with file paths, for whole folder trees. Start registers a
 * watch for each folder through AddTree and then starts the thread; Run waits on both inotify and
 * a pipe, and calls AddTree again for folders that appear later. m_folders links watch descriptors
 * to paths and has no lock: Start fills it before the thread exists, the thread alone uses it
 * after that, and Stop clears it after the join.
 */
#include "platform/os/FileCreateWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_ONLYDIR;
constexpr int kMaxDepth = 16;
}  // namespace

FileCreateWatch::~FileCreateWatch() { Stop(); }

bool FileCreateWatch::Start(const std::vector<std::string>& roots, Callback callback, int maxFolders) {
  Stop();
  m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) return false;
  if (pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(m_fd);
    m_fd = -1;
    return false;
  }
  m_callback = std::move(callback);
  m_maxFolders = maxFolders;
  for (const auto& r : roots) AddTree(r, 0, false);
  if (m_folders.empty()) {
    Stop();
    return false;
  }
  m_thread = std::thread([this] { Run(); });
  return true;
}

void FileCreateWatch::Stop() {
  // The byte in the pipe wakes Run, and the join comes before the descriptors are closed because
  // Run still uses them. The callback must not call Stop: the thread would be joining itself.
  if (m_thread.joinable()) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(m_stopPipe[1], &c, 1);
    m_thread.join();
  }
  for (int& fd : m_stopPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_folders.clear();
}

void FileCreateWatch::AddTree(const std::string& folder, int depth, bool report) {
  if (depth > kMaxDepth || static_cast<int>(m_folders.size()) >= m_maxFolders) return;
  // The watch comes before the listing, so a file made in between is not missed, though it may be
  // reported twice.
  const int wd = inotify_add_watch(m_fd, folder.c_str(), kFolderEvents);
  if (wd < 0) return;
  auto known = std::find_if(m_folders.begin(), m_folders.end(), [wd](auto& f) { return f.first == wd; });
  if (known != m_folders.end()) return;  // the same folder reached twice (a link or a bind mount)
  m_folders.emplace_back(wd, folder);
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string child = folder + "/" + e->d_name;
    struct stat st {};
    // lstat does not follow links, so a link to a folder counts as a plain entry and is not
    // descended into.
    if (lstat(child.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) AddTree(child, depth + 1, report);
    else if (report && m_callback) m_callback(child);
  }
  closedir(d);
}

void FileCreateWatch::Run() {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    const ssize_t n = read(m_fd, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // Advances first, so that each continue below moves on to the next event.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      auto it = std::find_if(m_folders.begin(), m_folders.end(), [ev](auto& f) { return f.first == ev->wd; });
      if (it == m_folders.end()) continue;
      if (ev->mask & (IN_DELETE_SELF | IN_IGNORED)) {
        m_folders.erase(it);
        continue;
      }
      if (ev->len == 0 || ev->name[0] == '\0') continue;
      // A string of its own, because AddTree may grow m_folders and leave the iterator invalid.
      const std::string path = it->second + "/" + ev->name;
      if (ev->mask & IN_ISDIR) {
        // Files may have been made in it before its watch began.
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) AddTree(path, 1, true);
        continue;
      }
      if (ev->mask & IN_CREATE) {
        // A plain file is reported once written; a link is complete when it appears.
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
      }
      if (m_callback) m_callback(path);
    }
  }
}

}  // namespace platform
