// The drive analysis and the drive extraction test run by the engine on the maker's test disc.
#include "DriveTestSupport.h"

#include "VidirIzo/DriveTest.h"

using enginetest::EngineTest;

namespace {

class EngineDriveTest : public EngineTest, protected enginetest::TestDiscDrive {
 protected:
  // The test disc in a drive of the given speed; the engine started with that drive active
  // and its disc ready.
  void StartWithTestDisc(double speed) {
    AddDrive(MakeTestDisc(dir.path(), "VELKCD.DAT"), Drive(speed));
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
};

}  // namespace

TEST_F(EngineDriveTest, AnalysisAndExtractionTestReportToTheWindow) {
  RunOnDriveClock();
  StartWithTestDisc(400.0);
  EXPECT_EQ(audio->EvaluateCDROM(), S_OK);
  EXPECT_EQ(audio->CDROMNeedsEvaluation(), 0);

  ASSERT_EQ(audio->RipTest(), S_OK);
  ASSERT_TRUE(WaitEvent(RIPTEST_DONE, -1, 60000));
  EXPECT_EQ(TestCodes(), (std::vector<int>{102, 103, 102, 106, 104, 101}));
  EXPECT_EQ(Value(RIPTEST_DONE), S_OK);
  EXPECT_EQ(Value(RIPTEST_ECC_RESULT), 2);
  EXPECT_EQ(Value(RIPTEST_SPEED_RESULT), 2);
  EXPECT_GE(Value(RIPTEST_RATE), 390000) << "the rate is the drive's, whatever the machine's load";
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
