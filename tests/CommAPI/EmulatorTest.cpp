// The radio emulator behaves as the radio does, seen through the real link: its keys, its
// reports after the PC's requests, and its region.
#include <gtest/gtest.h>

#include "CommAPI/RadioMessages.h"
#include "RadioFixture.h"

using radio::RadioEmulator;

class Emulator : public RadioTest {
 protected:
  void Connect(int firmware) {
    emu_ = std::make_unique<RadioEmulator>(firmware);
    emu_->SetLinkQueryInterval(100);
    StartSerialRadio(*emu_, 42);
    ASSERT_EQ(radio_.Create(owner_), 1);
    ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 42}));
  }
  std::unique_ptr<RadioEmulator> emu_;
};

// The PC's source keys are 25-27 from firmware 709 on and 19-21 before; the radio switches.
TEST_F(Emulator, FollowsThePcsSourceKeysOfItsFirmware) {
  for (int firmware : {708, 709}) {
    SCOPED_TRACE(firmware);
    TearDown();
    SetUp();
    Connect(firmware);
    const struct {
      int key, source;
    } cases[] = {{19, radio::kCD}, {20, radio::kWeb}, {21, radio::kFile}};
    for (const auto& c : cases) {
      posted_.clear();
      ASSERT_EQ(radio_.SimulateKey(c.key), 1);
      EXPECT_TRUE(WaitPosted({WM_RADIO_SOURCE_CHANGE, static_cast<WPARAM>(c.source), 0})) << "key " << c.key;
      EXPECT_EQ(c.source, emu_->state().source);
    }
  }
}

// The radio's own CD, Web and File keys come as 0x53-0x55 (released as 0x73-0x75).
TEST_F(Emulator, SendsItsSourceKeysAsTheRadioDoes) {
  Connect(709);
  const struct {
    int key;
    unsigned message;
  } cases[] = {{19, WM_RADIO_CD_BUTTON}, {20, WM_RADIO_WEB_BUTTON}, {21, WM_RADIO_FILE_BUTTON}};
  for (const auto& c : cases) {
    emu_->PressKeyAsRadio(static_cast<std::uint8_t>(c.key));
    EXPECT_TRUE(WaitPosted({c.message, 1, 0})) << "key " << c.key;
    EXPECT_TRUE(WaitPosted({c.message, 0, 0})) << "key " << c.key;
  }
}

// Volume steps, tuning and the tune keys are reported, so that a display can follow.
TEST_F(Emulator, ReportsWhatTheRequestsChanged) {
  Connect(709);
  ASSERT_EQ(radio_.SetSource(radio::kFM), 1);
  const int volume = emu_->state().volume;
  ASSERT_EQ(radio_.IncVolume(), 1);
  EXPECT_TRUE(WaitPosted({WM_RADIO_VOLUME_CHANGE, static_cast<WPARAM>(volume + 1), 0}));
  ASSERT_EQ(radio_.DecVolume(), 1);
  EXPECT_TRUE(WaitPosted({WM_RADIO_VOLUME_CHANGE, static_cast<WPARAM>(volume), 0}));

  ASSERT_EQ(radio_.SetTunerFreq(radio::kBandFM, 95700), 1);
  EXPECT_TRUE(WaitPosted({WM_RADIO_STATION_CHANGE, 95700, radio::kBandFM}));
  ASSERT_EQ(radio_.SimulateKey(13), 1);
  EXPECT_TRUE(WaitPosted({WM_RADIO_STATION_CHANGE, 95900, radio::kBandFM}));
  ASSERT_EQ(radio_.SimulateKey(14), 1);
  ASSERT_EQ(radio_.SimulateKey(14), 1);
  EXPECT_TRUE(WaitPosted({WM_RADIO_STATION_CHANGE, 95500, radio::kBandFM}));
  // At the band's end the tuner wraps around.
  ASSERT_EQ(radio_.SetTunerFreq(radio::kBandFM, 107900), 1);
  ASSERT_EQ(radio_.SimulateKey(13), 1);
  EXPECT_TRUE(WaitPosted({WM_RADIO_STATION_CHANGE, 87700, radio::kBandFM}));

  ASSERT_EQ(radio_.SetSource(radio::kAM), 1);
  ASSERT_EQ(radio_.SetTunerFreq(radio::kBandAM, 1010), 1);
  ASSERT_EQ(radio_.SimulateKey(13), 1);
  EXPECT_TRUE(WaitPosted({WM_RADIO_STATION_CHANGE, 1020, radio::kBandAM}));
}

// Its region is the one its stations and presets belong to: North America, region 1.
TEST_F(Emulator, ReportsTheRegionOfItsFrequencies) {
  Connect(709);
  char text[5] = {};
  int code = 0;
  ASSERT_EQ(GetConfiguration(text, &code), 1);
  EXPECT_STREQ("0709", text);
  EXPECT_EQ(1, code);
  const radio::EmulatorState s = emu_->state();
  for (int kHz : s.fmPresets) EXPECT_EQ(1, (kHz / 100) % 2) << kHz << " is not on an odd tenth";
  for (int kHz : s.amPresets) EXPECT_EQ(0, kHz % 10) << kHz;
}
