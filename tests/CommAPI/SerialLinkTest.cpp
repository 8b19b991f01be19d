#include <gtest/gtest.h>

#include "CommAPI/LinkLog.h"
#include "CommAPI/LinkState.h"
#include "CommAPI/RadioMessages.h"
#include "RadioFixture.h"
#include "tests/support/BoundedThread.h"

using radio::RadioEmulator;
using Bytes = std::vector<std::uint8_t>;

namespace {

bool HasError(const std::string& text) {
  for (auto& e : radio::RecentLinkErrors())
    if (e.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

class SerialLink : public RadioTest {
 protected:
  void Connect(int firmware = 709) {
    emu_ = std::make_unique<RadioEmulator>(firmware);
    emu_->SetLinkQueryInterval(100);
    StartSerialRadio(*emu_, 41);
    SetProfile("Logging", "MonitorRS232", "1");
    ASSERT_EQ(radio_.Create(owner_), 1);
    ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 41}));
    ASSERT_TRUE(radio_.IsLinkUp());
  }
  std::unique_ptr<RadioEmulator> emu_;
};

TEST_F(SerialLink, StoredPortLinksAndAnnouncesOnce) {
  Connect();
  EXPECT_EQ(radio_.FirmwareVersion(), 709);
  // One link object per process: a second one refuses to start.
  VLKTormaRadio second;
  EXPECT_EQ(second.Create(owner_), 0);
  // A few more link queries come and are answered without a second announcement.
  emu_->ClearReceived();
  ASSERT_TRUE(emu_->WaitForCode(radio::kLinkAnswerCode, 2000));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Count({WM_RADIO_CONNECTION_STATUS, 1, 41}), 1);
  EXPECT_EQ(LastFrame(*emu_, radio::kLinkAnswerCode), (Bytes{0x73, radio::kLinkAnswerCode}));
}

// A device on the stored port that does not sign its link query as the radio is not the
// radio: not answered, no link, and its bytes never become keys.
TEST_F(SerialLink, LinkQueryWithOtherSignatureIsNotTheRadio) {
  emu_ = std::make_unique<RadioEmulator>(709);
  emu_->SetLinkQueryInterval(100);
  emu_->SetSignature(0x11, 0x22);
  StartSerialRadio(*emu_, 41);
  ASSERT_EQ(radio_.Create(owner_), 1);
  for (int i = 0; i < 5; ++i) emu_->PressKey(0x55);
  PumpUntil([] { return false; }, 800);
  EXPECT_FALSE(radio_.IsLinkUp());
  EXPECT_EQ(Count({WM_RADIO_CONNECTION_STATUS, 1, 41}), 0);
  EXPECT_EQ(CountMsg(WM_RADIO_FILE_BUTTON), 0);
  EXPECT_TRUE(LastFrame(*emu_, radio::kLinkAnswerCode).empty());
  emu_->SetSignature(radio::kLinkSignature1, radio::kLinkSignature2);
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 41}));
  // The answer is written before the link is announced, but the emulator reads it on its own
  // thread.
  ASSERT_TRUE(emu_->WaitForCode(radio::kLinkAnswerCode, 2000));
  EXPECT_EQ(LastFrame(*emu_, radio::kLinkAnswerCode), (Bytes{0x73, radio::kLinkAnswerCode}));
}

// Every operation sends the exact frame and decodes the answer.
TEST_F(SerialLink, CommandSetOverTheWire) {
  Connect(709);
  auto st = emu_->state();
  struct Case {
    const char* name;
    std::function<int()> op;
    Bytes frame;
  };
  int v = -1, h = -1, m = -1, s = -1;
  int presets[6] = {};
  unsigned char status[8] = {};
  int g = -1, t = -1, code = 0;
  char cfg[5];
  const std::vector<Case> cases = {
      {"SetSource", [&] { return radio_.SetSource(2); }, {0x73, 0x41, 0x02}},
      {"SetVolume", [&] { return radio_.SetVolume(45); }, {0x73, 0x42, 45}},
      {"SetFmPreset", [&] { return radio_.SetFmPreset(2, 101100); }, {0x73, 0x43, 0x01, 0x27, 0x7E}},
      {"SetAmPreset", [&] { return radio_.SetAmPreset(3, 1000); }, {0x73, 0x44, 0x02, 0x27, 0x10}},
      {"SetTOD", [&] { return radio_.SetTOD(0, 30, 7); }, {0x73, 0x45, 0x8C, 0x1E, 0x07}},
      {"SetMute", [&] { return radio_.SetMute(1); }, {0x73, 0x47, 0x80}},
      {"SeekUp", [&] { return radio_.SeekUp(); }, {0x73, 0x49, 0x80}},
      {"IncVolume", [&] { return radio_.IncVolume(); }, {0x73, 0x4B, 0x80}},
      {"DecVolume", [&] { return radio_.DecVolume(); }, {0x73, 0x4B, 0x00}},
      {"SetGainState", [&] { return radio_.SetGainState(2); }, {0x73, 0x4C, 0x06}},
      {"Beep", [&] { return radio_.Beep(); }, {0x73, 0x4D}},
      {"SetTunerFreq", [&] { return radio_.SetTunerFreq(1, 101100); }, {0x73, 0x55, 0x80, 0x27, 0x7E}},
      {"Buzzer", [&] { return radio_.Buzzer(1); }, {0x73, 0x56, 0x80}},
      {"TurnOnPreset", [&] { return radio_.TurnOnPreset(0x21); }, {0x73, 0x59, 0x21}},
      {"ClearThreshold", [&] { return radio_.ClearThresholdExceededBit(); }, {0x73, 0x92}},
      {"SimulateKey", [&] { return radio_.SimulateKey(20); }, {0x73, 0x1A}},
      {"GetVolume", [&] { return radio_.GetVolume(&v); }, {0x73, 0x8B}},
      {"GetTOD", [&] { return radio_.GetTOD(&h, &m, &s); }, {0x73, 0x81}},
      {"GetAllFmPresets", [&] { return radio_.GetAllFmPresets(presets); }, {0x73, 0x8D}},
      {"GetUnitStatus", [&] { return radio_.GetUnitStatus(status); }, {0x73, 0x88}},
      {"SeekDown", [&] { return radio_.SeekDown(); }, {0x73, 0x49, 0x00}},
      {"GetAllAmPresets", [&] { return radio_.GetAllAmPresets(presets); }, {0x73, 0x8E}},
      {"GetGainState", [&] { return radio_.GetGainState(&g); }, {0x73, 0x80}},
      {"QueryThreshold", [&] { return radio_.QueryThresholdExceededBit(&t); }, {0x73, 0x93}},
      {"SetMessagesOn", [&] { return SetMessagesOn(1); }, {0x73, 0x5A, 0x01}},
      {"GetConfiguration", [&] { return GetConfiguration(cfg, &code); }, {0x73, 0x91}},
      {"GetMute", [&] { return radio_.GetMute(&t); }, {0x73, 0x8F}},
      {"GetTunerFreq", [&] { return radio_.GetTunerFreq(2, &t); }, {0x73, 0x83}},
      {"GetSource", [&] { return radio_.GetSource(&t); }, {0x73, 0x80}},
  };
  for (const auto& c : cases) {
    emu_->ClearReceived();
    EXPECT_EQ(c.op(), 1) << c.name;
    EXPECT_TRUE(emu_->WaitForCode(c.frame[1], 2000)) << c.name;
    EXPECT_EQ(LastFrame(*emu_, c.frame[1]), c.frame) << c.name;
  }
  st = emu_->state();
  EXPECT_EQ(st.source, 5);  // AM, then the Web key
  EXPECT_EQ(st.fmPresets[1], 101100);
  EXPECT_EQ(st.amPresets[2], 1000);
  EXPECT_EQ(st.gain, 2);
  EXPECT_EQ(st.threshold, 0);
  EXPECT_EQ(v, 45);  // set 45, +1, -1
  // The clock was set to 00:30:07 and reads back as midnight.
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 30);
  EXPECT_EQ(s, 7);
  EXPECT_EQ(presets[5], 1600);  // the AM presets came last
  EXPECT_EQ(status[0] & 1, 1);

  int kHz = 0, src = -1, mute = -1, gain = -1, bit = -1;
  EXPECT_EQ(radio_.GetTunerFreq(1, &kHz), 1);
  EXPECT_EQ(kHz, 100900);  // tuned to 101100, then one seek down
  EXPECT_EQ(radio_.GetSource(&src), 1);
  EXPECT_EQ(src, 5);
  EXPECT_EQ(radio_.GetMute(&mute), 1);
  EXPECT_EQ(mute, 1);
  EXPECT_EQ(radio_.GetGainState(&gain), 1);
  EXPECT_EQ(gain, 2);
  EXPECT_EQ(radio_.QueryThresholdExceededBit(&bit), 1);
  EXPECT_EQ(bit, 0);
  char text[5];
  EXPECT_EQ(GetConfiguration(text, &code), 1);
  EXPECT_STREQ(text, "0709");
  EXPECT_EQ(code, 1);

  // Alarms: three frames each way.
  emu_->ClearReceived();
  EXPECT_EQ(radio_.SetAlarmState(2, 3, 12, 30, 0, 1), 1);
  EXPECT_EQ(LastFrame(*emu_, 0x52), (Bytes{0x73, 0x52, 0xF0}));
  EXPECT_EQ(LastFrame(*emu_, 0x53), (Bytes{0x73, 0x53, 0x43}));
  EXPECT_EQ(LastFrame(*emu_, 0x4F), (Bytes{0x73, 0x4F, 0x8C, 0x1E}));
  int as = -1, ah = -1, am = -1, ap = -1, ab = -1;
  EXPECT_EQ(radio_.GetAlarmState(2, &as, &ah, &am, &ap, &ab), 1);
  EXPECT_EQ(as, 3);
  EXPECT_EQ(ah, 12);
  EXPECT_EQ(am, 30);
  EXPECT_EQ(ab, 1);

  // The wire log holds the frames sent and the bytes received.
  std::string log = ReadFile("RS232.txt");
  EXPECT_NE(log.find("To VKR -> 0x734102\r\n"), std::string::npos);
  EXPECT_NE(log.find("To VKR -> 0x73458C1E07\r\n"), std::string::npos);
  EXPECT_NE(log.find("<- To PC 0x"), std::string::npos);
}

TEST_F(SerialLink, OlderFirmwareFramesAndArgumentChecks) {
  Connect(705);
  emu_->ClearReceived();
  // Firmware 705: no seconds byte in the set-time frame, old key codes.
  EXPECT_EQ(radio_.SetTOD(0, 5, 0), 1);
  EXPECT_EQ(LastFrame(*emu_, 0x45), (Bytes{0x73, 0x45, 0x8C, 0x05}));
  EXPECT_EQ(radio_.SimulateKey(20), 1);
  ASSERT_TRUE(emu_->WaitForCode(0x14, 2000));
  int h, m, s;
  EXPECT_EQ(radio_.GetTOD(&h, &m, &s), 1);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 5);

  radio::ClearRecentLinkErrors();
  emu_->ClearReceived();
  EXPECT_EQ(radio_.SetAlarmState(1, 2, 7, 75, 3, 0), 0);
  EXPECT_TRUE(HasError("SetAlarmState: ERROR - Invalid alarm minute = 75"));
  EXPECT_EQ(radio_.SimulateKey(30), 0);
  EXPECT_TRUE(HasError("SimulateKey: ERROR - invalid keydown code argument 1E"));
  EXPECT_EQ(radio_.SetSource(4), 0);
  EXPECT_EQ(radio_.GetAlarmState(3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(HasError("GetAlarmState: ERROR - Invalid alarm number arg = 3"));
  EXPECT_EQ(SetMessagesOn(2), 0);
  // Preset numbers outside 1-6 are refused before anything is sent.
  EXPECT_EQ(radio_.SetFmPreset(7, 101100), 0);
  EXPECT_EQ(radio_.SetAmPreset(0, 1000), 0);
  PumpUntil([] { return false; }, 200);
  for (auto& f : emu_->Received()) EXPECT_EQ(f[1], radio::kLinkAnswerCode);
}

TEST_F(SerialLink, FirmwareBelow705HasNoSecondsByte) {
  Connect(704);
  EXPECT_EQ(radio_.FirmwareVersion(), 704);
  int h = -1, m = -1, s = -1;
  EXPECT_EQ(radio_.GetTOD(&h, &m, &s), 1);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(m, 20);
  EXPECT_EQ(s, 0);
  // The time frame is one byte shorter too: the key frame right after it is cut cleanly.
  emu_->SendFrame({0x73, 0xC4, 0x85, 0x1E, 0x73, 0x0B});
  ASSERT_TRUE(WaitPosted({WM_RADIO_ONOFF_BUTTON, 1, 0}));
  EXPECT_EQ(Count({WM_RADIO_TOD_CHANGE, 0x85 + 256 * 0x1E, 0}), 1);
  // SetMessagesOn sends nothing below firmware 709 and still succeeds.
  emu_->ClearReceived();
  EXPECT_EQ(SetMessagesOn(1), 1);
  EXPECT_TRUE(LastFrame(*emu_, 0x5A).empty());
}

TEST_F(SerialLink, RadioEventsReachTheOwner) {
  Connect();
  emu_->PressKey(0x09);  // preset 5
  emu_->ReportStation(radio::kBandFM, 101100);
  emu_->ReportStation(radio::kBandAM, 1000);
  emu_->SendFrame({0x00, 0x11, 0x73, 0xC5, 0x32});  // garbage, then volume 50
  emu_->SendFrame({0x73, 0xC7, 0x04, 0x73, 0xC7, 0x2D});
  emu_->SendFrame({0x73, 0xC1, 0x20, 0x73, 0xC1, 0xA0});
  emu_->SendFrame({0x73, 0x1C, 0x73, 0x21});
  emu_->SendFrame({0x73, 0xC8, 0x38});  // preset 8 does not exist
  emu_->SendFrame({0x73, 0xC8, 0x10});
  emu_->SendFrame({0x73, 0x87, 0x01});  // unknown to the PC
  // Values no radio has: a volume of 255, an FM frequency beyond the band, 13:60 o'clock.
  emu_->SendFrame({0x73, 0xC5, 0xFF});
  emu_->SendFrame({0x73, 0xC3, 0x20, 0xFF, 0xFF});
  emu_->SendFrame({0x73, 0xC4, 0x0D, 0x3C, 0x00});
  emu_->SendFrame({0x73, 0x53, 0x73, 0x73});  // CD key press and release
  const std::vector<Posted> expected = {
      {WM_RADIO_PRESET_BUTTON, 1, 5},      {WM_RADIO_PRESET_BUTTON, 0, 5},  {WM_RADIO_STATION_CHANGE, 101100, 1},
      {WM_RADIO_STATION_CHANGE, 1000, 2},  {WM_RADIO_VOLUME_CHANGE, 50, 0}, {WM_RADIO_SOURCE_CHANGE, 1, 0},
      {WM_RADIO_FM_STEREO_CHANGE, 1, 0},   {WM_RADIO_UNKNOWN_BUTTON, 1, 0}, {WM_RADIO_UNKNOWN_BUTTON, 0, 0},
      {WM_RADIO_PRESET_SELECTED, 3, 0},    {WM_RADIO_CD_BUTTON, 1, 0},      {WM_RADIO_CD_BUTTON, 0, 0},
  };
  ASSERT_TRUE(WaitPosted({WM_RADIO_CD_BUTTON, 0, 0}));
  std::vector<Posted> got;
  for (auto& p : posted_)
    if (p.msg != WM_RADIO_CONNECTION_STATUS) got.push_back(p);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(HasError("Unrecognized command received from Sintor: Command = 0x87, Data[0] = 0x1"));
  EXPECT_TRUE(HasError("Impossible value 255 in frame 0xC5"));
  // The same text is in the shared error log, under the frame exchange's unit.
  std::string dump = (dir_ / "Error.TXT").string();
  DumpErrorsToFile(dump.c_str());
  std::string text = ReadFile("Error.TXT");
  EXPECT_NE(text.find("VlkProcessMsg"), std::string::npos);
  EXPECT_NE(text.find("Command = 0x87"), std::string::npos);

  // Our own preset store: its acknowledgement posts the change, the radio's echo does not.
  posted_.clear();
  EXPECT_EQ(radio_.SetFmPreset(2, 101100), 1);
  emu_->SendFrame({0x73, 0xC6, 0x48, 0x27, 0x7E});
  ASSERT_TRUE(PumpUntil([&] { return CountMsg(WM_RADIO_PRESET_CHANGE) >= 2; }));
  EXPECT_EQ(Count({WM_RADIO_PRESET_CHANGE, 2, 101100}), 2);  // ours, then the radio's own later report
}

// A handler run by the pump of a waiting operation waits its turn: the waiting operation gets
// its own reply, then the handler's exchange goes out and gets its own. One whose reply never
// comes (the adapter's query on a serial link) keeps its own time, and the handler's command
// follows it.
TEST_F(SerialLink, NestedOperationWaitsItsTurnAndBothGetTheirReplies) {
  Connect();
  emu_->SetReplyDelay(150);
  int nestedResult = -1, nestedKHz = -1;
  onMessage_ = [&](UINT msg, WPARAM, LPARAM) {
    if (msg == WM_APP + 1) nestedResult = radio_.GetTunerFreq(1, &nestedKHz);
    if (msg == WM_APP + 2) nestedResult = radio_.SetMute(1);
  };
  emu_->ClearReceived();
  PostMessage(owner_, WM_APP + 1, 0, 0);
  int volume = -1;
  EXPECT_EQ(radio_.GetVolume(&volume), 1);
  EXPECT_EQ(volume, emu_->state().volume);
  EXPECT_EQ(nestedResult, 1);
  EXPECT_EQ(nestedKHz, emu_->state().fmKHz);
  std::vector<Bytes> sent;
  for (auto& f : emu_->Received())
    if (f.size() > 1 && f[1] != radio::kLinkAnswerCode) sent.push_back(f);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (Bytes{0x73, radio::kQryVolume}));
  EXPECT_EQ(sent[1][1], radio::kQryFmFreq);
  EXPECT_FALSE(HasError("another radio operation"));

  emu_->SetReplyDelay(0);
  nestedResult = -1;
  PostMessage(owner_, WM_APP + 2, 0, 0);
  unsigned char version = 0xAA;
  EXPECT_EQ(radio_.GetUSBDongleFirmwareVersion(&version), 0);
  EXPECT_EQ(version, 0);
  EXPECT_TRUE(HasError("GetUSBDongleFirmwareVersion: ERROR - time out waiting for USB Dongle to return data"));
  EXPECT_EQ(nestedResult, 1);
  EXPECT_EQ(emu_->state().mute, 1);
}

TEST_F(SerialLink, SilenceLosesTheLinkAndItComesBack) {
  Connect();
  emu_->SetSilent(true);
  // The radio stays quiet: the command times out and says so.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(radio_.SetSource(1), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  EXPECT_TRUE(HasError("SetSource: ERROR - time out waiting for Sintor unit to ACK"));
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 0, 0}, 4000));
  EXPECT_FALSE(radio_.IsLinkUp());
  posted_.clear();
  emu_->SetSilent(false);
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 41}, 5000));
  int kHz = 0;
  EXPECT_EQ(radio_.GetTunerFreq(2, &kHz), 1);
  EXPECT_EQ(kHz, emu_->state().amKHz);
}

TEST_F(SerialLink, SearchFindsTheRadioAmongOtherPorts) {
  RadioEmulator silent, noisy, radio;
  silent.SetSilent(true);
  radio.SetLinkQueryInterval(100);
  StartSerialRadio(silent, 51, false);
  ASSERT_TRUE(noisy.StartPty());
  SetProfile("ComPorts", "COM52", noisy.DevicePath());
  StartSerialRadio(radio, 53, false);
  noisy.SetSilent(true);
  std::atomic<bool> stop{false};
  testsupport::BoundedThread noise([&] {
    while (!stop) {
      noisy.SendFrame({0x10, 0x20, 0x30, 0x41});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  EXPECT_EQ(radio_.Create(owner_), 1);
  bool found = WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 53}, 15000);
  stop = true;
  noise.Join("the noisy radio's sender");
  ASSERT_TRUE(found);
  EXPECT_EQ(ProfileText("Communications", "ComPort"), "53");
  EXPECT_EQ(radio_.ComPort(), 53);
  EXPECT_EQ(Count({WM_RADIO_CONNECTION_STATUS, 1, 53}), 1);
}

// The frame thread stalls (here: it waits for the send lock to answer a link query) while
// the radio keeps talking, more than the ring holds: the bytes wait for it, no report is lost
// (the last one is the radio's state now), and the link goes on.
TEST_F(SerialLink, AStalledFrameThreadLosesNoReport) {
  Connect();
  radio::ClearRecentLinkErrors();
  {
    std::lock_guard<std::recursive_mutex> hold(radio::detail::L().sendLock);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the next link query blocks it
    posted_.clear();
    Bytes burst;
    for (int i = 0; i < 30; ++i) burst.insert(burst.end(), {0x73, 0xC5, 0x10});
    for (int i = 0; i < 5; ++i) {
      emu_->SendFrame(burst);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    emu_->ReportVolume(77);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(WaitPosted({WM_RADIO_VOLUME_CHANGE, 77, 0}));
  EXPECT_EQ(Count({WM_RADIO_VOLUME_CHANGE, 16, 0}), 150);
  Posted last{};
  for (auto& p : posted_)
    if (p.msg == WM_RADIO_VOLUME_CHANGE) last = p;
  EXPECT_EQ(last, (Posted{WM_RADIO_VOLUME_CHANGE, 77, 0}));
  EXPECT_FALSE(HasError("dropped"));
  for (int i = 0; i < 2; ++i) {
    emu_->ClearReceived();
    ASSERT_TRUE(emu_->WaitForCode(radio::kLinkAnswerCode, 3000));
  }
  EXPECT_TRUE(radio_.IsLinkUp());
  int v = -1;
  EXPECT_EQ(radio_.GetVolume(&v), 1);
  EXPECT_EQ(v, 77);
}

// Turning the radio's reports on answers whether the radio took it.
TEST_F(SerialLink, MessagesOnTellsAFailure) {
  Connect();
  EXPECT_EQ(SetMessagesOn(1), 1);
  emu_->SetSilent(true);
  EXPECT_EQ(SetMessagesOn(1), 0);
}
