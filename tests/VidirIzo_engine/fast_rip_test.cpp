// A rip runs as fast as the drive reads, yet a hold or a stop is acted on at once: measured on
// the drive's own clock, which moves only by what the drive reads.
#include "EngineTestSupport.h"

#include "VidirIzo/AspiBus.h"
#include "VidirIzo/AudioComposer.h"
#include "platform/devices/ScsiClock.h"

using enginetest::EngineTest;

namespace {
class FastRipTest : public EngineTest {
 protected:
  // A 48x drive whose reads move the test clock by the time they take, with a 5-minute track.
  void StartRip(int ecc) {
    const std::string cue = cdtest::MakeImage(cdDir, "disc", {{platform::CdFill::Noise, 300 * 75, 1, 1}});
    platform::VirtualDriveDescription d;
    d.speed = 48;
    d.maxTransfer = 4 * kAspiUnitBuffer;
    AddDrive(cue, d);
    Start();
    audio->RipUsingECC(ecc);
    ASSERT_EQ(audio->RipSource(("dcd," + std::to_string(MakeCDDeviceId(0, 0, 0)) + ",0").c_str(), out.c_str(),
                               RIP_FORMAT_WAV, 0),
              S_OK);
    ASSERT_TRUE(WaitEvent(RIP_PROGRESS));
  }
  platform::ManualDriveClock clock;
  platform::ScopedCdClock useClock{clock};
  cdtest::TempDir cdDir;
  std::string out = dir / "track.wav";
};
}  // namespace

TEST_F(FastRipTest, HoldAndStopAreActedOnWithinATenthOfASecond) {
  StartRip(1);
  // Held: the rip's workers finish the read in hand and then read nothing more.
  const auto asked = clock.NowMs();
  ASSERT_EQ(Engine()->LockState(__FILE__, __LINE__, LOCK_RIPPROD | LOCK_RIPCONS, 5000, nullptr), S_OK);
  const auto held = clock.NowMs();
  EXPECT_LE(held - asked, 100u);
  Settle(100);
  EXPECT_EQ(clock.NowMs(), held) << "the drive went on reading while the rip was held";
  Engine()->UnlockState(LOCK_RIPPROD | LOCK_RIPCONS);
  ASSERT_TRUE(WaitFor([&] { return clock.NowMs() > held; })) << "the rip did not go on after the hold";

  const auto stopAsked = clock.NowMs();
  ASSERT_EQ(audio->RipStop(), S_OK);
  EXPECT_LE(clock.NowMs() - stopAsked, 100u);
  const auto stopped = clock.NowMs();
  Settle(100);
  EXPECT_EQ(clock.NowMs(), stopped);
  EXPECT_EQ(Count(RIP_FINISHED), 0);
  EXPECT_EQ(Count(RIP_ABORTED), 0);
  EXPECT_LT(std::filesystem::file_size(out), 300u * 176400) << "the rip ended before the stop";
}

TEST_F(FastRipTest, RipTakesNoLongerThanTheDriveNeedsToReadIt) {
  StartRip(0);
  ASSERT_TRUE(WaitEvent(RIP_FINISHED, 1, 20000));
  // 5 minutes at 48x is 6.25 s of reading; the rip adds no waits of its own on the drive's clock.
  EXPECT_LE(clock.NowMs() - 1000, 6250u * 110 / 100);
  EXPECT_EQ(std::filesystem::file_size(out), 46u + 300u * 176400);
}
