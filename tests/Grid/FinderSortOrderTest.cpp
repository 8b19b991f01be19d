// The orders the Music Finder's heading sorts give over a library of awkward names: equal names
// under different records, case, an empty name, numbers, line breaks, quotes, keys longer than
// the sort reads, a track not found, both directions, and the current row found again.
#include <QApplication>

#include <algorithm>
#include <map>

#include "../Library/LibraryFixture.h"
#include "GridFixture.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "StrFold.h"

namespace {

// Drives a grid window over a library built fresh by Fill and compares row orders as short lists
// of integers. SetUp creates the windows and then the records; a test picks a table with SetTable,
// refreshes, sorts with SortByColumn and reads the rows back through Order. OrderByRowKeys works
// out the expected order separately, starting from the rows as they stand, so it has to run before
// the sort it is compared with. Both sides keep ties in their previous order, so the outcome
// depends on earlier sorts as well as on the keys.
class SortOrderTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Saved before the ASSERT lines: a fatal failure there leaves SetUp at once, but TearDown
    // still runs and puts this value back.
    savedFolder = ControlsApp()->m_programFolder;
    ControlsApp()->m_programFolder = folder.string();  // the heading files go there
    ASSERT_TRUE(parent.CreateEx(0, "SortParent", "sort", WS_POPUP, CRect(0, 0, 760, 300), nullptr, 0));
    ASSERT_TRUE(grid.Create("", WS_CHILD | BS_OWNERDRAW | WS_VSCROLL, CRect(0, 0, 740, 200), &parent, 1001));
    grid.Init(18, TRUE, &grid, 1252, 517);
    Fill();
  }
  void TearDown() override {
    grid.DestroyWindow();
    parent.DestroyWindow();
    ControlsApp()->m_programFolder = savedFolder;
    LibraryTest::TearDown();
  }
  // Names set on the records as they stand, so that equal and case-equal names keep their ids.
  RecordId NamedArtist(const std::string& name, int n) {
    // Each record is created under a placeholder made unique by n and renamed afterwards, so
    // callers must pass a different n each time.
    RecordId id = Artist("artist " + std::to_string(n));
    lib->m_artistTable.Find(id)->name = name;
    return id;
  }
  RecordId NamedAlbum(const std::string& name, RecordId artist, int n) {
    RecordId id = Album("album " + std::to_string(n), artist);
    lib->m_albumTable.Find(id)->name = name;
    return id;
  }
  void Fill() {
    lib->Load();
    const std::string longTitle = "Z" + std::string(20, ' ');
    std::string accents;
    for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";  // é: a cut must fall between characters
    // The first two names differ only in case but belong to separate records. The blank artist is
    // a record with an empty name, unlike the 0 used further down, which refers to no record.
    const RecordId hart = NamedArtist("Hart, Lowe & Vance", 1), hartLower = NamedArtist("hart, lowe & vance", 2),
                   emile = NamedArtist("\xC3\x89mile", 3), blank = NamedArtist("", 4);
    // The album orders in the tests are record ids and count on these being created in this order:
    // live is 1, liveEmile 2, liveLower 3, quoted 4, empty 5 and under 6.
    const RecordId live = NamedAlbum("Live", hart, 1), liveEmile = NamedAlbum("Live", emile, 2),
                   liveLower = NamedAlbum("live", hartLower, 3), quoted = NamedAlbum("Live \"Two\"", blank, 4),
                   empty = NamedAlbum("", emile, 5), under = NamedAlbum("\xC3\x9Cnder", 0, 6);
    struct Row {
      const char* title;
      RecordId album, artist;
      int number, fileState;
    };
    // The two titles differ only in their last character, after 1201 equal bytes, and the listed
    // orders keep 13 before 14 in both directions because their keys tie. The leading Z puts each
    // two-byte character at an odd offset, so a cut at an even byte count would split one. Row
    // holds bare pointers, so these strings must outlive the table.
    const std::string z1 = "Z" + accents + "x", z2 = "Z" + accents + "y";
    // A track's position here is its label in the expected lists, so new rows belong at the end.
    // Number titles sort by value: heading 1 ascending gives 7, 16, 8, 6, 5, 4, that is -3, 0,
    // 1.5, +5, 9, 10, where plain text would put "10" before "9". Row 12 alone has fileState 0,
    // and it comes ahead of the "Alpha" rows despite its title "Gamma".
    const Row rows[] = {
        {"Alpha", live, hart, 2, -1},           {"alpha", liveEmile, emile, 1, -1},
        {"Alpha", liveLower, hartLower, 0, -1}, {"", live, hart, 3, -1},
        {"10", quoted, blank, 1, -1},           {"9", quoted, 0, 2, -1},
        {"+5", empty, emile, 1, -1},            {"-3", 0, hart, 1, -1},
        {"1.5", liveEmile, emile, 4, -1},       {"\xC3\x89mile's song", liveEmile, emile, 5, -1},
        {"\xC3\xA9mile's song", live, hart, 6, -1}, {"Line\r\nBreak", liveLower, hartLower, 1, -1},
        {"Gamma", live, hart, 2, 0},            {z1.c_str(), under, 0, 1, -1},
        {z2.c_str(), under, 0, 1, -1},          {"alpha", live, hart, 2, -1},
        {"0", under, hart, 7, -1},              {"Line, \"quoted\"", empty, blank, 2, -1},
    };
    int n = 0;
    for (const Row& r : rows) {
      // The last argument cycles through 60, 61 and 62, which makes groups of six ties: heading 7
      // ascending starts with 6, 9, 3, 0, 15, 12, the tracks given 60.
      CTrackRecord* t = Track(r.title, r.album, r.number, "/music/t" + std::to_string(n) + ".mp3", 60 + n % 3);
      t->artist = r.artist;
      t->fileState = r.fileState;
      index[t->id] = n++;
    }
    lib->UpdateAllTableEntries();
  }
  // A row as its index in the table of tracks above (an album: its record id).
  int Label(CRecord* r) { return grid.m_viewKind == FINDER_TRACKS ? index[r->id] : static_cast<int>(r->id); }
  std::vector<int> Order() {
    std::vector<int> out;
    for (int i = 0; i < grid.RowCount(); ++i) out.push_back(Label(grid.RowRecord(i)));
    return out;
  }
  // The order of the rows by their keys as RowSortKey forms them one by one.
  std::vector<int> OrderByRowKeys(bool descending) {
    std::vector<std::pair<std::string, int>> keyed;
    for (int i = 0; i < grid.RowCount(); ++i) {
      CRecord* r = grid.RowRecord(i);
      keyed.emplace_back(FoldedKey(grid.RowSortKey(r).c_str()), Label(r));
    }
    // Descending turns the comparison round instead of reversing the result, so equal keys keep
    // their current order both ways.
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
      return descending ? a.first > b.first : a.first < b.first;
    });
    std::vector<int> out;
    for (auto& k : keyed) out.push_back(k.second);
    return out;
  }

  std::string savedFolder;
  CWnd parent;
  CMusicFinderGrid grid;
  std::map<RecordId, int> index;
};

TEST_F(SortOrderTest, EveryHeadingInBothDirectionsGivesTheOrderOfTheRowKeys) {
  struct Case {
    const char* info;
    int heading;
    int descending;
    std::vector<int> order;
  };
  // The orders of the sort that formed every row's key by itself.
  const Case cases[] = {
      {"MainTrackInfo", 1, 0, {11, 3, 7, 16, 8, 6, 5, 4, 12, 1, 0, 15, 2, 17, 13, 14, 9, 10}},
      {"MainTrackInfo", 1, 1, {10, 9, 13, 14, 17, 2, 0, 15, 1, 12, 4, 5, 6, 8, 16, 7, 3, 11}},
      {"MainTrackInfo", 2, 0, {6, 7, 17, 1, 11, 0, 15, 12, 3, 8, 9, 10, 2, 4, 5, 13, 14, 16}},
      {"MainTrackInfo", 2, 1, {16, 13, 14, 5, 4, 2, 10, 9, 8, 3, 0, 15, 12, 1, 11, 17, 6, 7}},
      {"MainTrackInfo", 3, 0, {17, 4, 5, 13, 14, 7, 11, 0, 15, 12, 3, 10, 2, 16, 6, 1, 8, 9}},
      {"MainTrackInfo", 3, 1, {9, 8, 1, 6, 16, 2, 10, 3, 0, 15, 12, 11, 7, 13, 14, 5, 4, 17}},
      {"MainTrackInfo", 4, 0, {6, 7, 17, 1, 11, 0, 15, 12, 3, 8, 9, 10, 2, 4, 5, 13, 14, 16}},
      {"MainTrackInfo", 4, 1, {16, 13, 14, 5, 4, 2, 10, 9, 8, 3, 0, 15, 12, 1, 11, 17, 6, 7}},
      {"MainTrackInfo", 5, 0, {17, 4, 5, 13, 14, 7, 11, 0, 15, 12, 3, 10, 2, 16, 6, 1, 8, 9}},
      {"MainTrackInfo", 5, 1, {9, 8, 1, 6, 16, 2, 10, 3, 0, 15, 12, 11, 7, 13, 14, 5, 4, 17}},
      {"MainTrackInfo", 6, 0, {6, 7, 1, 11, 4, 13, 14, 17, 0, 15, 12, 5, 3, 8, 9, 10, 16, 2}},
      {"MainTrackInfo", 6, 1, {2, 16, 10, 9, 8, 3, 5, 0, 15, 12, 17, 13, 14, 4, 1, 11, 6, 7}},
      {"MainTrackInfo", 7, 0, {6, 9, 3, 0, 15, 12, 7, 10, 1, 4, 16, 13, 17, 2, 8, 11, 5, 14}},
      {"MainTrackInfo", 7, 1, {14, 5, 2, 8, 11, 17, 16, 13, 4, 10, 1, 7, 9, 3, 0, 15, 12, 6}},
      {"MainAlbumInfo", 1, 0, {5, 1, 3, 2, 4, 6}},
      {"MainAlbumInfo", 1, 1, {6, 4, 2, 1, 3, 5}},
      {"MainAlbumInfo", 2, 0, {4, 6, 1, 3, 5, 2}},
      {"MainAlbumInfo", 2, 1, {2, 5, 1, 3, 6, 4}},
      {"MainAlbumInfo", 3, 0, {5, 2, 1, 3, 4, 6}},
      {"MainAlbumInfo", 3, 1, {6, 4, 2, 1, 3, 5}},
      {"MainAlbumInfo", 4, 0, {4, 6, 1, 3, 5, 2}},
      {"MainAlbumInfo", 4, 1, {2, 5, 1, 3, 6, 4}},
      {"MainAlbumInfo", 5, 0, {4, 3, 5, 6, 2, 1}},
      {"MainAlbumInfo", 5, 1, {1, 2, 6, 5, 3, 4}},
      {"MainAlbumInfo", 6, 0, {5, 4, 3, 2, 6, 1}},
      {"MainAlbumInfo", 6, 1, {1, 6, 2, 3, 4, 5}},
  };
  for (const char* info : {"MainTrackInfo", "MainAlbumInfo"}) {
    const bool tracks = std::string(info) == "MainTrackInfo";
    // The cast gives both branches of the conditional one pointer type.
    grid.SetTable(tracks ? static_cast<CPersistTable*>(&lib->m_trackTable) : &lib->m_albumTable, info,
                  tracks ? FINDER_TRACKS : FINDER_ALBUMS);
    grid.Refresh(TRUE);
    for (int heading = 1; heading < grid.header.columns.count(); ++heading)
      for (int descending : {0, 1}) {
        // From the rows in the other direction's order, whose ties the sort keeps.
        grid.SortByColumn(heading, FALSE, !descending, FALSE);
        // Must be taken before the next sort, because ties are settled by the order the rows have
        // now.
        const std::vector<int> expected = OrderByRowKeys(descending);
        grid.SortByColumn(heading, FALSE, descending, FALSE);
        const std::vector<int> got = Order();
        EXPECT_EQ(got, expected) << info << " heading " << heading << " descending " << descending;
        // Requires exactly one listed case for each heading and direction, so a column added
        // without its two orders fails here.
        int matched = 0;
        for (const Case& c : cases)
          if (c.info == std::string(info) && c.heading == heading && c.descending == descending) {
            EXPECT_EQ(got, c.order) << info << " heading " << heading << " descending " << descending;
            ++matched;
          }
        EXPECT_EQ(matched, 1) << info << " heading " << heading;
      }
  }
}

// The current row is found again as the first row with its key; keeping the view keeps it.
TEST_F(SortOrderTest, TheCurrentRowIsTheFirstRowWithItsKey) {
  // Tracks 0 and 15 share a key, so 15 leads to 0, and 14 leads to 13 in the same way. The cases
  // depend on their sequence: the fourth sorts heading 1 ascending, which puts 12 ahead of 0 and
  // 15. Those three tie under headings 7, 2 and 3, so 12 is still first when the sixth case,
  // heading 3 descending, looks for the key of 0.
  struct Case {
    int heading, descending, current;
    BOOL keepView;
    int after;  // the track at the current row after the sort
  } cases[] = {
      {1, 0, 15, FALSE, 0}, {1, 1, 15, FALSE, 0}, {1, 0, 0, FALSE, 0}, {1, 0, 14, FALSE, 13},
      {2, 0, 3, FALSE, 3},  {3, 1, 0, FALSE, 12}, {1, 0, 15, TRUE, -1},
  };
  grid.SetTable(&lib->m_trackTable, "MainTrackInfo", FINDER_TRACKS);
  grid.Refresh(TRUE);
  for (const Case& c : cases) {
    grid.SortByColumn(7, FALSE, 0, FALSE);  // the rows in another order first
    int row = 0;
    while (row < grid.RowCount() && Label(grid.RowRecord(row)) != c.current) ++row;
    grid.currentRow = row;
    grid.SortByColumn(c.heading, FALSE, c.descending, c.keepView);
    ASSERT_GE(grid.currentRow, 0) << "heading " << c.heading << " track " << c.current;
    // With keepView the row number stays and the track in it may change, so the row is compared
    // with itself and the -1 in the table is never read.
    EXPECT_EQ(Label(grid.RowRecord(grid.currentRow)), c.keepView ? Label(grid.RowRecord(row)) : c.after)
        << "heading " << c.heading << " track " << c.current;
    if (c.keepView) {
      EXPECT_EQ(grid.currentRow, row);
    }
  }
}

}  // namespace
