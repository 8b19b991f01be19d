/*
 * Checks the comma-separated strings that name audio sources and targets, and the factories that
 * turn them into objects. A builder fills the caller's string and its result can go straight into
 * a factory. The factory picks a class by the first field and returns null when the kind is
 * unknown or the object cannot be made.
 */
#include "VidirIzo/AudioStrings.h"
#include "AudioTestUtil.h"

#include <gtest/gtest.h>

using namespace audiotest;

TEST(AudioStrings, BuildersWriteTheGrammar) {
  std::string s;
  EXPECT_EQ(MakeMP3FileTarget(s, 0, 192000, 1, "/music/a.mp3"), "mp3,0,192000,1,/music/a.mp3");
  EXPECT_EQ(MakeACDTrackSource(s, 3, 4), "acd,3,4");
  EXPECT_EQ(MakeDCDRangeSource(s, 2, 150, 7500), "dcd,2,150,7500");
  EXPECT_EQ(MakeDCDDriveSource(s, 1), "dcd,1");
  EXPECT_EQ(MakeRecordSource(s, 0, 44100, 16, 2, 5.0), "rec,0,44100,16,2,5.000000");
  // A null file name becomes an empty field, and the comma after the kind stays.
  EXPECT_EQ(MakeDSAFileSource(s, nullptr), "dsa,");
  // A comma or quote in a file name survives the round trip.
  MakeWAVFileTarget(s, "/tmp/a, \"b\".wav");
  // The name holds a comma itself, so two fields here show that the split does not cut it.
  auto fields = SplitAudioString(s);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], "wav");
  EXPECT_EQ(fields[1], "/tmp/a, \"b\".wav");
}

TEST(AudioStrings, FactoriesChooseByKindIgnoringCase) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(8000, 16, 1);
  WriteWav(dir / "a.wav", f, TestSignal(f, 0.5));
  std::string s;
  IAudioProducer* p = CreateAudioProducer("WAV," + dir / "a.wav");
  ASSERT_NE(p, nullptr);
  // The source string comes back as given, with its capitals, although the kind is matched without
  // regard to case.
  EXPECT_EQ(p->GetSource(), "WAV," + dir / "a.wav");
  p->Release();
  // The file exists and opens as "wav" above, so the refusal comes from the "dsa" kind in this
  // factory.
  EXPECT_EQ(CreateAudioProducer(MakeDSAFileSource(s, (dir / "a.wav").c_str())), nullptr);
  EXPECT_EQ(CreateAudioProducer(MakeACDTrackSource(s, 1, 1)), nullptr);
  EXPECT_EQ(CreateAudioProducer(""), nullptr);
  EXPECT_EQ(CreateAudioProducer("dcd,987654,0"), nullptr);  // no such drive
  EXPECT_EQ(CreateAudioProducer("mp3,"), nullptr);  // an empty file name reaches the producer and fails

  // The writer receives the full name, comma and all.
  const std::string target = dir / "out, 1.wav";
  IAudioConsumer* c = CreateAudioConsumer(MakeWAVFileTarget(s, target.c_str()), f);
  ASSERT_NE(c, nullptr);
  c->Release();
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(CreateAudioConsumer("ogg," + dir / "x.ogg", f), nullptr);
}
