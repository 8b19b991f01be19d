// The journal and the install record: a rolled back or recovered run leaves exactly what was
// there before, a committed one keeps its work; the record's removal undoes an installation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "HalvioSetup/DirCopy.h"
#include "HalvioSetup/Journal.h"
#include "InstallRecord.h"
#include "SetupTestUtil.h"

using namespace setuptest;

namespace {

class JournalWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir("journal");
    journalPath = (root / "state" / "HalvioSetup.journal").string();
    WriteFile(root / "app" / "keep.txt", "kept");
    WriteFile(root / "app" / "replace.txt", "old bytes");
    fs::permissions(root / "app" / "replace.txt", fs::perms::owner_read | fs::perms::owner_write);
    before = Snapshot(root / "app");
  }
  void TearDown() override { fs::remove_all(root); }
  // A run that replaces one file, creates folders and files, and leaves a temporary file.
  void Change(CInstallJournal& j) {
    ASSERT_TRUE(j.Open());
    ASSERT_TRUE(j.MakeFolders((root / "app" / "new" / "deeper").string()));
    ASSERT_TRUE(j.SetAside((root / "app" / "replace.txt").string()));
    WriteFile(root / "app" / "replace.tmp", "new bytes");
    fs::rename(root / "app" / "replace.tmp", root / "app" / "replace.txt");
    ASSERT_TRUE(j.Created((root / "app" / "new" / "deeper" / "f").string()));
    WriteFile(root / "app" / "new" / "deeper" / "f", "f");
    ASSERT_TRUE(j.Temp((root / "app" / ".half.setup-tmp").string()));
    WriteFile(root / "app" / ".half.setup-tmp", "half");
  }
  fs::path root;
  std::string journalPath;
  std::vector<std::pair<std::string, std::string>> before;
};

TEST_F(JournalWorld, RollbackRestoresTheOldFilesByteForByte) {
  CInstallJournal j(journalPath);
  Change(j);
  j.Rollback();
  EXPECT_EQ(Snapshot(root / "app"), before);
  EXPECT_EQ(fs::status(root / "app" / "replace.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(journalPath));
}

TEST_F(JournalWorld, ALeftJournalIsRolledBackUnlessCommitted) {
  {
    CInstallJournal j(journalPath);
    Change(j);
    // The process dies here: a cut line at the end was never acted on.
    const int fd = ::open(journalPath.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(fd, "F\t/etc/pass", 11), 11);
    ::close(fd);
  }
  CInstallJournal second(journalPath);
  EXPECT_FALSE(second.Open());  // a left journal is recovered first
  std::vector<std::string> log;
  EXPECT_TRUE(CInstallJournal::Recover(journalPath, &log));
  EXPECT_EQ(Snapshot(root / "app"), before);
  EXPECT_FALSE(CInstallJournal::Recover(journalPath));
  EXPECT_TRUE(fs::exists("/etc/passwd"));

  CInstallJournal third(journalPath);
  Change(third);
  ASSERT_TRUE(third.Commit());
  EXPECT_EQ(ReadFile(root / "app" / "replace.txt"), "new bytes");
  EXPECT_TRUE(fs::exists(root / "app" / "new" / "deeper" / "f"));
  for (auto& e : fs::recursive_directory_iterator(root / "app"))
    EXPECT_EQ(e.path().filename().string().find(".setup-"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(journalPath));
}

TEST_F(JournalWorld, RemovalTakesExactlyWhatTheRecordNames) {
  const fs::path install = root / "share" / "Halvio";
  WriteFile(install / "Halvio", "program");
  WriteFile(install / "Tables" / "Track.VTB", "t");
  WriteFile(root / "music" / "song.mp3", "music");
  WriteFile(root / "menu" / "velk-halvio" / "Halvio.desktop", "[Desktop Entry]\n");
  InstallRecord record;
  record.Add({'D', {install.string()}});
  record.Add({'F', {(install / "Halvio").string(), Sha256OfFile((install / "Halvio").string())}});
  record.Add({'D', {(root / "menu" / "velk-halvio").string()}});
  record.Add({'F', {(root / "menu" / "velk-halvio" / "Halvio.desktop").string(), ""}});
  ASSERT_TRUE(record.Save(install.string()));

  InstallRecord loaded;
  ASSERT_TRUE(loaded.Load(install.string()));
  EXPECT_EQ(loaded.items, record.items);
  fs::permissions(install / "Halvio", fs::perms::owner_all);
  EXPECT_TRUE(IsTrustedProgram((install / "Halvio").string(), loaded.HashOf((install / "Halvio").string())));
  WriteFile(install / "Halvio", "planted");
  std::string why;
  EXPECT_FALSE(IsTrustedProgram((install / "Halvio").string(), loaded.HashOf((install / "Halvio").string()), &why));
  EXPECT_EQ(why, "changed since it was installed");

  ASSERT_TRUE(RemoveInstallation(install.string()));
  EXPECT_FALSE(fs::exists(install));
  EXPECT_FALSE(fs::exists(root / "menu" / "velk-halvio"));
  EXPECT_EQ(ReadFile(root / "music" / "song.mp3"), "music");
  EXPECT_FALSE(RemoveInstallation(install.string()));
}

TEST(InstallItems, FieldsWithTabsAndBreaksSurviveALine) {
  InstallItem item{'R', {"HKLM", "Soft\\ware\tx", "line\nbreak"}};
  InstallItem back;
  const std::string line = FormatInstallItem(item);
  ASSERT_TRUE(ParseInstallItem(line.substr(0, line.size() - 1), back));
  EXPECT_EQ(back, item);
  EXPECT_FALSE(ParseInstallItem("x\tlower", back));
}

}  // namespace
