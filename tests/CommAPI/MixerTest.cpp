/*
 * Tests the PC's mixer and how it takes over volume and mute while no radio is linked. The
 * fixtures build a link object without a working link and open a second handle to the same
 * software mixer; a change made through one handle is seen by the other, and the link object turns
 * it into window messages. Which card is used depends on environment variables, the profile and
 * the registry, so these are set before the link object is created. The last test covers the
 * receive ring, which drops bytes when full and marks where they were lost.
 */
#include <gtest/gtest.h>

#include "CommAPI/LinkState.h"
#include "CommAPI/RadioMessages.h"
#include "RadioFixture.h"
#include "RegUtil.h"
#include "platform/media/Mixer.h"

using radio::RadioEmulator;

TEST(MixerSteps, EveryStepRoundTripsOverCommonRanges) {
  for (long min : {0L, -10239L}) {
    // Range 31 gives each of the 32 steps exactly one raw value, the tightest case. The others do
    // not divide by 31, so the rounding of both conversions has to agree.
    for (long range : {31L, 32L, 63L, 87L, 100L, 127L, 255L, 65535L}) {
      for (int step = 0; step <= 31; ++step)
        EXPECT_EQ(platform::MixerRawToStep(platform::MixerStepToRaw(step, min, min + range), min, min + range), step)
            << "range " << range << " step " << step;
    }
  }
}

TEST(MixerSteps, ThereIsAlwaysAMixerToOpen) {
  // A sound card when there is one, else the software mixer: volume control never vanishes.
  unsetenv("HALVIO_MIXER");
  auto devices = platform::EnumerateMixers();
  ASSERT_FALSE(devices.empty());
  auto m = platform::OpenMixer(0);
  // Set back before the next assertion, which would leave the test on failure and let later tests
  // open the machine's own card.
  setenv("HALVIO_MIXER", "software", 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name().empty(), false);
  // Valid indexes end at size minus one; the next one gives null.
  EXPECT_EQ(platform::OpenMixer(static_cast<int>(devices.size())), nullptr);
}

TEST(MixerSteps, SoftwareMixerRefusesOutOfRangeAndNotifies) {
  auto a = platform::OpenSoftwareMixer();
  auto b = platform::OpenSoftwareMixer();
  std::vector<platform::MixerControl> seen;
  a->SetChangeCallback([&](platform::MixerControl c) { seen.push_back(c); });
  // The top step is 31, so the right value 32 makes the whole call fail, though the left one is
  // valid. It also sends no notification, as the list below shows.
  EXPECT_FALSE(b->SetVolume(platform::MixerLine::Master, 31, 32));
  EXPECT_TRUE(b->SetVolume(platform::MixerLine::Master, 12, 13));
  int l, r;
  EXPECT_TRUE(a->GetVolume(platform::MixerLine::Master, l, r));
  EXPECT_EQ(l, 12);
  EXPECT_EQ(r, 13);
  EXPECT_TRUE(b->SetMute(platform::MixerLine::Master, 1));
  // Compared without waiting, so the notifications must have been delivered by the time the calls
  // on the other handle return.
  EXPECT_EQ(seen, (std::vector{platform::MixerControl::MasterVolume, platform::MixerControl::MasterMute}));
  b->SetMute(platform::MixerLine::Master, 0);
  // The callback refers to seen, which is destroyed before the mixers because it was declared
  // after them, so it must be removed first.
  a->SetChangeCallback(nullptr);
}

// No radio: every volume operation falls back to the PC's mixer.
class NoLink : public RadioTest {
 protected:
  void SetUp() override {
    RadioTest::SetUp();
    emu_.SetSilent(true);
    // The setup depends on the test's name: a test that needs the radio later gets a connected but
    // silent emulator, the others a port whose device does not exist. Create succeeds in both
    // cases, but the link stays down.
    if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) == "MixerChangesBecomeRadioMessages") {
      StartSerialRadio(emu_, 41);  // cabled but silent until the test lets it speak
    } else {
      SetProfile("ComPorts", "COM49", (dir_ / "no-such-device").string());
      SetProfile("Communications", "ComPort", "49");
    }
    ASSERT_EQ(radio_.Create(owner_), 1);
    ASSERT_FALSE(radio_.IsLinkUp());
    ASSERT_EQ(radio_.InitHiddenWindow(), 1);
    other_ = platform::OpenSoftwareMixer();
  }
  void TearDown() override {
    other_.reset();
    RadioTest::TearDown();
  }
  // The left master step as the link object reports it; it stays -1 if nothing was written.
  int Master() {
    int l = -1, r = -1;
    radio_.GetMasterOutputVolume(&l, &r);
    return l;
  }
  RadioEmulator emu_;
  std::unique_ptr<platform::Mixer> other_;
};

TEST_F(NoLink, SelectMixerStoresAndAppliesDeviceLevels) {
  // The last three fields are the master, wave-out and CD steps, as the reads below confirm.
  EXPECT_EQ(ProfileText("SoundCard", "AudioDevice1"), "\"Software Mixer\",0,28,30,30");
  EXPECT_EQ(ProfileText("SoundCard", "SelectedDeviceID"), "0");
  int l, r;
  EXPECT_EQ(Master(), 28);
  EXPECT_EQ(radio_.GetWaveOutVolume(&l, &r), 1);
  EXPECT_EQ(l, 30);
  EXPECT_EQ(radio_.GetCDVolume(&l, &r), 1);
  EXPECT_EQ(l, 30);
  // A stored CD step of 0 means 28; LeaveVolumeAlone keeps the levels as they are.
  SetProfile("SoundCard", "AudioDevice1", "\"Software Mixer\",0,20,21,0");
  EXPECT_EQ(radio_.SelectMixer(0), 1);
  EXPECT_EQ(Master(), 20);
  EXPECT_EQ(radio_.GetCDVolume(&l, &r), 1);
  EXPECT_EQ(l, 28);
  SetProfile("General", "LeaveVolumeAlone", "1");
  SetProfile("SoundCard", "AudioDevice1", "\"Software Mixer\",0,5,5,5");
  EXPECT_EQ(radio_.SelectMixer(0), 1);
  // Still 20, not the stored 5.
  EXPECT_EQ(Master(), 20);
  int pl, pr;
  // The right step is out of range, so the left one is not applied either.
  EXPECT_EQ(radio_.SetMasterOutputVolume(&pl, &pr, 31, 32), 0);
  EXPECT_EQ(Master(), 20);
  EXPECT_EQ(radio_.SelectMixer(-1), 0);
}

TEST_F(NoLink, VolumeAndMuteActOnTheMasterMixer) {
  EXPECT_EQ(radio_.SetVolume(99), 1);
  EXPECT_EQ(Master(), 31);
  int v = -1;
  EXPECT_EQ(radio_.GetVolume(&v), 1);
  // Not a round trip: 99 lands on step 31, and 96 fits 31 * 100 / 32 with the fraction dropped.
  EXPECT_EQ(v, 96);
  // At the top step a further increase still succeeds and changes nothing.
  EXPECT_EQ(radio_.IncVolume(), 1);
  EXPECT_EQ(Master(), 31);
  EXPECT_EQ(radio_.DecVolume(), 1);
  EXPECT_EQ(Master(), 30);
  // Repeated volume-up presses keep rising, step by step.
  int pl, pr;
  radio_.SetMasterOutputVolume(&pl, &pr, 5, 5);
  for (int expected = 6; expected <= 9; ++expected) {
    EXPECT_EQ(radio_.SimulateKey(15), 1);
    EXPECT_EQ(Master(), expected);
  }
  EXPECT_EQ(radio_.SimulateKey(16), 1);
  EXPECT_EQ(Master(), 8);
  EXPECT_EQ(radio_.SetMute(1), 1);
  int m = 0;
  EXPECT_EQ(radio_.GetMute(&m), 1);
  EXPECT_EQ(m, 1);
  // Key 24 toggles, so the mute set just before is taken off.
  EXPECT_EQ(radio_.SimulateKey(24), 1);
  EXPECT_EQ(radio_.GetMute(&m), 1);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(radio_.SimulateKey(5), 0);  // a preset key needs the radio
}

TEST_F(NoLink, MixerChangesBecomeRadioMessages) {
  // Messages from the setup must not satisfy the waits below.
  posted_.clear();
  other_->SetVolume(platform::MixerLine::Master, 20, 20);
  // Step 20 on the volume scale: 20 * 100 / 32 is 62.5, reported as 62.
  ASSERT_TRUE(WaitPosted({WM_RADIO_VOLUME_CHANGE, 62, 0}));
  other_->SetMute(platform::MixerLine::Master, 1);
  ASSERT_TRUE(WaitPosted({WM_RADIO_MUTE_CHANGE, 1, 0}));
  other_->SetMute(platform::MixerLine::Master, 0);
  ASSERT_TRUE(WaitPosted({WM_RADIO_MUTE_CHANGE, 0, 0}));
  // Wave-out changes are reported only while the radio is linked.
  other_->SetVolume(platform::MixerLine::WaveOut, 11, 11);
  // There is no event to wait for, so 200 ms of pumping gives an unwanted message time to show up.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(CountMsg(WM_WAVEOUT_VOLUME_CHANGE), 0);
  // Once the radio speaks, master changes are reported as PC steps.
  emu_.SetSilent(false);
  ASSERT_TRUE(WaitPosted({WM_RADIO_CONNECTION_STATUS, 1, 41}));
  other_->SetVolume(platform::MixerLine::Master, 17, 17);
  ASSERT_TRUE(WaitPosted({WM_MASTER_VOLUME_CHANGE, 17, 0}));
  other_->SetVolume(platform::MixerLine::WaveOut, 12, 12);
  ASSERT_TRUE(WaitPosted({WM_WAVEOUT_VOLUME_CHANGE, 12, 0}));
}

// Two cards: the link's mixer is the user's preferred playback device, found by name, so the
// stored levels and the volume without a radio act on that card and leave the other alone.
class PreferredCard : public NoLink {
 protected:
  static constexpr const char* kMapper = "Software\\Microsoft\\Multimedia\\Sound Mapper";
  // The card count and the preferred device must be in place before the base setup creates the
  // link object, which chooses its mixer then.
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart.
    config_ = std::filesystem::temp_directory_path() / ("commapi-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config_);
    setenv("HALVIO_CONFIG_DIR", config_.c_str(), 1);
    setenv("HALVIO_MIXER", "software:2", 1);
    // Written in lower case, while the card is called Software Mixer 2, so the match must ignore
    // case.
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kMapper, "Playback", "software mixer 2"), S_OK);
    first_ = platform::OpenSoftwareMixer(0);
    // A level of its own for the card that must stay untouched; the test expects 9 again at the
    // end.
    ASSERT_TRUE(first_->SetVolume(platform::MixerLine::Master, 9, 9));
    NoLink::SetUp();
  }
  void TearDown() override {
    // The link object goes first, while the settings it was made with are still in force.
    NoLink::TearDown();
    first_.reset();
    setenv("HALVIO_MIXER", "software", 1);
    unsetenv("HALVIO_CONFIG_DIR");
    std::error_code ec;
    std::filesystem::remove_all(config_, ec);
  }
  std::filesystem::path config_;
  std::unique_ptr<platform::Mixer> first_;
};

TEST_F(PreferredCard, TheMixerIsThePreferredPlaybackDevice) {
  EXPECT_EQ(radio_.GetCurrentMixerDevice(), 1);
  EXPECT_EQ(ProfileText("SoundCard", "SelectedDeviceID"), "1");
  // The key is AudioDevice1 for the second card too; the name inside the entry tells which card it
  // belongs to.
  EXPECT_EQ(ProfileText("SoundCard", "AudioDevice1"), "\"Software Mixer 2\",0,28,30,30");
  EXPECT_EQ(radio_.SetVolume(99), 1);
  EXPECT_EQ(Master(), 31);
  auto second = platform::OpenSoftwareMixer(1);
  int l = -1, r = -1;
  ASSERT_TRUE(second->GetVolume(platform::MixerLine::Master, l, r));
  EXPECT_EQ(l, 31);
  ASSERT_TRUE(first_->GetVolume(platform::MixerLine::Master, l, r));
  EXPECT_EQ(l, 9);
  // No preference, or a device that is gone: the first card.
  for (const char* name : {"", "USB Speakers"}) {
    // The preference changes while the link object lives on, so it must be looked up again on each
    // call.
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kMapper, "Playback", name), S_OK);
    EXPECT_EQ(radio_.GetCurrentMixerDevice(), 0) << name;
  }
}

TEST(ReceiveRing, FullRingDropsAndMarksTheGap) {
  radio::detail::ReceiveRing ring;
  std::vector<std::uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  // The ring holds 256 bytes, so 300 - 256 = 44 are dropped, and Put returns that number. The
  // oldest bytes are the ones kept.
  EXPECT_EQ(ring.Put(bytes.data(), 300), 44);
  std::uint8_t b;
  bool gap;
  int n = 0;
  while (ring.Get(b, gap)) {
    // The bytes stored before the loss carry no mark; it belongs to the first byte put after it.
    EXPECT_FALSE(gap);
    EXPECT_EQ(b, static_cast<std::uint8_t>(n));
    ++n;
  }
  EXPECT_EQ(n, 256);
  std::uint8_t more[2] = {0x73, 0xE1};
  EXPECT_EQ(ring.Put(more, 2), 0);
  ASSERT_TRUE(ring.Get(b, gap));
  EXPECT_TRUE(gap);  // bytes were lost right before this one
  EXPECT_EQ(b, 0x73);
  ASSERT_TRUE(ring.Get(b, gap));
  // The mark is given once and then cleared.
  EXPECT_FALSE(gap);
}
