#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CommAPI/CommAPIHiddenWindow.h"
#include "CommAPI/LinkLog.h"
#include "CommAPI/LinkState.h"
#include "CommAPI/RadioMessages.h"
#include "RadioFixture.h"

using radio::RadioEmulator;
using Bytes = std::vector<std::uint8_t>;

class UsbLink : public RadioTest {
 protected:
  void ConnectUsb() {
    emu_.SetLinkQueryInterval(100);
    path_ = emu_.StartUsbStandIn();
    ASSERT_FALSE(path_.empty());
    ASSERT_EQ(radio_.Create(owner_), 1);
    ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 0}));
    ASSERT_TRUE(radio_.IsUsbInUse());
  }
  RadioEmulator emu_;
  std::string path_;
};

TEST_F(UsbLink, CommandsTravelInReports) {
  ConnectUsb();
  emu_.ClearReceived();
  EXPECT_EQ(radio_.SetVolume(20), 1);
  EXPECT_EQ(radio_.SetTunerFreq(2, 1000), 1);
  // The emulator asks for the link every 100 ms and the PC answers each time, so answers can
  // fall between the commands on a slow machine; they are not what this counts.
  auto reports = emu_.ReceivedReports();
  std::erase_if(reports, [](const Bytes& r) { return r.size() > 3 && r[2] == radio::kStartRadio && r[3] == radio::kLinkAnswerCode; });
  ASSERT_EQ(reports.size(), 2u);
  // Report id 1 for frames below 8 bytes, the length, the frame, padding to the report length.
  Bytes first(reports[0].begin(), reports[0].begin() + 5);
  EXPECT_EQ(first, (Bytes{0x01, 0x03, 0x73, 0x42, 20}));
  EXPECT_EQ(reports[0].size(), static_cast<size_t>(RadioEmulator::kOutputReportLength));
  Bytes second(reports[1].begin(), reports[1].begin() + 7);
  EXPECT_EQ(second, (Bytes{0x01, 0x05, 0x73, 0x55, 0x00, 0x27, 0x10}));

  int h, m, s;
  EXPECT_EQ(radio_.GetTOD(&h, &m, &s), 1);
  EXPECT_EQ(h, emu_.state().hour);
  unsigned char version = 0;
  EXPECT_EQ(radio_.GetUSBDongleFirmwareVersion(&version), 1);
  EXPECT_EQ(version, emu_.state().adapterFirmware);
  EXPECT_EQ(radio_.MuteSoundCardInput(), 1);
  EXPECT_EQ(radio_.UnMuteSoundCardInput(), 1);
  EXPECT_EQ(LastFrame(emu_, 0x14), (Bytes{0xF3, 0x14}));

  // Input reports: id 1 carries one byte, other ids 34 bytes whose zero filler is skipped.
  emu_.SendReport({0x01, 0x73});
  emu_.SendReport({0x01});  // too short: ignored
  emu_.SendReport({0x01, 0xC5});
  emu_.SendReport({0x01, 0x32});
  ASSERT_TRUE(WaitPosted({WM_RADIO_VOLUME_CHANGE, 50, 0}));
  Bytes report(35, 0);
  report[0] = 0x02;
  report[1] = 0x73;
  report[2] = 0xC5;
  report[3] = 0x21;
  report[4] = 0x73;
  report[5] = 0x0B;
  emu_.SendReport(report);
  ASSERT_TRUE(WaitPosted({WM_RADIO_ONOFF_BUTTON, 1, 0}));
  EXPECT_EQ(Count({WM_RADIO_VOLUME_CHANGE, 33, 0}), 1);
}

// The frame thread stalls (it waits for the send lock to answer a link query) while the
// adapter keeps bringing reports, more than the ring holds: the bytes wait for it, no report
// is lost and the last one is the radio's state now.
TEST_F(UsbLink, AStalledFrameThreadLosesNoReport) {
  ConnectUsb();
  radio::ClearRecentLinkErrors();
  {
    std::lock_guard<std::recursive_mutex> hold(radio::detail::L().sendLock);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the next link query blocks it
    posted_.clear();
    // Reports of id 2: eleven volume frames each, 33 bytes and one of filler.
    Bytes report{0x02};
    for (int i = 0; i < 11; ++i) report.insert(report.end(), {0x73, 0xC5, 0x10});
    report.push_back(0);
    for (int i = 0; i < 30; ++i) emu_.SendReport(report);
    emu_.ReportVolume(77);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(WaitPosted({WM_RADIO_VOLUME_CHANGE, 77, 0}));
  EXPECT_EQ(Count({WM_RADIO_VOLUME_CHANGE, 16, 0}), 330);
  Posted last{};
  for (auto& p : posted_)
    if (p.msg == WM_RADIO_VOLUME_CHANGE) last = p;
  EXPECT_EQ(last, (Posted{WM_RADIO_VOLUME_CHANGE, 77, 0}));
  for (auto& e : radio::RecentLinkErrors()) EXPECT_EQ(e.find("dropped"), std::string::npos) << e;
  EXPECT_TRUE(radio_.IsLinkUp());
  int v = -1;
  EXPECT_EQ(radio_.GetVolume(&v), 1);
  EXPECT_EQ(v, 77);
}

TEST_F(UsbLink, RemovalOfTheAdapterFallsBackToSerial) {
  RadioEmulator serial;
  serial.SetLinkQueryInterval(100);
  StartSerialRadio(serial, 41);
  ConnectUsb();
  ASSERT_EQ(radio_.InitHiddenWindow(), 1);
  auto* hidden = radio_.HiddenWindow();
  ASSERT_NE(hidden, nullptr);
  // Another HID device going away leaves the radio alone.
  hidden->NotifyDevice("remove", "/dev/hidraw-mouse");
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(radio_.IsUsbInUse());
  EXPECT_EQ(CountMsg(WM_RADIO_USB_REMOVED), 0);

  posted_.clear();
  emu_.Stop();
  hidden->NotifyDevice("remove", path_);
  ASSERT_TRUE(WaitPosted({WM_RADIO_USB_REMOVED, 0, 0}));
  EXPECT_FALSE(radio_.IsUsbInUse());
  EXPECT_EQ(Count({WM_RADIO_CONNECTION_STATUS, 0, 0}), 1);
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 41}));
  EXPECT_EQ(radio_.Beep(), 1);
  EXPECT_EQ(serial.state().beeps, 1);
}

TEST_F(UsbLink, ArrivalOfTheAdapterSwitchesFromSerial) {
  RadioEmulator serial;
  serial.SetLinkQueryInterval(100);
  StartSerialRadio(serial, 41);
  ASSERT_EQ(radio_.Create(owner_), 1);
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 41}));
  ASSERT_EQ(radio_.InitHiddenWindow(), 1);
  posted_.clear();
  emu_.SetLinkQueryInterval(100);
  path_ = emu_.StartUsbStandIn();
  radio_.HiddenWindow()->NotifyDevice("add", path_);
  ASSERT_TRUE(WaitPosted({WM_RADIO_USB_ARRIVED, 0, 0}));
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 0}));
  const std::vector<Posted> expected = {
      {WM_RADIO_CONNECTION_STATUS, 0, 0}, {WM_RADIO_USB_ARRIVED, 0, 0}, {WM_RADIO_CONNECTION_STATUS, 1, 0}};
  EXPECT_EQ(posted_, expected);
  EXPECT_EQ(radio_.Buzzer(1), 1);
  EXPECT_EQ(emu_.state().buzzer, 1);
  EXPECT_EQ(serial.state().buzzer, 0);
}

TEST_F(UsbLink, SearchFindsAnAdapterThatComesLater) {
  ASSERT_EQ(radio_.Create(owner_), 1);  // nothing stored, nothing plugged in: the search runs
  PumpUntil([] { return false; }, 200);
  emu_.SetLinkQueryInterval(100);
  path_ = emu_.StartUsbStandIn();
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 0}, 10000));
  EXPECT_TRUE(radio_.IsUsbInUse());
  EXPECT_EQ(Count({WM_RADIO_CONNECTION_STATUS, 1, 0}), 1);
  EXPECT_EQ(ProfileText("Communications", "ComPort"), "");
}

TEST_F(UsbLink, AdapterWithTheRadioOffAnnouncesTheLinkLater) {
  emu_.SetSilent(true);
  emu_.SetLinkQueryInterval(100);
  path_ = emu_.StartUsbStandIn();
  ASSERT_EQ(radio_.Create(owner_), 1);
  EXPECT_FALSE(radio_.IsLinkUp());
  bool logged = false;
  for (auto& e : radio::RecentLinkErrors()) logged = logged || e == "VLKTormaRadio::Create: VKR Not Found on USB";
  EXPECT_TRUE(logged);
  emu_.SetSilent(false);
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 0}));
  EXPECT_EQ(Count({WM_RADIO_CONNECTION_STATUS, 1, 0}), 1);
}
