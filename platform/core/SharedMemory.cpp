#include "platform/core/SharedMemory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Folders.h"
#include "platform/core/WindowImpl.h"

namespace platform {
namespace {

// Holds an exclusive flock on a file for the duration of a scope.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

SharedMemory::~SharedMemory() { Close(); }

// Shared memory objects outlive their users unless someone unlinks them, so each block has a
// "users" lock file that every holder keeps a shared flock on: whoever can take it exclusively
// is alone (first to open, or last to close). A "guard" lock file orders opens and closes.
bool SharedMemory::Create(const std::string& name, std::size_t size, bool* existed) {
  Close();
  error_.clear();
  if (existed) *existed = false;
  std::string dir = RuntimeDir();
  if (dir.empty() || size == 0) {
    error_ = dir.empty() ? "no private runtime folder" : "size 0";
    return false;
  }
  // The runtime folder is part of the name, so tests with their own folders never meet.
  std::string dirHash = std::to_string(detail::Fnv1a(dir));
  shmName_ = "/halvio." + std::to_string(getuid()) + "." + dirHash + "." + detail::ObjectFileName("", name);
  if (shmName_.size() > 250) shmName_ = shmName_.substr(0, 250);
  lockBase_ = dir + "/" + detail::ObjectFileName("f-", name);

  FileLock guard(lockBase_ + ".guard");
  usersFd_ = open((lockBase_ + ".users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (!guard.ok() || usersFd_ < 0) {
    error_ = lockBase_ + ": " + std::strerror(errno);
    Close();
    return false;
  }
  bool alone = flock(usersFd_, LOCK_EX | LOCK_NB) == 0;
  if (alone) shm_unlink(shmName_.c_str());  // left behind by a process that died
  flock(usersFd_, LOCK_SH);

  int fd = shm_open(shmName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != getuid()) {
    error_ = shmName_ + (fd < 0 ? std::string(": ") + std::strerror(errno) : ": not ours");
    if (fd >= 0) close(fd);
    Close();
    return false;
  }
  fchmod(fd, 0600);
  if (existed) *existed = !alone;
  if (static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    error_ = shmName_ + ": " + std::strerror(errno);
    close(fd);
    Close();
    return false;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) {
    error_ = shmName_ + ": " + std::strerror(errno);
    Close();
    return false;
  }
  data_ = p;
  size_ = size;
  return true;
}

void SharedMemory::Close() {
  if (usersFd_ < 0) return;
  FileLock guard(lockBase_ + ".guard");
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  flock(usersFd_, LOCK_UN);
  if (flock(usersFd_, LOCK_EX | LOCK_NB) == 0) shm_unlink(shmName_.c_str());
  close(usersFd_);
  usersFd_ = -1;
}

}  // namespace platform
