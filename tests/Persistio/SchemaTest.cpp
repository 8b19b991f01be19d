/*
 * Checks how a table's columns are read from its version and schema files, and how columns and
 * rows turn record fields into text and back. The loading tests write both files into a temporary
 * folder and look at what CTableSchema made of them. The column tests need no folder: they create
 * columns by type name, set offset and width by hand, and run them over a SongRecord, where the
 * offset picks the field.
 */
#include <gtest/gtest.h>

#include "TestTables.h"

namespace {

struct SchemaCase {
  const char* what;
  std::string version;
  std::string schema;
  int result;
};

class SchemaFiles : public TempBase {};

}  // namespace

TEST_F(SchemaFiles, LoadResults) {
  const SchemaCase cases[] = {
      {"no version file", "", "", 1},
      {"no version line", "Other,1\r\n", "Songs,id,int,8,0,N\r\n", 2},
      {"trailing comma on the version line", "Songs,1,\r\n", "Songs,id,int,8,0,N\r\n", 3},
      {"no schema file", "Songs,1\r\n", "", 4},
      {"five fields", "Songs,1\r\n", "Songs,id,int,8,0\r\n", 5},
      {"type names are exact", "Songs,1\r\n", "Songs,id,Int,8,0,N\r\n", 6},
      {"no column", "Songs,1\r\n", "Other,id,int,8,0,N\r\n", 7},
      {"fine", "Songs,2\r\n", "Songs,id,int,8,0,N\r\nSongs,x,string,8,3,S\r\n", 0},
  };
  for (const SchemaCase& c : cases) {
    // A file left by the previous case would hide a missing one, so both go first; a case with an
    // empty text then runs without that file.
    std::filesystem::remove(tables / "TabVer.VSV");
    std::filesystem::remove(tables / "TabSchema.VSK");
    if (!c.version.empty()) WriteBytes(tables / "TabVer.VSV", c.version);
    if (!c.schema.empty()) WriteBytes(tables / "TabSchema.VSK", c.schema);
    CTableSchema s;
    int version = -1;
    EXPECT_EQ(s.Load("Songs", &version, Base().c_str()), c.result) << c.what;
  }
}

TEST_F(SchemaFiles, ColumnsTakeOffsetsWidthsAndFlags) {
  WriteBytes(tables / "TabVer.VSV", "SubSongs,1\r\nSongs,2\r\n");
  WriteBytes(tables / "TabSchema.VSK",
             "Songs,id,int,8,0,N\r\n"
             "Songs,title,string,64,1,S\r\n"
             "Songs,later,string,64,3,S\r\n"
             "Songs,seconds\x07" "40,time,8,0,N,12\r\n"
             "Songs,edit,int,8,0,E,64\r\n"
             "Songs,empty7,int,8,0,F,\r\n"
             "SubSongs,id,int,8,0,N\r\n");
  CTableSchema s;
  int version = 0;
  // The version line is the first holding "Songs," anywhere: here the SubSongs line.
  ASSERT_EQ(s.Load("Songs", &version, Base().c_str()), 0);
  EXPECT_EQ(version, 1);
  WriteBytes(tables / "TabVer.VSV", "Songs,2\r\nSubSongs,1\r\n");
  // Loading again into the same schema replaces its columns: argc() below is 5, not 10. The column
  // marked 3 is left out, being newer than version 2.
  ASSERT_EQ(s.Load("Songs", &version, Base().c_str()), 0);
  EXPECT_EQ(version, 2);
  ASSERT_EQ(s.argc(), 5);
  EXPECT_STREQ(s.NameAt(1), "title");
  EXPECT_EQ(s.ColumnAt(1)->offset, 4u);
  EXPECT_EQ(s.ColumnAt(1)->width, 64u);
  EXPECT_EQ(s.ColumnAt(1)->flags, COL_LISTED);
  EXPECT_STREQ(s.NameAt(2), "seconds");
  EXPECT_EQ(s.ColumnAt(2)->listWidth, 40u);
  // A string takes 4 bytes of offset whatever its width: title is at 4 with width 64, and the next
  // column kept is at 8.
  EXPECT_EQ(s.ColumnAt(2)->offset, 8u);
  EXPECT_EQ(s.ColumnAt(2)->flags, 0x0E);
  EXPECT_EQ(s.ColumnAt(3)->flags, 0x2C2);
  EXPECT_EQ(s.ColumnAt(4)->flags, COL_NOT_STORED | COL_EXPLICIT_FLAGS);
  EXPECT_EQ(s.GetColumns(0).size(), 3u);
  EXPECT_EQ(s.GetColumns(1).size(), 1u);
}

TEST(Columns, BuiltinTexts) {
  SongRecord r;
  CTableColumn* time = CColumnType::CreateColumn("time");
  CTableColumn* str = CColumnType::CreateColumn("string");
  CTableColumn* num = CColumnType::CreateColumn("int");
  time->offset = 8;
  str->offset = 4;
  str->width = 3;
  num->offset = 12;
  auto show = [&](CTableColumn* c) {
    std::string out;
    c->FormatText(out, &r, ',', '"');
    return out;
  };
  auto key = [&](CTableColumn* c, int desc) {
    std::string out;
    c->FormatSortKey(out, &r, '\x01', '\x02', desc);
    return out;
  };
  // Hours show only from 3600 seconds on, and only then are the minutes padded to two digits.
  for (auto [s, text] : {std::pair{59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}}) {
    r.seconds = s;
    EXPECT_EQ(show(time), text);
  }
  r.plays = 5;
  EXPECT_EQ(key(num, 0), "000000005");
  // Descending order inverts the bits, so larger numbers sort first: ~5 is fffffffa, behind the
  // same leading 0.
  EXPECT_EQ(key(num, 1), "0fffffffa");
  r.title = "abcdef";
  EXPECT_EQ(show(str), "abc");
  str->width = 64;
  EXPECT_EQ(key(str, 0), "ABCDEF");
  r.title = "";
  EXPECT_EQ(key(str, 0), " ");
  r.title = "12.5";
  // Text that is a number is padded to 19 digits before the point and 10 after, so that comparing
  // keys as text orders them by value.
  EXPECT_EQ(key(str, 0), std::string(17, '0') + "12.5000000000");
  r.title = "0";
  EXPECT_EQ(key(str, 0), "0");
  r.title = "ab";
  std::string d = key(str, 1);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(d[0]), static_cast<unsigned char>(~'A'));
  num->ParseText("  -42xyz", &r);
  EXPECT_EQ(r.plays, -42);
  // Text without a number stores 0 over the earlier -42.
  num->ParseText("none", &r);
  EXPECT_EQ(r.plays, 0);
  delete time;
  delete str;
  delete num;
}

TEST(Columns, RowHelpersJoinWithControlBytes) {
  SongRecord r;
  r.id = 7;
  r.title = "x";
  CTableColumn* num = CColumnType::CreateColumn("int");
  CTableColumn* str = CColumnType::CreateColumn("string");
  str->offset = 4;
  str->width = 64;
  CTableColumn* cols[] = {num, str};
  std::string row;
  FormatRowText(row, &r, cols, 2);
  // The length is given because the row's closing 0 byte belongs to it; a plain literal would end
  // before that byte.
  EXPECT_EQ(row, std::string("7\x01x\0", 4));
  row.clear();
  FormatRowText(row, &r, cols, 0);
  EXPECT_EQ(row, std::string("\0", 1));
  row.clear();
  FormatRowFileText(row, &r, cols, 2, ';', '"');
  EXPECT_EQ(row, std::string("7;x\0", 4));
  ParseRowText("9,\"a,b\"", &r, cols, 2, ',');
  EXPECT_EQ(r.id, 9u);
  EXPECT_EQ(r.title, "a,b");
  delete num;
  delete str;
}
