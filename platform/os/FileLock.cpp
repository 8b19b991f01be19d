#include "platform/os/FileLock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

FileLock::FileLock(const std::string& path, bool exclusive) {
  std::string lockPath = path + ".lock";
  // A reader makes nothing: without a lock file no writer has been there, and writers replace
  // the data file by rename, so a reader always sees a whole one.
  // Opened without waiting: a FIFO under the lock's name would otherwise hold a reader until
  // some writer opened it.
  fd_ = exclusive ? open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600)
                  : open(lockPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the flock
}

FolderLock::FolderLock(std::string folder) : folder_(std::move(folder)) {}

FolderLock::~FolderLock() { Release(); }

FolderLock::State FolderLock::TryTake() {
  if (fd_ >= 0) return State::Held;
  error_.clear();
  // Not inherited by the programs this one starts: the lock goes with this process alone.
  const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = folder_ + ": " + std::strerror(errno);
    return State::Failed;
  }
  int r;
  while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r == 0) {
    fd_ = fd;
    return State::Held;
  }
  const int e = errno;
  close(fd);
  if (e == EWOULDBLOCK) return State::Busy;
  error_ = folder_ + ": " + std::strerror(e);
  return State::Failed;
}

FolderLock::State FolderLock::Take(int ms) {
  for (int waited = 0;; waited += 50) {
    const State s = TryTake();
    if (s != State::Busy || waited >= ms) return s;
    const timespec pause{0, 50 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

void FolderLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing lets go of the flock
  fd_ = -1;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& data, unsigned newMode) {
  struct stat st {};
  mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : newMode;
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  fchmod(fd, mode);
  const char* p = data.data();
  size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace platform
