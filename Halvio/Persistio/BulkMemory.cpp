#include "Halvio/Persistio/BulkMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older systems refuse it, and the pages come as written
#endif

namespace persistio {

namespace {

constexpr std::size_t kLargePage = 2u << 20;
// Below this a block is ordinary heap memory: too small to gain from large pages.
constexpr std::size_t kBulkFrom = 1u << 20;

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

}  // namespace persistio
