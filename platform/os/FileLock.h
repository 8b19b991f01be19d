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

// A lock on a folder, held by one process at a time: a program holds the folder whose files it
// owns for its whole run, and a tool that would write there asks for it first. It is the
// folder's own flock, so it leaves no file behind, and the kernel lets go of it when the
// process ends, however it ends (a kill included).
class FolderLock {
 public:
  enum class State {
    Held,    // this object holds it
    Busy,    // another process holds it
    Failed,  // the folder cannot be opened or locked here (Error() says why)
  };
  explicit FolderLock(std::string folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock without waiting.
  State TryTake();
  // Tries until it is held, for up to `ms` milliseconds.
  State Take(int ms);
  void Release();
  bool held() const { return fd_ >= 0; }
  const std::string& Folder() const { return folder_; }
  const std::string& Error() const { return error_; }

 private:
  std::string folder_;
  std::string error_;
  int fd_ = -1;
};

// Reads a whole file; false when it does not exist or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

// Writes beside the target, flushes, renames over it. New files get `newMode`; existing
// files keep their mode. False (and the old file untouched) on any failure.
bool ReplaceFileAtomically(const std::string& path, const std::string& data, unsigned newMode = 0600);

}  // namespace platform
