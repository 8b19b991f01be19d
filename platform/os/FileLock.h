// Advisory whole-file locks and atomic replacement for files several processes share.
#pragma once

#include <string>

namespace platform {

// Holds a flock on "<path>.lock" for the life of the object: readers share, writers exclude.
// The lock is a file of its own because the data file is replaced by rename, which would
// leave a lock on the old inode meaningless.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads a whole file; false when it does not exist or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Writes beside the target, flushes, renames over it. New files get `newMode`; existing
// files keep their mode. False (and the old file untouched) on any failure.
bool ReplaceFileAtomically(const std::string& path, const std::string& data, unsigned newMode = 0600);

}  // namespace platform
