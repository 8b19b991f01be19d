#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioGraphRunner.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/SoundOut.h"
#include "AudioTestUtil.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace audiotest;

namespace {
struct Played {
  TempDir dir;
  VirtualCard card;
  CSoundOut* out = CSoundOut::Create();
  explicit Played(double speed) : card(speed) {}
  ~Played() { out->Release(); }

  std::vector<BYTE> MakeWav(const std::string& name, const WAVEFORMATEX& f, double seconds) {
    auto pcm = TestSignal(f, seconds);
    WriteWav(dir / name, f, pcm);
    return pcm;
  }
  IAudioGraph* Graph(const std::string& name) {
    std::string s;
    IAudioProducer* p = CreateAudioProducer(MakeWAVFileSource(s, (dir / name).c_str()));
    if (!p) return nullptr;
    IAudioGraph* g = CAudioGraphPCA::Create(p, out);
    p->Release();
    return g;
  }
};

std::vector<BYTE> Slice(const std::vector<BYTE>& v, size_t from, size_t n) {
  return std::vector<BYTE>(v.begin() + from, v.begin() + std::min(v.size(), from + n));
}
}  // namespace

TEST(SoundOut, WavPlaysThroughTheGraphSampleForSample) {
  Played t(8.0);
  const WAVEFORMATEX f = MakePcmFormat(22050, 16, 2);
  const auto pcm = t.MakeWav("a.wav", f, 12.0);  // longer than the ring: it wraps
  IAudioGraph* g = t.Graph("a.wav");
  ASSERT_NE(g, nullptr);
  {
    AudioGraphRunner runner(g, 5);
    ASSERT_TRUE(runner.WaitEnd(15000));
    EXPECT_EQ(runner.Error(), S_OK);
    EXPECT_GE(g->GetPosition(), 11.0);
  }
  g->Release();
  EXPECT_FALSE(t.out->HasDevice());
  const auto played = t.card.card->Played();
  EXPECT_TRUE(SameWaveFormat(t.card.card->PlayedFormat(), f));
  const long long at = Find(played, pcm);
  EXPECT_GE(at, 0) << "the file's samples do not come out whole and in order";
}

TEST(SoundOut, PauseResumeAndSeekLandWhereAsked) {
  Played t(8.0);
  const WAVEFORMATEX f = MakePcmFormat(22050, 16, 2);
  const auto pcm = t.MakeWav("a.wav", f, 10.0);
  IAudioGraph* g = t.Graph("a.wav");
  ASSERT_NE(g, nullptr);
  size_t atSeek = 0;
  {
    AudioGraphRunner runner(g, 5);
    ASSERT_TRUE(runner.WaitPosition(2.0, 10000));
    ASSERT_EQ(runner.Pause(), S_OK);
    EXPECT_EQ(g->GetState(), AGS_PAUSED);
    const size_t paused = t.card.card->Played().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // 1.2 s of card time
    EXPECT_EQ(t.card.card->Played().size(), paused) << "the card went on playing while paused";
    ASSERT_EQ(runner.Play(), S_OK);
    ASSERT_TRUE(runner.WaitPosition(4.0, 10000));
    // Everything so far came out whole across the pause.
    const auto before = t.card.card->Played();
    EXPECT_GE(Find(before, Slice(pcm, 0, 3 * f.nAvgBytesPerSec)), 0);
    atSeek = before.size();
    ASSERT_EQ(runner.Seek(6.0), S_OK);
    EXPECT_EQ(runner.Seek(-1.0), E_FAIL);
    EXPECT_EQ(g->GetState(), AGS_PAUSED);
    ASSERT_EQ(runner.Play(), S_OK);
    ASSERT_TRUE(runner.WaitEnd(15000));
    EXPECT_GE(g->GetPosition(), 9.0);
  }
  g->Release();
  const auto played = t.card.card->Played();
  // After the seek the card plays the file from 6 s on, to its end.
  const long long resumed = Find(played, Slice(pcm, 6 * f.nAvgBytesPerSec, 4 * f.nAvgBytesPerSec), atSeek);
  EXPECT_GE(resumed, 0);
  // And nothing of 4.5-5.5 s (skipped) plays after the seek.
  EXPECT_LT(Find(played, Slice(pcm, 5 * f.nAvgBytesPerSec, 4096), atSeek + f.nAvgBytesPerSec), 0);
}

TEST(SoundOut, SecondStreamQueuesWithoutAGapAndAThirdWaits) {
  Played t(8.0);
  const WAVEFORMATEX f = MakePcmFormat(22050, 16, 2);
  const auto one = t.MakeWav("1.wav", f, 3.0);
  const auto two = t.MakeWav("2.wav", f, 3.0);
  t.MakeWav("3.wav", f, 1.0);
  const WAVEFORMATEX other = MakePcmFormat(44100, 16, 2);
  t.MakeWav("other.wav", other, 1.0);
  TraceCapture traces;
  IAudioGraph* g1 = t.Graph("1.wav");
  IAudioGraph* g2 = t.Graph("2.wav");
  ASSERT_TRUE(g1 && g2);
  EXPECT_EQ(t.out->StreamCount(), 2);
  // A third stream, or another format, must wait; the graph is made without a stream.
  IAudioGraph* g3 = t.Graph("3.wav");
  ASSERT_NE(g3, nullptr);
  EXPECT_TRUE(traces.Contains("New stream will have to wait (COUNT)\n"));
  EXPECT_DOUBLE_EQ(g3->GetPosition(), -1.0);
  g3->Release();
  IAudioGraph* g4 = nullptr;
  {
    auto r1 = std::make_unique<AudioGraphRunner>(g1, 5);
    AudioGraphRunner r2(g2, 5);
    ASSERT_TRUE(r1->WaitEnd(10000));
    r1.reset();
    g1->Release();  // the engine drops a finished graph; its stream leaves the output
    g1 = nullptr;
    EXPECT_EQ(t.out->StreamCount(), 1);
    g4 = t.Graph("other.wav");
    ASSERT_NE(g4, nullptr);
    EXPECT_TRUE(traces.Contains("New stream will have to wait (FMT)\n"));
    int wants = 1;
    EXPECT_EQ(g4->WantsInput(&wants), S_OK);  // asks again, still refused
    EXPECT_EQ(wants, 0);
    EXPECT_DOUBLE_EQ(g4->GetPosition(), -1.0);
    ASSERT_TRUE(r2.WaitEnd(10000));
  }
  g2->Release();
  // Once the output is free, the waiting graph's stream is accepted in its own format.
  int wants = 1;
  EXPECT_EQ(g4->WantsInput(&wants), S_OK);
  EXPECT_DOUBLE_EQ(g4->GetPosition(), 0.0);
  EXPECT_TRUE(t.out->HasDevice());
  g4->Release();
  auto both = one;
  both.insert(both.end(), two.begin(), two.end());
  EXPECT_GE(Find(t.card.card->Played(), both), 0) << "the second stream did not follow the first seamlessly";
}

TEST(SoundOut, LoneStreamStartsOnlyWithTwoSecondsOrItsEnd) {
  VirtualCard card(8.0);
  TraceCapture traces;
  CSoundOut* out = CSoundOut::Create();
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  AudioStreamInfo info;
  info.source = "wav,x.wav";
  info.format = f;
  ISoundBuffer* b = nullptr;
  ASSERT_EQ(out->NewStream(&info, &b), S_OK);
  EXPECT_EQ(b->GetSize(), 10 * 176400);
  ASSERT_EQ(b->Write(nullptr, 176400 * 3 / 2), S_OK);
  EXPECT_EQ(out->Update(), 1);
  EXPECT_TRUE(traces.Contains("Delaying queueing of new stream.\n"));
  EXPECT_EQ(b->GetStreamInfo()->admitted, 0);
  EXPECT_EQ(b->GetUsed(), 176400 * 3 / 2);
  ASSERT_EQ(b->Write(nullptr, 176400 / 2), S_OK);
  EXPECT_EQ(out->Update(), 1);
  EXPECT_TRUE(traces.Contains("Allowing new stream to queue.\n"));
  EXPECT_EQ(b->GetUsed(), 0);
  EXPECT_EQ(b->GetStreamInfo()->inDevice, 2 * 176400);
  // Resync of a stream that is not the first changes nothing.
  ISoundBuffer* other = nullptr;
  ASSERT_EQ(out->NewStream(&info, &other), S_OK);
  EXPECT_EQ(out->Resync(other, 0), S_OK);
  EXPECT_EQ(b->GetStreamInfo()->inDevice, 2 * 176400);
  out->ReleaseStream(other);
  other->Release();
  out->ReleaseStream(b);
  b->Release();
  EXPECT_FALSE(out->HasDevice());
  EXPECT_TRUE(traces.Contains("No more streams, deleting WaveOut device.\n"));
  out->Release();
}

TEST(SoundOut, MachineWithoutSoundCardReportsTheDeviceError) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(8000, 16, 1);
  WriteWav(dir / "a.wav", f, TestSignal(f, 0.5));
  TraceCapture traces;
  VirtualCard card;
  card.card->SetOpenFails(true);
  CSoundOut* out = CSoundOut::Create();
  AudioStreamInfo info;
  info.format = f;
  ISoundBuffer* b = nullptr;
  EXPECT_EQ(out->NewStream(&info, &b), E_WAVEOUT_OPEN);
  EXPECT_EQ(b, nullptr);
  EXPECT_TRUE(traces.Contains("Unable to open wave out device!\n"));
  IAudioProducer* p = CreateAudioProducer("wav," + dir / "a.wav");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(CAudioGraphPCA::Create(p, out), nullptr);
  EXPECT_TRUE(traces.Contains("Error creating stream.\n"));
  // An ALSA device that does not exist answers the same way.
  VirtualSoundCard::Install(nullptr);
  setenv("HALVIO_ALSA_DEVICE", "halvio_no_such_device", 1);
  EXPECT_EQ(out->NewStream(&info, &b), E_WAVEOUT_OPEN);
  unsetenv("HALVIO_ALSA_DEVICE");
  EXPECT_FALSE(out->HasDevice());
  p->Release();
  out->Release();
}

TEST(SoundOut, AlsaPathDeliversTheStreamToAFileSink) {
  // ALSA's file plugin over its null device: it never paces, but it keeps what it was given.
  TempDir dir;
  VirtualSoundCard::Install(nullptr);
  const WAVEFORMATEX f = MakePcmFormat(22050, 16, 2);
  const auto pcm = TestSignal(f, 1.0);
  WriteWav(dir / "a.wav", f, pcm);
  const std::string raw = dir / "alsa.raw";
  setenv("HALVIO_ALSA_DEVICE", ("file:'" + raw + "',raw").c_str(), 1);
  CSoundOut* out = CSoundOut::Create();
  IAudioProducer* p = CreateAudioProducer("wav," + dir / "a.wav");
  ASSERT_NE(p, nullptr);
  IAudioGraph* g = CAudioGraphPCA::Create(p, out);
  p->Release();
  ASSERT_NE(g, nullptr);
  {
    AudioGraphRunner runner(g, 5);
    EXPECT_TRUE(runner.WaitEnd(10000));
  }
  g->Release();
  out->Release();
  unsetenv("HALVIO_ALSA_DEVICE");
  EXPECT_GE(Find(ReadFile(raw), pcm), 0);
}
