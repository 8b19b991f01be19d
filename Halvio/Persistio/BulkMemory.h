// Memory for large blocks written whole at once: a table file read in, the text pool's chunks.
// Fresh pages are costly to come by one at a time (each first write faults, and on a virtual
// machine each fault is slow): a library of 100,000 tracks read into ordinary memory spent more
// on that than on reading its records. These blocks come in 2 MB pages where the system gives
// them, made ready in one step, and in ordinary pages where it does not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace persistio {

// Blocks from this size on are made of large pages; smaller ones are ordinary heap blocks.
constexpr std::size_t kBulkFrom = 1u << 20;

// `size` bytes (0 gives none), or nullptr when the system has no memory for them.
char* AllocateBulk(std::size_t size);
// Gives back a block of AllocateBulk with the size it was asked for.
void FreeBulk(char* block, std::size_t size);

// A block of AllocateBulk that gives itself back.
class BulkBuffer {
 public:
  BulkBuffer() = default;
  explicit BulkBuffer(std::size_t size) : m_data(AllocateBulk(size)), m_size(m_data ? size : 0) {}
  BulkBuffer(BulkBuffer&& other) noexcept : m_data(other.m_data), m_size(other.m_size) {
    other.m_data = nullptr;
    other.m_size = 0;
  }
  BulkBuffer& operator=(BulkBuffer&& other) noexcept {
    if (this != &other) {
      FreeBulk(m_data, m_size);
      m_data = other.m_data;
      m_size = other.m_size;
      other.m_data = nullptr;
      other.m_size = 0;
    }
    return *this;
  }
  BulkBuffer(const BulkBuffer&) = delete;
  BulkBuffer& operator=(const BulkBuffer&) = delete;
  ~BulkBuffer() { FreeBulk(m_data, m_size); }

  char* data() { return m_data; }
  const char* data() const { return m_data; }
  std::size_t size() const { return m_size; }

 private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
};

// A file's bytes read whole into a bulk block, a 0 after them.
class FileBytes {
 public:
  // 0 when the file was read whole, 1 when it cannot be opened or read (or no memory holds it).
  int Read(const std::string& path);
  std::string_view view() const { return {m_size ? m_block.data() : "", m_size}; }
  char* data() { return m_block.data(); }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  char back() const { return m_block.data()[m_size - 1]; }

 private:
  BulkBuffer m_block;
  std::size_t m_size = 0;
};

}  // namespace persistio
