// The data-CD tree: folder rows in the found order, files by track number.
#include <gtest/gtest.h>

#include "Halvio/Player/DataCDTree.h"

using namespace playlists;

namespace {
MediaInfo File(const std::string& path, const std::string& title, int number, int seconds) {
  MediaInfo m;
  m.fileName = path;
  m.title = title;
  m.trackNumber = number;
  m.duration = seconds;
  return m;
}
}  // namespace

TEST(DataCDTree, FoldersInFoundOrderFilesByTrackNumber) {
  const std::string root = "/media/disc";
  std::vector<MediaInfo> files = {
      File(root + "/A/two.mp3", "Second", 2, 70),
      File(root + "/A/one.mp3", "Track 01", 1, 65),
      File(root + "/B/solo.mp3", "", 0, 3601),
      File(root + "/loose.mp3", "Loose", 0, 5),
      File(root + "/A/deep/x.mp3", "track 9", 0, 10),
      File(root + "/A/deep/y.mp3", "Why", 300, 10),
  };
  DataCDTree tree = BuildDataCDTree(files, root);
  ASSERT_EQ(tree.roots.size(), 4u);
  const DataCDRow& a = tree.roots[0];
  // The times add up to 65 + 70 = 135 seconds, shown as 2:15. The files in A/deep are not counted
  // here, since they hang under the later A row.
  EXPECT_EQ(a.text, "A    (2 tracks, 2:15)");
  ASSERT_EQ(a.children.size(), 2u);
  EXPECT_EQ(a.children[0].text, "one    (Track 1 - 1:05)") << "a \"Track \" title shows the file's name";
  EXPECT_EQ(a.children[0].fileIndex, 1);
  EXPECT_EQ(a.children[1].text, "Second    (Track 2 - 1:10)");
  // 3601 seconds pass the hour, so the time gains an hours field: 1:00:01.
  EXPECT_EQ(tree.roots[1].text, "B    (1 tracks, 1:00:01)");
  // With an empty title the row shows the file's name without its extension, and number 0 leaves
  // out the track part.
  EXPECT_EQ(tree.roots[1].children[0].text, "solo    (1:00:01)");
  EXPECT_EQ(tree.roots[2].fileIndex, 3) << "a file in the disc's root sits at the tree's root";
  // A folder reached again after another gets a new row; an unnumbered file at list position 4
  // sorts before track 300.
  const DataCDRow& again = tree.roots[3];
  EXPECT_EQ(again.text, "A");
  ASSERT_EQ(again.children.size(), 1u);
  EXPECT_EQ(again.children[0].text, "deep    (2 tracks, 0:20)");
  ASSERT_EQ(again.children[0].children.size(), 2u);
  // The title "track 9" is replaced by the file's name too, so the test for a "Track " title
  // ignores case.
  EXPECT_EQ(again.children[0].children[0].text, "x    (0:10)");
  EXPECT_EQ(again.children[0].children[1].text, "Why    (Track 300 - 0:10)");
  // The order lists indexes into the input, from the top of the tree down. A's first two files
  // swap because track 1 sorts before track 2.
  EXPECT_EQ(tree.order, (std::vector<int>{1, 0, 2, 3, 4, 5}));
  EXPECT_TRUE(BuildDataCDTree({}, root).roots.empty());
}
