/*
 * Runs the audiotool program as a child process and judges it by its exit status and the text it
 * prints. The tests make a WAV file in a temporary folder, pass source and target strings on the
 * command line, and search the captured output for event lines. Positions in those lines are
 * milliseconds, except for progress, which is in seconds.
 */
#include "AudioTestUtil.h"

#include <gtest/gtest.h>

using namespace audiotest;

namespace {
// Without HALVIO_BIN_DIR the path is relative, so the tests then depend on the folder they are
// started from.
std::string Tool() {
  const char* bin = std::getenv("HALVIO_BIN_DIR");
  return std::string(bin ? bin : "../bin") + "/audiotool";
}
}  // namespace

TEST(AudioTool, RunsGraphsFromStringsAndPrintsTheirEvents) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  WriteWav(dir / "in.wav", f, TestSignal(f, 3.0));
  std::string out;
  ASSERT_EQ(RunProgram({Tool(), "wav," + dir / "in.wav", "mp3,2,128000,0," + dir / "out.mp3"}, &out), 0) << out;
  EXPECT_NE(out.find("length 3000 ms"), std::string::npos) << out;
  EXPECT_NE(out.find("finished at 3000 ms"), std::string::npos) << out;

  // Plays the MP3 that the first run wrote, so this step needs that run to have succeeded.
  ASSERT_EQ(RunProgram({Tool(), "mp3," + dir / "out.mp3", "virtual:8", "--seek", "1000", "--pause-at", "2000",
                        "--resume-after", "50"},
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("seek 1000 ms: ok"), std::string::npos) << out;
  // Matches just the first digit, because the pause lands at or somewhat after the 2000 ms asked
  // for; 2040 would pass too.
  EXPECT_NE(out.find("paused at 2"), std::string::npos) << out;
  EXPECT_NE(out.find("ended at"), std::string::npos) << out;
  EXPECT_NE(out.find("\ndone\n"), std::string::npos) << out;

  EXPECT_EQ(RunProgram({Tool(), "wav," + dir / "missing.wav", "virtual"}, &out), 1);
  EXPECT_NE(out.find("cannot open source"), std::string::npos) << out;
  // A missing target argument gives status 2, distinct from the 1 for a source that cannot be
  // opened.
  EXPECT_EQ(RunProgram({Tool(), "wav," + dir / "in.wav"}, &out), 2);
}

// A conversion into a file runs flat out, yet a pause holds it where it is: nothing is
// converted while it is paused, and it goes on to the end when resumed.
TEST(AudioTool, PauseHoldsAFastConversion) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  WriteWav(dir / "in.wav", f, TestSignal(f, 30.0));
  std::string out;
  ASSERT_EQ(RunProgram({Tool(), "wav," + dir / "in.wav", "mp3,2,128000,0," + dir / "out.mp3", "--pause-at", "10000",
                        "--resume-after", "200"},
                       &out),
            0)
      << out;
  const size_t paused = out.find("paused at "), resumed = out.find("resumed at ");
  ASSERT_NE(paused, std::string::npos) << out;
  ASSERT_NE(resumed, std::string::npos) << out;
  // Skips the 10 characters of "paused at "; stol then reads the digits and stops at the first
  // other character.
  const long at = std::stol(out.substr(paused + 10));
  EXPECT_GE(at, 10000) << out;
  // A position below the full 30 s proves that the pause took hold before the conversion was over.
  EXPECT_LT(at, 30000) << out;
  EXPECT_EQ(std::stol(out.substr(resumed + 11)), at) << out;
  // Progress reported while paused is never past where it was held.
  for (size_t p = out.find("progress ", paused); p < resumed; p = out.find("progress ", p + 1))
    EXPECT_LE(std::stol(out.substr(p + 9)) * 1000, at) << out;
  // Searching from the resume line shows that the end came after it and not during the pause.
  EXPECT_NE(out.find("finished at 30000 ms", resumed), std::string::npos) << out;
}
