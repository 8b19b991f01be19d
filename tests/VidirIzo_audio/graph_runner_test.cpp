// A seek during a conversion that runs flat out is taken between two pumps: the written file
// holds the source up to where the seek was asked and then the source from the sought point
// on, each frame once.
#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioGraphRunner.h"
#include "VidirIzo/AudioStrings.h"
#include "AudioTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

using namespace audiotest;

namespace {

constexpr long kRate = 44100;

// Stereo 16-bit frames that carry their own index: left the low half, right the high half.
std::vector<BYTE> IndexedFrames(long frames) {
  std::vector<BYTE> pcm(static_cast<size_t>(frames) * 4);
  for (long i = 0; i < frames; ++i) {
    const auto v = static_cast<uint32_t>(i);
    std::memcpy(pcm.data() + static_cast<size_t>(i) * 4, &v, 4);  // little-endian halves
  }
  return pcm;
}

// The frame indexes a WAV file holds, read from its data chunk.
std::vector<long> FrameIndexes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(std::filesystem::file_size(path));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const char* data = "data";
  auto at = std::search(bytes.begin(), bytes.end(), data, data + 4);
  std::vector<long> out;
  if (bytes.end() - at < 8) return out;
  const size_t from = static_cast<size_t>(at - bytes.begin()) + 8;
  out.resize((bytes.size() - from) / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + from + i * 4, 4);
    out[i] = static_cast<long>(v);
  }
  return out;
}

IAudioGraph* WavToWav(const std::string& in, const std::string& out) {
  std::string s, t;
  IAudioProducer* producer = CreateAudioProducer(MakeWAVFileSource(s, in.c_str()));
  if (!producer) return nullptr;
  WAVEFORMATEX f{};
  producer->GetFormat(&f);
  IAudioConsumer* consumer = CreateAudioConsumer(MakeWAVFileTarget(t, out.c_str()), f);
  IAudioGraph* graph = consumer ? CAudioGraphPCA::Create(producer, consumer) : nullptr;
  producer->Release();
  if (consumer) consumer->Release();
  return graph;
}

// Where the written frames jump: they are 0 .. jump-1 and then seekTo .. total-1, each once;
// -1 when they are anything else.
long JumpOnce(const std::vector<long>& frames, long seekTo, long total) {
  const long jump = static_cast<long>(frames.size()) - (total - seekTo);
  if (jump <= 0) return -1;
  for (long i = 0; i < static_cast<long>(frames.size()); ++i)
    if (frames[static_cast<size_t>(i)] != (i < jump ? i : seekTo + i - jump)) return -1;
  return jump;
}

class GraphRunnerSeek : public ::testing::Test {
 protected:
  void MakeSource(double seconds) {
    total = static_cast<long>(seconds * kRate);
    WriteWav(dir / "in.wav", MakePcmFormat(kRate, 16, 2), IndexedFrames(total));
    graph = WavToWav(dir / "in.wav", dir / "out.wav");
    ASSERT_NE(graph, nullptr);
  }
  void TearDown() override {
    if (graph) graph->Release();
  }
  TempDir dir;
  long total = 0;
  IAudioGraph* graph = nullptr;
};

}  // namespace

// Asked from the progress report itself: not one more block from before the seek is written
// (a block holds more than a second, the position counts whole seconds).
TEST_F(GraphRunnerSeek, SeekAskedWhileConvertingIsTakenBeforeTheNextBlock) {
  // Long enough that one slice of pumping (20 ms) cannot reach its end, however fast it goes.
  MakeSource(150.0);
  std::atomic<long> at{-1};
  std::atomic<HRESULT> seek{E_FAIL};
  std::atomic<int> finished{0};
  // The runner's thread reports before the runner is known here: it waits for it, or a loaded
  // machine could convert the whole file first.
  std::atomic<AudioGraphRunner*> self{nullptr};
  std::promise<void> known;
  const std::shared_future<void> isKnown = known.get_future().share();
  AudioGraphRunner runner(graph, 10, [&](const std::string& event, double value) {
    if (event == "finished") finished = static_cast<int>(value);
    if (event != "progress" || value < 5 || at >= 0) return;
    if (isKnown.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
    // The consumer side is here, between two of its pumps.
    at = std::lround(graph->GetPosition());
    seek = self.load()->Seek(3.0);
  }, true);
  self = &runner;
  known.set_value();
  ASSERT_TRUE(runner.WaitEnd(60000));
  runner.Stop();
  ASSERT_EQ(seek.load(), S_OK);
  EXPECT_EQ(finished.load(), 150);
  const long jump = JumpOnce(FrameIndexes(dir / "out.wav"), 3 * kRate, total);
  ASSERT_GT(jump, 0) << "the file is not the source up to the seek and then from 3 s on";
  EXPECT_EQ(jump / kRate, at.load());
}

// Paused from its progress report, a seek moves the position at once and the file goes on
// from there once resumed.
TEST_F(GraphRunnerSeek, SeekWhilePausedMovesThePositionAtOnce) {
  MakeSource(150.0);
  std::promise<long> paused;
  bool asked = false;
  std::atomic<AudioGraphRunner*> self{nullptr};  // the runner's thread reports before it is set
  std::promise<void> known;
  const std::shared_future<void> isKnown = known.get_future().share();
  AudioGraphRunner runner(graph, 10, [&](const std::string& event, double value) {
    if (event != "progress" || value < 1 || asked) return;
    if (isKnown.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
    asked = true;
    paused.set_value(self.load()->Pause() == S_OK ? std::lround(graph->GetPosition()) : -1);
  }, true);
  self = &runner;
  known.set_value();
  auto held = paused.get_future();
  ASSERT_EQ(held.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const long at = held.get();
  ASSERT_GE(at, 1);
  ASSERT_EQ(runner.Seek(2.0), S_OK);
  EXPECT_EQ(graph->GetPosition(), 2.0);
  ASSERT_EQ(runner.Play(), S_OK);
  ASSERT_TRUE(runner.WaitEnd(60000));
  runner.Stop();
  EXPECT_EQ(graph->GetState(), AGS_FINISHED);
  const long jump = JumpOnce(FrameIndexes(dir / "out.wav"), 2 * kRate, total);
  ASSERT_GT(jump, 0) << "the file is not the source up to the pause and then from 2 s on";
  EXPECT_EQ(jump / kRate, at);
}
