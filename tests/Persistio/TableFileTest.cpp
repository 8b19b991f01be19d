#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestTables.h"
#include "tests/support/ChildWait.h"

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

TEST_F(TableFiles, AStrayQuoteDoesNotSwallowTheLinesAfterIt) {
  WriteBytes(File("VTB"), Header(1, 3, 4) + "1,\"a,1,1\r\n2,b,2,2\r\n3,c,3,3\r\n");
  auto t = OpenSongs();
  ASSERT_EQ(t->GetCount(), 3);
  EXPECT_EQ(t->Get(1)->title, "b");
  EXPECT_EQ(t->Get(2)->plays, 3);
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
  WriteBytes(File("VTB"), Header(0, 1, 2) + "1,half,0,0\r\n");
  EXPECT_EQ(Loaded(), "b");
  EXPECT_FALSE(Has("VB2"));
  EXPECT_EQ(ReadBytes(File("VTB")).substr(276), "1,b,0,0\r\n");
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

TEST_F(TableFiles, BrokenFilesAreDroppedOnTheWayToTheBackup) {
  WriteBytes(File("VTB"), "short");
  WriteBytes(File("VB2"), Header(1, 1, 2).replace(0, 4, "XXXX") + "1,bad,0,0\r\n");
  WriteBytes(File("VBK"), Header(1, 1, 2) + "1,good,0,0\r\n");
  EXPECT_EQ(Loaded(), "good");
  EXPECT_FALSE(Has("VB2"));
  EXPECT_TRUE(Has("VBK"));
  EXPECT_EQ(ReadBytes(File("VTB")), ReadBytes(File("VBK")));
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

TEST_F(TableFiles, DamagedFilesGiveWayToTheWholeBackup) {
  const std::string good = Header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c,0,0\r\n";
  struct Case {
    const char* what;
    const char* ext;  // where the damaged file lies
    std::string bytes;
  };
  const Case cases[] = {
      {"cut inside the last line", "VTB", Header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c"},
      {"cut inside a field", "VTB", Header(1, 3, 4) + "1,a,0,0\r\n2,\"b"},
      {"cut after a line", "VTB", Header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n"},
      {"more lines than the count", "VTB", Header(1, 2, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c,0,0\r\n"},
      {"complete flag neither 0 nor 1", "VTB", Header(7, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c,0,0\r\n"},
      {"only the header", "VTB", Header(1, 3, 4)},
      {"moved-aside copy cut short", "VB2", Header(1, 3, 4) + "1,a,0,0\r\n2,b"},
  };
  for (const Case& c : cases) {
    for (const char* ext : {"VTB", "VB2", "VBK"}) std::filesystem::remove(File(ext));
    WriteBytes(File("VBK"), good);
    WriteBytes(File(c.ext), c.bytes);
    int e = -1;
    auto t = OpenSongs(&e);
    EXPECT_EQ(e, 0) << c.what;
    ASSERT_EQ(t->GetCount(), 3) << c.what;
    EXPECT_EQ(t->Get(2)->title, "c") << c.what;
    EXPECT_EQ(t->LoadReport().size(), 1u) << c.what;
    EXPECT_EQ(ReadBytes(File("VTB")), good) << c.what;
    // The next save keeps a whole table as the backup, never the damaged file.
    AddSong(*t, "d");
    ASSERT_EQ(t->Save(0, Base().c_str()), 0) << c.what;
    EXPECT_EQ(ReadBytes(File("VBK")), good) << c.what;
    EXPECT_EQ(OpenSongs()->GetCount(), 4) << c.what;
  }
}

TEST_F(TableFiles, ADamagedFileWithoutABackupIsReportedAndKept) {
  const std::string damaged = Header(1, 3, 4) + "1,a,0,0\r\n2,b,0,0\r\n3,c";
  WriteBytes(File("VTB"), damaged);
  int e = -1;
  auto t = OpenSongs(&e);
  EXPECT_EQ(e, TABLE_E_NO_FILE);
  EXPECT_EQ(t->GetCount(), 0);
  EXPECT_EQ(t->LoadReport().size(), 1u);
  EXPECT_EQ(t->Save(0, Base().c_str()), 0);
  AddSong(*t, "would replace the damaged records");
  EXPECT_EQ(t->Save(0, Base().c_str()), TABLE_E_CREATE);
  EXPECT_EQ(ReadBytes(File("VTB")), damaged);
  EXPECT_FALSE(Has("VBK"));
  EXPECT_FALSE(Has("VB2"));
}

TEST_F(TableFiles, ALaterRecordUnderATakenIdIsSkipped) {
  struct Case {
    std::string lines;
    std::vector<std::string> titles;  // what loads, in order
    std::size_t reported;
  };
  const Case cases[] = {
      {"1,a,0,0\r\n1,b,0,0\r\n2,c,0,0\r\n", {"a", "c"}, 1},
      {"5,a,0,0\r\n6,b,0,0\r\n5,c,0,0\r\n5,d,0,0\r\n", {"a", "b"}, 2},
      {"0,a,0,0\r\n0,b,0,0\r\n", {"a"}, 1},
  };
  for (const Case& c : cases) {
    std::size_t count = static_cast<std::size_t>(std::count(c.lines.begin(), c.lines.end(), '\n'));
    WriteBytes(File("VTB"), Header(1, static_cast<std::uint32_t>(count), 9) + c.lines);
    int e = -1;
    auto t = OpenSongs(&e);
    EXPECT_EQ(e, 0) << c.lines;
    ASSERT_EQ(t->GetCount(), static_cast<int>(c.titles.size())) << c.lines;
    for (int i = 0; i < t->GetCount(); ++i) {
      EXPECT_EQ(t->Get(i)->title, c.titles[static_cast<std::size_t>(i)]) << c.lines;
      EXPECT_EQ(t->Find(t->Get(i)->id), t->Get(i)) << c.lines;
    }
    EXPECT_EQ(t->LoadReport().size(), c.reported) << c.lines;
    // Removing the kept record leaves no record behind under its id.
    std::uint32_t id = t->Get(0)->id;
    EXPECT_EQ(t->RemoveRecord(id), 1);
    EXPECT_EQ(t->Find(id), nullptr);
  }
}
