// Table files that another program wrote while a table was open: a save never writes over
// them, rotates them away or deletes them; each is kept aside byte for byte and told, and the
// table's own records are saved.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "TestTables.h"
#include "tests/support/ChildWait.h"

namespace {

namespace fs = std::filesystem;

class OtherWriters : public TempBase {
 protected:
  void SetUp() override {
    TempBase::SetUp();
    TakeKeptOutsideFiles();
  }
  std::unique_ptr<SongTable> Open() {
    auto t = std::make_unique<SongTable>("Songs");
    EXPECT_EQ(t->Open(Base().c_str()), 0);
    return t;
  }
  std::string Title() {
    auto t = Open();
    return t->GetCount() ? t->Get(0)->title : "<empty>";
  }
  void Edit(SongTable& t, const std::string& title) {
    t.Get(0)->title = title;
    t.SetDirty();
  }
  // A table saved twice: its file holds "b", the backup "a".
  std::unique_ptr<SongTable> Saved() {
    auto t = Open();
    AddSong(*t, "a");
    EXPECT_EQ(t->Save(0, Base().c_str()), 0);
    Edit(*t, "b");
    EXPECT_EQ(t->Save(0, Base().c_str()), 0);
    return t;
  }
  // A whole Songs file of one record, as another program may write one.
  static std::string SongsFile(const std::string& title) { return Header(1, 1, 2) + "1," + title + ",0,0\r\n"; }
  // Another program puts these bytes under the name: through a file of its own, renamed over.
  void PutByRename(const std::string& ext, const std::string& bytes) {
    WriteBytes(tables / "other", bytes);
    fs::rename(tables / "other", File(ext));
  }
  // The files Songs.<ext> was kept as, in name order.
  std::vector<fs::path> Outside(const std::string& ext) const {
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs." + ext + kKeptOutside, 0) == 0) kept.push_back(e.path());
    std::sort(kept.begin(), kept.end());
    return kept;
  }
  // One file of the table kept aside, byte for byte `bytes`, and told so.
  void ExpectKeptOnce(const std::string& ext, const std::string& bytes) {
    const auto kept = Outside(ext);
    ASSERT_EQ(kept.size(), 1u) << ext;
    EXPECT_EQ(ReadBytes(kept[0]), bytes);
    const std::vector<KeptOutsideFile> told = TakeKeptOutsideFiles();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].table, "Songs");
    EXPECT_EQ(told[0].file, File(ext).string());
    EXPECT_EQ(told[0].keptAs, kept[0].string());
  }
};

}  // namespace

// Whichever way the other program wrote the table file (in place, by a rename, by a save of its
// own that rotated ours into the backup, or where the table had no file yet), the save keeps
// that file aside, writes the table's records and leaves the backup as it found it; the next
// save rotates as usual.
TEST_F(OtherWriters, AFileAnotherWriterPutInTheTablesPlaceIsKeptAndTheTablesOwnRecordsAreSaved) {
  struct Case {
    const char* name;
    std::function<void()> write;
    bool hadFile = true;
  };
  const Case cases[] = {
      {"rewritten in place", [this] { WriteBytes(File("VTB"), SongsFile("other")); }},
      {"replaced by a rename", [this] { PutByRename("VTB", SongsFile("other")); }},
      {"saved by another process's table",
       [this] {
         const pid_t pid = fork();
         ASSERT_GE(pid, 0);
         if (pid == 0) {
           SongTable t("Songs");
           const bool ok = t.Open(Base().c_str()) == 0 && t.GetCount() == 1;
           if (ok) t.Get(0)->title = "other";
           t.SetDirty();
           _exit(ok && t.Save(0, Base().c_str()) == 0 ? 0 : 1);
         }
         const int status = testsupport::WaitChild(pid, 30000, "the other process");
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       }},
      {"put there while the table had none", [this] { PutByRename("VTB", SongsFile("other")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs.", 0) == 0) fs::remove(e.path());
    std::unique_ptr<SongTable> t;
    if (c.hadFile) {
      t = Saved();
    } else {
      t = Open();
      AddSong(*t, "b");
    }
    c.write();
    if (HasFatalFailure()) return;
    const std::string other = ReadBytes(File("VTB"));
    ASSERT_NE(other.find("other"), std::string::npos);
    const bool backup = Has("VBK");
    const std::string vbk = ReadBytes(File("VBK"));
    Edit(*t, "c");
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    EXPECT_EQ(Title(), "c");
    ExpectKeptOnce("VTB", other);
    EXPECT_EQ(Has("VBK"), backup);
    EXPECT_EQ(ReadBytes(File("VBK")), vbk) << "the backup was pushed out";
    EXPECT_FALSE(Has("VB2"));
    // The table's own file from now on: rotated as usual, the kept file left as it is.
    const std::string c3 = ReadBytes(File("VTB"));
    Edit(*t, "d");
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    EXPECT_EQ(Title(), "d");
    EXPECT_EQ(ReadBytes(File("VBK")), c3);
    EXPECT_EQ(Outside("VTB").size(), 1u);
    EXPECT_TRUE(TakeKeptOutsideFiles().empty());
  }
}

// The table's own bytes under a new name or time (copied back, touched) hold nothing of another
// program's: the save rotates them into the backup as usual. A clean table writes nothing over
// another program's file.
TEST_F(OtherWriters, TheTablesOwnBytesAreRotatedAndACleanTableWritesNothing) {
  for (const char* how : {"copied back", "touched"}) {
    SCOPED_TRACE(how);
    auto t = Saved();
    const std::string b = ReadBytes(File("VTB"));
    if (std::string(how) == "copied back") PutByRename("VTB", b);
    else fs::last_write_time(File("VTB"), fs::last_write_time(File("VTB")) - std::chrono::minutes(5));
    Edit(*t, "c");
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    EXPECT_EQ(Title(), "c");
    EXPECT_EQ(ReadBytes(File("VBK")), b);
    EXPECT_TRUE(Outside("VTB").empty());
    EXPECT_TRUE(TakeKeptOutsideFiles().empty());
  }
  auto t = Saved();
  PutByRename("VTB", SongsFile("other"));
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  EXPECT_EQ(Title(), "other");
  EXPECT_TRUE(Outside("VTB").empty());
}

// A backup file another program put there is neither written over nor pushed out by the
// rotation: it is kept aside, and the backup is the table's previous file.
TEST_F(OtherWriters, BackupsAnotherWriterPutThereAreKeptNotPushedOut) {
  for (const char* ext : {"VBK", "VB2"}) {
    SCOPED_TRACE(ext);
    for (const auto& e : fs::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs.", 0) == 0) fs::remove(e.path());
    auto t = Saved();
    const std::string b = ReadBytes(File("VTB"));
    PutByRename(ext, SongsFile("other"));
    Edit(*t, "c");
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    EXPECT_EQ(Title(), "c");
    EXPECT_EQ(ReadBytes(File("VBK")), b);
    EXPECT_FALSE(Has("VB2"));
    ExpectKeptOnce(ext, SongsFile("other"));
  }
}

// A damaged file another program left in the table file's place is kept aside as damaged (its
// whole records may be taken back) and told with the others.
TEST_F(OtherWriters, ADamagedFileAnotherWriterLeftIsKeptAsDamagedAndTold) {
  auto t = Saved();
  const std::string vbk = ReadBytes(File("VBK"));
  const std::string damaged = Header(1, 3, 4) + "1,x,0,0\r\n2,y";
  WriteOld(File("VTB"), damaged);
  Edit(*t, "c");
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  EXPECT_EQ(ReadBytes(File("VBK")), vbk) << "the damaged file was made the backup, or pushed it out";
  const std::vector<KeptOutsideFile> told = TakeKeptOutsideFiles();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].file, File("VTB").string());
  EXPECT_NE(told[0].keptAs.find(std::string("Songs.VTB") + kKeptDamaged), std::string::npos) << told[0].keptAs;
  EXPECT_EQ(ReadBytes(told[0].keptAs), damaged);
  // The next open takes the kept file's whole lines back beneath the newer save, and keeps the
  // file, byte for byte, under a name that says a line of it could not be read.
  EXPECT_EQ(Title(), "c");
  const std::string unread = told[0].keptAs.substr(0, told[0].keptAs.find(kKeptDamaged)) + kKeptUnread +
                             told[0].keptAs.substr(told[0].keptAs.find(kKeptDamaged) + std::string(kKeptDamaged).size());
  EXPECT_EQ(ReadBytes(unread), damaged) << "kept as " << unread;
}

// Another program's file that comes in the table file's place after the save looked at it, as
// the new file is put there (the old one linked aside first, or moved aside where links are not
// possible): it is kept aside too.
TEST_F(OtherWriters, AFileThatComesWhileTheSaveRunsIsKeptAside) {
  for (bool links : {true, false}) {
    SCOPED_TRACE(links ? "links" : "no links");
    for (const auto& e : fs::directory_iterator(tables))
      if (e.path().filename().string().rfind("Songs.", 0) == 0) fs::remove(e.path());
    auto t = Saved();
    const std::string b = ReadBytes(File("VTB"));
    Edit(*t, "c");
    SetTableFileHook([this, links](TableFileStep s, const std::string&) {
      if (s == TableFileStep::PutInPlace) PutByRename("VTB", SongsFile("other"));
      return s == TableFileStep::Link && !links;
    });
    ASSERT_EQ(t->Save(0, Base().c_str()), 0);
    SetTableFileHook(nullptr);
    EXPECT_EQ(Title(), "c");
    EXPECT_EQ(ReadBytes(File("VBK")), b);
    ExpectKeptOnce("VTB", SongsFile("other"));
  }
}

// Another program's file that cannot be kept aside stays as it is: nothing is written, the
// table stays changed, and the next save keeps it aside and writes.
TEST_F(OtherWriters, AnotherWritersFileThatCannotBeKeptAsideStopsTheSave) {
  auto t = Saved();
  const std::string vbk = ReadBytes(File("VBK"));
  PutByRename("VTB", SongsFile("other"));
  Edit(*t, "c");
  SetTableFileHook([](TableFileStep s, const std::string&) { return s == TableFileStep::KeepOutside; });
  EXPECT_EQ(t->Save(0, Base().c_str()), TABLE_E_CREATE);
  SetTableFileHook(nullptr);
  EXPECT_TRUE(t->HasError());
  EXPECT_TRUE(t->IsDirty());
  EXPECT_EQ(ReadBytes(File("VTB")), SongsFile("other"));
  EXPECT_EQ(ReadBytes(File("VBK")), vbk);
  EXPECT_TRUE(Outside("VTB").empty());
  EXPECT_FALSE(fs::exists(tables / "Songs.VTB.tmp"));
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  EXPECT_EQ(Title(), "c");
  ExpectKeptOnce("VTB", SongsFile("other"));
}

// Putting an older copy back (the rollback of a save, the undo from the backup) never puts it
// over a file another program wrote meanwhile.
TEST_F(OtherWriters, RollBackAndUndoNeverPutAnOlderCopyOverAnotherWritersFile) {
  auto t = Saved();
  const std::string b = ReadBytes(File("VTB"));
  Edit(*t, "c");
  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  PutByRename("VTB", SongsFile("first"));
  t->RollBackLastSave();
  EXPECT_EQ(ReadBytes(File("VTB")), b);
  ExpectKeptOnce("VTB", SongsFile("first"));

  ASSERT_EQ(t->Save(0, Base().c_str()), 0);
  PutByRename("VTB", SongsFile("second"));
  EXPECT_EQ(t->RestoreFromVBK(Base().c_str()), 0);
  EXPECT_EQ(t->Get(0)->title, "b");
  const auto kept = Outside("VTB");
  ASSERT_EQ(kept.size(), 2u);
  std::vector<std::string> bytes{ReadBytes(kept[0]), ReadBytes(kept[1])};
  std::sort(bytes.begin(), bytes.end());
  EXPECT_EQ(bytes, (std::vector<std::string>{SongsFile("first"), SongsFile("second")}));
  EXPECT_EQ(TakeKeptOutsideFiles().size(), 1u);

  // The rollback of a table's first save takes its file away, and not another program's.
  for (const auto& e : fs::directory_iterator(tables))
    if (e.path().filename().string().rfind("Songs.", 0) == 0) fs::remove(e.path());
  auto u = Open();
  AddSong(*u, "first save");
  ASSERT_EQ(u->Save(0, Base().c_str()), 0);
  PutByRename("VTB", SongsFile("third"));
  u->RollBackLastSave();
  EXPECT_FALSE(Has("VTB"));
  ExpectKeptOnce("VTB", SongsFile("third"));
}
