#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <map>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestTables.h"
#include "tests/support/ChildWait.h"
#include "tests/support/FolderRights.h"

namespace {

class TableFiles : public TempBase {
 protected:
  // Opens a fresh Songs table from the base folder.
  std::unique_ptr<SongTable> OpenSongs(int* result = nullptr) {
    auto t = std::make_unique<SongTable>("Songs");
    int e = t->Open(Base().c_str());
    if (result) *result = e;
    return t;
  }
  std::string TitleOf(SongTable& t) { return t.GetCount() ? t.Get(0)->title : "<empty>"; }
  // A table saved twice: the file holds "b", the backup "a".
  std::unique_ptr<SongTable> TwoGenerations() {
    auto t = OpenSongs();
    AddSong(*t, "a");
    EXPECT_EQ(t->Save(0, Base().c_str()), 0);
    t->Get(0)->title = "b";
    t->SetDirty();
    EXPECT_EQ(t->Save(0, Base().c_str()), 0);
    return t;
  }
  std::string Loaded() {
    auto t = OpenSongs();
    return TitleOf(*t);
  }
  ino_t Inode(const std::string& ext) {
    struct stat st {};
    stat(File(ext).c_str(), &st);
    return st.st_ino;
  }
  // The files a damaged Songs.<ext> was kept as (`as`: a whole one before its ids were
  // renumbered; null: damaged, whether taken back or not), in name order.
  std::vector<std::filesystem::path> Kept(const std::string& ext, const char* as = nullptr) const {
    std::vector<std::filesystem::path> kept;
    for (const char* mark : {kKeptDamaged, kKeptRestored, kKeptUnread, kKeptRenumbered}) {
      if (as ? std::string(as) != mark : std::string(mark) == kKeptRenumbered) continue;
      const std::string prefix = "Songs." + ext + mark;
      for (const auto& e : std::filesystem::directory_iterator(tables))
        if (e.path().filename().string().rfind(prefix, 0) == 0) kept.push_back(e.path());
    }
    std::sort(kept.begin(), kept.end());
    return kept;
  }
  std::size_t KeptCount() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tables))
      for (const char* mark : {kKeptDamaged, kKeptRestored, kKeptUnread, kKeptRenumbered})
        n += e.path().filename().string().find(mark) != std::string::npos;
    return n;
  }
};

}  // namespace

TEST_F(TableFiles, SaveWritesTheHeaderAndOneLinePerRecord) {
  int e = -1;
  auto t = OpenSongs(&e);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(t->GetCount(), 0);
  AddSong(*t, "plain", 61, 2);
  AddSong(*t, "with, comma", 0, 0);
  AddSong(*t, "say \"hi\"", 3600, -1);
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  EXPECT_EQ(ReadBytes(File("VTB")), Header(1, 3, 4) +
                                        "1,plain,61,2\r\n"
                                        "2,\"with, comma\",0,0\r\n"
                                        "3,\"say \"\"hi\"\"\",3600,-1\r\n");
  EXPECT_FALSE(Has("VB2"));
  EXPECT_FALSE(Has("VBK"));
  EXPECT_FALSE(std::filesystem::exists(tables / "Songs.VTB.tmp"));
}

TEST_F(TableFiles, HandBuiltFileLoads) {
  WriteBytes(File("VTB"), Header(1, 3, 10) +
                              "4,\"a,b\",5,6\r\n"
                              "7,short\r\n"
                              "9,x,1,2,extra,fields\n");
  int e = -1;
  auto t = OpenSongs(&e);
  ASSERT_EQ(e, 0);
  ASSERT_EQ(t->GetCount(), 3);
  EXPECT_EQ(t->Get(0)->title, "a,b");
  EXPECT_EQ(t->Get(0)->plays, 6);
  EXPECT_EQ(t->Get(1)->id, 7u);
  EXPECT_EQ(t->Get(1)->seconds, 0);
  EXPECT_EQ(t->Find(9)->plays, 2);
  EXPECT_EQ(t->NextId(), 10u);
  EXPECT_EQ(AddSong(*t, "n")->id, 10u);
}

// A quote that does not close is no line a save writes: the file is kept aside as damaged, and
// the lines after the quote come back, each on its own.
TEST_F(TableFiles, AStrayQuoteDoesNotSwallowTheLinesAfterIt) {
  const std::string file = Header(1, 3, 4) + "1,\"a,1,1\r\n2,b,2,2\r\n3,c,3,3\r\n";
  WriteOld(File("VTB"), file);
  auto t = OpenSongs();
  ASSERT_EQ(t->GetCount(), 2);
  EXPECT_EQ(t->Find(2)->title, "b");
  EXPECT_EQ(t->Find(3)->plays, 3);
  ASSERT_EQ(t->Damage().size(), 1u);
  EXPECT_EQ(t->Damage()[0].what, "its line 1 holds a quote that does not close");
  EXPECT_EQ(t->Damage()[0].taken, 2u);
  EXPECT_EQ(t->Damage()[0].unread, 1u);
  ASSERT_EQ(Kept("VTB", kKeptUnread).size(), 1u);
  EXPECT_EQ(ReadBytes(Kept("VTB")[0]), file);
}

TEST_F(TableFiles, HeaderClaimingNoRecordsGivesAnEmptyTable) {
  WriteBytes(File("VTB"), Header(1, 0, 5) + "1,a,1,1\r\n");
  auto t = OpenSongs();
  EXPECT_EQ(t->GetCount(), 0);
}

TEST_F(TableFiles, EveryTextRoundTrips) {
  const std::string texts[] = {"",          "comma,inside", "quote\"inside", "cr\rinside",
                               "lf\ninside", "crlf\r\nend\r\n", "\"", ",",
                               std::string(100000, 'x') + ",\n\"y"};
  auto t = OpenSongs();
  for (const std::string& s : texts) AddSong(*t, s, 1, 1);
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  auto u = OpenSongs();
  ASSERT_EQ(u->GetCount(), static_cast<int>(std::size(texts)));
  for (int i = 0; i < u->GetCount(); ++i) {
    EXPECT_EQ(u->Get(i)->title, texts[i]) << i;
    EXPECT_EQ(u->Get(i)->plays, 1) << i;
  }
}

TEST_F(TableFiles, SecondSaveKeepsTheFirstAsBackup) {
  auto t = TwoGenerations();
  EXPECT_TRUE(Has("VTB"));
  EXPECT_TRUE(Has("VBK"));
  EXPECT_FALSE(Has("VB2"));
  EXPECT_EQ(Loaded(), "b");
  std::filesystem::remove(File("VTB"));
  EXPECT_EQ(Loaded(), "a");  // from the backup, which is kept
  EXPECT_TRUE(Has("VTB"));
  EXPECT_TRUE(Has("VBK"));
}

TEST_F(TableFiles, IncompleteFileGivesWayToTheMovedAsideCopy) {
  auto t = TwoGenerations();
  std::filesystem::rename(File("VTB"), File("VB2"));
  WriteOld(File("VTB"), Header(0, 1, 2) + "1,half,0,0\r\n");
  // The unfinished file is newer than the moved-aside copy: its whole line comes back over it.
  EXPECT_EQ(Loaded(), "half");
  EXPECT_FALSE(Has("VB2"));
  EXPECT_EQ(ReadBytes(File("VTB")).substr(276), "1,half,0,0\r\n");
  EXPECT_EQ(ReadBytes(File("VBK")).substr(276), "1,b,0,0\r\n");
}

TEST_F(TableFiles, NoFileAtAllIsANewEmptyTable) {
  int e = -1;
  auto t = OpenSongs(&e);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(t->GetCount(), 0);
  EXPECT_FALSE(Has("VTB"));
}

TEST_F(TableFiles, UnreadableFilesAreKept) {
  auto t = TwoGenerations();
  std::string before = ReadBytes(File("VTB"));
  // Only the backup is there and cannot be read: the table reports 8 and the file stays.
  std::filesystem::remove(File("VTB"));
  SetTableFileHook([](TableFileStep s, const std::string&) { return s == TableFileStep::Read; });
  int e = -1;
  OpenSongs(&e);
  EXPECT_EQ(e, TABLE_E_NO_FILE);
  EXPECT_TRUE(Has("VBK"));
  // The table file itself cannot be read: nothing is deleted or replaced, not even by Save.
  SetTableFileHook(nullptr);
  WriteBytes(File("VTB"), before);
  SetTableFileHook([](TableFileStep s, const std::string&) { return s == TableFileStep::Read; });
  auto u = OpenSongs(&e);
  EXPECT_EQ(e, TABLE_E_NO_FILE);
  EXPECT_EQ(u->Save(0, Base().c_str()), 0);
  AddSong(*u, "would replace the unread records");
  EXPECT_EQ(u->Save(0, Base().c_str()), TABLE_E_CREATE);
  EXPECT_TRUE(u->HasError());
  SetTableFileHook(nullptr);
  EXPECT_EQ(ReadBytes(File("VTB")), before);
  EXPECT_TRUE(Has("VBK"));
  // A folder in the table file's place, with no backup beside it: no empty table is made of
  // it, and what the folder holds stays.
  std::filesystem::remove(File("VTB"));
  std::filesystem::remove(File("VBK"));
  std::filesystem::create_directory(File("VTB"));
  WriteBytes(File("VTB") / "inside", "kept");
  auto v = OpenSongs(&e);
  EXPECT_EQ(e, TABLE_E_NO_FILE);
  EXPECT_EQ(ReadBytes(File("VTB") / "inside"), "kept");
}

TEST_F(TableFiles, BrokenFilesAreKeptAsideOnTheWayToTheBackup) {
  const std::string vtb = "short", vb2 = Header(1, 1, 2).replace(0, 4, "XXXX") + "1,bad,0,0\r\n";
  WriteOld(File("VTB"), vtb);
  WriteOld(File("VB2"), vb2);
  WriteBytes(File("VBK"), Header(1, 1, 2) + "1,good,0,0\r\n");
  auto t = OpenSongs();
  // The moved-aside version is newer than the backup: its whole record comes back over it.
  EXPECT_EQ(TitleOf(*t), "bad");
  EXPECT_FALSE(Has("VB2"));
  EXPECT_TRUE(Has("VBK"));
  EXPECT_EQ(ReadBytes(File("VBK")), Header(1, 1, 2) + "1,good,0,0\r\n");
  EXPECT_EQ(OpenSongs()->Get(0)->title, "bad");
  // Neither broken file is gone: each lies beside the table under its name and the time.
  ASSERT_EQ(Kept("VTB").size(), 1u);
  ASSERT_EQ(Kept("VB2").size(), 1u);
  EXPECT_EQ(ReadBytes(Kept("VTB")[0]), vtb);
  EXPECT_EQ(ReadBytes(Kept("VB2")[0]), vb2);
  ASSERT_EQ(t->Damage().size(), 2u);
  EXPECT_EQ(t->Damage()[0].file, File("VTB").string());
  EXPECT_EQ(t->Damage()[0].keptAs, Kept("VTB")[0].string());
  EXPECT_EQ(t->Damage()[0].what, "shorter than its header");
  EXPECT_EQ(t->Damage()[1].what, "its header is damaged");
  EXPECT_EQ(t->LoadedFrom(), File("VBK").string());
}

TEST_F(TableFiles, CleanAndUnchangedTablesAreNotRewritten) {
  auto t = TwoGenerations();
  ino_t before = Inode("VTB");
  EXPECT_EQ(t->Save(0, Base().c_str()), 0);  // clean
  t->SetDirty();
  EXPECT_EQ(t->Save(0, Base().c_str()), 0);  // dirty, but the file holds the same
  EXPECT_FALSE(t->LastSaveWrote());
  EXPECT_EQ(Inode("VTB"), before);
  auto u = OpenSongs();  // a loaded table is not rewritten either
  EXPECT_EQ(u->Save(0, Base().c_str()), 0);
  EXPECT_EQ(Inode("VTB"), before);
  std::filesystem::remove(File("VTB"));  // a clean table whose file went away is
  EXPECT_EQ(u->Save(0, Base().c_str()), 0);
  EXPECT_TRUE(Has("VTB"));
  EXPECT_EQ(Loaded(), "b");
}

TEST_F(TableFiles, NeverOpenedTableSavesNothingAndSaysSo) {
  SongTable t("Songs");
  EXPECT_EQ(t.Save(0, Base().c_str()), 0);  // nothing to keep
  AddSong(t, "x");
  // Changes that reach no file are not a successful save.
  EXPECT_EQ(t.Save(0, Base().c_str()), TABLE_E_NO_FILE);
  EXPECT_FALSE(Has("VTB"));
}

TEST_F(TableFiles, AFailureAtAnyStepKeepsTheOldFileAndItsBackup) {
  const TableFileStep steps[] = {TableFileStep::Create,        TableFileStep::WriteHeader,
                                 TableFileStep::WriteLines,    TableFileStep::WriteComplete,
                                 TableFileStep::Sync,          TableFileStep::Close,
                                 TableFileStep::PutInPlace};
  for (TableFileStep step : steps) {
    std::filesystem::remove_all(tables / "Songs.VTB");
    std::filesystem::remove_all(tables / "Songs.VBK");
    auto t = TwoGenerations();
    std::string vtb = ReadBytes(File("VTB"));
    std::string vbk = ReadBytes(File("VBK"));
    t->Get(0)->title = "c";
    t->SetDirty();
    SetTableFileHook([step](TableFileStep s, const std::string&) { return s == step; });
    int e = t->Save(0, Base().c_str());
    SetTableFileHook(nullptr);
    EXPECT_EQ(e, step == TableFileStep::Create ? TABLE_E_CREATE : TABLE_E_WRITE)
        << static_cast<int>(step);
    EXPECT_TRUE(t->HasError());
    EXPECT_TRUE(t->IsDirty());
    EXPECT_EQ(ReadBytes(File("VTB")), vtb) << static_cast<int>(step);
    EXPECT_EQ(ReadBytes(File("VBK")), vbk) << static_cast<int>(step);
    EXPECT_FALSE(Has("VB2"));
    EXPECT_FALSE(std::filesystem::exists(tables / "Songs.VTB.tmp"));
    // The next save goes through and rotates as usual.
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    EXPECT_FALSE(t->HasError());
    EXPECT_EQ(Loaded(), "c");
    EXPECT_EQ(ReadBytes(File("VBK")), vtb);
  }
}

TEST_F(TableFiles, FailingBackupMovesStillLeaveAGoodFile) {
  for (TableFileStep step : {TableFileStep::MoveToVB2, TableFileStep::MoveToVBK}) {
    std::filesystem::remove(File("VTB"));
    std::filesystem::remove(File("VBK"));
    std::filesystem::remove(File("VB2"));
    auto t = TwoGenerations();
    std::string vtb = ReadBytes(File("VTB"));
    std::string vbk = ReadBytes(File("VBK"));
    t->Get(0)->title = "c";
    t->SetDirty();
    SetTableFileHook([step](TableFileStep s, const std::string&) { return s == step; });
    EXPECT_EQ(t->Save(0, Base().c_str()), 0);
    SetTableFileHook(nullptr);
    // The older backup is never pushed out by a move that did not happen.
    if (step == TableFileStep::MoveToVB2) {
      EXPECT_EQ(ReadBytes(File("VBK")), vbk);
    } else {
      ASSERT_TRUE(Has("VB2"));
      EXPECT_EQ(ReadBytes(File("VB2")), vtb);
      EXPECT_EQ(ReadBytes(File("VBK")), vbk);
    }
    EXPECT_EQ(Loaded(), "c");
    if (step == TableFileStep::MoveToVBK) {
      // The next open finishes the move: the file the save moved aside becomes the backup.
      EXPECT_FALSE(Has("VB2"));
      EXPECT_EQ(ReadBytes(File("VBK")), vtb);
    }
  }
}

TEST_F(TableFiles, KilledAtAnyStepTheTableLoadsOldOrNew) {
  const TableFileStep steps[] = {
      TableFileStep::Create,     TableFileStep::WriteHeader, TableFileStep::WriteLines,
      TableFileStep::WriteComplete, TableFileStep::Sync,     TableFileStep::Close,
      TableFileStep::MoveToVB2,  TableFileStep::PutInPlace,  TableFileStep::MoveToVBK};
  for (bool links : {true, false}) {
    for (TableFileStep step : steps) {
      for (const char* ext : {"VTB", "VBK", "VB2", "VTB.tmp"}) std::filesystem::remove(File(ext));
      TwoGenerations();
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        auto t = OpenSongs();
        t->Get(0)->title = "c";
        t->SetDirty();
        SetTableFileHook([step, links](TableFileStep s, const std::string&) {
          if (s == step) kill(getpid(), SIGKILL);
          return s == TableFileStep::Link && !links;
        });
        t->Save(0, Base().c_str());
        _exit(0);
      }
      const int status = testsupport::WaitChild(pid, 30000, "the saving child");
      ASSERT_TRUE(WIFSIGNALED(status));
      // With links the table file is there at every moment.
      if (links) {
        EXPECT_TRUE(Has("VTB")) << static_cast<int>(step);
      }
      std::string after = Loaded();
      bool placed = step == TableFileStep::MoveToVBK;
      EXPECT_EQ(after, placed ? "c" : "b") << static_cast<int>(step) << " links " << links;
      // And the library goes on: the next save and load work.
      auto t = OpenSongs();
      t->Get(0)->title = "d";
      t->SetDirty();
      ASSERT_EQ(t->Save(0, Base().c_str()), 0);
      EXPECT_EQ(Loaded(), "d");
      EXPECT_EQ(ReadBytes(File("VBK")).substr(276), placed ? "1,c,0,0\r\n" : "1,b,0,0\r\n");
    }
  }
}

TEST_F(TableFiles, FailingPlacementWithoutLinksPutsTheOldFileBack) {
  auto t = TwoGenerations();
  std::string vtb = ReadBytes(File("VTB"));
  t->Get(0)->title = "c";
  t->SetDirty();
  SetTableFileHook([](TableFileStep s, const std::string&) {
    return s == TableFileStep::Link || s == TableFileStep::PutInPlace;
  });
  EXPECT_EQ(t->Save(0, Base().c_str()), TABLE_E_WRITE);
  SetTableFileHook(nullptr);
  EXPECT_EQ(ReadBytes(File("VTB")), vtb);
  EXPECT_FALSE(Has("VB2"));
}

TEST_F(TableFiles, RollBackPutsThePreviousFileBackAndKeepsTheEdits) {
  auto t = TwoGenerations();
  std::string b = ReadBytes(File("VTB"));
  t->Get(0)->title = "c";
  t->SetDirty();
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  ASSERT_TRUE(t->LastSaveWrote());
  t->RollBackLastSave();
  EXPECT_EQ(ReadBytes(File("VTB")), b);
  EXPECT_EQ(ReadBytes(File("VBK")), b);
  EXPECT_EQ(t->Get(0)->title, "c");
  EXPECT_TRUE(t->IsDirty());
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  EXPECT_EQ(Loaded(), "c");

  // A first save is undone by taking its file away again.
  std::filesystem::remove(File("VTB"));
  std::filesystem::remove(File("VBK"));
  auto u = OpenSongs();
  AddSong(*u, "first");
  ASSERT_EQ(u->Save(0, Base().c_str()), 0);
  u->RollBackLastSave();
  EXPECT_FALSE(Has("VTB"));
  EXPECT_EQ(u->GetCount(), 1);
}

TEST_F(TableFiles, RestoreFromVBKReloadsThePreviousVersion) {
  auto t = TwoGenerations();
  EXPECT_EQ(t->RestoreFromVBK(Base().c_str()), 0);
  EXPECT_EQ(t->Get(0)->title, "a");
  EXPECT_FALSE(Has("VBK"));
  EXPECT_EQ(t->RestoreFromVBK(Base().c_str()), 0);  // nothing to do
  EXPECT_EQ(Loaded(), "a");
}

namespace {

const std::string kWhole = "1,a,0,0\r\n2,b,0,0\r\n3,c,0,0\r\n";

// Damage of every kind, and where it lies; `what` is how the user is told.
struct Damaged {
  const char* name;
  const char* ext;
  std::string bytes;
  const char* what;
  std::size_t whole;   // of its lines, those whole
  std::size_t unread;  // and those that are not
  std::string back = "abc";  // the records whole in it
  std::size_t lost = 0;      // lines whose record a whole backup would not tell
};

std::vector<Damaged> DamagedFiles(const std::function<std::string(std::uint32_t, std::uint32_t, std::uint32_t)>& header) {
  std::string zeroedMagic = header(1, 3, 4) + kWhole;
  zeroedMagic.replace(0, 4, std::string(4, '\0'));
  return {
      {"the header's mark zeroed", "VTB", zeroedMagic, "its header is damaged", 3, 0},
      {"the complete flag zeroed", "VTB", header(0, 3, 4) + kWhole, "its writing was never finished", 3, 0},
      {"cut inside the last line", "VTB", header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c", "it is cut short (2 of 3 records whole)", 2, 1},
      {"cut inside a field", "VTB", header(1, 3, 4) + "1,a,0,0\r\n2,\"b", "it is cut short (1 of 3 records whole)", 1, 1},
      {"fewer lines than counted", "VTB", header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n",
       "it holds fewer lines than its header counts (2 lines for 3 records)", 2, 0},
      {"more lines than the count", "VTB", header(1, 2, 4) + kWhole, "it holds more lines than records (3 lines for 2 records)", 3, 0},
      {"complete flag neither 0 nor 1", "VTB", header(7, 3, 4) + kWhole, "its header is damaged", 3, 0},
      {"only the header", "VTB", header(1, 3, 4), "it is cut short (0 of 3 records whole)", 0, 0},
      {"shorter than the header", "VTB", header(1, 3, 4).substr(0, 100), "shorter than its header", 0, 0},
      {"empty", "VTB", "", "empty", 0, 0},
      {"moved-aside copy cut short", "VB2", header(1, 3, 4) + "1,a,0,0\r\n2,b", "it is cut short (1 of 3 records whole)", 1, 1},
      {"a byte no text holds over a title", "VTB", header(1, 3, 4) + "1,a,0,0\r\n2," + std::string(4, '\0') + ",0,0\r\n3,c,0,0\r\n",
       "its line 2 holds a byte that no text holds", 2, 1, "ac"},
      {"a quote in the middle of a field", "VTB", header(1, 3, 4) + "1,a,0,0\r\n2,b\"b,0,0\r\n3,c,0,0\r\n",
       "its line 2 holds a quote in the middle of a field", 2, 1, "ac"},
      {"a number column without a number", "VTB", header(1, 3, 4) + "1,a,0,0\r\n2,b,x7,0\r\n3,c,0,0\r\n",
       "its line 2 holds no number where a number belongs", 2, 1, "ac"},
      {"two lines without their ids", "VTB", header(1, 3, 4) + "1,a,0,0\r\nb,0,0\r\n,c,0,0\r\n",
       "2 of its lines are damaged, the first, line 2, has no record id", 1, 2, "a", 2},
  };
}

}  // namespace

// A damaged file beside a whole backup: the damaged one is kept aside byte for byte (never
// deleted, never written over), and every whole record of it comes back over the backup's; a
// record of a line that could not be read is there as the backup had it. The backup stays the
// backup until a whole table file takes its place.
TEST_F(TableFiles, DamagedFilesAreKeptAsideAndTheirWholeRecordsComeBackOverTheBackup) {
  const std::string good = Header(1, 3, 4) + "1,old a,0,0\r\n2,old b,0,0\r\n3,old c,0,0\r\n";
  for (const Damaged& c : DamagedFiles(&TempBase::Header)) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs.", 0) == 0) std::filesystem::remove(e.path());
    WriteBytes(File("VBK"), good);
    WriteOld(File(c.ext), c.bytes);
    int e = -1;
    auto t = OpenSongs(&e);
    EXPECT_EQ(e, 0);
    ASSERT_EQ(t->GetCount(), 3);
    for (std::size_t i = 0; i < 3; ++i) {
      const char letter = "abc"[i];
      const bool back = c.back.substr(0, c.whole).find(letter) != std::string::npos;
      EXPECT_EQ(t->Find(static_cast<std::uint32_t>(i + 1))->title, std::string(back ? "" : "old ") + letter) << i + 1;
    }
    EXPECT_EQ(t->LoadedFrom(), File("VBK").string());
    ASSERT_EQ(Kept(c.ext).size(), 1u);
    // A line that could not be read is of a record the table holds, where its id tells it.
    EXPECT_EQ(Kept(c.ext, c.lost ? kKeptUnread : kKeptRestored).size(), 1u);
    EXPECT_EQ(ReadBytes(Kept(c.ext)[0]), c.bytes);
    ASSERT_EQ(t->Damage().size(), 1u);
    const TableDamage& d = t->Damage()[0];
    EXPECT_EQ(d.file, File(c.ext).string());
    EXPECT_EQ(d.keptAs, Kept(c.ext)[0].string());
    EXPECT_EQ(d.what, c.what);
    EXPECT_FALSE(d.copied);
    EXPECT_TRUE(d.takenBack);
    EXPECT_EQ(d.taken, c.whole);
    EXPECT_EQ(d.unread, c.unread);
    EXPECT_EQ(d.lost, c.lost);
    // What came back is stored, and the backup is as it was.
    EXPECT_EQ(OpenSongs()->Find(1)->title, c.whole ? "a" : "old a");
    EXPECT_EQ(ReadBytes(File("VBK")), good);
    // The next save makes the whole table file the backup, and keeps the kept file as it was.
    AddSong(*t, "d");
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    EXPECT_EQ(OpenSongs()->GetCount(), 4);
    std::filesystem::remove(File("VTB"));
    EXPECT_EQ(OpenSongs()->GetCount(), 3) << "the backup is no whole table";
    EXPECT_EQ(ReadBytes(Kept(c.ext)[0]), c.bytes);
    EXPECT_EQ(KeptCount(), 1u);
    EXPECT_TRUE(OpenSongs()->Damage().empty()) << "taken back twice";
  }
}

// A damaged table file with no backup: kept aside byte for byte, and the table holds every
// whole record of it; one whose line could not be read is lost, and the kept file says so by
// its name.
TEST_F(TableFiles, ADamagedFileWithoutABackupIsKeptAsideAndItsWholeRecordsComeBack) {
  for (const Damaged& c : DamagedFiles(&TempBase::Header)) {
    if (std::string(c.ext) != "VTB") continue;
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs.", 0) == 0) std::filesystem::remove(e.path());
    WriteOld(File("VTB"), c.bytes);
    int e = -1;
    auto t = OpenSongs(&e);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(t->GetCount(), static_cast<int>(c.whole));
    EXPECT_EQ(t->LoadedFrom(), "");
    ASSERT_EQ(t->Damage().size(), 1u);
    EXPECT_EQ(t->Damage()[0].lost, c.unread);
    ASSERT_EQ(Kept("VTB").size(), 1u);
    EXPECT_EQ(Kept("VTB", c.unread ? kKeptUnread : kKeptRestored).size(), 1u);
    EXPECT_EQ(ReadBytes(Kept("VTB")[0]), c.bytes);
    EXPECT_EQ(OpenSongs()->GetCount(), static_cast<int>(c.whole));
    AddSong(*t, "new");
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    EXPECT_EQ(OpenSongs()->GetCount(), static_cast<int>(c.whole) + 1);
    EXPECT_EQ(ReadBytes(Kept("VTB")[0]), c.bytes);
  }
}

// Which values stay when a kept file comes back is decided by which file the program wrote
// last: the damaged table file is newer than its backup (its values stay), a damaged file kept
// by an earlier start is older than the whole table file written since (the table's values
// stay, and only what it lacks comes back) unless no table file was written since. A record is
// never held twice: one that is the same thing as another (here: by its title) under another
// id is let go, and what named it is to name the one that stays.
TEST_F(TableFiles, ATakeBackKeepsTheNewestValuesAndHoldsNothingTwice) {
  auto byTitle = [](CRecord* r) { return static_cast<SongRecord*>(r)->title; };
  struct Case {
    const char* name;
    std::string vtb, vbk, kept;  // files (empty: none); `kept` lies aside from an earlier start
    std::map<std::uint32_t, std::pair<std::string, int>> want;  // id: title, plays
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;
  };
  std::string damaged = Header(1, 3, 9) + "1,one,0,5\r\n2,two,0,5\r\n8,re-imported,0,5\r\n";
  damaged.replace(0, 4, std::string(4, '\0'));
  const std::string older = Header(1, 3, 8) + "1,one,0,3\r\n3,gone later,0,3\r\n7,re-imported,0,3\r\n";
  const std::string edited = Header(1, 2, 10) + "1,one,0,9\r\n9,new,0,1\r\n";
  const Case cases[] = {
      {"damaged table file over its backup", damaged, older, "",
       {{1, {"one", 5}}, {2, {"two", 5}}, {3, {"gone later", 3}}, {8, {"re-imported", 5}}}, {{7, 8}}},
      {"kept earlier, table written since", edited, "", damaged,
       {{1, {"one", 9}}, {9, {"new", 1}}, {2, {"two", 5}}, {8, {"re-imported", 5}}}, {}},
      {"kept earlier, no table file since", "", older, damaged,
       {{1, {"one", 5}}, {2, {"two", 5}}, {3, {"gone later", 3}}, {8, {"re-imported", 5}}}, {{7, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs.", 0) == 0) std::filesystem::remove(e.path());
    if (!c.vtb.empty()) WriteOld(File("VTB"), c.vtb);
    if (!c.vbk.empty()) WriteOld(File("VBK"), c.vbk);
    if (!c.kept.empty()) WriteOld(File("VTB").string() + kKeptDamaged + "20200101-000000", c.kept);
    auto t = std::make_unique<SongTable>("Songs");
    t->SetSameRecordKey(byTitle);
    ASSERT_EQ(t->Open(Base().c_str()), 0);
    std::map<std::uint32_t, std::pair<std::string, int>> have;
    for (int i = 0; i < t->GetCount(); ++i) have[t->Get(i)->id] = {t->Get(i)->title, t->Get(i)->plays};
    EXPECT_EQ(have, c.want);
    EXPECT_EQ(t->MovedIds(), c.moved);
    ASSERT_EQ(t->Damage().size(), 1u);
    EXPECT_TRUE(t->Damage()[0].takenBack);
    EXPECT_EQ(Kept("VTB", kKeptDamaged).size(), 0u);
    EXPECT_EQ(Kept("VTB", kKeptRestored).size(), 1u);
    // Stored so, and not taken back again.
    auto u = std::make_unique<SongTable>("Songs");
    u->SetSameRecordKey(byTitle);
    ASSERT_EQ(u->Open(Base().c_str()), 0);
    EXPECT_EQ(u->GetCount(), static_cast<int>(c.want.size()));
    EXPECT_TRUE(u->Damage().empty());
    EXPECT_GE(u->NextId(), 9u);
  }
}

// Where a damaged file cannot even be moved aside, it stays in place as it is: the table
// reports 8 and no save replaces it.
TEST_F(TableFiles, ADamagedFileThatCannotBeMovedStaysAndIsNeverReplaced) {
  const std::string damaged = Header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c";
  WriteOld(File("VTB"), damaged);
  WriteBytes(File("VBK"), Header(1, 1, 2) + "1,old,0,0\r\n");
  SetTableFileHook([](TableFileStep s, const std::string&) { return s == TableFileStep::KeepAside; });
  int e = -1;
  auto t = OpenSongs(&e);
  EXPECT_EQ(e, TABLE_E_NO_FILE);
  EXPECT_EQ(t->GetCount(), 0);
  AddSong(*t, "would replace the damaged records");
  EXPECT_EQ(t->Save(0, Base().c_str()), TABLE_E_CREATE);
  SetTableFileHook(nullptr);
  EXPECT_EQ(ReadBytes(File("VTB")), damaged);
  EXPECT_EQ(KeptCount(), 0u);
  EXPECT_FALSE(Has("VB2"));
}

// A table file damaged while the program ran (the table loaded whole): the save that finds it
// keeps it aside, never makes it the backup, and writes the table.
TEST_F(TableFiles, ASaveKeepsADamagedFileInItsPlaceAside) {
  auto t = TwoGenerations();
  const std::string vbk = ReadBytes(File("VBK"));
  std::string bytes = ReadBytes(File("VTB"));
  bytes.replace(0, 4, std::string(4, '\0'));
  WriteOld(File("VTB"), bytes);
  t->Get(0)->title = "c";
  t->SetDirty();
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  EXPECT_EQ(Loaded(), "c");
  EXPECT_EQ(ReadBytes(File("VBK")), vbk);
  ASSERT_EQ(Kept("VTB").size(), 1u);
  EXPECT_EQ(ReadBytes(Kept("VTB")[0]), bytes);
  ASSERT_EQ(t->Damage().size(), 1u);
}

// Lines that repeat an earlier id: the first record keeps the id (links reach it), the later
// ones stay, in their places, under new ids from the table's counter; the file as it was is kept
// beside the table, and a save writes every record.
TEST_F(TableFiles, ALaterRecordUnderATakenIdIsKeptUnderANewId) {
  struct Case {
    std::string lines;
    std::vector<std::pair<std::uint32_t, std::string>> records;  // what loads, in order
    std::uint32_t nextId;
    std::size_t kept;  // records that keep their own ids
  };
  const Case cases[] = {
      {"1,a,0,0\r\n1,b,0,0\r\n2,c,0,0\r\n", {{1, "a"}, {9, "b"}, {2, "c"}}, 10, 2},
      // A later line holds the id the counter would give: the new ids pass it over.
      {"5,a,0,0\r\n9,b,0,0\r\n5,c,0,0\r\n5,d,0,0\r\n", {{5, "a"}, {9, "b"}, {10, "c"}, {11, "d"}}, 12, 2},
      {"0,a,0,0\r\n0,b,0,0\r\n", {{0, "a"}, {9, "b"}}, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    for (const auto& e : std::filesystem::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs.", 0) == 0) std::filesystem::remove(e.path());
    std::size_t count = static_cast<std::size_t>(std::count(c.lines.begin(), c.lines.end(), '\n'));
    const std::string file = Header(1, static_cast<std::uint32_t>(count), 9) + c.lines;
    WriteBytes(File("VTB"), file);
    int e = -1;
    auto t = OpenSongs(&e);
    EXPECT_EQ(e, 0);
    ASSERT_EQ(t->GetCount(), static_cast<int>(c.records.size()));
    for (int i = 0; i < t->GetCount(); ++i) {
      EXPECT_EQ(t->Get(i)->id, c.records[static_cast<std::size_t>(i)].first);
      EXPECT_EQ(t->Get(i)->title, c.records[static_cast<std::size_t>(i)].second);
      EXPECT_EQ(t->Find(t->Get(i)->id), t->Get(i));
    }
    EXPECT_EQ(t->NextId(), c.nextId);
    EXPECT_EQ(t->Renumbered(), count - c.kept);
    ASSERT_EQ(t->Damage().size(), 1u);
    EXPECT_TRUE(t->Damage()[0].copied);
    ASSERT_EQ(Kept("VTB", kKeptRenumbered).size(), 1u);
    EXPECT_EQ(ReadBytes(Kept("VTB", kKeptRenumbered)[0]), file);
    // Saved and loaded again: every record under its own id, and the kept file as it was.
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    auto u = OpenSongs();
    ASSERT_EQ(u->GetCount(), static_cast<int>(c.records.size()));
    for (const auto& [id, title] : c.records) {
      ASSERT_NE(u->Find(id), nullptr) << id;
      EXPECT_EQ(u->Find(id)->title, title);
    }
    EXPECT_TRUE(u->Damage().empty());
    EXPECT_EQ(ReadBytes(Kept("VTB", kKeptRenumbered)[0]), file);
  }
}

// The same file with repeated ids opened again before any save (a start that never reached its
// save): the copy kept the first time is the one; a file changed since is kept too.
TEST_F(TableFiles, AFileWithRepeatedIdsMetAgainIsKeptOnce) {
  const std::string file = Header(1, 3, 9) + "1,a,0,0\r\n1,b,0,0\r\n2,c,0,0\r\n";
  WriteBytes(File("VTB"), file);
  for (int i = 0; i < 3; ++i) {
    auto t = OpenSongs();
    ASSERT_EQ(t->Damage().size(), 1u);
    ASSERT_EQ(Kept("VTB", kKeptRenumbered).size(), 1u);
    EXPECT_EQ(t->Damage()[0].keptAs, Kept("VTB", kKeptRenumbered)[0].string());
  }
  // (Put in place as the program puts its files: the copy kept is a second name of the first.)
  const std::string other = Header(1, 2, 9) + "3,a,0,0\r\n3,b,0,0\r\n";
  WriteBytes(File("VTB").string() + ".new", other);
  std::filesystem::rename(File("VTB").string() + ".new", File("VTB"));
  auto t = OpenSongs();
  ASSERT_EQ(Kept("VTB", kKeptRenumbered).size(), 2u);
}

// Things that are no file in a table file's place: a FIFO is neither opened for long nor
// taken for damage; the table reports 8 at once and the FIFO stays.
TEST_F(TableFiles, AFifoInATableFilesPlaceIsRefusedAtOnce) {
  for (const char* ext : {"VTB", "VBK"}) {
    SCOPED_TRACE(ext);
    for (const auto& e : std::filesystem::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs.", 0) == 0) std::filesystem::remove(e.path());
    ASSERT_EQ(::mkfifo(File(ext).c_str(), 0600), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto t = std::make_unique<SongTable>("Songs");
      const int e = t->Open(Base().c_str());
      AddSong(*t, "x");
      // Nothing is written in the FIFO's place (a backup's place is never written by a save).
      const bool refused = std::string(ext) != "VTB" || t->Save(0, Base().c_str()) != 0;
      _exit(e == TABLE_E_NO_FILE && refused ? 0 : 1);
    }
    const int status = testsupport::WaitChild(pid, 20000, "the open of a FIFO");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st {};
    ASSERT_EQ(::lstat(File(ext).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(KeptCount(), 0u);
  }
  // And a FIFO as a schema file: a schema error, at once.
  for (const auto& e : std::filesystem::directory_iterator(tables))
    if (e.path().filename().string().rfind("Songs.", 0) == 0) std::filesystem::remove(e.path());
  std::filesystem::remove(tables / "TabSchema.VSK");
  ASSERT_EQ(::mkfifo((tables / "TabSchema.VSK").c_str(), 0600), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SongTable t("Songs");
    _exit(t.Open(Base().c_str()) == TABLE_E_NO_SCHEMA_FILE ? 0 : 1);
  }
  const int status = testsupport::WaitChild(pid, 20000, "the open of a FIFO schema");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another program rewrites the table file in place (truncating it, then writing a whole
// version of another length) again and again while the table is opened: every open loads a
// whole version or says the file kept changing; none deletes, moves or takes it for empty.
TEST_F(TableFiles, AnOpenRacingARewriteInPlaceNeverDeletesNorTakesItForEmpty) {
  std::string versions[2];
  for (int v = 0; v < 2; ++v) {
    const int n = v ? 4000 : 3000;
    std::string lines;
    for (int i = 1; i <= n; ++i) lines += std::to_string(i) + ",title " + std::to_string(i) + ",1,1\r\n";
    versions[v] = Header(1, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n + 1)) + lines;
  }
  WriteBytes(File("VTB"), versions[1]);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Bounded: the test's end kills it, and it gives up by itself after a minute.
    const std::string path = File("VTB").string();
    for (int i = 0; i < 200000 && getppid() != 1; ++i) {
      const std::string& bytes = versions[i % 2];
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) _exit(2);
      for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t chunk = std::min<std::size_t>(65536, bytes.size() - at);
        const ssize_t n = ::write(fd, bytes.data() + at, chunk);
        if (n <= 0) _exit(3);
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
    _exit(0);
  }
  int loaded = 0, refused = 0;
  for (int i = 0; i < 12; ++i) {
    int e = -1;
    auto t = OpenSongs(&e);
    if (e == 0) {
      ++loaded;
      EXPECT_TRUE(t->GetCount() == 3000 || t->GetCount() == 4000) << t->GetCount();
      EXPECT_TRUE(t->Damage().empty());
    } else {
      ++refused;
      EXPECT_EQ(e, TABLE_E_NO_FILE);
      ASSERT_FALSE(t->LoadReport().empty());
      EXPECT_NE(t->LoadReport().back().find("changed under every read"), std::string::npos) << t->LoadReport().back();
    }
    struct stat st {};
    EXPECT_EQ(::stat(File("VTB").c_str(), &st), 0) << "the table file is gone";
    EXPECT_EQ(KeptCount(), 0u) << "the table file was moved aside";
    if (HasFailure()) break;
  }
  kill(writer, SIGKILL);
  testsupport::WaitChild(writer, 20000, "the rewriting child");
  std::fprintf(stderr, "%d opens loaded a whole version, %d said the file kept changing\n", loaded, refused);
}

namespace {

// Songs.VTB of `n` records, as a whole file.
std::string SongsImage(int n) {
  std::string lines;
  for (int i = 1; i <= n; ++i) lines += std::to_string(i) + ",title " + std::to_string(i) + ",1,1\r\n";
  TableFileHeader h;
  h.SetName("Songs");
  h.complete = 1;
  h.recordCount = static_cast<std::uint32_t>(n);
  h.nextId = static_cast<std::uint32_t>(n + 1);
  std::string bytes(kTableHeaderSize, '\0');
  h.ToBytes(reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes + lines;
}

}  // namespace

// A table copied in from a slow medium: written in pieces with half a second between them, for
// longer than a load waits. Loads racing the copy each load the whole table or say that the
// file is still being written (and then save nothing in its place); none moves the file aside
// or takes it for an empty table.
TEST_F(TableFiles, ATableWrittenSlowlyIsNeitherMovedAsideNorTakenForEmpty) {
  constexpr int kRecords = 3000;
  const std::string image = SongsImage(kRecords);
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(ready[0]);
    const int fd = ::open(File("VTB").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) _exit(2);
    ::close(ready[1]);
    constexpr std::size_t kPieces = 20;
    const std::size_t piece = image.size() / kPieces + 1;
    for (std::size_t at = 0; at < image.size(); at += piece) {
      ::usleep(500000);
      const std::size_t size = std::min(piece, image.size() - at);
      if (::write(fd, image.data() + at, size) != static_cast<ssize_t>(size)) _exit(3);
    }
    ::close(fd);
    _exit(0);
  }
  ::close(ready[1]);
  char c;
  (void)!::read(ready[0], &c, 1);  // the copy has made the file (or failed: the pipe closes)
  ::close(ready[0]);
  int whole = 0, writing = 0, status = 0;
  bool copied = false;
  for (int i = 0; i < 50 && !copied; ++i) {
    // The load that starts after the copy's end is the last.
    copied = ::waitpid(writer, &status, WNOHANG) == writer;
    int e = -1;
    auto t = OpenSongs(&e);
    if (e == 0) {
      ++whole;
      EXPECT_EQ(t->GetCount(), kRecords);
      EXPECT_TRUE(t->Damage().empty());
    } else {
      ++writing;
      EXPECT_FALSE(copied) << "the whole file did not load";
      EXPECT_EQ(e, TABLE_E_NO_FILE);
      EXPECT_EQ(t->Failure(), "the file is still being written");
      AddSong(*t, "would replace the records being copied");
      EXPECT_EQ(t->Save(0, Base().c_str()), TABLE_E_CREATE);
    }
    EXPECT_TRUE(Has("VTB")) << "the table file is gone";
    EXPECT_EQ(KeptCount(), 0u) << "the file being written was moved aside";
    if (HasFailure()) break;
  }
  if (!copied) status = testsupport::WaitChild(writer, 30000, "the slow copy");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(copied) << "the loads did not see the copy end";
  EXPECT_GE(writing, 1) << "no load met the copy in progress";
  EXPECT_TRUE(ReadBytes(File("VTB")) == image) << "the table file is not the whole copy";
  EXPECT_FALSE(Has("VB2"));
  EXPECT_FALSE(Has("VBK"));
  std::fprintf(stderr, "%d loads said the file is still being written, %d loaded it whole\n", writing, whole);
}

// A damaged file written moments ago is taken for damaged only after it has held still for a
// while; a table file that goes away while it is read is no new, empty table, and nothing is
// then saved under its name.
TEST_F(TableFiles, AFreshDamagedFileWaitsItsTurnAndAFileGoneWhileReadIsNoEmptyTable) {
  const std::string cut = Header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c";
  WriteBytes(File("VTB"), cut);
  WriteBytes(File("VBK"), Header(1, 1, 2) + "1,old,0,0\r\n");
  auto t = OpenSongs();
  EXPECT_EQ(TitleOf(*t), "a");
  ASSERT_EQ(Kept("VTB").size(), 1u);
  EXPECT_EQ(ReadBytes(Kept("VTB")[0]), cut);

  for (const auto& e : std::filesystem::directory_iterator(tables))
    if (e.path().filename().string().rfind("Songs.", 0) == 0) std::filesystem::remove(e.path());
  WriteBytes(File("VTB"), cut);
  // The file goes away at the second look at it.
  int reads = 0;
  const std::filesystem::path away = base / "away";
  SetTableFileHook([&](TableFileStep s, const std::string&) {
    if (s == TableFileStep::Read && ++reads == 2) std::filesystem::rename(File("VTB"), away);
    return false;
  });
  int e = -1;
  auto u = OpenSongs(&e);
  SetTableFileHook(nullptr);
  EXPECT_EQ(e, TABLE_E_NO_FILE);
  EXPECT_EQ(u->Failure(), "the file went away while it was read");
  EXPECT_EQ(u->GetCount(), 0);
  EXPECT_EQ(u->Save(0, Base().c_str()), TABLE_E_CREATE);
  AddSong(*u, "x");
  EXPECT_EQ(u->Save(0, Base().c_str()), TABLE_E_CREATE);
  EXPECT_FALSE(Has("VTB"));
  EXPECT_EQ(KeptCount(), 0u);
  EXPECT_EQ(ReadBytes(away), cut);
}

// A damaged table file in a Tables folder that cannot be written: it cannot be kept aside, so it
// stays as it is, the load fails naming the damage and the folder, and no save writes anything.
TEST_F(TableFiles, ADamagedFileInAFolderThatCannotBeWrittenIsToldAndStays) {
  const std::string cut = Header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c";
  const std::string vbk = Header(1, 1, 2) + "1,old,0,0\r\n";
  WriteOld(File("VTB"), cut);
  WriteOld(File("VBK"), vbk);
  std::filesystem::permissions(tables, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                           std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    // Root's right to write any folder goes for this process, as for a user who is not root.
    testsupport::DropFolderOverride();
    auto t = std::make_unique<SongTable>("Songs");
    const int e = t->Open(Base().c_str());
    AddSong(*t, "x");
    const int saved = t->Save(0, Base().c_str());
    std::string text = std::to_string(e) + "\n" + std::to_string(saved) + "\n" + t->Failure() + "\n";
    for (const std::string& line : t->LoadReport()) text += line + "\n";
    (void)!::write(out[1], text.data(), text.size());
    _exit(0);
  }
  ::close(out[1]);
  const std::string told = testsupport::ReadToEnd(out[0], 30000, "the loading child");
  ::close(out[0]);
  const int status = testsupport::WaitChild(pid, 30000, "the loading child");
  std::filesystem::permissions(tables, std::filesystem::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string why = "it is damaged (it is cut short (2 of 3 records whole)), and it could not be kept aside: "
                          "the folder '" + tables.string() + "' cannot be written (Permission denied)";
  EXPECT_EQ(told, std::to_string(TABLE_E_NO_FILE) + "\n" + std::to_string(TABLE_E_CREATE) + "\n" + why + "\n" +
                      File("VTB").string() + " is damaged: it is cut short (2 of 3 records whole)\n" +
                      File("VTB").string() + " can't be loaded: " + why + "\n");
  EXPECT_EQ(ReadBytes(File("VTB")), cut);
  EXPECT_EQ(ReadBytes(File("VBK")), vbk);
  EXPECT_EQ(KeptCount(), 0u);
  EXPECT_FALSE(Has("VB2"));
  EXPECT_FALSE(std::filesystem::exists(tables / "Songs.VTB.tmp"));
}

// A kept file taken back whatever its header says: each line that ends with its line end and
// is one a save writes comes back (one under an id the table holds in that record's place, one
// repeating an id of the file under a fresh id); the rest is counted, and so are those of the
// rest whose record the table lacks; fresh ids then start past every id the file holds.
TEST_F(TableFiles, EveryWholeLineOfAKeptFileComesBackWhateverItsHeaderSays) {
  const std::string lines = "1,a,0,0\r\n2,b,0,0\r\n3,c,0,0\r\n";
  struct Case {
    const char* name;
    std::string file;
    std::size_t taken, left, lost;
    std::vector<std::string> titles;  // by id 1.. of the table afterwards
    std::uint32_t next;               // the file's next id, as the table sees it
  };
  const Case cases[] = {
      {"header zeroed", std::string(kTableHeaderSize, '\0') + lines, 3, 0, 0, {"a", "b", "c"}, 4},
      {"cut in its last line", Header(1, 4, 9) + lines + "8,d,0", 3, 1, 1, {"a", "b", "c"}, 9},
      {"mark zeroed, a line of fewer fields and one of zeros",
       std::string(4, '\0') + Header(1, 5, 6).substr(4) + lines + "4,d\r\n" + std::string(7, '\0') + "\r\n", 4, 1, 1,
       {"a", "b", "c", "d"}, 6},
      {"an id repeated", Header(0, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n1,z,0,0\r\n", 3, 0, 0, {"a", "b"}, 4},
      {"a line with a stray quote between whole ones", Header(1, 3, 4) + "1,a,0,0\r\n2,\"b,0,0\r\n3,c,0,0\r\n", 2, 1, 0,
       {"a", "old", "c"}, 4},
      {"shorter than a header", "garbage", 0, 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeptFileNextId((tables / "kept").string()), 0u);
    WriteBytes(tables / "kept", c.file);
    EXPECT_EQ(KeptFileNextId((tables / "kept").string()), c.next);
    // The table holds records under ids of the file (1 and 2).
    std::filesystem::remove(File("VTB"));
    auto t = OpenSongs();
    AddSong(*t, "x");
    AddSong(*t, "y");
    t->Find(2)->title = "old";
    CPersistTable::TakenBack counts;
    ASSERT_EQ(t->TakeBackLines((tables / "kept").string(), &counts), 0);
    EXPECT_EQ(counts.taken, c.taken);
    EXPECT_EQ(counts.left, c.left);
    EXPECT_EQ(counts.lost, c.lost);
    EXPECT_EQ(counts.replaced, c.taken ? 2u - (c.titles.size() > 1 && c.titles[1] == "old") : 0u);
    for (std::size_t i = 0; i < c.titles.size(); ++i)
      EXPECT_EQ(t->Find(static_cast<std::uint32_t>(i + 1))->title, c.titles[i]) << i + 1;
    if (std::string(c.name) == "an id repeated") {
      ASSERT_EQ(t->GetCount(), 3);
      EXPECT_EQ(t->Get(2)->title, "z");
      EXPECT_GE(t->Get(2)->id, 4u);
    }
    const std::uint32_t past = std::max<std::uint32_t>(c.next, 3);
    EXPECT_GE(t->NextId(), past);
    const std::uint32_t next = t->NextId();
    EXPECT_EQ(t->AddRecord(t->NewRecord(), 0), next);
    EXPECT_EQ(t->Save(0, Base().c_str()), 0);
    std::filesystem::remove(tables / "kept");
  }
  EXPECT_EQ(KeptDamagedFiles(tables.string(), "Songs"), std::vector<std::string>{});
  for (const char* name : {"Songs.VTB.damaged-2", "Songs.VBK.damaged-1", "Songs.VTB.renumbered-1", "Songs.VB2.damaged-3",
                           "Songs.VTB.damaged-1", "Other.VTB.damaged-1", "Songs.VTB.restored-0", "Songs.VTB.unread-0",
                           "Songs.VTB.missing-3"})
    WriteBytes(tables / name, "x");
  // Those whose records the table may lack: not taken back yet, taken back with lines lost,
  // and the note of a missing file.
  EXPECT_EQ(KeptDamagedFiles(tables.string(), "Songs"),
            (std::vector<std::string>{(tables / "Songs.VBK.damaged-1").string(), (tables / "Songs.VB2.damaged-3").string(),
                                      (tables / "Songs.VTB.damaged-1").string(), (tables / "Songs.VTB.damaged-2").string(),
                                      (tables / "Songs.VTB.missing-3").string(), (tables / "Songs.VTB.unread-0").string()}));
  // Not taken back yet, in the order they were kept.
  EXPECT_EQ(PendingKeptFiles(tables.string(), "Songs"),
            (std::vector<std::string>{(tables / "Songs.VBK.damaged-1").string(), (tables / "Songs.VTB.damaged-1").string(),
                                      (tables / "Songs.VTB.damaged-2").string(), (tables / "Songs.VB2.damaged-3").string()}));
}
