// Blocks for large writes: every byte asked for is there and writable, at every size around the
// borders where the kind of memory changes, and a moved buffer gives its block back once.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "Halvio/Persistio/BulkMemory.h"

using persistio::BulkBuffer;

TEST(BulkMemory, EveryByteOfEverySizeIsThereAndKeepsWhatWasWritten) {
  for (std::size_t size : {std::size_t{1}, std::size_t{4096}, (std::size_t{1} << 20) - 1, std::size_t{1} << 20,
                           (std::size_t{2} << 20) + 1, std::size_t{25} << 20}) {
    BulkBuffer b(size);
    ASSERT_NE(b.data(), nullptr) << size;
    ASSERT_EQ(b.size(), size);
    std::memset(b.data(), 0x5A, size);
    EXPECT_EQ(b.data()[0], 0x5A) << size;
    EXPECT_EQ(b.data()[size / 2], 0x5A) << size;
    b.data()[size - 1] = 'z';
    EXPECT_EQ(b.data()[size - 1], 'z') << size;
  }
  BulkBuffer none(0);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.size(), 0u);
}

TEST(BulkMemory, AMovedBufferOwnsTheBlockAlone) {
  BulkBuffer a(3u << 20);
  a.data()[7] = 'q';
  BulkBuffer b(std::move(a));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data()[7], 'q');
  BulkBuffer c(1000);
  c = std::move(b);
  EXPECT_EQ(c.size(), 3u << 20);
  EXPECT_EQ(c.data()[7], 'q');
}
