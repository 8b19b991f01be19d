// Record lines of every kind read back field by field: quotes at a field's start or inside it,
// quoted line breaks beside lines without a quote, a later record under an id already taken.
#include <gtest/gtest.h>

#include "TestTables.h"

namespace {

class RecordLines : public TempBase {};

}  // namespace

TEST_F(RecordLines, QuotedAndPlainLinesReadAsWritten) {
  WriteBytes(File("VTB"), Header(1, 7, 9) +
                              "1,\"x\"\"y\",1,1\r\n"
                              "2,\"two\nlines, \"\"quoted\"\"\",2,2\r\n"
                              "3,plain,3,3\n"
                              "4,\"\",4,4\r\n"
                              "2,again,9,9\r\n"
                              "5,\"a\r\nb\",5,5\r\n"
                              "6,last,6,6\r\n");
  SongTable t("Songs");
  ASSERT_EQ(t.Open(Base().c_str()), 0);
  ASSERT_EQ(t.GetCount(), 7);
  const char* titles[] = {"x\"y", "two\nlines, \"quoted\"", "plain", "", "again", "a\r\nb", "last"};
  const int numbers[] = {1, 2, 3, 4, 9, 5, 6};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(t.Get(i)->title, titles[i]) << i;
    EXPECT_EQ(t.Get(i)->plays, numbers[i]) << i;
    EXPECT_EQ(t.Get(i)->seconds, numbers[i]) << i;
  }
  // The line that repeats id 2 stays, under the first id free from the counter on.
  EXPECT_EQ(t.Get(1)->id, 2u);
  EXPECT_EQ(t.Get(4)->id, 9u);
  EXPECT_EQ(t.Renumbered(), 1u);
  ASSERT_FALSE(t.LoadReport().empty());
  EXPECT_NE(t.LoadReport()[0].find("id 2 given the new id 9"), std::string::npos) << t.LoadReport()[0];
}

TEST_F(RecordLines, ACheckWhileReadingAgreesWithTheLoader) {
  // A save checks the file it makes the backup by counting its lines as they are read; the
  // loader splits the whole file. Both must see the same lines, also across the reads' blocks.
  struct Case {
    std::uint32_t count;
    std::string body;
    bool good;
  };
  std::vector<Case> cases = {
      {2, "1,a,1,1\r\n2,b,2,2\r\n", true},
      {2, "1,\"a\nb\",1,1\r\n2,\"\"\"\",2,2\r\n", true},
      {3, "1,\"a,1,1\r\n2,b,2,2\r\n3,c,3,3\r\n", false},  // a stray quote: no line a save writes
      {2, "1,a,1,1\r\n2,b\"b,2,2\r\n", false},             // a quote inside a field that is not quoted
      {2, "1,a,1,1\r\n2," + std::string(3, '\0') + ",2,2\r\n", false},  // bytes no text holds
      {2, "1,a,1,1\r\n2,b,two,2\r\n", false},             // a number column without a number
      {2, "1,a,1,1\r\n2,b,2,2", false},                 // cut short
      {3, "1,a,1,1\r\n2,b,2,2\r\n", false},
      {2, "1,\"open\n,1,1\r\n2,b\n", false},
      {0, "", true},
  };
  // Quoted fields with doubled quotes, commas and line feeds lying across the first block's end.
  for (std::size_t before = 262144 - kTableHeaderSize - 12; before < 262144 - kTableHeaderSize; ++before) {
    const std::string filler(before, 'x');
    cases.push_back({2, "1,\"" + filler + ",q\"\"\n,\"\"\",1,1\r\n2,b,2,2\n", true});
    cases.push_back({2, "1,\"" + filler + "\"\"\n\",1,1\r\n2,\"b\",2,2\r\n", true});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    WriteBytes(File("VTB"), Header(1, cases[i].count, 9) + cases[i].body);
    SongTable t("Songs");
    // (The schema tells the number columns.)
    ASSERT_EQ(t.LoadSchema(Base().c_str()), 0);
    std::string content;
    EXPECT_EQ(t.VerifyFile(File("VTB").string(), &content), cases[i].good ? 1 : 0) << i;
    EXPECT_EQ(t.VerifyFile(File("VTB").string(), nullptr), cases[i].good ? 1 : 0) << i;
  }
}
