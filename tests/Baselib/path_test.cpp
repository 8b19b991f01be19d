/*
 * Checks path building, path queries and file lookup on a POSIX file system, including names with
 * backslashes and Windows-style patterns. PathName keeps its text within a fixed length and
 * PathString is compared as a string; they differ in how they split titles and add extensions.
 * Tests that use relative names switch into a TempDir with ChangeDir. The lookup tests create real
 * files, folders and links and read the results through FindRecord or FindData.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "FilePath.h"
#include "TempDir.h"

namespace {

TEST(PathTests, AbsoluteAndRoot) {
  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_TRUE(IsAbsolutePath("/"));
  EXPECT_FALSE(IsAbsolutePath("x/y"));
  EXPECT_FALSE(IsAbsolutePath(""));
  EXPECT_FALSE(IsAbsolutePath(nullptr));
  EXPECT_FALSE(IsAbsolutePath("C:\\x"));
  EXPECT_TRUE(IsDriveRoot("/"));
  EXPECT_FALSE(IsDriveRoot("/x"));
  EXPECT_FALSE(IsDriveRoot(nullptr));
}

TEST(PathNameTest, BuildCases) {
  TempDir dir;
  // Declared after dir, so it is destroyed first: the old current folder is restored before the
  // temporary one is removed.
  ChangeDir cd(dir.path);
  struct Case {
    const char* name;
    const char* directory;
    const char* ext;
    std::string expected;
  } cases[] = {
      {"a", "/d/x", "txt", "/d/x/a.txt"},
      {"a", "/d/x/", ".txt", "/d/x/a.txt"},
      {"/b.dat", "/d/x", "txt", "/b.dat"},
      {"/abs/n.wav", "/d", "txt", "/abs/n.wav"},
      {"a.", "/d", "txt", "/d/a."},  // the name has a dot: no default extension
      {"Tables\\Track.VTB", "/d", nullptr, "/d/Tables/Track.VTB"},
      {"f", "rel", "mp3", dir.path + "/rel/f.mp3"},
      {"f", nullptr, nullptr, dir.path + "/f"},
      {"v.2/readme", "/d", "txt", "/d/v.2/readme.txt"},
  };
  // An absolute name ignores the directory, and a relative or null directory is taken from the
  // current folder. A dot counts only in the last part of the name, so "v.2/readme" still gets
  // "txt" while "a." does not.
  for (const auto& c : cases) {
    PathName p;
    EXPECT_EQ(std::string(p.build(c.name, c.directory, c.ext)), c.expected) << c.name;
  }
  PathName longer;
  std::string huge(400, 'n');
  longer.build(huge.c_str(), "/d");
  // The path is cut at 259 characters. Appending to a full path must leave it at that length.
  EXPECT_EQ(std::string(longer.path).size(), 259u);
  longer.append(huge.c_str(), "txt");
  EXPECT_EQ(std::string(longer.path).size(), 259u);
}

TEST(PathNameTest, Queries) {
  PathName p("/music/a.b.c");
  // The title ends at the first dot while the extension starts after the last, so "b" is in
  // neither. PathString below cuts the title at the last dot instead.
  EXPECT_STREQ(p.title(), "a");
  EXPECT_STREQ(p.ext(), "c");
  EXPECT_STREQ(p.fileName(), "a.b.c");
  EXPECT_STREQ(p.dir(), "/music");
  PathName q("/ver.2/readme");
  EXPECT_EQ(q.ext(), nullptr);
  q.setExt(".txt");
  EXPECT_STREQ(q.path, "/ver.2/readme.txt");
  q.setExt("md");
  EXPECT_STREQ(q.path, "/ver.2/readme.md");
  // A null extension leaves the path as it is; it does not remove the old one.
  q.setExt(nullptr);
  EXPECT_STREQ(q.path, "/ver.2/readme.md");
  PathName r("/x");
  EXPECT_STREQ(r.dir(), "/");
  PathName s("name");
  EXPECT_STREQ(s.dir(), "");
  PathName t;
  t.append("/base");
  t.append("sub", "dat");
  EXPECT_STREQ(t.path, "/base/sub.dat");
  PathName u("/a/./b/../c");
  EXPECT_TRUE(u.makeFull());
  EXPECT_STREQ(u.path, "/a/c");
}

TEST(PathStringTest, JoinMakeAndQueries) {
  // join puts one slash between the parts, even when both bring their own. With an empty directory
  // the name stays as given.
  EXPECT_EQ(PathString::join("/dir/", "/f", "txt"), "/dir/f.txt");
  EXPECT_EQ(PathString::join("", "/f"), "/f");
  // Unlike PathName::build, join adds the extension even if the name already has one.
  EXPECT_EQ(PathString::join("/d", "a.mp3", ".bak"), "/d/a.mp3.bak");
  EXPECT_EQ(PathString::join("/d", ""), "/d");
  EXPECT_EQ(PathString::join("", "f"), "f");
  PathString p("/ver.2/readme");
  EXPECT_EQ(p.ext(), "");
  EXPECT_EQ(p.dir(), "/ver.2");
  PathString q("/m/song.live.mp3");
  EXPECT_EQ(q.title(), "song.live");
  EXPECT_EQ(q.ext(), "mp3");
  EXPECT_EQ(q.fileName(), "song.live.mp3");
  q.setExt("wav");
  EXPECT_EQ(q, "/m/song.live.wav");
  PathString root("/f");
  EXPECT_EQ(root.dir(), "/");
  root.setExt("x");
  EXPECT_EQ(root, "/f.x");

  TempDir dir;
  ChangeDir cd(dir.path);
  PathString made;
  made.make("n", "sub", "txt");
  EXPECT_EQ(made, dir.path + "/sub/n.txt");
  PathString full("n", "sub/../other", "txt");
  EXPECT_EQ(full, dir.path + "/other/n.txt");
  PathString a("/base");
  a.append("x\\y", "z");
  EXPECT_EQ(a.toSlashes(), "/base/x/y.z");
}

TEST(DirTests, ExistsMakeAndTemp) {
  TempDir dir;
  MakeDirectories((dir / "a/b/c").c_str());
  EXPECT_TRUE(DirectoryExists((dir / "a").c_str()));
  EXPECT_TRUE(DirectoryExists((dir / "a/b/c").c_str()));
  EXPECT_FALSE(FileExists((dir / "a/b").c_str()));
  WriteAll(dir / "a/file.txt", "hello");
  FindRecord rec;
  // The pattern matches without case, and the record carries the name as it is on disk.
  ASSERT_TRUE(FileExists((dir / "a/*.TXT").c_str(), &rec));
  EXPECT_STREQ(rec.name, "file.txt");
  EXPECT_EQ(rec.size, 5u);
  EXPECT_TRUE(rec.attributes & FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_FALSE(DirectoryExists((dir / "a/file.txt").c_str()));
  EXPECT_FALSE(FileExists((dir / "a/[").c_str()));
  EXPECT_FALSE(FileExists((dir / "nowhere/*").c_str()));
  // The attribute makes the search pass over file.txt and return the folder.
  EXPECT_TRUE(FindFileWithAttributes((dir / "a/*").c_str(), FILE_ATTRIBUTE_DIRECTORY, &rec));
  EXPECT_STREQ(rec.name, "b");

  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old serves only
  // to tell whether the variable was set.
  std::string saved = old ? old : "";
  // Trailing slashes are dropped. A TMPDIR of "/" would leave nothing, and the result is then
  // "/tmp".
  setenv("TMPDIR", (dir.path + "//").c_str(), 1);
  EXPECT_EQ(GetTempDirectory(), dir.path);
  setenv("TMPDIR", "/", 1);
  EXPECT_EQ(GetTempDirectory(), "/tmp");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

TEST(DirTests, NamesWithBracketsAndWildcardCharactersAreFound) {
  TempDir dir;
  WriteAll(dir / "Live [1994].mp3", "x");
  WriteAll(dir / "What?.mp3", "x");
  WriteAll(dir / "Whatx.mp3", "x");
  FindRecord rec;
  EXPECT_TRUE(FileExists((dir / "Live [1994].mp3").c_str()));
  // Brackets are plain characters; as a character class, "[1994]" would stand for a single digit.
  EXPECT_FALSE(FileExists((dir / "Live 1.mp3").c_str()));
  ASSERT_TRUE(FileExists((dir / "Live [*].MP3").c_str(), &rec));
  EXPECT_STREQ(rec.name, "Live [1994].mp3");
  // A name that exists as written is that file, not the first of its pattern's matches.
  ASSERT_TRUE(FileExists((dir / "What?.mp3").c_str(), &rec));
  EXPECT_STREQ(rec.name, "What?.mp3");
  // With the exact name gone, '?' acts as a wildcard and finds "Whatx.mp3".
  std::remove((dir / "What?.mp3").c_str());
  ASSERT_TRUE(FileExists((dir / "What?.mp3").c_str(), &rec));
  EXPECT_STREQ(rec.name, "Whatx.mp3");
}

TEST(DirTests, SymlinkLoopsAreVisibleToWalkers) {
  TempDir dir;
  MakeDirectories((dir / "m/sub").c_str());
  // The link points back to the top folder, so a walker that follows it would go round without
  // end.
  ASSERT_EQ(symlink(dir.path.c_str(), (dir / "m/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "m/dangling").c_str()), 0);
  FindData fd;
  int found = 0;
  for (bool more = fd.first((dir / "m/sub/*").c_str()); more; more = fd.next()) {
    if (!fd.matches(FILE_ATTRIBUTE_DIRECTORY)) continue;
    ++found;
    EXPECT_STREQ(fd.name(), "loop");
    EXPECT_TRUE(fd.isSymlink());
    struct stat st {};
    stat(dir.path.c_str(), &st);
    // stat follows links, so this is the inode of the target folder. A walker can compare it with
    // the folders it is already in to notice the loop.
    EXPECT_EQ(fd.record().inode, st.st_ino);
  }
  // Without this count the test would also pass if the loop never reached the link.
  EXPECT_EQ(found, 1);
  // The link itself exists, but its target does not, so it does not count as a file.
  EXPECT_FALSE(FileExists((dir / "m/dangling").c_str()));
}

}  // namespace
