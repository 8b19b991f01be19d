#include "Halvio/Persistio/BulkMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older systems refuse it, and the pages come as written
#endif

namespace persistio {

namespace {

constexpr std::size_t kLargePage = 2u << 20;

std::size_t Rounded(std::size_t size) { return (size + kLargePage - 1) & ~(kLargePage - 1); }

}  // namespace

char* AllocateBulk(std::size_t size) {
  if (size == 0) return nullptr;
  if (size < kBulkFrom) return new (std::nothrow) char[size];
  const std::size_t length = Rounded(size);
  // Twice a large page's worth more, so that the block can start on a large page's border.
  void* area = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(area);
  const std::size_t lead = (kLargePage - reinterpret_cast<std::uintptr_t>(start) % kLargePage) % kLargePage;
  if (lead) ::munmap(start, lead);
  if (kLargePage - lead) ::munmap(start + lead + length, kLargePage - lead);
  char* block = start + lead;
#ifdef MADV_HUGEPAGE
  ::madvise(block, length, MADV_HUGEPAGE);
#endif
  // Made ready in one step; where the system cannot, the pages come as they are written.
  ::madvise(block, length, MADV_POPULATE_WRITE);
  return block;
}

void FreeBulk(char* block, std::size_t size) {
  if (!block) return;
  if (size < kBulkFrom) {
    delete[] block;
    return;
  }
  ::munmap(block, Rounded(size));
}

int FileBytes::Read(const std::string& path) {
  m_block = BulkBuffer();
  m_size = 0;
  // Only a regular file is read: a FIFO would hold the open, or the reads, until some writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 1;
  }
  // Room for the bytes as measured and the 0 after them.
  std::size_t capacity = (st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 64 * 1024) + 1;
  BulkBuffer block(capacity);
  std::size_t got = 0;
  while (block.data()) {
    if (got == capacity) {
      // Grown since it was measured (or of no known size): a larger block, the bytes moved.
      BulkBuffer larger(2 * capacity);
      if (!larger.data()) break;
      std::memcpy(larger.data(), block.data(), got);
      block = std::move(larger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd, block.data() + got, capacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      ::close(fd);
      block.data()[got] = '\0';
      m_block = std::move(block);
      m_size = got;
      return 0;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return 1;
}

}  // namespace persistio
