// Blocks for large writes: every byte asked for is there and writable, at every size around the
// borders where the kind of memory changes, and a moved buffer gives its block back once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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

// A file read whole: its bytes exactly, a 0 after them, whatever its size or whether its size
// is known before it is read (a file of the system's own, measured as empty, grows the block).
TEST(BulkMemory, AFileIsReadWholeAndExactly) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bulk-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string big(3u << 20, 'a');
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('b' + i % 20);
  for (const std::string& body : {std::string(), std::string("x"), std::string(70000, 'q'), big}) {
    const fs::path file = dir / "t.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
    persistio::FileBytes bytes;
    ASSERT_EQ(bytes.Read(file.string()), 0) << body.size();
    EXPECT_EQ(bytes.size(), body.size());
    EXPECT_TRUE(bytes.view() == body) << body.size();
    if (!body.empty()) {
      EXPECT_EQ(bytes.data()[body.size()], '\0');
    }
  }
  persistio::FileBytes status;
  ASSERT_EQ(status.Read("/proc/self/status"), 0);
  EXPECT_NE(status.view().find("VmRSS:"), std::string_view::npos);
  persistio::FileBytes none;
  EXPECT_EQ(none.Read((dir / "missing").string()), 1);
  EXPECT_TRUE(none.empty());
  fs::remove_all(dir);
}
