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

// --- Every sample exactly once, whatever the device's pace -------------------------------

namespace {
// A producer that hands over only a little at a time, so that the device runs dry between
// its deliveries (an underrun), as a slow disc or a busy machine makes it.
class TrickleProducer final : public RefCounted<IAudioProducer> {
 public:
  TrickleProducer(IAudioProducer* inner, int bytesPerPump) : m_inner(inner), m_bytes(bytesPerPump) {
    m_inner->AddRef();
  }
  HRESULT Dump(std::string& out) override { return m_inner->Dump(out); }
  HRESULT SetErrorCorrection(int flag) override { return m_inner->SetErrorCorrection(flag); }
  std::string GetSource() override { return m_inner->GetSource(); }
  HRESULT GetFormat(WAVEFORMATEX* format) override { return m_inner->GetFormat(format); }
  double GetLength() override { return m_inner->GetLength(); }
  HRESULT Seek(double seconds) override { return m_inner->Seek(seconds); }
  double GetPosition() override { return m_inner->GetPosition(); }
  HRESULT ReadToBuffer(PumpArg* hold, ISoundBuffer* buffer, int) override {
    return m_inner->ReadToBuffer(hold, buffer, m_bytes);
  }
  HRESULT FillBuffer(PumpArg* hold, ISoundBuffer* buffer) override { return m_inner->FillBuffer(hold, buffer); }

 private:
  ~TrickleProducer() override { m_inner->Release(); }
  IAudioProducer* m_inner;
  const int m_bytes;
};

// The two kinds of device: the clocked virtual card, and ALSA's file plugin over its null
// device, which takes data as fast as it is given and keeps every byte it got.
struct Device {
  bool unpaced;
  TempDir dir;
  std::unique_ptr<VirtualCard> card;
  explicit Device(bool alsaNull) : unpaced(alsaNull) {
    if (unpaced) {
      VirtualSoundCard::Install(nullptr);
      // Appended through a pipe, so that a device opened again (a seek) adds to what came before.
      setenv("HALVIO_ALSA_DEVICE", ("file:'|cat >>" + dir / "alsa.raw" + "',raw").c_str(), 1);
    } else {
      card = std::make_unique<VirtualCard>(8.0);
    }
  }
  ~Device() {
    if (unpaced) unsetenv("HALVIO_ALSA_DEVICE");
  }
  // What the device was given (ALSA's file is complete once the device is closed).
  std::vector<BYTE> Received() const { return unpaced ? ReadFile(dir / "alsa.raw") : card->card->Played(); }
};

std::string DeviceName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "AlsaNull" : "VirtualCard"; }

class EverySampleOnce : public ::testing::TestWithParam<bool> {
 protected:
  Device device{GetParam()};
  WAVEFORMATEX format = MakePcmFormat(22050, 16, 2);
  CSoundOut* out = CSoundOut::Create();
  ~EverySampleOnce() override {
    if (out) out->Release();
  }

  std::vector<BYTE> Wav(const std::string& name, double seconds, unsigned seed = 0) {
    auto pcm = TestSignal(format, seconds + seed * 0.01);
    pcm.resize(static_cast<size_t>(seconds * format.nSamplesPerSec) * format.nBlockAlign);
    WriteWav(device.dir / name, format, pcm);
    return pcm;
  }
  IAudioGraph* Graph(const std::string& name, int trickleBytes = 0) {
    IAudioProducer* p = CreateAudioProducer("wav," + device.dir / name);
    if (!p) return nullptr;
    if (trickleBytes) {
      IAudioProducer* slow = new TrickleProducer(p, trickleBytes);
      slow->AddRef();
      p->Release();
      p = slow;
    }
    IAudioGraph* g = CAudioGraphPCA::Create(p, out);
    p->Release();
    return g;
  }
  // One iteration of the engine's producer and consumer workers, on the test's thread.
  static void Step(IAudioGraph* g, bool feed = true) {
    int wants = 0;
    if (feed && SUCCEEDED(g->WantsInput(&wants)) && wants) g->PumpIn(nullptr, 0, 0);
    if (g->NeedsUpdate()) g->PumpOut(nullptr, 0);
  }
  // Pumps until `done` holds (true) or ten seconds pass (false).
  template <typename Done>
  bool PumpUntil(const std::vector<IAudioGraph*>& graphs, Done done, bool feed = true) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      for (IAudioGraph* g : graphs) Step(g, feed);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void PumpFor(IAudioGraph* g, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil({g}, [&] { return std::chrono::steady_clock::now() >= until; });
  }
  bool PumpToEnd(IAudioGraph* g) {
    return PumpUntil({g}, [&] { return !g->IsActive(); });
  }
  // The position reported never runs ahead of what the device has put out.
  void ExpectPositionWithinPlayed(IAudioGraph* g) {
    if (device.unpaced) return;  // the null device plays what it is given at once
    const AudioStreamInfo* info = out->GetStream() ? out->GetStream()->GetStreamInfo() : nullptr;
    if (info) {
      EXPECT_LE(info->consumed.load(), static_cast<long long>(device.card->card->Played().size()));
    }
    EXPECT_LE(g->GetPosition(), static_cast<double>(device.card->card->Played().size()) / format.nAvgBytesPerSec);
  }
  std::vector<BYTE> Finish() {
    out->Release();  // closes the device, which completes ALSA's file
    out = nullptr;
    return device.Received();
  }
};

// `got` is `want`, then nothing but silence: every sample once, in order, none made up.
::testing::AssertionResult WantThenSilence(const std::vector<BYTE>& got, const std::vector<BYTE>& want) {
  if (got.size() < want.size())
    return ::testing::AssertionFailure() << "the device got " << got.size() << " of " << want.size() << " bytes";
  const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
  if (diff.first != want.end())
    return ::testing::AssertionFailure() << "the device's bytes differ from the stream's at " << (diff.first - want.begin())
                                         << " of " << want.size() << " (got " << got.size() << ")";
  const auto noise = std::find_if(got.begin() + want.size(), got.end(), [](BYTE b) { return b != 0; });
  if (noise != got.end())
    return ::testing::AssertionFailure() << "sound after the stream's end, at " << (noise - got.begin());
  return ::testing::AssertionSuccess();
}

std::vector<BYTE> Join(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
}  // namespace

TEST_P(EverySampleOnce, WholeStreamAcrossPauseAndResume) {
  const auto pcm = Wav("a.wav", 6.0);
  IAudioGraph* g = Graph("a.wav");
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(PumpUntil({g}, [&] {
    ExpectPositionWithinPlayed(g);
    return g->GetPosition() >= 2.0;
  }));
  ASSERT_EQ(g->Pause(), S_OK);
  if (!device.unpaced) {
    // A held device neither drops nor plays what it was given.
    const size_t held = device.Received().size();
    PumpFor(g, 150);  // 1.2 s of card time
    EXPECT_EQ(device.Received().size(), held) << "the card went on playing while paused";
  }
  ASSERT_EQ(g->Play(), S_OK);
  ASSERT_TRUE(PumpToEnd(g));
  EXPECT_GE(g->GetPosition(), 5.0);
  g->Release();
  EXPECT_TRUE(WantThenSilence(Finish(), pcm));
}

TEST_P(EverySampleOnce, SeekSplicesTheStreamWithoutRepeats) {
  // The seek point lies well beyond what the device can have been given by then: a null
  // device takes the whole queue at once, and a loaded machine lets it run seconds ahead of
  // the position.
  const auto pcm = Wav("a.wav", 12.0);
  IAudioGraph* g = Graph("a.wav");
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(PumpUntil({g}, [&] { return g->GetPosition() >= 1.0; }));
  ASSERT_EQ(g->Seek(9.0, 0), S_OK);
  ASSERT_TRUE(PumpToEnd(g));
  g->Release();
  const auto got = Finish();
  // Some of the start, cut where the seek dropped the device's queue, then 9 s on to the end.
  const std::vector<BYTE> tail(pcm.begin() + 9 * format.nAvgBytesPerSec, pcm.end());
  const long long at = Find(got, tail);
  ASSERT_GE(at, 0) << "the stream from the seek point on did not arrive whole";
  EXPECT_EQ(at % format.nBlockAlign, 0);
  EXPECT_LE(at, 9LL * format.nAvgBytesPerSec);
  EXPECT_TRUE(WantThenSilence(got, Join(std::vector<BYTE>(pcm.begin(), pcm.begin() + at), tail)));
}

TEST_P(EverySampleOnce, QueuedStreamFollowsBackToBack) {
  const auto one = Wav("1.wav", 3.0);
  const auto two = Wav("2.wav", 2.0, 7);
  IAudioGraph* g1 = Graph("1.wav");
  IAudioGraph* g2 = Graph("2.wav");
  ASSERT_TRUE(g1 && g2);
  ASSERT_EQ(out->StreamCount(), 2);
  ASSERT_TRUE(PumpUntil({g1, g2}, [&] { return !g1->IsActive(); }));
  g1->Release();  // the engine drops the ended graph; the queued one plays on
  ASSERT_TRUE(PumpToEnd(g2));
  g2->Release();
  EXPECT_TRUE(WantThenSilence(Finish(), Join(one, two)));
}

TEST_P(EverySampleOnce, SlowProducerUnderrunsWithoutRepeatsOrLosses) {
  const auto pcm = Wav("a.wav", 3.0);
  // A twentieth of a second per delivery, fed every tenth step: slower than the card plays.
  IAudioGraph* g = Graph("a.wav", format.nAvgBytesPerSec / 20);
  ASSERT_NE(g, nullptr);
  int step = 0;
  bool ranDry = false;
  ASSERT_TRUE(PumpUntil(
      {g},
      [&] {
        ExpectPositionWithinPlayed(g);
        ISoundBuffer* b = out->GetStream();
        if (b && b->GetStreamInfo()->admitted && !b->IsEnded() && b->GetUsed() == 0 && b->GetStreamInfo()->inDevice == 0)
          ranDry = true;  // the device has played all it was given and the stream goes on
        if (++step % 10 == 0) {
          int wants = 0;
          if (SUCCEEDED(g->WantsInput(&wants)) && wants) g->PumpIn(nullptr, 0, 0);
        }
        return !g->IsActive();
      },
      false));
  EXPECT_TRUE(ranDry) << "the producer never fell behind the device";
  g->Release();
  EXPECT_TRUE(WantThenSilence(Finish(), pcm));
}

INSTANTIATE_TEST_SUITE_P(Devices, EverySampleOnce, ::testing::Values(false, true), DeviceName);
