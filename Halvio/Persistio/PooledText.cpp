#include "Halvio/Persistio/PooledText.h"

#include "Halvio/Persistio/BulkMemory.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Texts up to this size (with their closing 0) come from the pool, in steps of 8 bytes; a free
// text of a step is kept for the next text of that step. Longer ones are heap blocks.
constexpr std::size_t kStep = 8;
constexpr std::size_t kLargest = 512;
// Chunks grow from 64 KB to 2 MB as the pool fills: a few texts take little, and a library of
// 100,000 tracks takes its 20 MB in large pages (BulkMemory.h).
constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kLargestChunk = 2 * 1024 * 1024;

struct Pool {
  std::mutex lock;
  std::vector<persistio::BulkBuffer> chunks;
  char* next = nullptr;
  std::size_t left = 0;
  char* free[kLargest / kStep + 1] = {};
  std::size_t bytes = 0;
  std::size_t inUse = 0;
};

Pool& ThePool() {
  // Never destroyed: records that outlive the program's statics may still give texts back.
  static Pool* pool = new Pool;
  return *pool;
}

std::size_t StepOf(std::size_t bytes) { return (bytes + kStep - 1) / kStep; }

}  // namespace

char* PooledText::Store(std::string_view text) {
  if (text.empty()) return nullptr;
  // A text ends at its first 0 byte, as it would in a table file.
  if (const void* zero = std::memchr(text.data(), 0, text.size()))
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
  if (text.empty()) return nullptr;
  const std::size_t bytes = text.size() + 1;
  char* out = nullptr;
  if (bytes > kLargest) {
    out = new char[bytes];
  } else {
    const std::size_t step = StepOf(bytes);
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.inUse += step * kStep;
    if (char* f = pool.free[step]) {
      std::memcpy(&pool.free[step], f, sizeof(char*));
      out = f;
    } else {
      const std::size_t size = step * kStep;
      if (pool.left < size) {
        const std::size_t chunk = std::clamp(pool.bytes, kFirstChunk, kLargestChunk);
        persistio::BulkBuffer block(chunk);  // not cleared: every text is written whole
        if (!block.data()) throw std::bad_alloc();
        pool.next = block.data();
        pool.left = chunk;
        pool.bytes += chunk;
        pool.chunks.push_back(std::move(block));
      }
      out = pool.next;
      pool.next += size;
      pool.left -= size;
    }
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void PooledText::Release(char* text) {
  if (!text) return;
  const std::size_t bytes = std::strlen(text) + 1;
  if (bytes > kLargest) {
    delete[] text;
    return;
  }
  const std::size_t step = StepOf(bytes);
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  pool.inUse -= step * kStep;
  if (pool.inUse == 0) {
    // The last text went (a library closed): the memory goes back, and the next texts are
    // laid out anew in the order they come, not scattered over the free blocks of the last.
    pool.chunks.clear();
    pool.next = nullptr;
    pool.left = 0;
    std::fill(std::begin(pool.free), std::end(pool.free), nullptr);
    pool.bytes = 0;
    return;
  }
  std::memcpy(text, &pool.free[step], sizeof(char*));
  pool.free[step] = text;
}

std::size_t PooledText::PoolBytes() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  return pool.bytes;
}

std::size_t PooledText::PoolHeapBytes() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  std::size_t heap = 0;
  for (const persistio::BulkBuffer& chunk : pool.chunks)
    if (chunk.size() < persistio::kBulkFrom) heap += chunk.size();
  return heap;
}

std::size_t PooledText::PoolBytesInUse() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
  return pool.inUse;
}
