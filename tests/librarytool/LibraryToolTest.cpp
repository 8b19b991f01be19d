// librarytool on libraries the program wrote: whole, with a table cut short, with a damaged
// header; and on folders that are no library.
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/LookupColumns.h"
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
// aside byte for byte and its whole records come back into the table.
TEST_F(LibraryToolTest, RepairKeepsTheDamagedFileAsideAndTakesItsRecordsBack) {
  ASSERT_EQ(RunTool({"resave", folder.string()}).exit, 0);
  const Result before = RunTool({"check", folder.string()});
  const std::size_t at = before.out.find("ArtistTable       records ");
  ASSERT_NE(at, std::string::npos) << before.out;
  const std::string records = before.out.substr(at, before.out.find(' ', at + 26) - at);
  std::string bytes;
  {
    std::ifstream in(Table("ArtistTable"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes.replace(0, 4, std::string(4, '\0'));
  std::ofstream(Table("ArtistTable"), std::ios::binary | std::ios::trunc) << bytes;
  Result repair = RunTool({"restore", folder.string()});
  // Every record came back: that is told, and the run is a success.
  EXPECT_EQ(repair.exit, 0) << repair.out;
  EXPECT_NE(repair.out.find("ArtistTable.VTB kept as "), std::string::npos) << repair.out;
  EXPECT_NE(repair.out.find("came back from it; every line of it could be read."), std::string::npos) << repair.out;
  EXPECT_EQ(repair.out.find("librarytool restore"), std::string::npos) << repair.out;
  const auto files = Files();
  std::string kept;
  for (const auto& [name, content] : files)
    if (name.rfind("ArtistTable.VTB.restored-", 0) == 0) kept = content;
  EXPECT_EQ(kept, bytes);
  // The check finds the whole table.
  const Result after = RunTool({"check", folder.string()});
  EXPECT_EQ(after.exit, 0) << after.out;
  EXPECT_NE(after.out.find(records), std::string::npos) << after.out;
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

  // The start-up recovery takes the whole lines of a damaged table file back over its backup,
  // which holds the record of the line cut short.
  fs::resize_file(Table("ArtistTable"), fs::file_size(Table("ArtistTable")) - 5);
  Result restore = RunTool({"restore", folder.string()});
  EXPECT_EQ(restore.exit, 0) << restore.out;
  EXPECT_NE(restore.out.find("1 record came back from it; 1 line of it could not be read."), std::string::npos)
      << restore.out;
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

// A library of 2,000 tracks on 200 albums (60 artists, 30 composers, 5 types, playlists naming
// tracks, albums and artists) whose track table is damaged, with and without the older copy of
// its first 1,500 tracks: restore prints the message the program shows, every track comes back
// and nothing of the other tables is removed.
TEST_F(LibraryToolTest, RestoreOfADamagedTableTellsItAndRemovesNothingElse) {
  const fs::path tables = folder / "Tables";
  {
    SetLibraryHost(&host);
    CVelkMusicTables lib;
    lib.SetProgramFolder(folder.string());
    lib.LoadSchemas();
    lib.Load();
    std::vector<RecordId> types, artists, composers, albums;
    for (int i = 0; i < 5; ++i) types.push_back(lib.FindOrAddCategory("Type " + std::to_string(i)));
    for (int i = 0; i < 60; ++i) artists.push_back(lib.FindOrAddArtist("Artist " + std::to_string(i), types[i % 5]));
    for (int i = 0; i < 30; ++i) composers.push_back(lib.FindOrAddComposer("Composer " + std::to_string(i), types[i % 5]));
    // Albums 150..199 have artists of their own (50..59).
    for (int i = 0; i < 200; ++i)
      albums.push_back(lib.FindOrAddAlbum("Album " + std::to_string(i), artists[i < 150 ? i % 50 : 50 + i % 10],
                                          types[i % 5], "", "", composers[i % 30]));
    CPlaylistRecord* list = lib.CreatePlaylist("Evening", 0);
    auto addTracks = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        auto* track = lib.m_trackTable.New();
        track->title = "Song " + std::to_string(i);
        track->path = "/music/song" + std::to_string(i) + ".mp3";
        track->album = albums[static_cast<std::size_t>(i / 10)];
        lib.m_trackTable.AddRecord(track, 0);
        if (i % 100 == 99) lib.AddToPlaylist(list, 1, track);  // (the kinds of the editor's lists)
      }
    };
    addTracks(0, 1500);
    ASSERT_EQ(lib.Save(), 0);
    addTracks(1500, 2000);
    lib.UpdateAllTableEntries();
    for (std::size_t i : {10u, 160u, 199u}) lib.AddToPlaylist(list, 4, lib.m_albumTable.Find(albums[i]));
    lib.AddToPlaylist(list, 2, lib.m_artistTable.Find(artists[55]));
    ASSERT_EQ(lib.Save(), 0);
    SetLibraryHost(nullptr);
  }
  // The records of each table as check counts them.
  auto counts = [&] {
    const Result check = RunTool({"check", folder.string()});
    std::map<std::string, int> n;
    for (const char* t : {"CategoryTable", "ArtistTable", "ComposerTable", "AlbumTable", "TrackTable", "PlaylistItem"}) {
      const std::size_t at = check.out.find(std::string(t) + " ");
      n[t] = at == std::string::npos ? -1 : std::atoi(check.out.c_str() + check.out.find("records ", at) + 8);
    }
    return n;
  };
  const auto whole = counts();
  // (With the fixture's two albums and their tracks.)
  ASSERT_EQ(whole.at("TrackTable"), 2002);
  ASSERT_EQ(whole.at("AlbumTable"), 202);
  ASSERT_EQ(whole.at("PlaylistItem"), 24);
  const auto files = Files();
  const Result clean = RunTool({"restore", folder.string()});
  EXPECT_EQ(clean.exit, 0) << clean.out;
  EXPECT_EQ(clean.out.find("found damaged"), std::string::npos) << clean.out;

  const fs::path vtb = tables / "TrackTable.VTB", vbk = tables / "TrackTable.VBK";
  for (bool older : {true, false}) {
    SCOPED_TRACE(older ? "with the older copy" : "without a copy");
    for (const auto& e : fs::directory_iterator(tables))
      if (!files.count(e.path().filename().string())) fs::remove(e.path());
    for (const auto& [name, bytes] : files) std::ofstream(tables / name, std::ios::binary | std::ios::trunc) << bytes;
    if (!older) fs::remove(vbk);
    std::string damaged = files.at("TrackTable.VTB");
    damaged.replace(0, 4, std::string(4, '\0'));
    std::ofstream(vtb, std::ios::binary | std::ios::trunc) << damaged;

    const Result restore = RunTool({"restore", folder.string()});
    EXPECT_EQ(restore.exit, 0) << restore.out;
    std::string kept;
    for (const auto& e : fs::directory_iterator(tables))
      if (e.path().filename().string().rfind("TrackTable.VTB.restored-", 0) == 0) kept = e.path().string();
    ASSERT_FALSE(kept.empty()) << restore.out;
    EXPECT_EQ(Files().at(fs::path(kept).filename().string()), damaged);
    const std::string said = "Halvio\u2122 found damaged files in its music library and took back into it every record "
                             "they hold that could be read. Nothing of them was deleted.\n\n"
                             "The music library table 'TrackTable' was damaged: its header is damaged. 2002 records came "
                             "back from it; every line of it could be read. The damaged file is kept as '" +
                             kept + "'.";
    EXPECT_NE(restore.out.find(said), std::string::npos) << restore.out;
    EXPECT_EQ(restore.out.find("librarytool restore"), std::string::npos) << restore.out;
    EXPECT_EQ(restore.out.find("Removing orphan"), std::string::npos) << restore.out;
    EXPECT_EQ(counts(), whole) << "records were lost";
    // Again: nothing new to tell, nothing stands in.
    const Result again = RunTool({"restore", folder.string()});
    EXPECT_EQ(again.exit, 0) << again.out;
    EXPECT_EQ(again.out.find("found damaged"), std::string::npos) << again.out;
    const Result checked = RunTool({"check", folder.string()});
    EXPECT_EQ(checked.exit, 0) << checked.out;
    EXPECT_EQ(counts(), whole);
    EXPECT_NE(checked.out.find("next id 2003"), std::string::npos) << checked.out;
  }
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

// A damaged station table kept aside by an earlier start, beside the table the program went on
// with (7 of its 19 stations and one the user added): the tool on the kept file takes back the
// 12 others, none twice, says how many, and renames the kept file.
TEST_F(LibraryToolTest, AKeptStationTableWithADamagedHeaderGivesBackEveryStationOnlyItHolds) {
  RegisterLookupColumnTypes();
  const fs::path tables = folder / "Tables";
  auto station = [](int i) {
    auto* s = new CStationRecord();
    s->Name() = "Station " + std::to_string(i);
    s->frequency = 88100 + 200 * i;
    s->Zip() = "10115";
    return s;
  };
  std::string damaged;
  {
    CRecordTable<CStationRecord> master("MasterZIPTable");
    ASSERT_EQ(master.Open(folder.c_str()), 0);
    for (int i = 1; i <= 19; ++i) master.AddRecord(station(i), 0);
    ASSERT_EQ(master.Save(0, folder.c_str()), 0);
    damaged = Files().at("MasterZIPTable.VTB");
    damaged.replace(0, 4, std::string(4, '\0'));
  }
  {
    // What the program's table holds then: 7 of them (fresh ids) and one added.
    fs::remove(tables / "MasterZIPTable.VTB");
    CRecordTable<CStationRecord> master("MasterZIPTable");
    ASSERT_EQ(master.Open(folder.c_str()), 0);
    for (int i : {3, 5, 8, 11, 13, 17, 19, 40}) master.AddRecord(station(i), 0);
    ASSERT_EQ(master.Save(0, folder.c_str()), 0);
  }
  const fs::path kept = tables / "MasterZIPTable.VTB.damaged-20261217-044000";
  std::ofstream(kept, std::ios::binary) << damaged;
  const Result back = RunTool({"restore", folder.string(), kept.string()});
  EXPECT_EQ(back.exit, 0) << back.out;
  EXPECT_NE(back.out.find("MasterZIPTable: 19 whole records taken back from '" + kept.string() + "'"), std::string::npos)
      << back.out;
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(tables / "MasterZIPTable.VTB.restored-20261217-044000"));
  CRecordTable<CStationRecord> master("MasterZIPTable");
  ASSERT_EQ(master.Open(folder.c_str()), 0);
  ASSERT_EQ(master.GetCount(), 20);
  std::map<int, int> seen;
  for (int k = 0; k < master.GetCount(); ++k) ++seen[master.Get(k)->frequency];
  for (int i = 1; i <= 19; ++i) EXPECT_EQ(seen[88100 + 200 * i], 1) << i;
  EXPECT_EQ(seen[88100 + 200 * 40], 1);
  // Not a kept file of a table: refused, nothing changed.
  EXPECT_EQ(RunTool({"restore", folder.string(), (tables / "MasterZIPTable.VTB").string()}).exit, 2);
}
