/*
 * Checks File and FileFio by writing small files in a TempDir and reading them back. The line
 * tests pin down which of LF, CR and CR LF end a line, which depends on the overload and its
 * flags. The last test follows bytes from the FileFio buffer to the disk by reading the file
 * separately while it is still open for writing.
 */
#include <gtest/gtest.h>

#include <string>

#include "FilePath.h"
#include "TempDir.h"

namespace {

TEST(FileTest, ReadWriteSeekAndPrintf) {
  TempDir dir;
  std::string path = dir / "f.bin";
  {
    File f(path.c_str(), "wb", 0);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.write("abc", 3), 3);
    EXPECT_EQ(f.writeString("de"), 2);
    std::string big(5000, 'z');
    // 5000 characters, the bar and two digits make 5003, so long output is not cut. With the 5
    // bytes before it the file has 5008.
    EXPECT_EQ(f.printf("%s|%d", big.c_str(), 42), 5003);
  }
  File f;
  ASSERT_TRUE(f.open(path.c_str(), "rb"));
  EXPECT_EQ(f.size(), 5008);
  EXPECT_EQ(f.tell(), 0);
  EXPECT_EQ(f.seek(3, SEEK_SET), 3);
  EXPECT_EQ(f.getChar(), 'd');
  char buf[4] = {};
  EXPECT_EQ(f.read(buf, 1), 1);
  EXPECT_EQ(buf[0], 'e');
  f.close();
  EXPECT_FALSE(f.isOpen());
  EXPECT_FALSE(f.open((dir / "missing").c_str(), "rb"));
}

TEST(FileTest, ReadLineForms) {
  TempDir dir;
  std::string path = dir / "lines.txt";
  WriteAll(path, "a\nb\r\nc\rd\n");
  {
    File f(path.c_str(), "rb");
    char buf[64];
    // With the same TRUE, FALSE flags this form strips the line end and keeps a lone LF as text,
    // while the string form below keeps the end and also stops at a lone LF or CR.
    EXPECT_STREQ(f.readLine(buf, sizeof buf, TRUE, FALSE), "a\nb");
    EXPECT_STREQ(f.readLine(buf, sizeof buf, TRUE, FALSE), "c\rd");  // the LF ends no line; strip drops it at the end
    EXPECT_EQ(f.readLine(buf, sizeof buf, TRUE, FALSE), nullptr);
  }
  {
    File f(path.c_str(), "rb");
    std::string line;
    int len = 0;
    EXPECT_STREQ(f.readLine(line, &len, TRUE, FALSE), "a\n");
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(f.readLine(line, &len, TRUE, FALSE), "b\r\n");
    EXPECT_STREQ(f.readLine(line, &len, TRUE, FALSE), "c\r");  // a lone CR ends the line
    EXPECT_STREQ(f.readLine(line, TRUE, TRUE), "d");
    EXPECT_EQ(f.readLine(line, TRUE, TRUE), nullptr);
  }
}

TEST(FileFioTest, ReadLineRules) {
  TempDir dir;
  std::string path = dir / "lines.txt";
  WriteAll(path, "a\nb\r\n\nnext\r\n");
  char buf[64];
  {
    FileFio f(path.c_str(), "rb", 3);  // a tiny buffer crosses refills inside lines
    EXPECT_STREQ(f.readLine(buf, sizeof buf, TRUE, FALSE), "a\nb");
    EXPECT_STREQ(f.readLine(buf, sizeof buf, TRUE, FALSE), "");
    EXPECT_STREQ(f.readLine(buf, sizeof buf, TRUE, FALSE), "next");
    EXPECT_EQ(f.readLine(buf, sizeof buf, TRUE, FALSE), nullptr);
  }
  {
    FileFio f(path.c_str(), "rb");
    EXPECT_STREQ(f.readLine(buf, sizeof buf, TRUE, TRUE), "a");
    EXPECT_STREQ(f.readLine(buf, sizeof buf, TRUE, TRUE), "b");
  }
  {
    WriteAll(path, "x\ry\r\nz");
    // The fills are "x\r", "y\r" and "\nz". The first CR is the last byte of its fill, so the
    // reader must look into the next one to see that no LF follows, and the CR LF after y is split
    // across two fills.
    FileFio f(path.c_str(), "rb", 2);
    int len = 0;
    EXPECT_STREQ(f.readLine(buf, sizeof buf, &len, FALSE, TRUE), "x\r");
    EXPECT_STREQ(f.readLine(buf, sizeof buf, &len, FALSE, TRUE), "y\r\n");
    EXPECT_EQ(len, 3);
    EXPECT_STREQ(f.readLine(buf, sizeof buf, &len, FALSE, TRUE), "z");
    EXPECT_EQ(f.readLine(buf, 1, &len, FALSE, TRUE), nullptr);
  }
}

TEST(FileFioTest, WritesOnlyWhenTheBufferFillsOrOnFlush) {
  TempDir dir;
  std::string path = dir / "out.bin";
  FileFio f(path.c_str(), "wb", 4096);
  ASSERT_TRUE(f.isOpen());
  std::string chunk(4095, 'x');
  EXPECT_EQ(f.write(chunk.data(), 4095), 4095);
  EXPECT_EQ(ReadAll(path).size(), 0u);
  // This byte makes the buffer exactly full at 4096, which alone does not write it out.
  EXPECT_EQ(f.putChar('y'), 'y');
  EXPECT_EQ(ReadAll(path).size(), 0u);
  EXPECT_EQ(f.putChar('z'), 'z');  // the full buffer goes out first
  EXPECT_EQ(ReadAll(path).size(), 4096u);
  EXPECT_EQ(f.printf("%d;", 7), 2);
  // The buffer holds "z7;", so flush returns 3 and the file grows from 4096 to 4099 bytes.
  EXPECT_EQ(f.flush(), 3);
  EXPECT_EQ(ReadAll(path).size(), 4099u);
  char buf[4];
  EXPECT_EQ(f.read(buf, 4), -1);  // write-only
  EXPECT_TRUE(f.close());
  EXPECT_EQ(f.write("x", 1), -1);  // closed
  // On a closed file printf returns 0, where write returns -1.
  EXPECT_EQ(f.printf("x"), 0);

  FileFio r(path.c_str(), "rb", 100);
  std::string all;
  ASSERT_TRUE(r.loadText(all));
  EXPECT_EQ(all.size(), 4099u);
  // Index 4094 is the last of the 4095 x's, so this tail covers the border between the two writes.
  EXPECT_EQ(all.substr(4094), "xyz7;");
  EXPECT_EQ(r.write("x", 1), -1);  // read-only
}

}  // namespace
