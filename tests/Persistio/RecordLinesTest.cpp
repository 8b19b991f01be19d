// Record lines of every kind read back field by field: quotes at a field's start or inside it,
// quoted line breaks beside lines without a quote, a later record under an id already taken.
#include <gtest/gtest.h>

#include "TestTables.h"

namespace {

class RecordLines : public TempBase {};

}  // namespace

TEST_F(RecordLines, QuotedAndPlainLinesReadAsWritten) {
  WriteBytes(File("VTB"), Header(1, 7, 9) +
                              "1,x\"y,1,1\r\n"
                              "2,\"two\nlines, \"\"quoted\"\"\",2,2\r\n"
                              "3,plain,3,3\n"
                              "4,\"\",4,4\r\n"
                              "2,again,9,9\r\n"
                              "5,\"a\r\nb\",5,5\r\n"
                              "6,last,6,6\r\n");
  SongTable t("Songs");
  ASSERT_EQ(t.Open(Base().c_str()), 0);
  ASSERT_EQ(t.GetCount(), 6);
  const char* titles[] = {"x\"y", "two\nlines, \"quoted\"", "plain", "", "a\r\nb", "last"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.Get(i)->title, titles[i]) << i;
    EXPECT_EQ(t.Get(i)->plays, i + 1) << i;
    EXPECT_EQ(t.Get(i)->seconds, i + 1) << i;
  }
  ASSERT_EQ(t.LoadReport().size(), 1u);
  EXPECT_NE(t.LoadReport()[0].find("id 2 skipped"), std::string::npos) << t.LoadReport()[0];
}
