// The drive analysis and the drive extraction test run by the engine on the maker's test disc.
#include "EngineTestSupport.h"

#include "VidirIzo/DriveTest.h"

#include <filesystem>

using enginetest::EngineTest;
using platform::CdFill;

namespace {

class EngineDriveTest : public EngineTest {
 protected:
  // The test disc in a drive of the given speed, with the reference recording beside the
  // program; the engine started with that drive active and its disc ready.
  void StartWithTestDisc(double speed) {
    cue = cdtest::MakeImage(cdDir, "velk", {{CdFill::Silence, 150, 1, 1}, {CdFill::Sine, 150, 1, 2},
                                            {CdFill::Noise, 34 * 75, 1, 3}, {CdFill::Noise, 10 * 75, 1, 4}});
    auto pcm = cdtest::ImageBytes(cue, 300, 34 * 75);
    pcm.insert(pcm.begin(), 300 * 4 + 4 * 1000, 0);
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
    audiotest::WriteWav(dir / "Z_Ramp30Sec.Wav", f, pcm);
    std::filesystem::create_directories(cdDir.File("root"));
    cdtest::WriteText(cdDir.File("root/VELKCD.DAT"), "test disc");
    platform::VirtualDriveDescription d;
    d.speed = speed;
    d.cacheBlocks = 27;
    d.rootFolder = cdDir.File("root");
    AddDrive(cue, d);
    Start();
    ASSERT_EQ(audio->SetActiveCDROM(MakeCDDeviceId(0, 0, 0)), S_OK);
    ASSERT_TRUE(WaitEvent(MEDIA_CHANGE, DRIVE_READY));
  }
  std::vector<int> TestCodes() const {
    std::vector<int> codes;
    for (const auto& [code, value] : events)
      if (code >= RIPTEST_DONE && code <= RIPTEST_RATE && code != RIPTEST_POSITION) codes.push_back(code);
    return codes;
  }
  LPARAM Value(int code) const {
    for (const auto& [c, v] : events)
      if (c == code) return v;
    return -1;
  }

  cdtest::TempDir cdDir;
  std::string cue;
};

}  // namespace

TEST_F(EngineDriveTest, AnalysisAndExtractionTestReportToTheWindow) {
  StartWithTestDisc(400.0);
  EXPECT_EQ(audio->EvaluateCDROM(), S_OK);
  EXPECT_EQ(audio->CDROMNeedsEvaluation(), 0);

  ASSERT_EQ(audio->RipTest(), S_OK);
  ASSERT_TRUE(WaitEvent(RIPTEST_DONE, -1, 20000));
  EXPECT_EQ(TestCodes(), (std::vector<int>{102, 103, 102, 106, 104, 101}));
  EXPECT_EQ(Value(RIPTEST_DONE), S_OK);
  EXPECT_EQ(Value(RIPTEST_ECC_RESULT), 2);
  EXPECT_GT(Count(RIPTEST_POSITION), 0);
  // The disc was left alone meanwhile and is still there.
  EXPECT_TRUE(audio->IsDriveReady());
}

TEST_F(EngineDriveTest, AbortEndsTheRunningTestAndTheEngineGoesOn) {
  StartWithTestDisc(2.0);
  ASSERT_EQ(audio->RipTest(), S_OK);
  ASSERT_TRUE(WaitEvent(RIPTEST_POSITION));
  EXPECT_EQ(audio->AbortRipTest(), S_OK);
  ASSERT_TRUE(WaitEvent(RIPTEST_DONE));
  EXPECT_EQ(Value(RIPTEST_DONE), E_FAIL);
  EXPECT_TRUE(traces.Contains("RipTest aborted!"));
  audio->PlayPause();
  EXPECT_TRUE(WaitFor([&] { return traces.Contains("Call of PlayPause with m_pPlayGraph == NULL."); }));
}
