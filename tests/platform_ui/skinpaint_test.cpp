// The skin bitmap tool refuses descriptions that ask for too much, naming the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/MP3ParseLib/MediaFixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(Skinpaint, BoundsSizesAndIdsAndNamesTheLine) {
  // Numbers are given as text to reach the tool unconverted. 4294967297 is 2^32 + 1 and would
  // become 1 if cut to 32 bits, a valid id.
  struct Case {
    std::string description;
    int rc;
    std::string error;  // expected in the message; empty when the description is drawn
  } cases[] = {
      {"# ok\nbitmap 300 4096 2\nfill #FFFFFF\nend\n", 0, ""},
      {"\nbitmap 300 60000 60000\nfill #FFFFFF\nend\n", 2, ":2: size 60000 out of range 1..4096"},
      {"bitmap 300 0 10\nend\n", 2, ":1: size 0 out of range"},
      {"bitmap 300 10 -4\nend\n", 2, ":1: size -4 out of range"},
      {"bitmap 4294967297 10 10\nend\n", 2, ":1: id 4294967297 out of range 0..65535"},
      {"bitmap -1 10 10\nend\n", 2, ":1: id -1 out of range"},
      {"# a\n# b\nbuttons 65535 20 20 #A6CAF0\n", 2, ":3: ids past 65535"},
      {"buttons2 300 20 5000 #A6CAF0\n", 2, ":1: size 5000 out of range"},
      {"buttons2 300 20 20 #A6CAF0 text \"A\" size 100000\n", 2, ":1: text size 100000 out of range"},
      {"bitmap 1 10 10\nbevel 0 0 10 10 raised 2000000000 #C0C0C0\nend\n", 2, ":2: depth 2000000000 out of range"},
      {"bitmap 1 10 10\nrect 0 0 99999999999 10 #C0C0C0\nend\n", 2, ":2: number 99999999999 out of range"},
  };
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    const std::string desc = dir.file("skin.txt"), out = dir.file("out");
    // The paths are the same in each round, so an earlier round's bitmaps must go before the file
    // checks.
    fs::remove_all(out);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(desc, std::ios::trunc) << c.description;
    int rc = -1;
    // The shell takes the arguments after its script as $0, $1 and $2: the tool, the description
    // and the output directory. With exec the exit code is the tool's own, and 2>&1 puts its error
    // text into the captured output.
    std::string text = fixtures::RunCapture({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" 2>&1", SKINPAINT_PATH, desc, out}, &rc);
    EXPECT_EQ(c.rc, rc) << c.description << text;
    if (c.rc == 0) {
      EXPECT_TRUE(fs::exists(out + "/300.bmp")) << text;
    } else {
      EXPECT_NE(std::string::npos, text.find(desc + c.error)) << c.description << text;
      EXPECT_FALSE(fs::exists(out + "/-1.bmp"));
    }
  }
}

}  // namespace
