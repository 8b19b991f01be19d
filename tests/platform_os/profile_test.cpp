#include "platform/os/Profile.h"

#include "TempDir.h"
#include "tests/support/Files.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/ChildWait.h"
#include "tests/support/FolderRights.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// Turns a NUL-separated list into "a|b|" for comparison.
std::string List(const char* buf, DWORD n) {
  std::string out;
  for (DWORD i = 0; i < n; ++i) out += buf[i] ? buf[i] : '|';
  return out;
}

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, GivesByteExactFile) {
  TempDir dir;
  const WriteCase& c = GetParam();
  std::string file = dir / "Halvio.INI";
  if (c.before) WriteFileBytes(file, c.before);
  EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
  EXPECT_EQ(ReadFileBytes(file), c.after);
}

const WriteCase kWriteCases[] = {
    {"NewFile", nullptr, "General", "Volume", "12", "[General]\r\nVolume=12\r\n"},
    {"AppendKey", "[General]\r\nA=1\r\n", "General", "B", "2", "[General]\r\nA=1\r\nB=2\r\n"},
    {"NewSectionAtEnd", "[General]\r\nA=1\r\n", "Settings", "X", "y", "[General]\r\nA=1\r\n[Settings]\r\nX=y\r\n"},
    {"ReplaceKeepsKeyCase", "[general]\r\nvolume = 3\r\n", "GENERAL", "Volume", "4", "[general]\r\nVolume=4\r\n"},
    {"KeyGoesBeforeBlankLine", "[A]\r\nk=1\r\n\r\n[B]\r\nm=2\r\n", "A", "n", "3",
     "[A]\r\nk=1\r\nn=3\r\n\r\n[B]\r\nm=2\r\n"},
    {"DeleteKey", "[A]\r\nk=1\r\nn=2\r\n", "A", "k", nullptr, "[A]\r\nn=2\r\n"},
    {"DeleteSection", "[A]\r\nk=1\r\n[B]\r\nm=2\r\n[C]\r\nx=3\r\n", "b", nullptr, nullptr, "[A]\r\nk=1\r\n[C]\r\nx=3\r\n"},
    {"CommentsSurvive", "; made by hand\r\n[A]\r\n;note\r\nk=1\r\n", "A", "k", "2", "; made by hand\r\n[A]\r\n;note\r\nk=2\r\n"},
    {"SameValueLeavesFileAlone", "[A]\nk=1\n", "A", "k", "1", "[A]\nk=1\n"},
    {"LfFileEditedGetsCrLf", "[A]\nk=1\n", "A", "j", "0", "[A]\r\nk=1\r\nj=0\r\n"},
    {"EmptyValue", nullptr, "A", "k", "", "[A]\r\nk=\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileRead, ValuesDefaultsAndTruncation) {
  TempDir dir;
  std::string file = dir / "Halvio.INI";
  WriteFileBytes(file, "[General]\r\nName =  Torma Radio \r\nQuoted=\"  spaced  \"\r\nNum=42abc\r\nNeg=-7\r\nEmpty=\r\n"
                  "[Second]\r\nk=v\r\n");
  char buf[64];
  EXPECT_EQ(GetPrivateProfileString("general", "NAME", "x", buf, sizeof buf, file.c_str()), 11u);
  EXPECT_STREQ(buf, "Torma Radio");
  GetPrivateProfileString("General", "Quoted", "", buf, sizeof buf, file.c_str());
  EXPECT_STREQ(buf, "  spaced  ");
  EXPECT_EQ(GetPrivateProfileString("General", "Missing", "def  ", buf, sizeof buf, file.c_str()), 3u);
  EXPECT_STREQ(buf, "def");
  EXPECT_EQ(GetPrivateProfileString("General", "Missing", nullptr, buf, sizeof buf, file.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  // Cut to the buffer: size-1 characters and the NUL.
  char small[6];
  EXPECT_EQ(GetPrivateProfileString("General", "Name", "", small, sizeof small, file.c_str()), 5u);
  EXPECT_STREQ(small, "Torma");

  EXPECT_EQ(GetPrivateProfileInt("General", "Num", 5, file.c_str()), 42u);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("General", "Neg", 5, file.c_str())), -7);
  EXPECT_EQ(GetPrivateProfileInt("General", "Empty", 5, file.c_str()), 5u);
  EXPECT_EQ(GetPrivateProfileInt("General", "Name", 5, file.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileInt("Nowhere", "Num", 9, file.c_str()), 9u);
  EXPECT_EQ(GetPrivateProfileInt("General", "Num", 9, (dir / "missing.ini").c_str()), 9u);
}

TEST(ProfileRead, ListsAreNulSeparatedAndCutAtSizeMinusTwo) {
  TempDir dir;
  std::string file = dir / "Halvio.INI";
  WriteFileBytes(file, "[General]\r\nA=1\r\nBee=2\r\n;c=3\r\n[Settings]\r\nX=y\r\n");
  char buf[64];
  DWORD n = GetPrivateProfileString(nullptr, nullptr, nullptr, buf, sizeof buf, file.c_str());
  EXPECT_EQ(List(buf, n + 1), "General|Settings||");
  n = GetPrivateProfileSectionNames(buf, sizeof buf, file.c_str());
  EXPECT_EQ(n, 17u);
  n = GetPrivateProfileString("GENERAL", nullptr, nullptr, buf, sizeof buf, file.c_str());
  EXPECT_EQ(List(buf, n + 1), "A|Bee||");
  n = GetPrivateProfileSection("general", buf, sizeof buf, file.c_str());
  EXPECT_EQ(List(buf, n + 1), "A=1|Bee=2||");
  char small[6];
  n = GetPrivateProfileString("General", nullptr, nullptr, small, sizeof small, file.c_str());
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(List(small, 6), "A|Be||");
  n = GetPrivateProfileString("Missing", nullptr, nullptr, buf, sizeof buf, file.c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(List(buf, 2), "||");
}

TEST(ProfileWrite, SectionReplaceAndDeleteAndNullSection) {
  TempDir dir;
  std::string file = dir / "p.ini";
  WriteFileBytes(file, "[A]\r\nk=1\r\n[B]\r\nm=2\r\n");
  EXPECT_TRUE(WritePrivateProfileSection("A", "x=9\0y=8\0", file.c_str()));
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\nx=9\r\ny=8\r\n[B]\r\nm=2\r\n");
  EXPECT_TRUE(WritePrivateProfileSection("B", nullptr, file.c_str()));
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\nx=9\r\ny=8\r\n");
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", file.c_str()));
  // Deleting what is not there leaves the file alone.
  EXPECT_TRUE(WritePrivateProfileString("Nope", "k", nullptr, file.c_str()));
  EXPECT_EQ(ReadFileBytes(file), "[A]\r\nx=9\r\ny=8\r\n");
}

// A profile that is there but cannot be read (no right to read it, a folder in its place):
// the readers give their defaults, the writers refuse, and the file keeps its bytes. Run as
// root, the child that reads gives up root's right to read every file first.
TEST(ProfileWrite, AProfileThatCannotBeReadIsNeverWrittenOver) {
  TempDir dir;
  const std::string file = dir / "Halvio.INI", folder = dir / "Folder.INI";
  const std::string text = "[General]\r\nHasRegistered=1\r\nVolume=7\r\n";
  WriteFileBytes(file, text);
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  WriteFileBytes(folder + "/inside", "kept");
  for (const std::string& path : {file, folder}) {
    SCOPED_TRACE(path);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      testsupport::DropFolderOverride();
      const bool ok = platform::ProfileUnreadable(path) &&
                      GetPrivateProfileInt("General", "HasRegistered", 0, path.c_str()) == 0 &&
                      !WritePrivateProfileString("General", "Volume", "9", path.c_str()) &&
                      !WritePrivateProfileString("Other", nullptr, nullptr, path.c_str()) &&
                      !WritePrivateProfileSection("General", "a=1\0", path.c_str());
      _exit(ok ? 0 : 1);
    }
    const int status = testsupport::WaitChild(pid, 20000, "the reading child");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(ReadFileBytes(file), text);
  EXPECT_EQ(ReadFileBytes(folder + "/inside"), "kept");
  // A profile that is not there is no profile that cannot be read: the first write makes it.
  EXPECT_FALSE(platform::ProfileUnreadable(dir / "New.INI"));
  EXPECT_TRUE(WritePrivateProfileString("A", "k", "1", (dir / "New.INI").c_str()));
}

// A FIFO in the profile's place is no profile that can be read: no read or write waits for a
// writer to come, the readers give their defaults, the writers refuse, and the FIFO stays.
TEST(ProfileWrite, AFifoAsProfileIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string path = dir / "Halvio.INI";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool ok = platform::ProfileUnreadable(path) &&
                    GetPrivateProfileInt("General", "HasRegistered", 5, path.c_str()) == 5 &&
                    !WritePrivateProfileString("General", "Volume", "9", path.c_str());
    _exit(ok ? 0 : 1);
  }
  const int status = testsupport::WaitChild(pid, 20000, "the child reading a FIFO profile");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A FIFO where the profile's lock file goes holds neither a reader nor a writer.
TEST(ProfileWrite, AFifoAsTheProfilesLockFileHoldsNoOne) {
  TempDir dir;
  const std::string path = dir / "Halvio.INI";
  ASSERT_TRUE(WritePrivateProfileString("General", "Volume", "7", path.c_str()));
  ::unlink((path + ".lock").c_str());
  ASSERT_EQ(mkfifo((path + ".lock").c_str(), 0600), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool ok = GetPrivateProfileInt("General", "Volume", 5, path.c_str()) == 7 &&
                    WritePrivateProfileString("General", "Volume", "9", path.c_str()) &&
                    GetPrivateProfileInt("General", "Volume", 5, path.c_str()) == 9;
    _exit(ok ? 0 : 1);
  }
  const int status = testsupport::WaitChild(pid, 20000, "the child using a profile whose lock file is a FIFO");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProfileWrite, NewFileIsPrivateAndBareNamesLiveInTheStateFolder) {
  TempDir dir;
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", "Bare.ini"));
  std::string path = dir / "state/Bare.ini";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing file keeps its mode across the atomic replace.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "w", "Bare.ini"));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ProfileWrite, TwoProcessesWritingDifferentKeysLoseNothing) {
  TempDir dir;
  std::string file = dir / "Halvio.INI";
  constexpr int kKeys = 60;
  pid_t kids[2];
  for (int p = 0; p < 2; ++p) {
    kids[p] = fork();
    if (kids[p] == 0) {
      for (int i = 0; i < kKeys; ++i) {
        std::string key = "P" + std::to_string(p) + "K" + std::to_string(i);
        if (!WritePrivateProfileString("Shared", key.c_str(), std::to_string(i).c_str(), file.c_str())) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t kid : kids) {
    const int status = testsupport::WaitChild(kid, 30000, "a writing child");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "P" + std::to_string(p) + "K" + std::to_string(i);
      EXPECT_EQ(GetPrivateProfileInt("Shared", key.c_str(), -1, file.c_str()), static_cast<UINT>(i)) << key;
    }
}

}  // namespace
