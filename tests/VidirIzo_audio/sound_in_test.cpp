/*
 * Records from a virtual sound card through an audio graph into a WAV file and compares the file
 * with the card's input; also checks which source strings CSoundInProducer accepts. The card runs
 * at 25 times real speed, so 5 s of sound take about 0.2 s.
 */
#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioGraphRunner.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/SoundBufferCirc.h"
#include "VidirIzo/SoundInProducer.h"
#include "AudioTestUtil.h"

#include <gtest/gtest.h>

using namespace audiotest;

TEST(SoundInProducer, RecordsTheDurationIntoAWavFile) {
  TempDir dir;
  VirtualCard card(25.0);
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  const auto input = TestSignal(f, 0.5);
  card.card->SetInput(input);
  std::string src, dst;
  CSoundInProducer* rec = CSoundInProducer::Create(MakeRecordSource(src, 0, 44100, 16, 2, 5.0));
  ASSERT_NE(rec, nullptr);
  // A fifth of a second at 176400 bytes a second.
  EXPECT_EQ(rec->HeaderBytes(), 35280u);
  EXPECT_DOUBLE_EQ(rec->GetLength(), 99999.0);
  EXPECT_EQ(rec->Seek(1.0), E_FAIL);
  WAVEFORMATEX got{};
  ASSERT_EQ(rec->GetFormat(&got), S_OK);
  EXPECT_TRUE(SameWaveFormat(got, f));
  IAudioConsumer* writer = CreateAudioConsumer(MakeWAVFileTarget(dst, (dir / "rec.wav").c_str()), got);
  ASSERT_NE(writer, nullptr);
  IAudioGraph* g = CAudioGraphPCA::Create(rec, writer);
  // The graph keeps its own references, so these can go before it runs.
  rec->Release();
  writer->Release();
  ASSERT_NE(g, nullptr);
  {
    AudioGraphRunner runner(g, 5);
    ASSERT_TRUE(runner.WaitEnd(10000));
    EXPECT_EQ(g->GetState(), AGS_FINISHED);
  }
  g->Release();
  const auto file = ReadFile(dir / "rec.wav");
  ASSERT_EQ(file.size(), 46u + 5 * 176400);
  // The recording is the card's input, looped, from its first byte.
  for (size_t i = 0; i < 5 * 176400; i += 997) ASSERT_EQ(file[46 + i], input[i % input.size()]) << i;
}

TEST(SoundInProducer, ParsesItsSource) {
  VirtualCard card(25.0);
  std::string s;
  CSoundInProducer* rec = CSoundInProducer::Create(MakeRecordSource(s, 0, 11025, 8, 1, 0.5));
  ASSERT_NE(rec, nullptr);
  // 11025 one-byte samples a second for 0.5 s are 5512.5 bytes, cut to 5512.
  EXPECT_EQ(rec->Remaining() + 0, 5512);
  rec->Release();
  EXPECT_EQ(CSoundInProducer::Create(MakeRecordSource(s, 0, 44100, 16, 0, 1.0)), nullptr);
  EXPECT_EQ(CSoundInProducer::Create("rec"), nullptr);
  EXPECT_EQ(CSoundInProducer::Create("wav,0,44100,16,2,1.0"), nullptr);
  card.card->SetOpenFails(true);
  EXPECT_EQ(CSoundInProducer::Create(MakeRecordSource(s, 0, 44100, 16, 2, 1.0)), nullptr);
}
