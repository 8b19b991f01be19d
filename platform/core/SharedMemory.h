// Named file mappings shared by the processes of one user (POSIX shared memory, mode 0600).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// A named block of shared memory. The first opener creates it zero-filled; later openers (in
// this or another process of the user, with the same runtime folder) share it. It lives while
// any opener holds it, like a Windows file mapping; a block left by a crashed process is
// replaced by a fresh one when nobody holds it.
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates or opens the block `name` of at least `size` bytes and maps `size` bytes.
  // `*existed` (when given) tells whether another holder had it already. Closes any
  // previous block first. False (and closed) on failure.
  bool Create(const std::string& name, std::size_t size, bool* existed = nullptr);
  void Close();
  bool IsOpen() const { return data_ != nullptr; }
  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  const std::string& Error() const { return error_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::string shmName_;
  std::string lockBase_;
  int usersFd_ = -1;
  std::string error_;
};

}  // namespace platform
