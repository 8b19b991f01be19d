// Speed of the audio engine's file paths, beside the command-line tools that do the same job:
// MP3 decoding (our producer vs. mpg123), MP3 encoding (our writer vs. lame), and the
// throughput of a WAV-to-WAV graph. Rates are in times real time.
#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioGraphRunner.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/SoundBufferCirc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 30.0;

struct Files {
  std::string dir, wav, mp3;
  Files() {
    char pattern[] = "/tmp/halvio-audio-bench-XXXXXX";
    dir = mkdtemp(pattern);
    wav = dir + "/in.wav";
    mp3 = dir + "/in.mp3";
    // 30 s of 44.1 kHz 16-bit stereo: two tones and a little noise.
    const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
    std::vector<int16_t> pcm(static_cast<size_t>(44100 * kSeconds) * 2);
    uint32_t noise = 1;
    for (size_t i = 0; i < pcm.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      const double t = static_cast<double>(i / 2) / 44100;
      pcm[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * (i % 2 ? 330 : 440) * t) + (noise >> 20) % 1000);
    }
    std::ofstream out(wav, std::ios::binary);
    auto le = [&](uint32_t v, int n) { for (int k = 0; k < n; ++k) out.put(static_cast<char>(v >> (8 * k))); };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4); le(36 + bytes, 4); out.write("WAVEfmt ", 8); le(16, 4);
    le(1, 2); le(f.nChannels, 2); le(f.nSamplesPerSec, 4); le(f.nAvgBytesPerSec, 4); le(f.nBlockAlign, 2); le(16, 2);
    out.write("data", 4); le(bytes, 4);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
    out.close();
    Run({"lame", "--quiet", "-b", "192", wav, mp3});
  }
  ~Files() { std::filesystem::remove_all(dir); }

  // Runs a program without a shell, its output thrown away; the wall time in seconds.
  static double Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    int status = 0;
    const bool ok = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 &&
                    waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok ? std::chrono::duration<double>(Clock::now() - t0).count() : -1.0;
  }
};

Files& TestFiles() {
  static Files files;
  return files;
}

// Runs a rip graph to its end on this thread.
bool RunGraph(const std::string& source, const std::string& target) {
  IAudioProducer* producer = CreateAudioProducer(source);
  if (!producer) return false;
  WAVEFORMATEX f{};
  producer->GetFormat(&f);
  IAudioConsumer* consumer = CreateAudioConsumer(target, f);
  IAudioGraph* graph = consumer ? CAudioGraphPCA::Create(producer, consumer) : nullptr;
  producer->Release();
  if (consumer) consumer->Release();
  if (!graph) return false;
  const bool ok = SUCCEEDED(AudioGraphRunner::RunToEnd(graph));
  graph->Release();
  return ok;
}

void Report(benchmark::State& state, double ours, double peer, const char* peerName) {
  const double n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kSeconds * n / ours;
  if (peer > 0) {
    state.counters[std::string(peerName) + "_x_realtime"] = kSeconds * n / peer;
    state.counters["ratio_to_" + std::string(peerName)] = peer / ours;
  }
}

void BM_Mp3Decode(benchmark::State& state) {
  Files& files = TestFiles();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    IAudioProducer* p = CreateAudioProducer("mp3," + files.mp3);
    if (!p) {
      state.SkipWithError("cannot open the MP3");
      return;
    }
    AudioStreamInfo info;
    p->GetFormat(&info.format);
    CSoundBufferCirc* b = CSoundBufferCirc::Create(info, 10000);
    while (!b->IsEnded()) {
      if (FAILED(p->ReadToBuffer(nullptr, b, 0))) break;
      b->Read(nullptr, b->GetUsed());
    }
    b->Release();
    p->Release();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    ours += t;
    state.SetIterationTime(t);
    const double theirs = Files::Run({"mpg123", "-q", "-s", files.mp3});
    peer = theirs < 0 || peer < 0 ? -1 : peer + theirs;
  }
  Report(state, ours, peer, "mpg123");
}
BENCHMARK(BM_Mp3Decode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mp3Encode(benchmark::State& state) {
  Files& files = TestFiles();
  const std::string out = files.dir + "/out.mp3";
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!RunGraph("wav," + files.wav, "mp3,2,192000,0," + out)) {
      state.SkipWithError("encode failed");
      return;
    }
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    ours += t;
    state.SetIterationTime(t);
    const double theirs = Files::Run({"lame", "--quiet", "-q", "2", "-b", "192", files.wav, files.dir + "/lame.mp3"});
    peer = theirs < 0 || peer < 0 ? -1 : peer + theirs;
  }
  Report(state, ours, peer, "lame");
}
BENCHMARK(BM_Mp3Encode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WavToWavGraph(benchmark::State& state) {
  Files& files = TestFiles();
  const std::string out = files.dir + "/out.wav";
  for (auto _ : state) {
    if (!RunGraph("wav," + files.wav, "wav," + out)) {
      state.SkipWithError("copy failed");
      return;
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSeconds * 176400));
}
BENCHMARK(BM_WavToWavGraph)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
