#include "AudioTestUtil.h"

#include <gtest/gtest.h>

using namespace audiotest;

namespace {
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

  ASSERT_EQ(RunProgram({Tool(), "mp3," + dir / "out.mp3", "virtual:8", "--seek", "1000", "--pause-at", "2000",
                        "--resume-after", "50"},
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("seek 1000 ms: ok"), std::string::npos) << out;
  EXPECT_NE(out.find("paused at 2"), std::string::npos) << out;
  EXPECT_NE(out.find("ended at"), std::string::npos) << out;
  EXPECT_NE(out.find("\ndone\n"), std::string::npos) << out;

  EXPECT_EQ(RunProgram({Tool(), "wav," + dir / "missing.wav", "virtual"}, &out), 1);
  EXPECT_NE(out.find("cannot open source"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({Tool(), "wav," + dir / "in.wav"}, &out), 2);
}
