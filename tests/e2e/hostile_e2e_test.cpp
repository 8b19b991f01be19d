// Hostile input from outside against the running programs: a peer that rewrites the message
// link's buffer under the receiver, and things that are no file put where the hand-over file goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "platform/core/Folders.h"
#include "tests/e2e/ShellRig.h"
#include "tests/support/MusicFolder.h"

namespace e2e {

class Hostile : public ShellFixture {
 protected:
  // The radio and Halvio as a user starts it (it starts the monitor), once Halvio's start-up
  // is over; `at` is where Halvio's lines were read up to.
  void StartAll(std::size_t* at) {
    StartRadio();
    halvio_ = StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 40000, at).empty());
    RememberMonitor();
  }
  static std::string HandOverFile() { return platform::RuntimeDir() + "/$$list$$.$$$"; }
};

namespace {

// A WAV file of `seconds` of silence, 44100 Hz, 16 bit, stereo.
void WriteWav(const fs::path& path, int seconds) {
  const std::uint32_t data = 44100u * 4u * static_cast<std::uint32_t>(seconds);
  auto u32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [](std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
  };
  std::string h = "RIFF";
  u32(h, 36 + data);
  h += "WAVEfmt ";
  u32(h, 16);
  u16(h, 1);
  u16(h, 2);
  u32(h, 44100);
  u32(h, 44100 * 4);
  u16(h, 4);
  u16(h, 16);
  h += "data";
  u32(h, data);
  std::ofstream f(path, std::ios::binary);
  f << h << std::string(data, '\0');
}

// A synchronous record that the receiver answers at once: "result N" or what linkctl said.
// The bound is the main program's own for the monitor's answers.
std::string Ask(const std::string& receiver, const std::string& type) {
  Proc p(Bin("linkctl"), {"send", receiver, type, "--sync", "--timeout", "15000"});
  std::string line = p.ReadLine(20000);
  p.Wait(5000);
  return line;
}

// Resident memory of a process in KiB; 0 once it has gone.
long ResidentKiB(pid_t pid) {
  const std::string status = ReadProcFile(std::to_string(pid).c_str(), "status");
  const auto at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

}  // namespace

TEST_F(Hostile, BothProgramsSurviveRecordsWhoseSizeChangesUnderThem) {
  std::size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(StartAll(&at));
  ASSERT_EQ(spawned_.size(), 1u);
  const pid_t halvio = HalvioPid(), monitor = spawned_.front();
  {
    Proc toHalvio(Bin("linkctl"), {"race", "VelkHalvio", "100000", "VM_GetMainWindowType"});
    Proc toMonitor(Bin("linkctl"), {"race", "VelkMiniApp", "100000", "VM_GetConnectedType"});
    EXPECT_FALSE(toHalvio.WaitFor("delivered", 400000).empty()) << "the race against Halvio did not end";
    EXPECT_FALSE(toMonitor.WaitFor("delivered", 400000).empty()) << "the race against the monitor did not end";
    EXPECT_EQ(toHalvio.Wait(5000), 0);
    EXPECT_EQ(toMonitor.Wait(5000), 0);
  }
  // Both still run and answer.
  EXPECT_EQ(kill(halvio, 0), 0);
  EXPECT_EQ(kill(monitor, 0), 0);
  EXPECT_EQ(Ask("VelkHalvio", "VM_GetMainWindowType"), "result 0");
  EXPECT_NE(Ask("VelkMiniApp", "VM_GetConnectedType").rfind("result ", 0), std::string::npos);
  EXPECT_NE(Automate(1152, 0xF5).find("result 0"), std::string::npos);
}

TEST_F(Hostile, AFifoOrAFolderAsHandOverFileNeitherHangsNorBlocksTheNextHandOver) {
  std::size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(StartAll(&at));
  const std::string list = HandOverFile();
  // A FIFO and an empty folder, in turn: taken away.
  for (const char* what : {"fifo", "folder"}) {
    SCOPED_TRACE(what);
    if (std::string(what) == "fifo") {
      ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(fs::create_directory(list));
    }
    EXPECT_FALSE(halvio_->WaitFor("hand-over file refused", 10000, &at).empty());
    // The window goes on answering.
    EXPECT_EQ(Ask("VelkHalvio", "VM_GetMainWindowType"), "result 0");
    EXPECT_FALSE(fs::exists(fs::symlink_status(list)));
  }
  // A folder with something in it is not the program's: it stays where it is, as it is.
  ASSERT_TRUE(fs::create_directory(list));
  std::ofstream(list + "/inside") << "x";
  EXPECT_FALSE(halvio_->WaitFor("is a folder, left alone", 10000, &at).empty());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Ask("VelkHalvio", "VM_GetMainWindowType"), "result 0");
  EXPECT_TRUE(fs::is_directory(list));
  EXPECT_TRUE(fs::exists(list + "/inside"));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(fs::path(list).parent_path()))
    if (e.path().filename().string().rfind("$$list$$.$$$.", 0) == 0) aside.push_back(e.path().filename().string());
  EXPECT_TRUE(aside.empty()) << aside.front();
  fs::remove_all(list);
  // A real second instance hands a file over, and the window plays it.
  const fs::path song = dir_ / "song one.wav";
  WriteWav(song, 21);
  auto second = StartHalvio({song.string()});
  EXPECT_EQ(second->Wait(20000), 0);
  EXPECT_FALSE(halvio_->WaitFor("Command line argument = '\"" + song.string() + "\"'", 10000, &at).empty());
  EXPECT_FALSE(halvio_->WaitFor("ProcessShellFile '" + song.string() + "' returns 0x80000001", 10000, &at).empty());
}

// A second instance that has made the hand-over file but not yet written its lines (it holds
// the file's lock while it writes): the window leaves the file until the lines are in.
TEST_F(Hostile, AHandOverFileIsTakenOnlyOnceItsWriterIsDone) {
  std::size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(StartAll(&at));
  const std::string list = HandOverFile();
  const fs::path song = dir_ / "song one.wav";
  WriteWav(song, 21);
  const int fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The window looks for the file at every tick.
  EXPECT_TRUE(halvio_->WaitFor("lines handed over", 2000, &at).empty()) << "the file was taken while it was written";
  EXPECT_TRUE(fs::exists(list));
  const std::string line = "\"" + song.string() + "\"\r\n";
  EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
  EXPECT_FALSE(halvio_->WaitFor("Command line argument = '\"" + song.string() + "\"'", 10000, &at).empty());
  EXPECT_FALSE(halvio_->WaitFor("ProcessShellFile '" + song.string() + "' returns 0x80000001", 10000, &at).empty());
}

TEST_F(Hostile, AMinuteOfRadioFloodCostsTheMonitorNeitherMemoryNorItsAnswers) {
  std::size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(StartAll(&at));
  ASSERT_EQ(spawned_.size(), 1u);
  const pid_t halvio = HalvioPid(), monitor = spawned_.front();
  const long monitorBefore = ResidentKiB(monitor), halvioBefore = ResidentKiB(halvio);
  std::size_t from = radio_->Lines().size();
  radio_->Say("flood 60");
  long monitorPeak = 0, halvioPeak = 0;
  std::string flooded;
  for (int i = 0; i < 1800 && flooded.empty(); ++i) {  // 90 s at most
    monitorPeak = std::max(monitorPeak, ResidentKiB(monitor));
    halvioPeak = std::max(halvioPeak, ResidentKiB(halvio));
    flooded = radio_->WaitFor("flooded", 50, &from);
  }
  ASSERT_FALSE(flooded.empty()) << "the flood did not end";
  // The monitor answers at once after the flood, and Halvio never missed its ping.
  EXPECT_NE(Ask("VelkMiniApp", "VM_GetConnectedType").rfind("result ", 0), std::string::npos);
  EXPECT_EQ(Ask("VelkHalvio", "VM_GetMainWindowType"), "result 0");
  EXPECT_EQ(kill(halvio, 0), 0) << "Halvio ended during the flood";
  EXPECT_EQ(kill(monitor, 0), 0) << "the monitor ended during the flood";
  // The last report of the flood reaches the main window within seconds: it is never left
  // working off a backlog of values the radio has long passed.
  EXPECT_FALSE(halvio_->WaitFor("FM Station changed to 101500", 5000, &at).empty())
      << "the flood's last station did not reach the main window within 5 s";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long monitorAfter = ResidentKiB(monitor);
  std::printf("%s\n", flooded.c_str());
  std::printf("monitor resident KiB: before %ld, peak %ld, after %ld; Halvio: before %ld, peak %ld\n", monitorBefore,
              monitorPeak, monitorAfter, halvioBefore, halvioPeak);
  RecordProperty("monitor_peak_kib", std::to_string(monitorPeak));
  RecordProperty("monitor_after_kib", std::to_string(monitorAfter));
  RecordProperty("halvio_peak_kib", std::to_string(halvioPeak));
  EXPECT_LT(monitorPeak, 100 * 1024);
}

TEST_F(Hostile, AKillSecondsAfterANewFileBatchKeepsItsTracks) {
  // Files below the system's temporary folders are refused: the watched folder lies outside
  // them, and the files are made beside it.
  std::string why;
  const fs::path music = testsupport::MakeMusicFolder("hostile-watch", &why);
  ASSERT_FALSE(music.empty()) << why;
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{music};
  const fs::path watch = music / "watch", staging = music / "staging";
  fs::create_directories(watch);
  fs::create_directories(staging);
  setenv("HALVIO_WATCH_DIRS", watch.c_str(), 1);
  std::size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(StartAll(&at));
  // New music files appear in a watched folder, whole at once.
  for (const char* name : {"first song.wav", "second song.wav"}) {
    WriteWav(staging / name, 21);
    fs::rename(staging / name, watch / name);
  }
  // The monitor reports new files only some twenty seconds after its start.
  ASSERT_FALSE(halvio_->WaitFor("all files handled, update tables", 60000, &at).empty())
      << "the new files were not handled";
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const pid_t halvio = HalvioPid();
  ASSERT_GT(halvio, 0);
  ASSERT_EQ(kill(halvio, SIGKILL), 0);
  EXPECT_NE(halvio_->Wait(10000), -1);
  // Halvio's reader is let go by the fixture, once the monitor that holds Halvio's output open
  // has ended. What the next start loads:
  Proc dump(Bin("librarytool"), {"dump", (dir_ / "prog").string(), "TrackTable"});
  const std::string all = testsupport::JoinLines(dump.Output(20000));
  EXPECT_NE(all.find("first song"), std::string::npos) << all;
  EXPECT_NE(all.find("second song"), std::string::npos) << all;
}

// A recording killed while its second track is being made: the first one, recorded whole, is
// in the library the next start loads.
TEST_F(Hostile, AKillWhileADiscIsRecordedKeepsTheTracksRecordedSoFar) {
  const fs::path cue = dir_ / "disc" / "disc.cue";
  fs::create_directories(cue.parent_path());
  {
    Proc tool(Bin("cdtool"), {"mkimage", cue.string(), "sine:8", "sine:240"});
    ASSERT_EQ(tool.Wait(60000), 0) << "cdtool did not make the disc image";
  }
  setenv("HALVIO_VIRTUAL_CD", cue.c_str(), 1);
  struct Unset {
    ~Unset() { unsetenv("HALVIO_VIRTUAL_CD"); }
  } unset;
  Write("Internet", "UseCDDB", "0");
  Write("Recording", "RipRecordFormat", "WAV");
  std::size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(StartAll(&at));
  constexpr int BM_CLICK_ = 0xF5;
  EXPECT_NE(Automate(1153, BM_CLICK_).find("result 0"), std::string::npos);  // the CD page
  // Record CD: every track of a new disc is marked. The press is refused until the disc's
  // tracks are listed, so it is repeated until the first track is being recorded.
  bool started = false;
  for (int i = 0; i < 60 && !started; ++i) {
    Automate(1035, BM_CLICK_);
    started = !halvio_->WaitFor("CControlTestDlg::StartRipping(0)", 1000, &at).empty();
  }
  ASSERT_TRUE(started) << "Record CD did not start recording the first track";
  ASSERT_FALSE(halvio_->WaitFor("Track recorded, status = STAT_TRACK_RECORDED", 120000, &at).empty())
      << "the first track was not recorded";
  // The second track's start comes after the library was saved for the first one.
  ASSERT_FALSE(halvio_->WaitFor("CControlTestDlg::StartRipping(1)", 20000, &at).empty())
      << "the second track did not start";
  const pid_t halvio = HalvioPid();
  ASSERT_GT(halvio, 0);
  ASSERT_EQ(kill(halvio, SIGKILL), 0);
  EXPECT_NE(halvio_->Wait(10000), -1);
  // What the next start loads: the first track with its recorded file, the second without one.
  Proc dump(Bin("librarytool"), {"dump", (dir_ / "prog").string(), "TrackTable"});
  std::map<std::string, std::string> paths;  // by track number
  std::string all;
  for (const auto& l : dump.Output(20000)) {
    all += l + "\n";
    auto field = [&](const std::string& name) {
      const auto at = l.find("\t" + name + "=");
      return at == std::string::npos ? std::string("<none>")
                                     : l.substr(at + name.size() + 2, l.find('\t', at + 1) - at - name.size() - 2);
    };
    paths[field("#")] = field("path");
  }
  ASSERT_EQ(paths.size(), 2u) << all;
  const fs::path first = paths["1"];
  EXPECT_EQ(first.extension(), ".wav") << all;
  std::error_code ec;
  EXPECT_GT(fs::file_size(first, ec), 44u * 1024) << first << " is not the recorded track";
  EXPECT_EQ(paths["2"], "") << "the track being recorded at the kill has a file: " << all;
}

TEST_F(Hostile, TheAutomationRecordReachesEveryWindowWhileItIsOpen) {
  std::size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(StartAll(&at));
  constexpr int WM_GETTEXTLENGTH_ = 0x000E, BM_CLICK_ = 0xF5, IDCANCEL_ = 2;
  auto automate = [](int selector, int control, int message, bool post = false) {
    Proc p(Bin("linkctl"), {"send", "VelkHalvio", "VM_WindowMessageType", "selector=" + std::to_string(selector),
                            "controlId=" + std::to_string(control), "message=" + std::to_string(message),
                            post ? "--post" : "--sync", "--timeout", "5000"});
    std::string line = p.ReadLine(10000);
    p.Wait(5000);
    return line;
  };
  // Each window by a control only it has: the editor's playlist tree, the sheet's Cancel, and
  // on the pages the language list, the drive test, Browse, technical support, the update
  // interval and the ZIP list.
  const std::pair<int, int> windows[] = {{2, IDCANCEL_}, {3, 1144}, {4, 1372}, {5, 1163},
                                         {6, 1369},       {7, 1065}, {8, 1419}};
  EXPECT_EQ(automate(1, 1179, WM_GETTEXTLENGTH_), "result 0");
  for (auto [selector, control] : windows) EXPECT_EQ(automate(selector, control, WM_GETTEXTLENGTH_), "result 1") << selector;
  // The settings sheet opens from the main window's Setup button (its own loop runs inside
  // the queued record's handling).
  EXPECT_EQ(automate(0, 1245, BM_CLICK_, true), "delivered");
  bool open = false;
  for (int i = 0; i < 100 && !open; ++i) {
    open = automate(2, IDCANCEL_, WM_GETTEXTLENGTH_) == "result 0";
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(open) << "the settings sheet did not open";
  for (auto [selector, control] : windows) EXPECT_EQ(automate(selector, control, WM_GETTEXTLENGTH_), "result 0") << selector;
  // A control of another page is not found on this one, nor one beyond the last selector.
  EXPECT_EQ(automate(3, 1419, WM_GETTEXTLENGTH_), "result 1");
  EXPECT_EQ(automate(9, IDCANCEL_, WM_GETTEXTLENGTH_), "result 1");
  // Closed through its own Cancel: its windows are gone from the record's reach.
  EXPECT_EQ(automate(2, IDCANCEL_, BM_CLICK_), "result 0");
  bool closed = false;
  for (int i = 0; i < 100 && !closed; ++i) {
    closed = automate(2, IDCANCEL_, WM_GETTEXTLENGTH_) == "result 1";
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed) << "the settings sheet did not close";
  EXPECT_EQ(automate(8, 1419, WM_GETTEXTLENGTH_), "result 1");
  EXPECT_EQ(automate(1, 1179, WM_GETTEXTLENGTH_), "result 0");
}

}  // namespace e2e
