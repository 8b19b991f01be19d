#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioGraphRunner.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/FileProducers.h"
#include "VidirIzo/SoundBufferCirc.h"
#include "VidirIzo/SoundOut.h"
#include "MP3ParseLib/IMP3Parser.h"
#include "AudioTestUtil.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

using namespace audiotest;

namespace {
// An MP3 made by the lame program from a WAV made here.
std::string MakeMp3(const TempDir& dir, const std::string& name, const WAVEFORMATEX& f, double seconds) {
  WriteWav(dir / (name + ".wav"), f, TestSignal(f, seconds));
  std::string log;
  EXPECT_EQ(RunProgram({"lame", "--quiet", "-b", "128", dir / (name + ".wav"), dir / name}, &log), 0) << log;
  return dir / name;
}

// What mpg123 decodes from the file, as raw 16-bit PCM.
std::vector<BYTE> Mpg123Decode(const TempDir& dir, const std::string& mp3) {
  std::string log;
  const std::string raw = dir / "decoded.raw";
  EXPECT_EQ(RunProgram({"mpg123", "-q", "-s", "-w", raw, mp3}, &log), 0) << log;
  // -w writes a WAV; its data starts after the 44-byte header mpg123 writes.
  auto bytes = ReadFile(raw);
  return bytes.size() > 44 ? std::vector<BYTE>(bytes.begin() + 44, bytes.end()) : std::vector<BYTE>();
}
}  // namespace

TEST(MP3Producer, SourceErrorsAreTraced) {
  TraceCapture traces;
  EXPECT_EQ(CMP3Producer::Create("mp3"), nullptr);
  EXPECT_TRUE(traces.Contains("CMP3Producer> Invalid Device Name.\n"));
  EXPECT_EQ(CMP3Producer::Create("wav,/tmp/x.wav"), nullptr);
  EXPECT_TRUE(traces.Contains("CMP3Producer> Not MP3 Device.\n"));
  EXPECT_EQ(CMP3Producer::Create("mp3,/no/such/file.mp3"), nullptr);
}

TEST(MP3Producer, PlaysAsTheOutsideDecoderDecodes) {
  TempDir dir;
  VirtualCard card(16.0);
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  const std::string mp3 = MakeMp3(dir, "a.mp3", f, 4.0);
  const auto reference = Mpg123Decode(dir, mp3);
  ASSERT_GT(reference.size(), 3u * 176400);
  std::string s;
  IAudioProducer* p = CreateAudioProducer(MakeMP3FileSource(s, mp3.c_str()));
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p->GetLength(), 4.0, 0.1);
  CSoundOut* out = CSoundOut::Create();
  IAudioGraph* g = CAudioGraphPCA::Create(p, out);
  p->Release();
  ASSERT_NE(g, nullptr);
  {
    AudioGraphRunner runner(g, 5);
    ASSERT_TRUE(runner.WaitEnd(15000));
    EXPECT_EQ(runner.Error(), S_OK);
  }
  g->Release();
  out->Release();
  const auto played = card.card->Played();
  // The decoders may differ in how much of the encoder delay they trim; the body must match.
  const std::vector<BYTE> body(reference.begin() + 176400, reference.begin() + 3 * 176400);
  EXPECT_GE(Find(played, body), 0);
}

TEST(MP3Producer, ReadsWholeFramesAndPrimesAnEighthSecond) {
  TempDir dir;
  const WAVEFORMATEX low = MakePcmFormat(22050, 16, 2);
  const std::string mp3 = MakeMp3(dir, "low.mp3", low, 2.0);
  IAudioProducer* p = CMP3Producer::Create("MP3," + mp3);
  ASSERT_NE(p, nullptr);
  WAVEFORMATEX got{};
  ASSERT_EQ(p->GetFormat(&got), S_OK);
  EXPECT_EQ(got.nSamplesPerSec, 22050u);
  EXPECT_EQ(got.cbSize, 18);
  AudioStreamInfo info;
  info.format = got;
  CSoundBufferCirc* b = CSoundBufferCirc::Create(info, 10000);
  // 576 samples of 4 bytes make a frame: 10000 bytes allow 4 frames.
  ASSERT_EQ(p->ReadToBuffer(nullptr, b, 10000), S_OK);
  EXPECT_LE(b->GetUsed(), 4 * 2304);
  EXPECT_GT(b->GetUsed(), 0);
  b->Release();
  p->Release();

  const WAVEFORMATEX cd = MakePcmFormat(44100, 16, 2);
  const std::string mp3cd = MakeMp3(dir, "cd.mp3", cd, 2.0);
  p = CMP3Producer::Create("mp3," + mp3cd);
  ASSERT_NE(p, nullptr);
  info.format = cd;
  b = CSoundBufferCirc::Create(info, 10000);
  ASSERT_EQ(p->FillBuffer(nullptr, b), S_OK);
  EXPECT_EQ(b->GetUsed(), 22048);
  // Seeking inside the length works; outside it fails.
  EXPECT_EQ(p->Seek(1.0), S_OK);
  EXPECT_DOUBLE_EQ(p->GetPosition(), 1.0);
  EXPECT_EQ(p->Seek(-1.0), E_FAIL);
  EXPECT_EQ(p->Seek(100.0), E_FAIL);
  // At the end of the stream the buffer is marked ended (the second's rest takes a few
  // hundred reads; a producer that never ends stops the loop).
  for (int reads = 0; !b->IsEnded(); ++reads) {
    ASSERT_LT(reads, 100000) << "the producer did not mark the buffer ended at the end of the stream";
    b->Read(nullptr, b->GetUsed());
    ASSERT_EQ(p->ReadToBuffer(nullptr, b, 0), S_OK);
  }
  b->Release();
  p->Release();
}

namespace {
// A decoder that opens fine and then keeps answering "success, no bytes".
class StuckDecoder final : public IMP3Parser {
 public:
  long AddRef() override { return ++refs; }
  long Release() override { return --refs; }
  HRESULT Open(const char*) override { return S_OK; }
  HRESULT IsVBR(int* out) override { *out = 0; return S_OK; }
  HRESULT GetDuration(double* s) override { *s = 10; return S_OK; }
  HRESULT GetBitRate(double* b) override { *b = 128000; return S_OK; }
  HRESULT GetChannels(int* c) override { *c = 2; return S_OK; }
  HRESULT IsMP3(int* out) override { *out = 1; return S_OK; }
  HRESULT ListTags(std::vector<std::string>&) override { return S_OK; }
  HRESULT GetTag(const char*, std::string&) override { return E_FAIL; }
  HRESULT SetTag(const char*, const char*) override { return E_FAIL; }
  HRESULT RemoveTag(const char*) override { return E_FAIL; }
  HRESULT UpdateTags() override { return S_OK; }
  HRESULT OpenDecoder() override { return S_OK; }
  HRESULT CloseDecoder() override { return S_OK; }
  HRESULT GetFormat(WAVEFORMATEX* f) override { *f = MakePcmFormat(44100, 16, 2); return S_OK; }
  HRESULT Seek(double) override { return S_OK; }
  HRESULT DecoderRead(BYTE*, int* size) override { ++reads; *size = 0; return S_OK; }
  int IsDecoderEof() override { return 0; }
  long refs = 1;
  int reads = 0;
};
}  // namespace

TEST(MP3Producer, DecoderThatGivesNothingEndsTheStreamWithAnError) {
  StuckDecoder decoder;
  CMP3Producer* p = CMP3Producer::CreateWithParser("mp3,stuck.mp3", &decoder);
  ASSERT_NE(p, nullptr);
  AudioStreamInfo info;
  info.format = MakePcmFormat(44100, 16, 2);
  CSoundBufferCirc* b = CSoundBufferCirc::Create(info, 10000);
  EXPECT_EQ(p->ReadToBuffer(nullptr, b, 0), E_FAIL);
  EXPECT_TRUE(b->IsEnded());
  EXPECT_EQ(decoder.reads, CMP3Producer::kMaxEmptyReads);
  // The buffer's lock was given back.
  EXPECT_EQ(b->Lock("test", 1, 0), S_OK);
  b->Unlock();
  EXPECT_EQ(p->FillBuffer(nullptr, b), E_FAIL);
  b->Release();
  p->Release();
  EXPECT_EQ(decoder.refs, 1);
}
