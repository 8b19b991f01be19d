// The monitor as a real process: the radio emulator on a pseudo-terminal, requests through
// the message link with linkctl, and the events it forwards to a linkctl listener standing
// in for the main program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RegUtil.h"
#include "platform/os/Profile.h"
#include "platform/os/Registry.h"
#include "platform/os/Service.h"
#include "tests/HalvioMonitor/ProcessRig.h"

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
  p.WaitFor("\x01", 50);
  return p.Lines();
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
  std::string Frames() {
    std::ifstream f(dir_ / "frames.txt");
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  std::string RadioState() {
    std::size_t from = radio_->Lines().size();
    radio_->Say("state");
    return radio_->WaitFor("power", 5000, &from);
  }

  fs::path dir_;
  std::unique_ptr<Proc> radio_, listener_, monitor_;
};

TEST_F(MonitorTest, ConnectsServesRequestsRelaysKeysAndExits) {
  StartRadio();
  StartListener();
  StartMonitor();
  std::size_t at = 0;
  // The read-out of a new connection ends with the connection and the source.
  ASSERT_FALSE(listener_->WaitFor("VM_ConnectionChangeType size=20 connected=1 port=3", 20000, &at).empty());
  EXPECT_FALSE(listener_->WaitFor("VM_SourceChangeType", 5000, &at).empty());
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
  EXPECT_FALSE(listener_->WaitFor("VM_KeyType size=16 key=13", 10000, &at).empty());
  EXPECT_FALSE(listener_->WaitFor("VM_KeyType size=16 key=45", 10000, &at).empty());

  // The radio's volume is passed on and remembered.
  radio_->Say("volume 30");
  EXPECT_FALSE(listener_->WaitFor("VM_VolumeChangeType size=16 volume=30", 10000, &at).empty());
  EXPECT_EQ(Result({"VM_GetVolumeType"}), "result 30");

  // A shut-down request ends the monitor, which switches the radio off (it plays FM, and
  // the tuner is not to play on) and says goodbye.
  EXPECT_EQ(Frames().find("PC -> 73 0B\n"), std::string::npos);
  EXPECT_EQ(Result({"VM_ShutDownType"}), "result 0");
  EXPECT_EQ(monitor_->Wait(15000), 0);
  EXPECT_FALSE(listener_->WaitFor("VM_MonitorExitType", 10000, &at).empty());
  // The emulator records what it has read; give it a moment for the last frames.
  for (int i = 0; i < 250 && Frames().find("PC -> 73 2B\n") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string frames = Frames();
  const auto press = frames.find("PC -> 73 0B\n");
  ASSERT_NE(press, std::string::npos);
  EXPECT_NE(frames.find("PC -> 73 2B\n", press), std::string::npos);
}

TEST_F(MonitorTest, TunerPlaysOnAfterShutdownWhenTheProfileSaysSo) {
  StartRadio();
  WritePrivateProfileString("General", "TunerPlaysAfterShutdown", "1", Profile().c_str());
  StartListener();
  StartMonitor();
  std::size_t at = 0;
  ASSERT_FALSE(listener_->WaitFor("VM_ConnectionChangeType size=20 connected=1 port=3", 20000, &at).empty());
  // A key that starts the main program, then the same key passed on.
  radio_->Say("key 3");
  EXPECT_FALSE(listener_->WaitFor("VM_KeyType size=16 key=3", 10000, &at).empty());
  EXPECT_FALSE(listener_->WaitFor("VM_KeyType size=16 key=35", 10000, &at).empty());
  for (int i = 0; i < 200 && !fs::exists(dir_ / "launched"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(dir_ / "launched"));
  // The end of the session ends the monitor in order; the tuner plays on.
  monitor_->Signal(SIGTERM);
  EXPECT_EQ(monitor_->Wait(15000), 0);
  EXPECT_FALSE(listener_->WaitFor("VM_MonitorExitType", 10000, &at).empty());
  EXPECT_EQ(Frames().find("PC -> 73 0B\n"), std::string::npos);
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
  auto listText = [&] {
    std::ifstream f(list, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(listText(), kept.string() + "\r\n");

  // New files below the watched folder: music is listed once, other files never.
  fs::create_directories(dir_ / "watch" / "album");
  const fs::path song = dir_ / "watch" / "album" / "song.MP3";
  std::ofstream(song) << "ID3 data";
  std::ofstream(dir_ / "watch" / "notes.txt") << "text";
  std::ofstream(song, std::ios::app) << "more";
  for (int i = 0; i < 100 && listText().find("song.MP3") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(listText(), kept.string() + "\r\n" + song.string() + "\r\n");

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
  EXPECT_EQ(listText(), "");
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
    return p.Lines();
  };
  auto serviceRuns = [] { return platform::ServicePid("CVKRService") > 0; };
  auto lines = runService("-Install");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Service installed");
  for (int i = 0; i < 250 && !serviceRuns(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(serviceRuns());
  StartListener();
  StartMonitor();
  std::size_t at = 0;
  EXPECT_FALSE(listener_->WaitFor("VM_ConnectionChangeType size=20 connected=1 port=3", 20000, &at).empty());
  EXPECT_FALSE(serviceRuns());
  DWORD kill = 99;
  RegReadDWORD(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio", "KillService", &kill);
  EXPECT_EQ(kill, 0u);
  runService("-Uninstall");
}

}  // namespace
