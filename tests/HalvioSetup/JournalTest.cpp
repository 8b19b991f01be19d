// The journal and the install record: a rolled back or recovered run leaves exactly what was
// there before, a committed one keeps its work; the record's removal undoes an installation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "HalvioSetup/DirCopy.h"
#include "HalvioSetup/Journal.h"
#include "InstallRecord.h"
#include "SetupTestUtil.h"
#include "platform/shell/Desktop.h"

using namespace setuptest;

namespace {

// Plays an installer's changes on a throwaway folder tree and checks what is left on disk
// afterwards. The set-up writes two files under app and takes a snapshot; Change then opens a
// journal and makes folders, a replacement, a new file and a half-written one, telling the journal
// of a step before the disk sees it. The journal tests end such a run by rollback, commit or
// recovery and compare the tree with a snapshot. The removal test uses the same root as a private
// home and goes through an install record instead.
class JournalWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir("journal");
    journalPath = (root / "state" / "HalvioSetup.journal").string();
    WriteFile(root / "app" / "keep.txt", "kept");
    WriteFile(root / "app" / "replace.txt", "old bytes");
    // A mode narrower than usual, so that a restore which brought back the bytes but not the
    // permissions would show in the rollback test.
    fs::permissions(root / "app" / "replace.txt", fs::perms::owner_read | fs::perms::owner_write);
    before = Snapshot(root / "app");
  }
  void TearDown() override { fs::remove_all(root); }
  // A run that replaces one file, creates folders and files, and leaves a temporary file.
  void Change(CInstallJournal& j) {
    ASSERT_TRUE(j.Open());
    ASSERT_TRUE(j.MakeFolders((root / "app" / "new" / "deeper").string()));
    // Must come before the rename below: once the new file has taken the name, the old bytes can
    // no longer be read from there.
    ASSERT_TRUE(j.SetAside((root / "app" / "replace.txt").string()));
    WriteFile(root / "app" / "replace.tmp", "new bytes");
    fs::rename(root / "app" / "replace.tmp", root / "app" / "replace.txt");
    // Told to the journal before the file exists, so a run that stops in between leaves an entry
    // without a file, not a file without an entry.
    ASSERT_TRUE(j.Created((root / "app" / "new" / "deeper" / "f").string()));
    WriteFile(root / "app" / "new" / "deeper" / "f", "f");
    // Change neither renames nor deletes this file, so both a rollback and a commit have to clear
    // it away.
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

// A program's change that did not happen as a whole (a replaced and a deleted file) is put
// back; the run then rolls back or commits with those old bytes in place, and no copy is left.
TEST_F(JournalWorld, PutBackRestoresAFileAndTheRunStillEndsEitherWay) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    WriteFile(root / "app" / "gone.txt", "deleted by the program");
    // Taken anew in each pass because gone.txt is not part of the tree that SetUp recorded in
    // before.
    const auto start = Snapshot(root / "app");
    CInstallJournal j(journalPath);
    Change(j);
    ASSERT_TRUE(j.SetAside((root / "app" / "gone.txt").string()));
    fs::remove(root / "app" / "gone.txt");
    EXPECT_TRUE(j.PutBack((root / "app" / "replace.txt").string()));
    EXPECT_TRUE(j.PutBack((root / "app" / "gone.txt").string()));
    EXPECT_TRUE(j.PutBack((root / "app" / "keep.txt").string()));  // never set aside: left alone
    EXPECT_EQ(ReadFile(root / "app" / "replace.txt"), "old bytes");
    EXPECT_EQ(ReadFile(root / "app" / "gone.txt"), "deleted by the program");
    if (commit) {
      ASSERT_TRUE(j.Commit());
      // A commit keeps the new folders and f. With those taken out, the tree must equal start, so
      // a leftover temporary or set-aside file would show as a difference.
      fs::remove_all(root / "app" / "new");
      EXPECT_EQ(Snapshot(root / "app"), start);
    } else {
      j.Rollback();
      EXPECT_EQ(Snapshot(root / "app"), start);
    }
    // Brings the tree back to its SetUp state, as both passes share it.
    fs::remove(root / "app" / "gone.txt");
  }
}

TEST_F(JournalWorld, ALeftJournalIsRolledBackUnlessCommitted) {
  {
    // Leaves scope with neither Commit nor Rollback called, so the journal stays on disk for the
    // recovery below.
    CInstallJournal j(journalPath);
    Change(j);
    // The process dies here: a cut line at the end was never acted on.
    const int fd = ::open(journalPath.c_str(), O_WRONLY | O_APPEND);
    // Eleven bytes: the F, a tab and the nine characters of the cut path, with no line break to
    // mark the entry as complete.
    ASSERT_EQ(::write(fd, "F\t/etc/pass", 11), 11);
    ::close(fd);
  }
  CInstallJournal second(journalPath);
  EXPECT_FALSE(second.Open());  // a left journal is recovered first
  std::vector<std::string> log;
  EXPECT_TRUE(CInstallJournal::Recover(journalPath, &log));
  EXPECT_EQ(Snapshot(root / "app"), before);
  // The first recovery used up the journal, so a second one finds nothing to do and says so by
  // returning false.
  EXPECT_FALSE(CInstallJournal::Recover(journalPath));
  EXPECT_TRUE(fs::exists("/etc/passwd"));

  CInstallJournal third(journalPath);
  // Its Open succeeds where that of second failed, as the left journal is now gone.
  Change(third);
  ASSERT_TRUE(third.Commit());
  EXPECT_EQ(ReadFile(root / "app" / "replace.txt"), "new bytes");
  EXPECT_TRUE(fs::exists(root / "app" / "new" / "deeper" / "f"));
  // The half-written .half.setup-tmp has .setup- in its name, so it would be caught here if the
  // commit left it.
  for (auto& e : fs::recursive_directory_iterator(root / "app"))
    EXPECT_EQ(e.path().filename().string().find(".setup-"), std::string::npos) << e.path();
  EXPECT_FALSE(fs::exists(journalPath));
}

TEST_F(JournalWorld, RemovalTakesExactlyWhatTheRecordNames) {
  // The desktop's folders inside the test's own home.
  const char* oldHome = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned; afterwards oldHome
  // serves just to tell whether HOME was set.
  const std::string keptHome = oldHome ? oldHome : "";
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "home" / "share").c_str(), 1);
  const fs::path install = root / "home" / "share" / "Halvio";
  // Asked for after both variables are set, so that the menu folder is looked up with the test's
  // home in place.
  const fs::path menu = fs::path(platform::ApplicationsDir()) / "velk-halvio";
  WriteFile(install / "Halvio", "program");
  WriteFile(install / "Tables" / "Track.VTB", "t");
  // Left out of the record on purpose: it has to survive, and its folder with it.
  WriteFile(install / "Tables" / "Mine.txt", "the user's");
  WriteFile(root / "music" / "song.mp3", "music");
  WriteFile(menu / "Halvio.desktop", "[Desktop Entry]\n");
  WriteFile(menu / "Other.desktop", "[Desktop Entry]\n");
  InstallRecord record;
  record.Add({'D', {install.string()}});
  record.Add({'F', {(install / "Halvio").string(), Sha256OfFile((install / "Halvio").string())}});
  record.Add({'D', {(install / "Tables").string()}});
  record.Add({'D', {menu.string()}});
  record.Add({'F', {(menu / "Halvio.desktop").string(), Sha256OfFile((menu / "Halvio.desktop").string())}});
  // Not the installer's entry, though in its folder: stays.
  record.Add({'F', {(menu / "Other.desktop").string(), Sha256OfFile((menu / "Other.desktop").string())}});
  ASSERT_TRUE(record.Save(install.string()));

  InstallRecord loaded;
  ASSERT_TRUE(loaded.Load(install.string()));
  EXPECT_EQ(loaded.items, record.items);
  fs::permissions(install / "Halvio", fs::perms::owner_all);
  EXPECT_TRUE(IsTrustedProgram((install / "Halvio").string(), loaded.HashOf((install / "Halvio").string())));
  WriteFile(install / "Halvio.tmp", "planted");
  // The rename puts a different file under the recorded name, so its hash no longer matches the
  // one in the record.
  fs::rename(install / "Halvio.tmp", install / "Halvio");
  std::string why;
  EXPECT_FALSE(IsTrustedProgram((install / "Halvio").string(), loaded.HashOf((install / "Halvio").string()), &why));
  EXPECT_EQ(why, "changed since it was installed");
  // Writes the recorded bytes again, so the removal below meets a program that matches its hash.
  WriteFile(install / "Halvio", "program");

  RemovalReport report;
  ASSERT_TRUE(RemoveInstallation(install.string(), &report));
  EXPECT_EQ(report.refused, std::vector<std::string>{(menu / "Other.desktop").string() + ": outside the installation"});
  // Mine.txt keeps Tables from being empty. The installation folder stays too, since it holds
  // Tables, but the report names just the inner one.
  EXPECT_EQ(report.keptFolders, std::vector<std::string>{(install / "Tables").string()});
  EXPECT_FALSE(fs::exists(install / "Halvio"));
  EXPECT_FALSE(fs::exists(install / "Tables" / "Track.VTB"));
  EXPECT_EQ(ReadFile(install / "Tables" / "Mine.txt"), "the user's");
  EXPECT_FALSE(fs::exists(menu / "Halvio.desktop"));
  EXPECT_TRUE(fs::exists(menu / "Other.desktop"));
  EXPECT_EQ(ReadFile(root / "music" / "song.mp3"), "music");
  EXPECT_FALSE(fs::exists(InstallRecord::PathIn(install.string())));
  // The record went with the first removal, so there is nothing left to tell a second one what to
  // take.
  EXPECT_FALSE(RemoveInstallation(install.string()));
  unsetenv("XDG_DATA_HOME");
  if (oldHome) setenv("HOME", keptHome.c_str(), 1);
}

TEST(InstallItems, FieldsWithTabsAndBreaksSurviveALine) {
  // Holds a tab, a line break and a backslash, which would be mistaken for a field's end, a line's
  // end or an escape if written out unchanged.
  InstallItem item{'R', {"HKLM", "Soft\\ware\tx", "line\nbreak"}};
  InstallItem back;
  const std::string line = FormatInstallItem(item);
  // The formatted line ends with its line break, which the parser does not expect, so the last
  // character is cut off.
  ASSERT_TRUE(ParseInstallItem(line.substr(0, line.size() - 1), back));
  EXPECT_EQ(back, item);
  EXPECT_FALSE(ParseInstallItem("x\tlower", back));
}

}  // namespace
