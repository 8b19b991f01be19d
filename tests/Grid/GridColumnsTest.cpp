#include <unistd.h>

#include <filesystem>

#include "GridFixture.h"
#include "Halvio/Controls/GridColumns.h"
#include "platform/os/Profile.h"

namespace {

class HeadingFile : public TempFolder {
 protected:
  SongTable table;
  ObjColumn columns;

  std::vector<std::string> Keys() const {
    std::vector<std::string> out;
    for (const ObjHeading* h : columns.headings) out.push_back(h->key);
    return out;
  }
};

TEST_F(HeadingFile, MissingFileGivesListedColumnsAndWritesThem) {
  std::string path = Path("MainTrackInfo");
  columns.load(path.c_str(), &table.m_schema);
  ASSERT_EQ(Keys(), (std::vector<std::string>{"Title", "Artist", "Plays", "Note"}));
  EXPECT_EQ(columns.at(0)->heading, "Title");
  EXPECT_EQ(columns.at(0)->width, 120);  // the schema's display width
  EXPECT_EQ(columns.at(1)->width, 50);
  EXPECT_EQ(columns.at(1)->schemaIndex, 2);
  EXPECT_EQ(columns.at(0)->flags, HDF_SORTABLE | HDF_RESIZABLE | HDF_COMPUTED);
  EXPECT_EQ(ReadBytes(path), "Title,Title,120\r\nArtist,Artist,50\r\nPlays,Plays,50\r\nNote,Note,50\r\n");
}

TEST_F(HeadingFile, EmptyFileIsReplacedByDefaults) {
  std::string path = Path("v");
  WriteBytes(path, "");
  columns.load(path.c_str(), &table.m_schema);
  EXPECT_EQ(columns.count(), 4);
  EXPECT_EQ(ReadBytes(path).substr(0, 16), "Title,Title,120\r");
}

TEST_F(HeadingFile, ReadsOrderHeadingsAndWidths) {
  struct Case {
    const char* file;
    std::vector<std::string> keys;
    std::vector<std::string> headings;
    std::vector<int> widths;
  } cases[] = {
      {"Artist,By,80\r\nTitle,Name,200\r\n", {"Artist", "Title"}, {"By", "Name"}, {80, 200}},
      // unknown keys (also by case) drop out; an empty heading becomes the key
      {"title,x,1\r\nGone,y,2\r\nPlays,,30\r\n", {"Plays"}, {"Plays"}, {30}},
      // a quoted heading may hold a comma; an unquoted one splits and the rest is the width
      {"Title,\"A, B\",7\r\nArtist,C, D,9\r\n", {"Title", "Artist"}, {"A, B", "C"}, {7, 0}},
      // non-numeric, negative and missing widths
      {"Title,T,abc\r\nArtist,A,-40\r\nNote\n", {"Title", "Artist", "Note"}, {"T", "A", "Note"}, {0, 0, 0}},
      // only names the table lacks, or only an empty line: no columns and no defaults
      {"Nope,N,1\r\n", {}, {}, {}},
      {"\r\n", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = Path("h");
    WriteBytes(path, c.file);
    columns.load(path.c_str(), &table.m_schema);
    EXPECT_EQ(Keys(), c.keys);
    std::vector<std::string> headings;
    std::vector<int> widths;
    for (const ObjHeading* h : columns.headings) {
      headings.push_back(h->heading);
      widths.push_back(h->width);
    }
    EXPECT_EQ(headings, c.headings);
    EXPECT_EQ(widths, c.widths);
    EXPECT_EQ(ReadBytes(path), c.file);  // an existing file with lines is never rewritten
  }
}

TEST_F(HeadingFile, HostileLinesAreCutNotOverrun) {
  std::string path = Path("h");
  std::string longHeading(5000, 'x');
  WriteBytes(path, "Title," + longHeading + ",99999999999\r\nArtist,\"open quote,5\r\nPlays," +
                       std::string(3000, ',') + "\r\n");
  columns.load(path.c_str(), &table.m_schema);
  ASSERT_EQ(columns.count(), 3);
  EXPECT_EQ(columns.at(0)->heading.size(), 255u);
  EXPECT_GE(columns.at(0)->width, 0);
  EXPECT_LE(columns.at(0)->width, 0x7FFF);
}

TEST_F(HeadingFile, ExplicitSchemaFlagsAreTakenWhole) {
  SongTable t;
  t.m_schema.ColumnAt(2)->flags = COL_LISTED | COL_EXPLICIT_FLAGS | HDF_EDIT | HDF_RIGHT;
  columns.load(Path("h").c_str(), &t.m_schema);
  EXPECT_EQ(columns.at(1)->flags, COL_LISTED | COL_EXPLICIT_FLAGS | HDF_EDIT | HDF_RIGHT);
}

TEST_F(HeadingFile, SaveWritesCurrentSchemaNamesAndWidths) {
  std::string path = Path("h");
  WriteBytes(path, "Artist,\"A, B\",80\r\nTitle,T,20\r\n");
  columns.load(path.c_str(), &table.m_schema);
  columns.at(1)->width = 33;
  columns.at(0)->key = "stale";
  columns.saveSummary();
  // The heading keeps its quotes, the key is the schema's name of the column.
  EXPECT_EQ(ReadBytes(path), "Artist,\"A, B\",80\r\nTitle,T,33\r\n");
  // Nothing is left beside the file.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(HeadingFile, UnwritableFileKeepsOldContentAndDefaultsInMemory) {
  std::string path = Path("h");
  WriteBytes(path, "Title,T,20\r\n");
  columns.load(path.c_str(), &table.m_schema);
  if (geteuid() != 0) {  // permissions do not bind the super-user
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    columns.at(0)->width = 99;
    columns.saveSummary();
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadBytes(path), "Title,T,20\r\n");
  }

  // A folder that cannot take the file: the defaults stay in memory.
  std::string inMissing = Path("no/such/folder/h");
  columns.load(inMissing.c_str(), &table.m_schema);
  EXPECT_EQ(columns.count(), 4);
  EXPECT_FALSE(std::filesystem::exists(inMissing));
}

TEST_F(HeadingFile, HeadingWithACommaIsQuotedAndReadsBackWhole) {
  // A bare name lives in the program folder, never the current directory.
  WriteBytes(Path("SubTrackInfo"), "Title,\"Hart, Lowe & Vance Title\",180\r\nArtist,Artist,80\r\n");
  columns.load("SubTrackInfo", &table.m_schema);
  ASSERT_EQ(columns.count(), 2);
  EXPECT_EQ(columns.path, Path("SubTrackInfo"));
  columns.at(1)->width = 95;  // an unrelated resize rewrites the file
  columns.saveSummary();
  EXPECT_EQ(ReadBytes(Path("SubTrackInfo")),
            "Title,\"Hart, Lowe & Vance Title\",180\r\nArtist,Artist,95\r\n");
  ObjColumn again;
  again.load("SubTrackInfo", &table.m_schema);
  ASSERT_EQ(again.count(), 2);
  EXPECT_EQ(again.at(0)->heading, "Hart, Lowe & Vance Title");
  EXPECT_EQ(again.at(0)->width, 180);
  // A quote inside a heading is doubled.
  again.at(1)->heading = "Say \"hi\"";
  again.saveSummary();
  EXPECT_NE(ReadBytes(Path("SubTrackInfo")).find("Artist,\"Say \"\"hi\"\"\",95\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "SubTrackInfo"));
}

TEST_F(HeadingFile, LongPathIsCut) {
  std::string path = Path(std::string(300, 'p'));
  columns.load(path.c_str(), &table.m_schema);
  EXPECT_EQ(columns.path.size(), 255u);
  EXPECT_EQ(columns.count(), 4);
}

class SortStateTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
  }
  void TearDown() override {
    TempFolder::TearDown();
  }
};

TEST_F(SortStateTest, MissingSectionIsUnsortedAscending) {
  SortState s = ReadSortState("MainTrackSort");
  EXPECT_EQ(s.column, -1);
  EXPECT_EQ(s.order, 0);
}

TEST_F(SortStateTest, WrittenStateReadsBackUnderTheFileKeys) {
  WriteSortState("MainTrackSort", SortState{3, 1});
  SortState s = ReadSortState("MainTrackSort");
  EXPECT_EQ(s.column, 3);
  EXPECT_EQ(s.order, 1);
  std::string ini = ReadBytes(Path("Halvio.INI"));
  EXPECT_NE(ini.find("SortColumn=3"), std::string::npos);
  EXPECT_NE(ini.find("SortOder=1"), std::string::npos);
  WriteSortState("", SortState{1, 1});  // no section: nothing is written
  EXPECT_EQ(ReadBytes(Path("Halvio.INI")), ini);
}

TEST_F(SortStateTest, NonNumericValueReadsAsZero) {
  WriteBytes(Path("Halvio.INI"), "[MainWebSort]\r\nSortColumn=abc\r\nSortOder=x\r\n");
  SortState s = ReadSortState("MainWebSort");
  EXPECT_EQ(s.column, 0);
  EXPECT_EQ(s.order, 0);
}

}  // namespace
