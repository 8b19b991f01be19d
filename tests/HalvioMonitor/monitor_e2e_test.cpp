// The monitor as a real process: the radio emulator on a pseudo-terminal, requests through
// the message link with linkctl, and the events it forwards to a linkctl listener standing
// in for the main program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RegUtil.h"
#include "platform/os/Profile.h"
#include "platform/os/Registry.h"
#include "platform/os/Service.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/support/Files.h"
#include "tests/support/BoundedThread.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

using rig::Bin;
using rig::Proc;

// linkctl send VelkMiniApp ...: its output lines.
std::vector<std::string> Send(const std::vector<std::string>& args) {
  std::vector<std::string> all{"send", "VelkMiniApp"};
  all.insert(all.end(), args.begin(), args.end());
  Proc p(Bin("linkctl"), all);
  p.Wait(20000);
  return p.Output();
}

// Waits until the monitor's receiver answers a ping.
bool MonitorAnswers() {
  for (int i = 0; i < 100; ++i) {
    auto lines = Send({"VM_GetConnectedType", "--ping"});
    if (!lines.empty() && lines[0] == "alive") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string Result(const std::vector<std::string>& args) {
  auto lines = Send(args);
  return lines.empty() ? std::string("no answer") : lines[0];
}

// Whether `done` comes true within about `ms` milliseconds.
bool Within(int ms, const std::function<bool()>& done) {
  for (int waited = 0; !done(); waited += 20) {
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rig::PrivateFolders("prog");
    ASSERT_FALSE(dir_.empty());
    // A main program that only leaves a mark, so that launches can be seen.
    const fs::path halvio = dir_ / "prog" / "Halvio";
    std::ofstream(halvio) << "#!/bin/sh\necho started >> \"" << (dir_ / "launched").string() << "\"\n";
    fs::permissions(halvio, fs::perms::owner_all);
  }
  void TearDown() override {
    monitor_.reset();
    listener_.reset();
    radio_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Profile() const { return (dir_ / "prog" / "Halvio.INI").string(); }

  void StartRadio() {
    radio_ = std::make_unique<Proc>(Bin("radio-emulator"), std::vector<std::string>{"--record", (dir_ / "frames.txt").string()});
    const std::string pty = radio_->WaitFor("/dev/");
    ASSERT_FALSE(pty.empty());
    WritePrivateProfileString("ComPorts", "COM3", pty.c_str(), Profile().c_str());
    WritePrivateProfileString("Communications", "ComPort", "3", Profile().c_str());
  }
  void StartListener() {
    listener_ = std::make_unique<Proc>(Bin("linkctl"), std::vector<std::string>{"listen", "VelkHalvio"});
    ASSERT_FALSE(listener_->WaitFor("listening").empty());
  }
  void StartMonitor() { monitor_ = std::make_unique<Proc>(Bin("HalvioMonitor"), std::vector<std::string>{}); }
  void StartAll() {
    StartRadio();
    StartListener();
    StartMonitor();
  }
  // Whether the monitor reports the radio connection (and with `source`, the source it
  // reports next); `at_` then stands past the report.
  bool Connected(bool source = false) {
    if (listener_->WaitFor("VM_ConnectionChangeType size=20 connected=1 port=3", 20000, &at_).empty()) return false;
    return !source || !listener_->WaitFor("VM_SourceChangeType", 5000, &at_).empty();
  }
  std::string Frames() { return testsupport::ReadFileBytes(dir_ / "frames.txt"); }
  // The monitor's list of new music files.
  std::string ListText() { return testsupport::ReadFileBytes(dir_ / "prog" / "MP3Files.lst"); }
  bool Launched(int ms) {
    return Within(ms, [&] { return fs::exists(dir_ / "launched"); });
  }
  std::string RadioState() {
    std::size_t from = radio_->Lines().size();
    radio_->Say("state");
    return radio_->WaitFor("power", 5000, &from);
  }

  fs::path dir_;
  std::unique_ptr<Proc> radio_, listener_, monitor_;
  std::size_t at_ = 0;  // the listener's lines read so far
};

TEST_F(MonitorTest, ConnectsServesRequestsRelaysKeysAndExits) {
  StartAll();
  // The read-out of a new connection ends with the connection and the source.
  ASSERT_TRUE(Connected(true));
  EXPECT_NE(Frames().find("PC ->"), std::string::npos);

  EXPECT_EQ(Result({"VM_GetConnectedType"}), "result " + std::to_string((3 << 16) | 1));
  EXPECT_EQ(Result({"VM_SetVolumeType", "volume=42"}), "result 42");
  EXPECT_NE(RadioState().find("volume 42"), std::string::npos);
  EXPECT_EQ(Result({"VM_GetVolumeType"}), "result 42");
  // Unknown and unused types are refused.
  EXPECT_EQ(Result({"0x1002F"}), "result -1");
  EXPECT_EQ(Result({"VM_NewFilesType"}), "result -1");

  // A key on the radio reaches the main program as its press and release codes.
  radio_->Say("key 13");
  EXPECT_FALSE(listener_->WaitFor("VM_KeyType size=16 key=13", 10000, &at_).empty());
  EXPECT_FALSE(listener_->WaitFor("VM_KeyType size=16 key=45", 10000, &at_).empty());

  // The radio's volume is passed on and remembered.
  radio_->Say("volume 30");
  EXPECT_FALSE(listener_->WaitFor("VM_VolumeChangeType size=16 volume=30", 10000, &at_).empty());
  EXPECT_EQ(Result({"VM_GetVolumeType"}), "result 30");

  // A shut-down request ends the monitor, which switches the radio off (it plays FM, and
  // the tuner is not to play on) and says goodbye.
  EXPECT_EQ(Frames().find("PC -> 73 0B\n"), std::string::npos);
  EXPECT_EQ(Result({"VM_ShutDownType"}), "result 0");
  EXPECT_EQ(monitor_->Wait(15000), 0);
  EXPECT_FALSE(listener_->WaitFor("VM_MonitorExitType", 10000, &at_).empty());
  // The emulator records what it has read; give it a moment for the last frames.
  Within(5000, [&] { return Frames().find("PC -> 73 2B\n") != std::string::npos; });
  const std::string frames = Frames();
  const auto press = frames.find("PC -> 73 0B\n");
  ASSERT_NE(press, std::string::npos) << frames;
  EXPECT_NE(frames.find("PC -> 73 2B\n", press), std::string::npos);
}

TEST_F(MonitorTest, TunerPlaysOnAfterShutdownWhenTheProfileSaysSo) {
  WritePrivateProfileString("General", "TunerPlaysAfterShutdown", "1", Profile().c_str());
  StartAll();
  ASSERT_TRUE(Connected());
  // A key that starts the main program, then the same key passed on.
  radio_->Say("key 3");
  EXPECT_FALSE(listener_->WaitFor("VM_KeyType size=16 key=3", 10000, &at_).empty());
  EXPECT_FALSE(listener_->WaitFor("VM_KeyType size=16 key=35", 10000, &at_).empty());
  EXPECT_TRUE(Launched(2000));
  // The end of the session ends the monitor in order; the tuner plays on.
  monitor_->Signal(SIGTERM);
  EXPECT_EQ(monitor_->Wait(15000), 0);
  EXPECT_FALSE(listener_->WaitFor("VM_MonitorExitType", 10000, &at_).empty());
  EXPECT_EQ(Frames().find("PC -> 73 0B\n"), std::string::npos);
}

// The desktop ends the session while a request waits for a slow radio: the request gets its
// answer, then the monitor ends in order and says goodbye.
TEST_F(MonitorTest, ExitInsideARadioWaitAnswersTheRequestThenEndsInOrder) {
  StartAll();
  ASSERT_TRUE(Connected(true));
  radio_->Say("delay 1500");
  std::vector<std::string> answer;
  testsupport::BoundedThread asker([&] { answer = Send({"VM_GetTODType"}); });
  // The time query is on the wire: the monitor now waits for the radio, serving its timer.
  ASSERT_TRUE(Within(5000, [&] { return Frames().find("PC -> 73 81") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several timer ticks inside the wait
  monitor_->Signal(SIGTERM);
  asker.Join("the time query sent before the monitor was told to end");
  radio_->Say("delay 0");
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "result 0");
  EXPECT_NE(answer[1].find("VM_GetTODType size=16 hour="), std::string::npos) << answer[1];
  EXPECT_EQ(monitor_->Wait(15000), 0);
  EXPECT_FALSE(listener_->WaitFor("VM_MonitorExitType", 10000, &at_).empty());
}

// The main program's start posts the adapter's firmware query and right after sets the mute
// and the radio's clock. On a serial line there is no adapter to ask: the query is refused at
// once, nothing goes on the wire, and nothing behind it waits for an answer that never comes.
TEST_F(MonitorTest, TheAdaptersFirmwareQueryOnASerialLineIsRefusedAtOnce) {
  StartAll();
  ASSERT_TRUE(Connected(true));
  EXPECT_EQ(Result({"VM_GetUSBDongleFirmwareVersionType"}), "result -1");
  EXPECT_EQ(Result({"VM_GetUSBDongleFirmwareVersionType", "--post"}), "delivered");
  EXPECT_EQ(Result({"VM_SetMuteType", "mute=1"}), "result 1");
  EXPECT_EQ(Result({"VM_SetTODType", "hour=7", "minute=8", "second=9"}), "result 0");
  const std::string state = RadioState();
  EXPECT_NE(state.find("mute 1"), std::string::npos) << state;
  EXPECT_NE(state.find("time 07:0"), std::string::npos) << state;
  EXPECT_EQ(Frames().find("PC -> F3"), std::string::npos) << Frames();
  // No time-out was logged for it either.
  EXPECT_EQ(testsupport::ReadFileBytes(dir_ / "prog" / "Error.log").find("USB Dongle"), std::string::npos);
}

// Requests that arrive while the radio is asked (a queued query, a slow radio) wait their turn
// and reach the radio after it, instead of being refused or mixing their frames with it.
TEST_F(MonitorTest, RequestsArrivingWhileTheRadioIsAskedWaitTheirTurn) {
  StartAll();
  ASSERT_TRUE(Connected(true));
  radio_->Say("delay 800");
  EXPECT_EQ(Result({"VM_GetTODType", "--post"}), "delivered");
  ASSERT_TRUE(Within(10000, [&] { return Frames().find("PC -> 73 81") != std::string::npos; }));
  std::vector<std::string> mute, clock;
  testsupport::BoundedThread muter([&] { mute = Send({"VM_SetMuteType", "mute=1"}); });
  testsupport::BoundedThread setter([&] { clock = Send({"VM_SetTODType", "hour=7", "minute=8", "second=9"}); });
  muter.Join("the mute sent while the time query waits");
  setter.Join("the clock sent while the time query waits");
  radio_->Say("delay 0");
  ASSERT_FALSE(mute.empty());
  ASSERT_FALSE(clock.empty());
  EXPECT_EQ(mute[0], "result 1");
  EXPECT_EQ(clock[0], "result 0");
  const std::string frames = Frames();
  const auto asked = frames.find("PC -> 73 81");
  EXPECT_NE(frames.find("PC -> 73 47", asked), std::string::npos) << frames;
  EXPECT_NE(frames.find("PC -> 73 45", asked), std::string::npos) << frames;
  const std::string state = RadioState();
  EXPECT_NE(state.find("mute 1"), std::string::npos) << state;
  EXPECT_NE(state.find("time 07:0"), std::string::npos) << state;
  EXPECT_EQ(Result({"VM_GetMuteType"}), "result 1");
}

// Values the radio cannot take are refused before anything goes on the wire, and a refused
// request leaves the cache as it was.
TEST_F(MonitorTest, RefusedRequestsSendNothingAndLeaveTheCache) {
  StartAll();
  ASSERT_TRUE(Connected(true));
  // What the PC sent, less its answers to the radio's link queries.
  auto commands = [&] {
    std::istringstream in(Frames());
    std::string all;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("PC -> 73 60", 0) != 0) all += line + "\n";
    return all;
  };
  const std::vector<std::vector<std::string>> reads = {
      {"VM_GetVolumeType"}, {"VM_GetSourceType"}, {"VM_GetTunerFreqType"}, {"VM_GetMuteType"},
      {"VM_GetGainStateType"}, {"VM_GetFMPresetsType"}, {"VM_GetAMPresetsType"}};
  auto cache = [&] {
    std::string all;
    for (const auto& r : reads)
      for (const auto& line : Send(r)) all += line + "\n";
    return all;
  };
  const std::string before = cache();
  ASSERT_NE(before.find("result 30"), std::string::npos) << before;  // the volume read at connection
  const std::string state = RadioState();
  const std::string sent = commands();
  struct Case {
    std::vector<std::string> request;
  } cases[] = {
      {{"VM_SetVolumeType", "volume=150"}},
      {{"VM_SetVolumeType", "volume=-1"}},
      {{"VM_SetSourceType", "source=9"}},
      {{"VM_SetTunerFreqType", "frequency=999999"}},
      {{"VM_SetTunerFreqType", "frequency=50000"}},
      {{"VM_SetMuteType", "mute=2"}},
      {{"VM_SetGainStateType", "gainState=7"}},
      {{"VM_SetTODType", "hour=12", "minute=30", "second=99"}},
      {{"VM_SetTODType", "hour=24", "minute=0", "second=0"}},
      {{"VM_SetFMPresetType", "preset=2", "frequency=999999"}},
      {{"VM_SetFMPresetType", "preset=7", "frequency=101100"}},
      {{"VM_SetAMPresetType", "preset=2", "frequency=5000"}},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.request) name += a + " ";
    EXPECT_EQ(Result(c.request), "result -1") << name;
    EXPECT_EQ(commands(), sent) << name;
  }
  EXPECT_EQ(cache(), before);
  EXPECT_EQ(RadioState(), state);

  // A frame with a volume no radio has is dropped, not passed on.
  radio_->Say("frame 73 C5 FF");
  radio_->Say("volume 31");
  ASSERT_FALSE(listener_->WaitFor("VM_VolumeChangeType size=16 volume=31", 10000, &at_).empty());
  for (const auto& line : listener_->Lines()) EXPECT_EQ(line.find("volume=255"), std::string::npos);
  EXPECT_EQ(Result({"VM_GetVolumeType"}), "result 31");
}

// On an X desktop whose notification area comes up after the monitor: a radio key starts
// the main program without waiting for a tray, and the icon is added once the tray is there.
TEST_F(MonitorTest, TrayIconAppearsWhenTheTrayComesUpLater) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists(Bin("tray-host"))) GTEST_SKIP() << "no Xvfb or tray-host";
  Proc xvfb("/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
  const std::string display = xvfb.WaitFor("", 15000);
  ASSERT_FALSE(display.empty());
  setenv("DISPLAY", (":" + display).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  StartAll();
  ASSERT_TRUE(Connected());
  radio_->Say("key 3");
  EXPECT_TRUE(Launched(3000));

  Proc tray(Bin("tray-host"), {});
  ASSERT_FALSE(tray.WaitFor("tray ready", 10000).empty());
  EXPECT_FALSE(tray.WaitFor("dock ", 10000).empty());
  monitor_->Signal(SIGTERM);
  EXPECT_EQ(monitor_->Wait(15000), 0);
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// A monitor that stops answering holds its sender no longer than the bound, and the request
// it never took is not carried out when it runs again.
TEST_F(MonitorTest, StoppedMonitorDoesNotHoldItsSenderPastTheBound) {
  StartAll();
  ASSERT_TRUE(Connected());
  EXPECT_EQ(Result({"VM_SetVolumeType", "volume=21"}), "result 21");
  monitor_->Signal(SIGSTOP);
  const auto start = std::chrono::steady_clock::now();
  const std::string late = Result({"VM_SetVolumeType", "volume=77", "--timeout", "1500"});
  const auto spent = std::chrono::steady_clock::now() - start;
  monitor_->Signal(SIGCONT);
  EXPECT_EQ(late, "failed");
  EXPECT_LT(spent, std::chrono::seconds(5));
  EXPECT_EQ(Result({"VM_GetVolumeType"}), "result 21");
  EXPECT_NE(RadioState().find("volume 21"), std::string::npos);
}

// The main program stops answering: the monitor's own goodbye is bounded too, and it ends.
TEST_F(MonitorTest, StoppedMainProgramDoesNotKeepTheMonitorFromEnding) {
  StartAll();
  ASSERT_TRUE(Connected());
  listener_->Signal(SIGSTOP);
  monitor_->Signal(SIGTERM);
  const int code = monitor_->Wait(25000);
  listener_->Signal(SIGCONT);
  EXPECT_EQ(code, 0);
}

TEST_F(MonitorTest, SecondInstanceHandsOverAndEnds) {
  StartMonitor();
  // No radio: the monitor still runs and answers.
  ASSERT_TRUE(MonitorAnswers());
  EXPECT_EQ(Result({"VM_GetConnectedType"}), "result 0");
  EXPECT_EQ(Result({"VM_GetSourceType"}), "result -1");  // needs the radio

  Proc second(Bin("HalvioMonitor"), {"--again"});
  EXPECT_EQ(second.Wait(10000), 0);
  EXPECT_TRUE(monitor_->Running());
  EXPECT_EQ(monitor_->Wait(200), -1);
  EXPECT_EQ(Result({"VM_GetConnectedType"}), "result 0");
}

TEST_F(MonitorTest, NewMusicFilesAreListedAndHandedOutOldestFirst) {
  // A list left from before: an empty line, a relative name and a missing file go at start.
  const fs::path kept = dir_ / "kept.wav";
  std::ofstream(kept) << "RIFF";
  const fs::path list = dir_ / "prog" / "MP3Files.lst";
  std::ofstream(list) << "\r\nrelative.mp3\r\n/nowhere/gone.mp3\r\n" << kept.string() << "\r\n";
  StartListener();
  StartMonitor();
  ASSERT_TRUE(MonitorAnswers());
  EXPECT_EQ(ListText(), kept.string() + "\r\n");

  // New files below the watched folder: music is listed once, other files never.
  fs::create_directories(dir_ / "watch" / "album");
  const fs::path song = dir_ / "watch" / "album" / "song.MP3";
  std::ofstream(song) << "ID3 data";
  std::ofstream(dir_ / "watch" / "notes.txt") << "text";
  std::ofstream(song, std::ios::app) << "more";
  Within(5000, [&] { return ListText().find("song.MP3") != std::string::npos; });
  EXPECT_EQ(ListText(), kept.string() + "\r\n" + song.string() + "\r\n");

  auto first = Send({"VM_GetNewFilesType"});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], "result 1");
  EXPECT_NE(first[1].find("path=\"" + kept.string() + "\""), std::string::npos);
  auto second = Send({"VM_GetNewFilesType"});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second[1].find("path=\"" + song.string() + "\""), std::string::npos);
  auto none = Send({"VM_GetNewFilesType"});
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0], "result 1");
  EXPECT_NE(none[1].find("path=\"\""), std::string::npos);
  EXPECT_EQ(ListText(), "");
}

// Names that are not regular files (a FIFO from an unpacked archive, a link to one) never
// stall the monitor: they stay out of the list, also when an old list names one.
TEST_F(MonitorTest, FifoUnderAMusicNameDoesNotStopTheMonitor) {
  const fs::path oldFifo = dir_ / "old.mp3";
  ASSERT_EQ(mkfifo(oldFifo.c_str(), 0600), 0);
  const fs::path list = dir_ / "prog" / "MP3Files.lst";
  std::ofstream(list) << oldFifo.string() << "\r\n";
  StartListener();
  StartMonitor();
  ASSERT_TRUE(MonitorAnswers());
  EXPECT_EQ(ListText(), "");

  const fs::path fifo = dir_ / "x.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::rename(fifo, dir_ / "watch" / "x.mp3");
  fs::create_symlink(oldFifo, dir_ / "watch" / "y.mp3");
  const fs::path song = dir_ / "watch" / "z.mp3";
  std::ofstream(song) << "ID3 data";
  Within(5000, [&] { return ListText().find("z.mp3") != std::string::npos; });
  EXPECT_EQ(ListText(), song.string() + "\r\n");
  EXPECT_TRUE(MonitorAnswers());
  auto next = Send({"VM_GetNewFilesType"});
  ASSERT_EQ(next.size(), 2u);
  EXPECT_NE(next[1].find("path=\"" + song.string() + "\""), std::string::npos);
  monitor_->Signal(SIGTERM);
  EXPECT_EQ(monitor_->Wait(15000), 0);
}

}  // namespace

namespace {

// The radio service keeps the radio while the monitor is away; the monitor stops it at start
// and takes the radio over.
TEST_F(MonitorTest, MonitorStopsTheRadioServiceAndTakesTheRadio) {
  StartRadio();
  auto runService = [](const std::string& arg) {
    Proc p(Bin("VkrComm"), {arg});
    p.Wait(20000);
    return p.Output();
  };
  auto serviceRuns = [] { return platform::ServicePid("CVKRService") > 0; };
  auto lines = runService("-Install");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Service installed");
  ASSERT_TRUE(Within(5000, serviceRuns));
  StartListener();
  StartMonitor();
  EXPECT_TRUE(Connected());
  EXPECT_FALSE(serviceRuns());
  DWORD kill = 99;
  RegReadDWORD(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio", "KillService", &kill);
  EXPECT_EQ(kill, 0u);
  runService("-Uninstall");
}

}  // namespace

namespace {

// Resident memory of a process in KiB; 0 once it has gone.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

// Another process of the user rewrites the size word of the monitor's buffer while records
// arrive: the monitor neither crashes nor stops answering.
TEST_F(MonitorTest, RecordsWhoseSizeChangesUnderItDoNotBringItDown) {
  StartAll();
  ASSERT_TRUE(Connected());
  Proc race(Bin("linkctl"), {"race", "VelkMiniApp", "100000", "VM_GetConnectedType"});
  const std::string done = race.WaitFor("delivered", 400000);
  ASSERT_FALSE(done.empty()) << "the race did not end";
  std::printf("%s\n", done.c_str());
  EXPECT_EQ(race.Wait(5000), 0);
  EXPECT_EQ(kill(monitor_->pid(), 0), 0);
  EXPECT_EQ(Result({"VM_GetConnectedType"}), "result " + std::to_string((3 << 16) | 1));
}

// A minute of radio frames as fast as the line takes them: the monitor's memory stays small
// and comes back, the main program's liveness ping is answered all along, and the last report
// of the flood reaches the main program.
TEST_F(MonitorTest, AMinuteOfRadioFloodCostsNeitherMemoryNorTheLivenessPing) {
  StartAll();
  ASSERT_TRUE(Connected(true));
  const pid_t monitor = monitor_->pid();
  const long before = ResidentKiB(monitor);
  std::size_t from = radio_->Lines().size();
  radio_->Say("flood 60");
  long peak = 0;
  int pings = 0, answered = 0;
  std::string flooded;
  const auto start = std::chrono::steady_clock::now();
  while (flooded.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
    peak = std::max(peak, ResidentKiB(monitor));
    // The main program pings every second and gives up after 15 s.
    Proc ping(Bin("linkctl"), {"send", "VelkMiniApp", "VM_GetConnectedType", "--ping", "--timeout", "15000"});
    ++pings;
    if (ping.ReadLine(20000) == "alive") ++answered;
    ping.Wait(5000);
    flooded = radio_->WaitFor("flooded", 500, &from);
  }
  ASSERT_FALSE(flooded.empty()) << "the flood did not end";
  EXPECT_EQ(answered, pings);
  // The main program is never far behind the radio: the link to it holds only the latest
  // value of each report, so the last one arrives within seconds of the flood's end.
  EXPECT_FALSE(listener_->WaitFor("VM_VolumeChangeType size=16 volume=45", 5000, &at_).empty())
      << "the flood's last volume did not reach the main program within 5 s";
  EXPECT_EQ(Result({"VM_GetVolumeType"}), "result 45");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long after = ResidentKiB(monitor);
  std::printf("%s; monitor resident KiB: before %ld, peak %ld, after %ld; %d pings answered of %d\n",
              flooded.c_str(), before, peak, after, answered, pings);
  RecordProperty("monitor_peak_kib", std::to_string(peak));
  RecordProperty("monitor_after_kib", std::to_string(after));
  EXPECT_LT(peak, 100 * 1024);
}

namespace {

// The radio's line hangs up (the emulator's pseudo-terminal closes, as a serial adapter pulled
// out does): the monitor reports the link lost at once, not after the link's silence, and
// finds the radio again where the profile now names it.
TEST_F(MonitorTest, AHungUpLineIsLostAtOnceAndTheRadioIsFoundAgain) {
  StartAll();
  ASSERT_TRUE(Connected());
  const auto stopped = std::chrono::steady_clock::now();
  radio_.reset();
  ASSERT_FALSE(listener_->WaitFor("VM_ConnectionChangeType size=20 connected=0", 10000, &at_).empty())
      << "the monitor did not report the link lost";
  const auto lost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped).count();
  // The radio's link queries come every 400 ms; a loss told by the silence alone comes 2.5 s
  // after the last of them.
  EXPECT_LT(lost, 1000) << "the loss was reported " << lost << " ms after the line hung up";
  EXPECT_NE(Result({"VM_GetConnectedType"}), "result " + std::to_string((3 << 16) | 1));

  // A radio on another pseudo-terminal, named in the profile after the loss.
  StartRadio();
  EXPECT_TRUE(Connected()) << "the monitor did not find the radio again";
  EXPECT_EQ(Result({"VM_GetConnectedType"}), "result " + std::to_string((3 << 16) | 1));
  radio_->Say("volume 23");
  EXPECT_FALSE(listener_->WaitFor("VM_VolumeChangeType size=16 volume=23", 10000, &at_).empty());
  EXPECT_EQ(Result({"VM_ShutDownType"}), "result 0");
  EXPECT_EQ(monitor_->Wait(15000), 0);
}

}  // namespace
