// Conversions through the engine as the program runs them (RipSource on the facade, the
// composer's workers, the finish event), beside the command-line tools that do the same job
// on the same file in the same run: WAV to MP3 against lame, MP3 to WAV against mpg123, WAV to
// WAV in times real time, and the memory a long file takes against a short one.
#include "bench/VidirIzo_audio/EngineRun.h"

#include "VidirIzo/FileWriters.h"
#include "platform/media/WaveFormat.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace enginebench;

namespace {
constexpr double kSeconds = 120.0;

// A canonical WAV header for `bytes` of 44.1 kHz 16-bit stereo.
void WriteHeader(std::ofstream& out, uint32_t bytes) {
  auto le = [&](uint32_t v, int n) { for (int k = 0; k < n; ++k) out.put(static_cast<char>(v >> (8 * k))); };
  out.write("RIFF", 4); le(36 + bytes, 4); out.write("WAVEfmt ", 8); le(16, 4);
  le(1, 2); le(2, 2); le(44100, 4); le(176400, 4); le(4, 2); le(16, 2);
  out.write("data", 4); le(bytes, 4);
}

struct Files {
  Folder dir;
  std::string wav = dir / "in.wav", mp3 = dir / "in.mp3";
  Files() {
    // Two tones and a little noise.
    std::vector<int16_t> pcm(static_cast<size_t>(44100 * kSeconds) * 2);
    uint32_t noise = 1;
    for (size_t i = 0; i < pcm.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      const double t = static_cast<double>(i / 2) / 44100;
      pcm[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * (i % 2 ? 330 : 440) * t) + (noise >> 20) % 1000);
    }
    std::ofstream out(wav, std::ios::binary);
    WriteHeader(out, static_cast<uint32_t>(pcm.size() * 2));
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    out.close();
    RunTool({"lame", "--quiet", "-b", "192", wav, mp3});
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

// Context switches of this whole process so far (every thread, either kind).
long Switches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw + u.ru_nivcsw;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The nice value of this process's lowest-priority thread (the engine's rip workers, which
// run below normal so that playing and the windows keep their cores while a rip goes on).
int LowestThreadNice() {
  int lowest = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string line;
    std::getline(in, line);
    // Fields after the name (which may hold spaces): state is the 3rd field, nice the 19th.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string field;
    for (int k = 3; k <= 19 && rest >> field; ++k) {
      if (k == 19) lowest = std::max(lowest, std::atoi(field.c_str()));
    }
  }
  return lowest;
}

// One conversion through the engine and one by the peer per iteration, the peer first every
// other time, so that a machine that slows down or speeds up during the run weighs on both.
// `peerAtRipPriority`: the peer runs at the priority of the engine's rip workers, so that on a
// loaded machine the ratio shows the engine's own cost rather than the priority it rips at.
void Convert(benchmark::State& state, const std::string& source, int format, int bitrate,
             std::vector<std::string> peer, const char* peerName, bool peerAtRipPriority = false) {
  Files& files = TheFiles();
  Engine engine;
  if (peerAtRipPriority) {
    const int nice = LowestThreadNice();
    state.counters["rip_nice"] = nice;
    peer.insert(peer.begin(), {"nice", "-n", std::to_string(nice)});
  }
  double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0;
  long oursSwitches = 0, theirsSwitches = 0;
  std::vector<double> pairRatios;
  bool peerFirst = false;
  for (auto _ : state) {
    double peerWall = -1, peerCpu = 0;
    long peerSwitches = 0;
    auto runPeer = [&] { peerWall = RunTool(peer, &peerCpu, &peerSwitches); };
    if (peerFirst) runPeer();
    double cpu = 0;
    const long switches0 = Switches();
    const double t = engine.Rip(source, files.dir / "out", format, bitrate, &cpu);
    oursSwitches += Switches() - switches0;
    if (t < 0) {
      state.SkipWithError("the engine did not finish the conversion");
      return;
    }
    if (!peerFirst) runPeer();
    peerFirst = !peerFirst;
    ours += t;
    oursCpu += cpu;
    state.SetIterationTime(t);
    theirs = peerWall < 0 || theirs < 0 ? -1 : theirs + peerWall;
    theirsCpu += peerCpu;
    theirsSwitches += peerSwitches;
    if (peerWall > 0) pairRatios.push_back(t / peerWall);
  }
  Report(state, kSeconds, ours, theirs, peerName);
  const std::string peerText(peerName);
  // CPU time is what a loaded machine blurs least: the engine's whole process against the tool.
  if (theirsCpu > 0) state.counters["cpu_ratio_to_" + peerText] = oursCpu / theirsCpu;
  // One slow moment of a shared machine moves a sum; the middle pair shows whether it did.
  if (!pairRatios.empty()) state.counters["median_pair_ratio"] = Median(pairRatios);
  // Every wake of a thread is a chance for a loaded machine to give its core away.
  const double n = static_cast<double>(state.iterations());
  state.counters["switches"] = static_cast<double>(oursSwitches) / n;
  state.counters[peerText + "_switches"] = static_cast<double>(theirsSwitches) / n;
}

// Whether two files hold the same bytes, the first from `skip` on.
bool SameBytes(const std::string& a, const std::string& b, std::streamoff skip) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  fa.seekg(skip);
  return fa && fb &&
         std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

void BM_WavToMp3(benchmark::State& state) {
  Files& f = TheFiles();
  // The engine's MP3 rip: quality 0, 192 kbit/s, constant bit rate, no ReplayGain analysis
  // (the tool's default does one, which the engine does not).
  Convert(state, "wav," + f.wav, RIP_FORMAT_MP3_CBR, 192000,
          {"lame", "--quiet", "--noreplaygain", "-q", "0", "-b", "192", f.wav, f.dir / "lame.mp3"}, "lame");
  // The same settings make the same frames: past the engine's tag area the files are equal.
  state.counters["same_mp3_as_lame"] = SameBytes(f.dir / "out", f.dir / "lame.mp3", CSave2MP3::kTagAreaSize) ? 1 : 0;
}
BENCHMARK(BM_WavToMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// The same beside lame at the engine's rip priority: equal on a quiet machine; on a loaded one
// the difference to the figure above is what the rip's lower priority costs.
void BM_WavToMp3AtRipPriority(benchmark::State& state) {
  Files& f = TheFiles();
  Convert(state, "wav," + f.wav, RIP_FORMAT_MP3_CBR, 192000,
          {"lame", "--quiet", "--noreplaygain", "-q", "0", "-b", "192", f.wav, f.dir / "lame.mp3"}, "lame", true);
}
BENCHMARK(BM_WavToMp3AtRipPriority)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_Mp3ToWav(benchmark::State& state) {
  Files& f = TheFiles();
  Convert(state, "mp3," + f.mp3, RIP_FORMAT_WAV, 0, {"mpg123", "-q", "-w", f.dir / "mpg123.wav", f.mp3}, "mpg123");
}
BENCHMARK(BM_Mp3ToWav)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The decode runs on the same rip workers: beside mpg123 at their priority as well.
void BM_Mp3ToWavAtRipPriority(benchmark::State& state) {
  Files& f = TheFiles();
  Convert(state, "mp3," + f.mp3, RIP_FORMAT_WAV, 0, {"mpg123", "-q", "-w", f.dir / "mpg123.wav", f.mp3}, "mpg123", true);
}
BENCHMARK(BM_Mp3ToWavAtRipPriority)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WavToWav(benchmark::State& state) {
  Files& f = TheFiles();
  Convert(state, "wav," + f.wav, RIP_FORMAT_WAV, 0, {"cp", f.wav, f.dir / "cp.wav"}, "cp");
}
BENCHMARK(BM_WavToWav)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Peak memory of a 5-minute and then a 2-hour WAV copy through the engine: the second may not
// take more than the first. The long file's audio is a hole in the file (silence), so that
// making it costs nothing.
void BM_MemoryFlatInLength(benchmark::State& state) {
  Folder dir;
  Engine engine;
  auto make = [&](const std::string& name, double seconds) {
    const std::string path = dir / name;
    const auto bytes = static_cast<uint32_t>(seconds * 176400);
    std::ofstream out(path, std::ios::binary);
    WriteHeader(out, bytes);
    out.close();
    std::filesystem::resize_file(path, 44 + static_cast<uintmax_t>(bytes));
    return path;
  };
  const std::string shortWav = make("5min.wav", 300), longWav = make("2h.wav", 7200);
  for (auto _ : state) {
    const double before = PeakMiB();
    if (engine.Rip("wav," + shortWav, dir / "out.wav", RIP_FORMAT_WAV, 0) < 0) {
      state.SkipWithError("the 5-minute copy failed");
      return;
    }
    const double afterShort = PeakMiB();
    const double t = engine.Rip("wav," + longWav, dir / "out.wav", RIP_FORMAT_WAV, 0);
    if (t < 0) {
      state.SkipWithError("the 2-hour copy failed");
      return;
    }
    state.counters["peak_MiB_before"] = before;
    state.counters["peak_MiB_5min"] = afterShort;
    state.counters["peak_MiB_2h"] = PeakMiB();
    state.counters["x_realtime_2h"] = 7200 / t;
  }
}
BENCHMARK(BM_MemoryFlatInLength)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace

ENGINE_BENCHMARK_MAIN();
