#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DeleteLib.h"
#include "tests/Baselib/TempDir.h"

namespace {

class DeferredTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("HALVIO_STATE_DIR", (dir / "state").c_str(), 1); }
  void TearDown() override { unsetenv("HALVIO_STATE_DIR"); }
  std::vector<std::string> RenameLines() {
    strargv l;
    EXPECT_EQ(ReadWininitRename(l), S_OK);
    std::vector<std::string> v;
    for (int i = 0; i < l.argc(); ++i) v.emplace_back(l.argv(i));
    return v;
  }
  TempDir dir;
};

TEST_F(DeferredTest, WininitRenameSectionIsRewrittenInPlace) {
  EXPECT_TRUE(RenameLines().empty());  // no file yet
  WriteAll(WininitPath(), "[boot]\r\nshell=x\r\n[RENAME]\r\nNUL=/old\r\nNUL=/older\r\n[other]\r\nk=v\r\n");
  EXPECT_EQ(RenameLines(), (std::vector<std::string>{"NUL=/old", "NUL=/older"}));
  strargv fresh;
  fresh.add("/b=/a");
  fresh.add("NUL=/c");
  EXPECT_EQ(WriteWininitRename(fresh), S_OK);
  EXPECT_EQ(ReadAll(WininitPath()), "[boot]\r\nshell=x\r\n[RENAME]\r\n/b=/a\r\nNUL=/c\r\n[other]\r\nk=v\r\n");

  WriteAll(WininitPath(), "[boot]\r\nshell=x\r\n");
  EXPECT_EQ(WriteWininitRename(fresh), S_OK);
  EXPECT_EQ(ReadAll(WininitPath()), "[boot]\r\nshell=x\r\n[rename]\r\n/b=/a\r\nNUL=/c\r\n");
}

TEST_F(DeferredTest, WininitEntriesAreAddedOnceAndMovesStayMoves) {
  std::string victim = dir / "victim.dll";
  WriteAll(victim, "x");
  EXPECT_EQ(WininitRename(victim.c_str(), nullptr), S_OK);
  EXPECT_EQ(WininitRename(victim.c_str(), nullptr), S_OK);
  EXPECT_EQ(RenameLines(), (std::vector<std::string>{"NUL=" + victim}));
  // The destination does not exist yet: still a move, never a deletion of the source.
  std::string dest = dir / "new/place.dll";
  EXPECT_EQ(WininitRename(victim.c_str(), dest.c_str()), S_OK);
  EXPECT_EQ(RenameLines(), (std::vector<std::string>{dest + "=" + victim, "NUL=" + victim}));
}

TEST_F(DeferredTest, ScheduledOperationsRunAtTheNextStart) {
  std::string a = dir / "a.bin", b = dir / "b.bin", c = dir / "c.bin", w = dir / "w.bin";
  WriteAll(a, "payload");
  WriteAll(b, "old");
  WriteAll(c, "doomed");
  WriteAll(w, "from wininit");
  EXPECT_EQ(MoveFileAtReboot(a.c_str(), b.c_str()), S_OK);
  EXPECT_EQ(DeleteFileAtReboot(c.c_str()), S_OK);
  EXPECT_EQ(WininitRename(w.c_str(), (dir / "w2.bin").c_str()), S_OK);
  EXPECT_EQ(ReadAll(b), "old");  // nothing happens yet
  EXPECT_TRUE(std::filesystem::exists(c));

  EXPECT_EQ(RunPendingFileOperations(), 3);
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(ReadAll(b), "payload");
  EXPECT_FALSE(std::filesystem::exists(c));
  EXPECT_EQ(ReadAll(dir / "w2.bin"), "from wininit");
  EXPECT_TRUE(RenameLines().empty());
  EXPECT_FALSE(std::filesystem::exists(PendingFileOperationsPath()));
  EXPECT_EQ(RunPendingFileOperations(), 0);
}

TEST_F(DeferredTest, CopyAtRebootCopiesAtOnceWhenItCan) {
  std::string src = dir / "new.exe", dst = dir / "Halvio";
  WriteAll(src, "new version");
  WriteAll(dst, "old version");
  EXPECT_EQ(CopyFileAtReboot(src.c_str(), dst.c_str()), S_OK);
  EXPECT_EQ(ReadAll(dst), "new version");
  EXPECT_FALSE(std::filesystem::exists(PendingFileOperationsPath()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3);  // no temp left

  EXPECT_EQ(CopyFileAtReboot((dir / "missing").c_str(), dst.c_str()), E_FAIL);

  // A target that cannot be replaced now (here: a folder in the way) gets a copy beside it
  // and the replacement waits for the next start.
  std::string blocked = dir / "blocked";
  std::filesystem::create_directories(blocked + "/inside");
  EXPECT_EQ(CopyFileAtReboot(src.c_str(), blocked.c_str()), S_OK);
  std::filesystem::remove_all(blocked);
  EXPECT_EQ(RunPendingFileOperations(), 1);
  EXPECT_EQ(ReadAll(blocked), "new version");
}

// Any byte of a name survives the lists: the line feed in "keep\nme" must not make the list
// delete "keep", and separators must not move the border between source and destination.
TEST_F(DeferredTest, PathsWithLineBreaksAndSeparatorsNameExactlyTheirFile) {
  namespace fs = std::filesystem;
  const std::string keep = dir / "keep", odd = dir / "keep\nme", other = dir / "a,b=\"c\"%41";
  const std::string moved = dir / "d\re", wodd = dir / "w\nx=y", wkeep = dir / "w";
  for (const auto& f : {keep, odd, other, wodd, wkeep}) WriteAll(f, f);
  EXPECT_EQ(DeleteFileAtReboot(odd.c_str()), S_OK);
  EXPECT_EQ(MoveFileAtReboot(other.c_str(), moved.c_str()), S_OK);
  EXPECT_EQ(WininitRename(wodd.c_str(), nullptr), S_OK);
  EXPECT_EQ(RunPendingFileOperations(), 3);
  EXPECT_FALSE(fs::exists(odd));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(ReadAll(moved), other);
  EXPECT_FALSE(fs::exists(wodd));
  EXPECT_EQ(ReadAll(keep), keep);
  EXPECT_EQ(ReadAll(wkeep), wkeep);

  // Lines that do not parse (a path split by a raw line feed, a bad escape, a relative
  // name) are skipped, never carried out.
  WriteAll(PendingFileOperationsPath(), "\"" + keep + "\nme\",\"\"\n" + keep + "%ZZ,\nkeep,\n" + keep + ",relative\n");
  WriteAll(WininitPath(), "[rename]\r\nNUL=" + wkeep + "%4\r\nNUL=w\r\n" + wkeep + "\r\n");
  EXPECT_EQ(RunPendingFileOperations(), 0);
  EXPECT_EQ(ReadAll(keep), keep);
  EXPECT_EQ(ReadAll(wkeep), wkeep);
}

TEST(DeferredNames, TempNamesAndShortPaths) {
  TempDir dir;
  std::string target = dir / "x.dat";
  std::string t1 = MakeTempFileName(target.c_str());
  WriteAll(t1, "taken");
  std::string t2 = MakeTempFileName(target.c_str());
  EXPECT_NE(t1, t2);
  EXPECT_EQ(t1.substr(0, dir.path.size() + 1), dir.path + "/");
  std::string name = t1.substr(dir.path.size() + 1);
  EXPECT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(8), ".tmp");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 8u);
  EXPECT_EQ(GetShortPath(t1.c_str()), t1);
  EXPECT_EQ(GetShortPath(target.c_str()), "");
  EXPECT_EQ(GetShortPath(nullptr), "");
}

}  // namespace
