// The user's files when they cannot be read or written, seen from outside the running program:
// a profile or a library table that cannot be read is left byte for byte as it was, and the
// user is told which file it is; a full disk at the exit is told and leaves the stored tables
// as they were; tracks handed over by a second start are on the disk before any crash.
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "tests/program/MusicFiles.h"

namespace program {

namespace {

std::string ReadBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The music library's stored tables (and their backups) below `folder` with their bytes, a
// folder as "<folder>" and what it holds.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  static const char* const kTables[] = {"CategoryTable.", "ArtistTable.", "ComposerTable.", "AlbumTable.", "TrackTable.",
                                        "PlaylistTable.", "PlaylistItem.", "WebTable.", "PlayingTable."};
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    const std::string name = fs::relative(e.path(), folder).string();
    bool library = false;
    for (const char* t : kTables) library = library || name.rfind(t, 0) == 0;
    if (library) files[name] = e.is_directory() ? "<folder>" : ReadBytes(e.path());
  }
  return files;
}

unsigned Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

}  // namespace

class KeptFiles : public MainWindowFixture {
 protected:
  // Halvio as a user who is not root starts it: a file without read rights cannot be read.
  // (Run as root, the right to read every file is dropped for the program.)
  void StartAsUser() {
    std::string command = "exec \"$0\" \"$@\" 2>&1";
    if (::geteuid() == 0) {
      Proc probe("/usr/bin/setpriv", {"--bounding-set=-dac_override,-dac_read_search", "/bin/true"}, true);
      if (probe.Wait(10000) != 0) GTEST_SKIP() << "root's right to read every file cannot be dropped here";
      command = "exec /usr/bin/setpriv --bounding-set=-dac_override,-dac_read_search \"$0\" \"$@\" 2>&1";
    }
    halvio_ = std::make_unique<Proc>("/bin/sh", std::vector<std::string>{"-c", command, Bin("Halvio")});
  }
  // The program's message box in front, its shot taken; answered with `key`.
  void AnswerMessage(const QImage& before, const std::string& shot, uint32_t key) {
    const xcb_window_t box = WaitInFront(" Halvio", before, shot, 60000);
    ASSERT_NE(box, 0u) << "no message in front";
    screen_->Focus(box);
    screen_->Key(key);
  }
  fs::path Tables() const { return dir_ / "prog" / "Tables"; }
  // The eight stored tables, empty, as a first save makes them.
  void MakeTables() {
    Proc tool(Bin("librarytool"), {"resave", (dir_ / "prog").string()});
    ASSERT_EQ(tool.Wait(30000), 0) << "librarytool did not make the tables";
    ASSERT_TRUE(fs::exists(Tables() / "TrackTable.VTB"));
  }
};

// A profile without read rights, or a folder in its place: the program says which file it
// cannot read and ends; no first-run wizard, and the profile is as it was, byte for byte.
TEST_F(KeptFiles, AnUnreadableProfileIsToldAndLeftAsItWas) {
  for (int i = 0; i < 40; ++i) Write("Settings", ("Key" + std::to_string(i)).c_str(), std::to_string(i * 7).c_str());
  const std::string bytes = ReadBytes(Profile());
  for (const char* what : {"unreadable", "folder"}) {
    SCOPED_TRACE(what);
    const fs::path aside = dir_ / "profile-aside";
    if (std::string(what) == "unreadable") {
      ASSERT_EQ(::chmod(Profile().c_str(), 0), 0);
    } else {
      fs::rename(Profile(), aside);
      fs::create_directory(Profile());
      std::ofstream(fs::path(Profile()) / "inside") << "kept";
    }
    const QImage before = screen_->Grab();
    StartAsUser();
    if (IsSkipped()) return;
    EXPECT_FALSE(halvio_->WaitFor("can't be read, ending", 60000, &at_).empty());
    AnswerMessage(before, std::string("profile-") + what, XScreen::kReturn);
    EXPECT_EQ(halvio_->Wait(30000), 1) << "the program did not end on its message";
    EXPECT_TRUE(halvio_->WaitFor("running /setup", 10, &at_).empty()) << "the first-run wizard ran";
    if (std::string(what) == "unreadable") {
      EXPECT_EQ(Mode(Profile()), 0u);
      EXPECT_EQ(ReadBytes(Profile()), bytes) << "the profile changed";
      ASSERT_EQ(::chmod(Profile().c_str(), 0600), 0);
    } else {
      EXPECT_EQ(ReadBytes(fs::path(Profile()) / "inside"), "kept");
      fs::remove_all(Profile());
      fs::rename(aside, Profile());
    }
    halvio_.reset();
    at_ = 0;
  }
  EXPECT_EQ(ReadBytes(Profile()), bytes);
}

// A library table without read rights, or a folder in its place: the program says which table
// it cannot read and goes on, and neither the run nor its end saves anything over the stored
// tables; the end is no clean one.
TEST_F(KeptFiles, AnUnreadableTableIsToldAndTheStoredTablesStayAsTheyWere) {
  MakeTables();
  if (HasFatalFailure()) return;
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  const fs::path track = Tables() / "TrackTable.VTB";
  for (const char* what : {"unreadable", "folder"}) {
    SCOPED_TRACE(what);
    const fs::path aside = dir_ / "track-aside";
    if (std::string(what) == "unreadable") {
      ASSERT_EQ(::chmod(track.c_str(), 0), 0);
    } else {
      fs::rename(track, aside);
      fs::create_directory(track);
      std::ofstream(track / "inside") << "kept";
    }
    const auto stored = Snapshot(Tables());
    const QImage before = screen_->Grab();
    StartAsUser();
    if (IsSkipped()) return;
    EXPECT_FALSE(halvio_->WaitFor("the library table '" + track.string() + "' can't be read", 90000, &at_).empty());
    AnswerMessage(before, std::string("table-") + what, XScreen::kReturn);
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 60000, &at_).empty()) << "the start did not go on";
    constexpr int kClose = 1063, BM_CLICK_ = 0xF5;
    Automate(kClose, BM_CLICK_);
    EXPECT_EQ(halvio_->Wait(60000), 1) << "an end without the library saved was a clean one";
    main_ = 0;
    EXPECT_EQ(Snapshot(Tables()), stored) << "a stored table changed";
    if (std::string(what) == "unreadable") {
      EXPECT_EQ(Mode(track), 0u);
      ASSERT_EQ(::chmod(track.c_str(), 0644), 0);
    } else {
      fs::remove_all(track);
      fs::rename(aside, track);
    }
    halvio_.reset();
    at_ = 0;
  }
}

// A damaged track table in a Tables folder that cannot be written: the damaged file cannot be
// kept aside, so the program names the damage and the folder, goes on without saving the
// library, and every stored file stays as it was.
TEST_F(KeptFiles, ADamagedTableInAFolderThatCannotBeWrittenIsToldAndStays) {
  MakeTables();
  if (HasFatalFailure()) return;
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  const fs::path track = Tables() / "TrackTable.VTB";
  {
    std::fstream f(track, std::ios::in | std::ios::out | std::ios::binary);
    f.write("XXXX", 4);
  }
  // Damaged before this start, not a copy in progress.
  fs::last_write_time(track, fs::last_write_time(track) - std::chrono::minutes(1));
  const auto stored = Snapshot(Tables());
  ASSERT_EQ(::chmod(Tables().c_str(), 0555), 0);
  const QImage before = screen_->Grab();
  StartAsUser();
  if (IsSkipped()) {
    ::chmod(Tables().c_str(), 0755);
    return;
  }
  const std::string told = "ShowMessageBox: Halvio: Halvio\u2122 can't load the music library table '" + track.string() +
                           "': it is damaged (its header is damaged), and it could not be kept aside: the folder '" +
                           Tables().string() +
                           "' cannot be written (Permission denied). Nothing stored was changed, and until the table "
                           "loads the music library is not saved.";
  EXPECT_FALSE(halvio_->WaitFor(told, 90000, &at_).empty()) << "not told, or told otherwise";
  AnswerMessage(before, "table-read-only-folder", XScreen::kReturn);
  const bool started = !halvio_->WaitFor("OnTimer - Leaving Startup", 60000, &at_).empty();
  EXPECT_TRUE(started) << "the start did not go on";
  if (started) {
    constexpr int kClose = 1063, BM_CLICK_ = 0xF5;
    Automate(kClose, BM_CLICK_);
    EXPECT_EQ(halvio_->Wait(60000), 1) << "an end without the library saved was a clean one";
    main_ = 0;
  }
  ASSERT_EQ(::chmod(Tables().c_str(), 0755), 0);
  // (A file kept aside would be a new name here.)
  EXPECT_EQ(Snapshot(Tables()), stored) << "a stored table changed";
}

// Five tracks and a playlist handed over by a second start, then the program killed a few
// seconds after their import: every one is in the stored library.
TEST_F(KeptFiles, AKillAfterAHandOverKeepsEveryTrack) {
  std::vector<std::string> files;
  for (const char* name : {"one", "two", "three", "four", "five"}) {
    files.push_back((dir_ / "music" / (std::string(name) + ".wav")).string());
    MakeWav(files.back(), 21);
    if (HasFatalFailure()) return;
  }
  std::ofstream(dir_ / "music" / "Mix.m3u") << "one.wav\r\nfive.wav\r\n";
  files.push_back((dir_ / "music" / "Mix.m3u").string());
  Start();
  if (HasFatalFailure()) return;
  auto second = e2e::StartHalvio(files);
  ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
  EXPECT_FALSE(halvio_->WaitFor("ProcessShellFile '" + files.back() + "' returns", 30000, &at_).empty());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  halvio_->Kill(SIGKILL);
  EXPECT_EQ(halvio_->Wait(10000), 128 + SIGKILL);
  const std::string tracks = Dump("TrackTable");
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NE(tracks.find(files[i]), std::string::npos) << files[i] << " lost:\n" << tracks;
  EXPECT_NE(Dump("PlaylistTable").find("Mix"), std::string::npos) << "the playlist was lost";
}

// The disk full from the moment after a first import: tracks handed over later cannot be
// saved, which is told at once, over the main window, and again at the exit; answered No each
// time, the program ends with a failure and the stored tables are those of before.
TEST_F(KeptFiles, AFullDiskAtTheExitIsToldAndTheStoredTablesStayAsTheyWere) {
  std::vector<std::string> first, later;
  for (const char* name : {"one", "two"}) first.push_back((dir_ / "music" / (std::string(name) + ".wav")).string());
  for (const char* name : {"three", "four"}) later.push_back((dir_ / "music" / (std::string(name) + ".wav")).string());
  for (const auto& f : first) MakeWav(f, 21);
  for (const auto& f : later) MakeWav(f, 21);
  if (HasFatalFailure()) return;
  Start();
  if (HasFatalFailure()) return;
  auto second = e2e::StartHalvio(first);
  ASSERT_EQ(second->Wait(30000), 0);
  ASSERT_FALSE(halvio_->WaitFor("ProcessShellFile '" + first.back() + "' returns", 30000, &at_).empty());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto stored = Snapshot(Tables());
  ASSERT_NE(ReadBytes(Tables() / "TrackTable.VTB").find(first.back()), std::string::npos);
  // No file of the program can grow past 100 bytes from now on, as on a full disk.
  const pid_t pid = HalvioPid();
  ASSERT_GT(pid, 0);
  Proc limit("/usr/bin/prlimit", {"--pid", std::to_string(pid), "--fsize=100"});
  ASSERT_EQ(limit.Wait(10000), 0) << "prlimit could not limit the program's files";
  const QImage beforeImport = screen_->Grab();
  auto third = e2e::StartHalvio(later);
  ASSERT_EQ(third->Wait(30000), 0);
  ASSERT_FALSE(halvio_->WaitFor("ProcessShellFile '" + later.back() + "' returns", 30000, &at_).empty());
  EXPECT_FALSE(halvio_->WaitFor("Can't save", 10000, &at_).empty());
  // Told when it happens, not first at the exit.
  EXPECT_FALSE(halvio_->WaitFor("ProcessPendingShellFiles: can't save the library", 10000, &at_).empty());
  EXPECT_FALSE(halvio_->WaitFor("can't be saved", 30000, &at_).empty());
  const xcb_window_t box = WaitInFront(" Halvio", beforeImport, "import-save-failed", 60000);
  ASSERT_NE(box, 0u) << "no message in front";
  const XRect at = screen_->Frame(box);
  const QImage told = screen_->Grab().copy(at.x, at.y, at.w, at.h);
  screen_->Focus(box);
  screen_->Key(XScreen::kEscape);  // No: go on without them
  // The exit's message stands where this one stood, with the same text: it is told from a
  // screen that no longer shows this one, once the main window has drawn that place again.
  ASSERT_TRUE(WaitForWindowGone(" Halvio"));
  QImage before;
  for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end;) {
    before = screen_->Grab();
    if (Changed(before.copy(at.x, at.y, at.w, at.h), told) > 0.3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(Changed(before.copy(at.x, at.y, at.w, at.h), told), 0.3) << "the message still showed after it was answered";
  constexpr int kClose = 1063, BM_CLICK_ = 0xF5;
  Automate(kClose, BM_CLICK_);
  EXPECT_FALSE(halvio_->WaitFor("can't be saved", 60000, &at_).empty());
  AnswerMessage(before, "exit-save-failed", XScreen::kEscape);  // No: end without them
  EXPECT_EQ(halvio_->Wait(60000), 1) << "a failed save ended as a clean exit";
  main_ = 0;
  EXPECT_EQ(Snapshot(Tables()), stored) << "a stored table changed";
}

}  // namespace program
