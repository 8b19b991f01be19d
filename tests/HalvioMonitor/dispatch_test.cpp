// The monitor's window and dispatcher in this process, without a radio: radio events are
// delivered to the window directly and the records for the main program are caught by a
// receiver standing in for it.
#include <gtest/gtest.h>
#include <sys/stat.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "CommAPI/VLKTormaRadio.h"
#include "HalvioMonitor/MiniApp.h"
#include "HalvioMonitor/MiniAppWin.h"
#include "IPCLink.h"
#include "platform/core/Sync.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"
#include "tests/HalvioMonitor/ProcessRig.h"

namespace fs = std::filesystem;

namespace {

class MainProgramStandIn : public CIPCReceiver {
 public:
  ~MainProgramStandIn() override { Close(); }
  LONG notify(IPCRecord* record) override {
    got.push_back(*record);
    return 0;
  }
  std::vector<IPCRecord> got;
};

class MonitorDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rig::PrivateFolders();
    ASSERT_FALSE(dir_.empty());
    SetResourceFolder(rig::Bin("MonitorResources"));
    // The main program only leaves a mark.
    std::ofstream(dir_ / "Halvio") << "#!/bin/sh\necho started >> \"" << (dir_ / "launched").string() << "\"\n";
    fs::permissions(dir_ / "Halvio", fs::perms::owner_all);
    ASSERT_EQ(main_.Open("VelkHalvio", "VelkHalvio.file"), S_OK);
    char name[] = "HalvioMonitor";
    char* argv[] = {name, nullptr};
    ASSERT_TRUE(app_.InitInstance(1, argv));
    win_ = app_.m_window;
  }
  void TearDown() override {
    app_.ExitInstance();
    main_.Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  int Request(std::uint32_t type, std::initializer_list<std::pair<const char*, std::int64_t>> fields = {}) {
    IPCRecord r = IPCRecord::Build(type, fields);
    return app_.OnIPCReceive(&r);
  }
  LRESULT Event(UINT msg, WPARAM w, LPARAM l = 0) { return win_->SendMessage(msg, w, l); }
  // The records that reached the stand-in, once `n` have come (or after a few seconds).
  std::vector<IPCRecord> Records(std::size_t n, int rounds = 400) {
    Deliver([&] { return main_.got.size() >= n; }, rounds);
    return main_.got;
  }
  // Lets the records come until `done` (or after `rounds` short waits).
  void Deliver(const std::function<bool()>& done, int rounds = 400) {
    for (int i = 0; i < rounds && !done(); ++i) {
      PumpMessages();
      main_.ProcessQueue();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::vector<int> Keys(std::size_t n) {
    std::vector<int> keys;
    for (auto& r : Records(n))
      if (r.type() == VM_KeyType) keys.push_back(static_cast<int>(r.Get("key")));
    return keys;
  }
  int Launches() {
    std::ifstream f(dir_ / "launched");
    int n = 0;
    for (std::string line; std::getline(f, line);) ++n;
    return n;
  }
  bool WaitLaunches(int n) {
    for (int i = 0; i < 200 && Launches() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Launches() == n;
  }

  fs::path dir_;
  MainProgramStandIn main_;
  CMiniApp app_;
  CMiniAppWin* win_ = nullptr;
};

TEST_F(MonitorDispatch, RequestsThatNeedTheRadioAreRefusedWhileNotConnected) {
  EXPECT_EQ(Request(VM_SetSourceType, {{"source", 3}}), -1);
  EXPECT_EQ(app_.m_source, -1);
  EXPECT_EQ(Request(VM_SetFMPresetType, {{"preset", 2}, {"frequency", 101100}}), 101100);
  EXPECT_EQ(app_.m_fmPresets[2], 101100);
  EXPECT_EQ(Request(VM_SetAMPresetType, {{"preset", 2}, {"frequency", 999}}), -1);
  EXPECT_EQ(app_.m_amPresets[2], 0);
  EXPECT_EQ(Request(VM_GetFMPresetsType), -1);
  EXPECT_EQ(Request(VM_GetConnectedType), 0);
  EXPECT_EQ(Request(VM_GetOnOffType), -1);
  EXPECT_EQ(Request(VM_HalvioAwakeType), -1);
  for (std::uint32_t unused : {0x1002Fu, 0x10023u, 0x30000u}) {
    IPCRecord r;
    r.SetWord(0, 16);
    r.SetWord(4, unused);
    EXPECT_EQ(app_.OnIPCReceive(&r), -1) << std::hex << unused;
  }
  // A held volume key is remembered until its release.
  EXPECT_EQ(Request(VM_SimulateKeyType, {{"key", 15}}), 0);
  EXPECT_EQ(app_.m_volUpHeld, 1);
  EXPECT_EQ(Request(VM_SimulateKeyType, {{"key", 47}}), 0);
  EXPECT_EQ(app_.m_volUpHeld, 0);
}

TEST_F(MonitorDispatch, PresetKeyWhileOffIsKeptForTheStartingMainProgram) {
  app_.m_onOff = 0;
  app_.m_source = 4;
  win_->m_port = 0;
  Event(WM_RADIO_PRESET_BUTTON, 1, 3);
  EXPECT_EQ(app_.m_source, 1);
  EXPECT_EQ(win_->m_pendingPreset, 3);
  EXPECT_TRUE(WaitLaunches(1));
  EXPECT_EQ(Request(VM_GetConnectedType), 0x103);
  Event(WM_RADIO_PRESET_BUTTON, 0, 3);
  EXPECT_EQ(Keys(2), (std::vector<int>{7, 39}));
  // The main program has learned the preset: nothing is replayed.
  EXPECT_EQ(Request(VM_HalvioAwakeType), -1);
  EXPECT_EQ(win_->m_pendingPreset, 0);
  EXPECT_EQ(app_.m_pendingPresetKey, 0);
  EXPECT_EQ(Request(VM_GetConnectedType), 0);
  EXPECT_EQ(Keys(3).size(), 2u);
}

TEST_F(MonitorDispatch, PresetKeyWhileOnIsReplayedWhenTheMainProgramWakes) {
  app_.m_onOff = 1;
  Event(WM_RADIO_PRESET_BUTTON, 1, 2);
  Event(WM_RADIO_PRESET_BUTTON, 0, 2);
  EXPECT_EQ(Keys(2), (std::vector<int>{6, 38}));
  EXPECT_EQ(Request(VM_HalvioAwakeType), -1);
  EXPECT_EQ(Keys(4), (std::vector<int>{6, 38, 6, 38}));
  EXPECT_EQ(app_.m_pendingPresetKey, 0);
}

TEST_F(MonitorDispatch, EventsUpdateTheCacheAndReachTheMainProgram) {
  app_.m_source = 4;
  EXPECT_EQ(Event(WM_RADIO_STATION_CHANGE, 101100), -1);  // not a tuner source: nothing sent
  EXPECT_EQ(app_.m_tunerFreq, -1);
  Event(WM_RADIO_SOURCE_CHANGE, 1);
  Event(WM_RADIO_STATION_CHANGE, 98700);
  Event(WM_RADIO_PRESET_CHANGE, 4, 98700);
  Event(WM_RADIO_MUTE_CHANGE, 5);
  Event(WM_RADIO_SIGNAL_STRENGTH_CHANGE, 0);
  Event(WM_RADIO_NEXT_BUTTON, 1);
  Event(WM_RADIO_NEXT_BUTTON, 0);
  Event(WM_RADIO_NEXT_BUTTON, 2);  // neither press nor release
  Event(WM_RADIO_UNKNOWN_BUTTON, 1);
  auto got = Records(7);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].type(), VM_SourceChangeType);
  EXPECT_EQ(got[1].type(), VM_StationChangeType);
  EXPECT_EQ(got[1].Word(12), 98700u);
  EXPECT_EQ(got[2].type(), VM_PresetChangeType);
  EXPECT_EQ(app_.m_fmPresets[4], 98700);
  EXPECT_EQ(got[3].type(), VM_MuteChangeType);
  EXPECT_EQ(got[3].Word(12), 1u);
  EXPECT_EQ(got[4].type(), VM_SignalStrengthType);
  EXPECT_EQ(got[4].Word(12), 1u);
  EXPECT_EQ(got[4].Word(16), 98700u);
  EXPECT_EQ(got[5].Word(12), 13u);
  EXPECT_EQ(got[6].Word(12), 45u);
  EXPECT_EQ(Launches(), 0);

  // A late switched-on event changes nothing and says nothing.
  app_.m_onOff = 1;
  Event(WM_RADIO_ONOFF_CHANGE, 1);
  EXPECT_EQ(Records(8).size(), 7u);
  // The sound card's levels go to the profile.
  Event(WM_MASTER_VOLUME_CHANGE, 17);
  char buf[32];
  GetPrivateProfileString("SoundCardVolume", "VolumeSetting", "", buf, sizeof buf, app_.m_iniPath.c_str());
  EXPECT_STREQ(buf, "17");
}

TEST_F(MonitorDispatch, LostLinkResetsTheCacheAndTheTrayShowsIt) {
  app_.m_connected = 1;
  app_.m_source = 1;
  app_.m_tunerFreq = 101100;
  Event(WM_RADIO_CONNECTION_STATUS, 0, 2);
  EXPECT_EQ(app_.m_connected, 0);
  EXPECT_EQ(app_.m_source, -1);
  EXPECT_EQ(app_.m_tunerFreq, -1);
  EXPECT_EQ(win_->m_trayIcon.tooltip(), "Velk Halvio - Not Connected");
  std::vector<IPCRecord> got;
  for (auto& r : Records(10))
    if (r.type() == VM_ConnectionChangeType || r.type() == VM_SourceChangeType) got.push_back(r);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Get("connected"), 0);
  EXPECT_EQ(got[0].Get("port"), 2);
  EXPECT_EQ(got[1].Get("source"), -1);
}

TEST_F(MonitorDispatch, LaunchFailureShowsOnTheTrayUntilTheNextRefresh) {
  fs::remove(dir_ / "Halvio");
  Event(WM_RADIO_CD_BUTTON, 1);
  EXPECT_EQ(win_->m_tipOverride, "Velk Halvio - Unable to Launch Program");
  EXPECT_EQ(win_->m_trayIcon.tooltip(), "Velk Halvio - Unable to Launch Program");
  EXPECT_EQ(Keys(1), std::vector<int>{19});
  // The hand-over of a second start brings the connection text back.
  EXPECT_EQ(Request(VM_AppMessageType), 0);
  EXPECT_EQ(win_->m_trayIcon.tooltip(), "Velk Halvio - Not Connected");
}

TEST_F(MonitorDispatch, SingleClickAsksForThePopupAndDoubleClickStartsTheMainProgram) {
  win_->SendMessage(SysTrayMessage(), 256, WM_LBUTTONDOWN);
  EXPECT_NE(win_->m_clickDeadline, 0u);
  win_->SendMessage(SysTrayMessage(), 256, WM_LBUTTONDBLCLK);
  EXPECT_EQ(win_->m_clickDeadline, 0u);
  EXPECT_TRUE(WaitLaunches(1));
  EXPECT_EQ(app_.m_popupRequest, 0);
  win_->SendMessage(SysTrayMessage(), 99, WM_LBUTTONDOWN);  // another icon
  EXPECT_EQ(win_->m_clickDeadline, 0u);
}

}  // namespace

namespace {

TEST_F(MonitorDispatch, FileKeyWhileTheMainProgramRunsStartsNoSecondOne) {
  platform::NamedMutex running("SintorAppMutex");
  ASSERT_TRUE(running.TryLock());
  Event(WM_RADIO_FILE_BUTTON, 1);
  Event(WM_RADIO_FILE_BUTTON, 0);
  EXPECT_EQ(Keys(2), (std::vector<int>{21, 53}));
  EXPECT_EQ(Launches(), 0);
  running.Unlock();
  Event(WM_RADIO_FILE_BUTTON, 1);
  EXPECT_TRUE(WaitLaunches(1));
}

}  // namespace

namespace {

TEST_F(MonitorDispatch, NewFilesAreAnnouncedFromTheEleventhCheckOnWhileOneCanBeRead) {
  win_->KillTimer(kMonitorTimer);  // the checks are counted here
  const fs::path song = dir_ / "song.mp3";
  std::ofstream(song) << "ID3";
  win_->SendMessage(WM_MP3_FILE_CREATION, reinterpret_cast<WPARAM>(song.c_str()), 0);
  win_->SendMessage(WM_MP3_FILE_CREATION, reinterpret_cast<WPARAM>(song.c_str()), 0);
  EXPECT_EQ(win_->m_newFiles.argc(), 1);  // the same file is listed once
  // A name in other letters is another file on this file system.
  const fs::path upper = dir_ / "SONG.MP3";
  std::ofstream(upper) << "ID3";
  win_->SendMessage(WM_MP3_FILE_CREATION, reinterpret_cast<WPARAM>(upper.c_str()), 0);
  EXPECT_EQ(win_->m_newFiles.argc(), 2);
  // A path longer than the record can carry is kept whole in the list.
  const fs::path deep = dir_ / std::string(200, 'd') / std::string(200, 'e') / (std::string(200, 'f') + ".mp3");
  fs::create_directories(deep.parent_path());
  std::ofstream(deep) << "ID3";
  win_->SendMessage(WM_MP3_FILE_CREATION, reinterpret_cast<WPARAM>(deep.c_str()), 0);
  ASSERT_EQ(win_->m_newFiles.argc(), 3);
  EXPECT_EQ(std::string(win_->m_newFiles[2]), deep.string());
  win_->LoadAndPrune();
  ASSERT_EQ(win_->m_newFiles.argc(), 3);
  EXPECT_EQ(std::string(win_->m_newFiles[2]), deep.string());
  EXPECT_EQ(win_->m_tickCount, 0);
  for (int i = 0; i < 10; ++i) win_->CheckNewFiles();
  auto notices = [&](std::size_t wait) {
    int n = 0;
    for (auto& r : Records(wait)) n += r.type() == VM_NewFilesType;
    return n;
  };
  EXPECT_EQ(notices(1), 0);
  win_->CheckNewFiles();
  EXPECT_EQ(notices(1), 1);
  win_->CheckNewFiles();
  EXPECT_EQ(notices(2), 2);
}

}  // namespace

namespace {

// A FIFO under a music name is never opened: the periodic check and the hand-out drop it.
TEST_F(MonitorDispatch, FifoInTheListIsDroppedWithoutBeingOpened) {
  win_->KillTimer(kMonitorTimer);
  const fs::path fifo = dir_ / "pipe.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  win_->m_newFiles.add(fifo.c_str());
  for (int i = 0; i < 11; ++i) win_->CheckNewFiles();
  EXPECT_EQ(win_->m_newFiles.argc(), 0);
  win_->m_newFiles.add(fifo.c_str());
  IPCRecord r(VM_GetNewFilesType);
  win_->GetNextNewFile(&r);
  EXPECT_EQ(win_->m_newFiles.argc(), 0);
  EXPECT_EQ(r.GetText("path"), "");
  // Reported by the watch: not listed at all.
  win_->SendMessage(WM_MP3_FILE_CREATION, reinterpret_cast<WPARAM>(fifo.c_str()), 0);
  EXPECT_EQ(win_->m_newFiles.argc(), 0);
}

}  // namespace

namespace {

// A connection report that arrives inside another handler's wait is not read out there (the
// radio is busy with that handler's command): the timer reports it at the outer level. A link
// lost and found again meanwhile is reported as both, so that the cache is read afresh.
TEST_F(MonitorDispatch, ConnectionReportInsideARequestWaitsForTheOuterLevel) {
  win_->KillTimer(kMonitorTimer);
  struct Case {
    int connectedBefore;
    std::vector<std::pair<int, int>> events;    // status and port, inside the request
    std::vector<std::pair<int, int>> reported;  // connected and port, at the outer level
    int connectedAfter;
  } cases[] = {
      {0, {{0, 5}}, {{0, 5}}, 0},
      {1, {{0, 4}}, {{0, 4}}, 0},
      {1, {{0, 4}, {1, 6}}, {{0, 4}, {1, 6}}, 1},
      {0, {{0, 3}, {1, 6}}, {{1, 6}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "connected " << c.connectedBefore << ", " << c.events.size() << " events");
    app_.m_connected = c.connectedBefore;
    app_.m_source = 1;
    app_.m_tunerFreq = 101100;
    win_->m_port = 0;
    ++g_servingRequest;
    for (auto [status, port] : c.events) Event(WM_RADIO_CONNECTION_STATUS, status, port);
    EXPECT_EQ(win_->m_port, 0);
    EXPECT_EQ(app_.m_connected, c.connectedBefore);
    // A timer tick inside the request does not report it either.
    Event(WM_TIMER, kMonitorTimer);
    --g_servingRequest;
    const std::size_t before = main_.got.size();
    ASSERT_EQ(Records(before + 1, 20).size(), before);
    Event(WM_TIMER, kMonitorTimer);
    EXPECT_EQ(win_->m_port, c.events.back().second);
    EXPECT_EQ(app_.m_connected, c.connectedAfter);
    // Every report ends with the source; the whole of them have come once the last one has.
    auto sources = [&] {
      std::size_t n = 0;
      for (std::size_t i = before; i < main_.got.size(); ++i) n += main_.got[i].type() == VM_SourceChangeType;
      return n;
    };
    Deliver([&] { return sources() >= c.reported.size(); });
    std::vector<std::pair<int, int>> reported;
    for (std::size_t i = before; i < main_.got.size(); ++i)
      if (main_.got[i].type() == VM_ConnectionChangeType)
        reported.emplace_back(static_cast<int>(main_.got[i].Get("connected")), static_cast<int>(main_.got[i].Get("port")));
    EXPECT_EQ(reported, c.reported);
    if (c.connectedAfter == 0) {
      EXPECT_EQ(app_.m_tunerFreq, -1);
    }
  }
}

}  // namespace
