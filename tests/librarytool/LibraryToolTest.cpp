// librarytool on libraries the program wrote: whole, with a table cut short, with a damaged
// header; and on folders that are no library.
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildWait.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Result {
  int exit = -1;
  std::string out;
};

// Runs the tool with its output and errors merged, as a user reads them; bounded. `all` is what
// runs it (the tool itself when empty).
Result RunTool(const std::vector<std::string>& args, std::vector<std::string> all = {}) {
  all.push_back(std::string(std::getenv("HALVIO_BIN_DIR")) + "/librarytool");
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Result r;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (spawned == 0) r.out = testsupport::ReadToEnd(out[0], 60000, "librarytool " + (args.empty() ? std::string() : args[0]));
  close(out[0]);
  if (spawned != 0) return r;
  const int status = testsupport::WaitChild(pid, 10000, "librarytool " + (args.empty() ? std::string() : args[0]));
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class LibraryToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("librarytool-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder / "Tables");
    for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
      fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / f, folder / "Tables" / f);
    SetLibraryHost(&host);
    CVelkMusicTables lib;
    lib.SetProgramFolder(folder.string());
    lib.LoadSchemas();
    lib.Load();
    // Two artists, each with an album and a track, so that the link rebuild keeps them all.
    const RecordId jazz = lib.FindOrAddCategory("Jazz");
    for (const char* name : {"Nina \"Blue\" Simone", "Chet Baker"}) {
      const RecordId artist = lib.FindOrAddArtist(name, jazz);
      const RecordId album = lib.FindOrAddAlbum(std::string(name) + " Live", artist, jazz, "", "", 0);
      auto* track = lib.m_trackTable.New();
      track->title = "Intro";
      track->album = album;
      track->artist = artist;
      track->category = jazz;
      lib.m_trackTable.AddRecord(track, 0);
    }
    ASSERT_EQ(lib.Save(), 0);
    SetLibraryHost(nullptr);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path Table(const char* name) const { return folder / "Tables" / (std::string(name) + ".VTB"); }
  // Every file of the Tables folder with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder / "Tables")) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

  ILibraryHost host;
  fs::path folder;
};

}  // namespace

TEST_F(LibraryToolTest, CheckReportsEachTableAndItsProblems) {
  Result whole = RunTool({"check", folder.string()});
  EXPECT_EQ(whole.exit, 0) << whole.out;
  EXPECT_NE(whole.out.find("ArtistTable       records 2  next id 3  complete 1  ok"), std::string::npos) << whole.out;
  EXPECT_EQ(whole.out.find("problem"), std::string::npos) << whole.out;

  // A table cut short: the header promises more lines than the file holds.
  const auto size = fs::file_size(Table("ArtistTable"));
  fs::resize_file(Table("ArtistTable"), size - 5);
  Result cut = RunTool({"check", folder.string()});
  EXPECT_EQ(cut.exit, 1) << cut.out;
  EXPECT_NE(cut.out.find("ArtistTable       records 0"), std::string::npos) << cut.out;
  EXPECT_NE(cut.out.find("problem: VTB damaged"), std::string::npos) << cut.out;
  EXPECT_NE(cut.out.find("CategoryTable     records 1  next id 2  complete 1  ok"), std::string::npos) << cut.out;

  // A damaged header: the file's mark is gone.
  {
    std::fstream f(Table("CategoryTable"), std::ios::in | std::ios::out | std::ios::binary);
    f.write("XXXX", 4);
  }
  const auto before = Files();
  Result header = RunTool({"check", folder.string()});
  EXPECT_EQ(header.exit, 1) << header.out;
  EXPECT_NE(header.out.find("CategoryTable     records 0"), std::string::npos) << header.out;
  EXPECT_EQ(header.out.find("CategoryTable     records 0  next id 1  complete 0  ok"), std::string::npos) << header.out;
  // A check only reads: the damaged files are there as they were, and nothing was added.
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(RunTool({"dump", folder.string(), "CategoryTable"}).exit, 0);
  EXPECT_EQ(Files(), before);
}

// Asked to repair, the tool does what the program's start does: the damaged file is kept
// aside byte for byte and the whole backup takes its place.
TEST_F(LibraryToolTest, RepairKeepsTheDamagedFileAside) {
  ASSERT_EQ(RunTool({"resave", folder.string()}).exit, 0);
  std::string bytes;
  {
    std::ifstream in(Table("ArtistTable"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes.replace(0, 4, std::string(4, '\0'));
  std::ofstream(Table("ArtistTable"), std::ios::binary | std::ios::trunc) << bytes;
  Result repair = RunTool({"restore", folder.string()});
  EXPECT_EQ(repair.exit, 0) << repair.out;
  EXPECT_NE(repair.out.find("ArtistTable.VTB kept as "), std::string::npos) << repair.out;
  const auto files = Files();
  std::string kept;
  for (const auto& [name, content] : files)
    if (name.rfind("ArtistTable.VTB.damaged-", 0) == 0) kept = content;
  EXPECT_EQ(kept, bytes);
  const Result after = RunTool({"check", folder.string()});
  EXPECT_EQ(after.exit, 0) << after.out;
  EXPECT_NE(after.out.find("ArtistTable       records 2"), std::string::npos) << after.out;
}

TEST_F(LibraryToolTest, DumpResaveAndRestore) {
  Result text = RunTool({"dump", folder.string(), "ArtistTable"});
  EXPECT_EQ(text.exit, 0) << text.out;
  EXPECT_NE(text.out.find("Chet Baker"), std::string::npos) << text.out;
  Result json = RunTool({"dump", folder.string(), "ArtistTable", "--json"});
  EXPECT_EQ(json.exit, 0) << json.out;
  EXPECT_NE(json.out.find("\"Nina \\\"Blue\\\" Simone\""), std::string::npos) << json.out;
  EXPECT_EQ(RunTool({"dump", folder.string(), "NoSuchTable"}).exit, 2);

  // A save rotates: the previous file becomes the backup.
  Result resave = RunTool({"resave", folder.string()});
  EXPECT_EQ(resave.exit, 0) << resave.out;
  EXPECT_TRUE(fs::exists(folder / "Tables" / "ArtistTable.VBK"));
  EXPECT_EQ(RunTool({"check", folder.string()}).exit, 0);

  // The start-up recovery puts the backup back in place of a damaged table file.
  fs::resize_file(Table("ArtistTable"), fs::file_size(Table("ArtistTable")) - 5);
  Result restore = RunTool({"restore", folder.string()});
  EXPECT_EQ(restore.exit, 0) << restore.out;
  Result after = RunTool({"check", folder.string()});
  EXPECT_NE(after.out.find("ArtistTable       records 2"), std::string::npos) << after.out;
}

TEST(LibraryTool, BadArgumentsAndFoldersGiveAClearError) {
  EXPECT_EQ(RunTool({}).exit, 2);
  EXPECT_EQ(RunTool({"check"}).exit, 2);
  EXPECT_EQ(RunTool({"frobnicate", "/"}).exit, 2);
  const Result missing = RunTool({"check", "/no/such/folder"});
  EXPECT_EQ(missing.exit, 2);
  EXPECT_NE(missing.out.find("not a folder"), std::string::npos);
  const fs::path empty = fs::temp_directory_path() / ("librarytool-empty-" + std::to_string(::getpid()));
  fs::create_directories(empty / "Tables");
  const Result noSchema = RunTool({"check", empty.string()});
  EXPECT_EQ(noSchema.exit, 1);
  EXPECT_NE(noSchema.out.find("no schema"), std::string::npos);
  fs::remove_all(empty);
}

// A save killed at each of its steps (a process that adds a track and saves, killed with
// SIGKILL as the track table's save reaches the step), then the program's start: the table
// keeps its records and nothing of the killed save stays beside it.
TEST_F(LibraryToolTest, AKilledSaveLeavesNothingBehindAfterTheNextStart) {
  const fs::path tables = folder / "Tables";
  struct Case {
    TableFileStep step;
    std::vector<const char*> left;  // what the kill leaves beside TrackTable.VTB
    const char* tracks;             // what the next start finds
  };
  const Case cases[] = {
      {TableFileStep::WriteLines, {"TrackTable.VTB.tmp"}, "TrackTable        records 2"},
      {TableFileStep::PutInPlace, {"TrackTable.VTB.tmp", "TrackTable.VB2"}, "TrackTable        records 2"},
      {TableFileStep::MoveToVBK, {"TrackTable.VB2"}, "TrackTable        records 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetTableFileHook([step = c.step](TableFileStep s, const std::string& table) {
        if (s == step && table == "TrackTable") raise(SIGKILL);
        return false;
      });
      CVelkMusicTables lib;
      lib.SetProgramFolder(folder.string());
      lib.LoadSchemas();
      lib.Load();
      auto* track = lib.m_trackTable.New();
      track->title = "Outro";
      lib.m_trackTable.AddRecord(track, 0);
      lib.Save();
      _exit(0);
    }
    const int status = testsupport::WaitChild(child, 60000, "the process killed in its save");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed";
    for (const char* f : c.left) EXPECT_TRUE(fs::exists(tables / f)) << f;
    Result start = RunTool({"restore", folder.string()});
    EXPECT_EQ(start.exit, 0) << start.out;
    for (const char* f : {"TrackTable.VTB.tmp", "TrackTable.VB2"}) EXPECT_FALSE(fs::exists(tables / f)) << f;
    Result check = RunTool({"check", folder.string()});
    EXPECT_EQ(check.exit, 0) << check.out;
    EXPECT_NE(check.out.find(c.tracks), std::string::npos) << check.out;
  }
  // The save killed after it put its file in place had moved the previous one aside: that is
  // the backup now.
  EXPECT_TRUE(fs::exists(tables / "TrackTable.VBK"));
}

// A damaged table in a Tables folder that cannot be written: the repair cannot keep it aside,
// so it says what is damaged and that the folder cannot be written, ends 1, and changes nothing.
TEST_F(LibraryToolTest, RestoreInAFolderThatCannotBeWrittenSaysSoAndChangesNothing) {
  // Run as root, the tool runs without root's right to write every folder.
  std::vector<std::string> as;
  if (::geteuid() == 0) {
    if (RunTool({"check", folder.string()}, {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"}).exit != 0)
      GTEST_SKIP() << "root's right to write every folder cannot be dropped here";
    as = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  }
  const fs::path track = Table("TrackTable");
  fs::resize_file(track, fs::file_size(track) - 5);
  // Damaged before this start, not a copy in progress.
  fs::last_write_time(track, fs::last_write_time(track) - std::chrono::minutes(1));
  const auto before = Files();
  fs::permissions(folder / "Tables", fs::perms::owner_read | fs::perms::owner_exec);
  const Result restore = RunTool({"restore", folder.string()}, as);
  fs::permissions(folder / "Tables", fs::perms::owner_all);
  EXPECT_EQ(restore.exit, 1) << restore.out;
  EXPECT_NE(restore.out.find(track.string() + " can't be loaded: it is damaged (it is cut short (1 of 2 records whole)), "
                                              "and it could not be kept aside: the folder '" +
                             (folder / "Tables").string() + "' cannot be written (Permission denied)"),
            std::string::npos)
      << restore.out;
  EXPECT_EQ(Files(), before);
}
