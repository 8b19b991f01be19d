// The volume calibration procedure on the test bench: the automatic run over every threshold
// K, the CD stage's recording checks, the manual alternation, and the radio that does not
// answer, a CD level that could not be read, planted files and Cancel.
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "Halvio/Setup/VolumeCalibration.h"
#include "tests/Setup/SetupBench.h"

namespace fs = std::filesystem;

namespace {

// Ticks until the run asks something of the window (at most `limit` ticks).
CalibrationStep RunUntilNot(CVolumeCalibration& cal, CalibrationStep step, int limit = 400) {
  CalibrationStep s = step;
  for (int i = 0; i < limit && s == step; ++i) s = cal.Tick();
  return s;
}

std::vector<int> Record(SetupBench& bench) { return bench.records[bench.device]; }

}  // namespace

TEST(VolumeCalibration, AutomaticRunOverEveryThreshold) {
  TempFolder tmp;
  for (int k = 0; k <= 31; ++k) {
    SCOPED_TRACE("K = " + std::to_string(k));
    SetupBench bench;
    bench.thresholdAbove = k;
    BenchAudio audio;  // no CD drive: the CD stage is left out
    CVolumeCalibration cal(bench, audio, false);
    cal.Open(true, 0);
    ASSERT_EQ(RunUntilNot(cal, CalibrationStep::Continue), CalibrationStep::Done);
    // The highest level at which the radio's input stayed below its threshold.
    EXPECT_EQ(Record(bench), (std::vector<int>{k < 16 ? -10 : 0, k, 30, 21}));
    EXPECT_EQ(bench.master[0], k);
    EXPECT_EQ(bench.gainState, k < 16 ? 0 : 1);
    cal.Close();
    EXPECT_EQ(bench.cd[0], 20);  // the CD output is back at its level of the opening
    EXPECT_EQ(bench.cd[1], 22);
  }
}

TEST(VolumeCalibration, CDStageByTheRecording) {
  TempFolder tmp;
  const int n = 88200;
  struct Case {
    const char* name;
    std::vector<std::int16_t> left, right;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"tone on both", Sine(440, 7000, n), Sine(440, 7000, n), true},
      {"one-sided", Sine(440, 7000, n), std::vector<std::int16_t>(n, 0), false},
      {"300 Hz", Sine(300, 7000, n), Sine(300, 7000, n), false},
      {"too quiet", Sine(440, 100, n), Sine(440, 100, n), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupBench bench;
    bench.thresholdAbove = 20;
    BenchAudio audio;
    const std::string disc = tmp.path() + "/disc";
    fs::create_directories(disc);
    std::FILE* marker = std::fopen((disc + "/velkcd.dat").c_str(), "w");  // ISO 9660 names in lower case
    std::fclose(marker);
    audio.driveFolders = {tmp.path() + "/empty", disc};
    audio.recordLeft = c.left;
    audio.recordRight = c.right;
    CVolumeCalibration cal(bench, audio, false);
    cal.Open(true, 0);
    ASSERT_EQ(RunUntilNot(cal, CalibrationStep::Continue), CalibrationStep::Done);
    // Usable: the CD output approximation ran (track 6 started twice) and found K again.
    EXPECT_EQ(audio.trackStarts, c.usable ? 2 : 1);
    EXPECT_EQ(Record(bench)[3], c.usable ? 20 : 21);
    EXPECT_FALSE(fs::exists(fs::path(audio.lastRecording).parent_path())) << "the run's folder is removed";
    EXPECT_EQ(audio.recordingFileMode, 0600) << "the recording's file is made afresh, private";
    cal.Close();
  }
  const std::string log = ReadFile(CVolumeCalibration::LogPath());
  EXPECT_NE(log.find("Recording CD 'vcd1'\r\n\r\n"), std::string::npos);
  EXPECT_NE(log.find("3: Volume set to 20\r\n"), std::string::npos);
}

TEST(VolumeCalibration, LogFiguresIgnoreTheLocale) {
  TempFolder tmp;
  // A comma-decimal locale, built into the test's own folder.
  const std::string locales = tmp.path() + "/locale";
  fs::create_directories(locales);
  // localedef may warn (and say so in its status) yet make the locale: setlocale decides.
  const int made = std::system(("localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1").c_str());
  (void)made;
  setenv("LOCPATH", locales.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");
  const std::string l = tmp.path() + "/l.wv", r = tmp.path() + "/r.wv";
  WriteRaw(l, Sine(440, 10000, 88200));
  WriteRaw(r, Sine(440, 10000, 88200));
  const RecordingAnalysis a = CVolumeCalibration::AnalyzeChannels(l, r, nullptr);
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  EXPECT_TRUE(a.usable);
  auto c = [](const char* format, double v) {  // printf in the C locale
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return std::string(text);
  };
  std::string want;
  for (int ch = 0; ch < 2; ++ch)
    want += std::string(ch ? "Right" : "Left") + ": ET = " + c("%f", a.et[ch]) + ", EBP = " + c("%f", a.ebp[ch]) +
            ", EBS = " + c("%f", a.ebs[ch]) + "\r\n\r\n";
  want += "leftAmplitude = -13.3dB, rightAmplitude = -13.3dB, balance = 0.0dB\r\n\r\n"
          "leftBand = 87.7dB, leftAmp = -0.0dB, rightBand = 87.7dB, rightAmp = -0.0dB\r\n\r\n";
  EXPECT_EQ(ReadFile(CVolumeCalibration::LogPath()), want);
  EXPECT_EQ(c("%f", a.ebs[0]), "0.290910");
}

TEST(VolumeCalibration, ManualAlternation) {
  TempFolder tmp;
  SetupBench bench;
  BenchAudio audio;
  CVolumeCalibration cal(bench, audio, false);
  cal.Open(false, 0);
  std::string seen;
  for (int i = 0; i < 16; ++i) {
    bench.radioVolume = 0;
    cal.Tick();
    EXPECT_EQ(bench.radioVolume, 50);  // forced every tick
    seen += audio.tone == 511 ? 'T' : bench.buzzer ? 'B' : '-';
  }
  // Each phase lasts four ticks: the computer's tone, then the radio's buzzer.
  EXPECT_EQ(seen, "---TTTTBBBBTTTTB");
  cal.SetMasterLevel(12);
  cal.StoreRecord();
  EXPECT_EQ(Record(bench), (std::vector<int>{0, 12, 30, 30}));
}

TEST(VolumeCalibration, MendedFaults) {
  TempFolder tmp;
  {
    SCOPED_TRACE("a threshold that cannot be read ends the run unstored and undone");
    for (bool clear : {true, false}) {
      SetupBench bench;
      bench.records[bench.device] = {-10, 24, 26, 27};
      bench.gainState = 0;
      BenchAudio audio;
      CVolumeCalibration cal(bench, audio, false);
      cal.Open(true, 0);
      (clear ? bench.failClear : bench.failQuery) = true;
      ASSERT_EQ(RunUntilNot(cal, CalibrationStep::Continue), CalibrationStep::Failed);
      EXPECT_FALSE(cal.FailureText().empty());
      EXPECT_EQ(Record(bench), (std::vector<int>{-10, 24, 26, 27}));
      EXPECT_EQ(bench.master[0], 20);  // the level of the opening, not the last probe
      EXPECT_EQ(bench.wave[0], 25);
      EXPECT_EQ(bench.gainState, 0);
    }
  }
  {
    SCOPED_TRACE("a CD level that could not be read is neither restored nor stored");
    SetupBench bench;
    bench.records[bench.device] = {0, 24, 26, 27};
    bench.failCDOut = true;
    BenchAudio audio;
    CVolumeCalibration cal(bench, audio, false);
    cal.Open(true, 0);
    ASSERT_EQ(RunUntilNot(cal, CalibrationStep::Continue), CalibrationStep::Done);
    EXPECT_EQ(Record(bench)[3], 27);
    bench.failCDOut = false;
    bench.cd[0] = bench.cd[1] = 9;
    cal.Close();
    EXPECT_EQ(bench.cd[0], 9);
  }
  {
    SCOPED_TRACE("Cancel puts back the levels and the gain of the opening");
    SetupBench bench;
    bench.thresholdAbove = 3;
    BenchAudio audio;
    CVolumeCalibration cal(bench, audio, false);
    cal.Open(true, 0);
    for (int i = 0; i < 30; ++i) cal.Tick();
    ASSERT_EQ(bench.gainState, 0);  // the second run is under way
    cal.Cancel();
    cal.Close();
    EXPECT_EQ(bench.master[0], 20);
    EXPECT_EQ(bench.wave[0], 25);
    EXPECT_EQ(bench.gainState, 1);
    EXPECT_EQ(bench.cd[0], 20);
    EXPECT_TRUE(bench.records.count(bench.device) == 0 || Record(bench) == (std::vector<int>{0, 28, 30, 30}));
  }
  {
    SCOPED_TRACE("channel files that exist already fail the analysis");
    SetupBench bench;
    BenchAudio audio;
    CVolumeCalibration cal(bench, audio, false);
    const std::string run = tmp.path() + "/run";
    fs::create_directories(run);
    WriteStereoWav(run + "/rec.wv", Sine(440, 7000, 88200), Sine(440, 7000, 88200));
    fs::create_symlink(tmp.path() + "/elsewhere", run + "/left.wv");
    EXPECT_FALSE(cal.AnalyzeRecording(run).usable);
    EXPECT_FALSE(fs::exists(tmp.path() + "/elsewhere"));
    fs::remove(run + "/left.wv");
    EXPECT_TRUE(cal.AnalyzeRecording(run).usable);
  }
}

TEST(VolumeCalibration, WizardAsksForTheDisc) {
  TempFolder tmp;
  SetupBench bench;
  bench.thresholdAbove = 25;
  BenchAudio audio;
  const std::string disc = tmp.path() + "/disc";
  fs::create_directories(disc);
  audio.driveFolders = {disc};
  audio.recordLeft = audio.recordRight = Sine(440, 7000, 88200);
  CVolumeCalibration cal(bench, audio, true);
  cal.Open(true, 0);
  ASSERT_EQ(RunUntilNot(cal, CalibrationStep::Continue), CalibrationStep::AskForDisc);
  cal.DiscAnswer(true);
  EXPECT_EQ(cal.Tick(), CalibrationStep::AskForDisc);  // OK with the disc still missing asks again
  std::fclose(std::fopen((disc + "/VELKCD.DAT").c_str(), "w"));
  cal.DiscAnswer(true);
  ASSERT_EQ(RunUntilNot(cal, CalibrationStep::Continue), CalibrationStep::Done);
  EXPECT_EQ(Record(bench), (std::vector<int>{0, 25, 30, 25}));
}
