// Rips of a 5-minute track through the engine as the program runs them (RipSource on the
// facade, the composer's workers, the finish event), from a virtual drive that answers at once
// (in times real time) and from one that reads at 48 times real time (as a ratio to the
// drive's own time for the track), error correction off and on. Beside them, the producer's
// own rip loop from the instant drive, today's code and the code before a read was looked for past
// what is held and its re-reads were bounded, in the same run: over noise, and with error correction over a track
// that holds quiet stretches on an offset.
#include "bench/VidirIzo_audio/EngineRun.h"
#include "before_producer.h"

#include "VidirIzo/AspiBus.h"
#include "VidirIzo/CDCDProducer.h"
#include "VidirIzo/SoundBufferCirc.h"
#include "platform/devices/CdImage.h"
#include "platform/devices/ScsiTransport.h"
#include "platform/devices/VirtualDrive.h"

#include <cstdint>
#include <fstream>
#include <vector>

using namespace enginebench;

namespace {
constexpr long kSeconds = 300;

// Two seconds in every ten of the track become a quiet stretch on an offset: +-1 of dither
// around 40 on the left, a slow ramp up from -100 on the right.
void PaintQuietStretches(const std::string& cue) {
  std::fstream f(cue.substr(0, cue.size() - 4) + ".bin", std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> bytes(2 * 44100 * 4);
  std::uint64_t z = 1;
  for (long from = 4; from + 2 <= kSeconds; from += 10) {
    for (size_t i = 0; i < bytes.size() / 4; ++i) {
      z = z * 6364136223846793005ull + 1442695040888963407ull;
      const auto left = static_cast<std::uint16_t>(40 + static_cast<int>((z >> 33) % 3) - 1);
      const auto right = static_cast<std::uint16_t>(-100 + static_cast<int>(i / 500));
      bytes[i * 4] = static_cast<char>(left & 0xFF);
      bytes[i * 4 + 1] = static_cast<char>(left >> 8);
      bytes[i * 4 + 2] = static_cast<char>(right & 0xFF);
      bytes[i * 4 + 3] = static_cast<char>(right >> 8);
    }
    f.seekp(static_cast<std::streamoff>(from) * 176400);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

struct Disc {
  Folder dir;
  std::string cue = dir / "disc.cue";
  explicit Disc(bool quiet) {
    platform::WriteCdImage(cue, {{platform::CdFill::Noise, kSeconds * 75, 1, 1}}, nullptr);
    if (quiet) PaintQuietStretches(cue);
  }
};

// The sound of noise throughout, or with quiet stretches.
Disc& TheDisc(bool quiet = false) {
  static Disc loud(false), soft(true);
  return quiet ? soft : loud;
}

// speed 0: a drive that answers at once; else times real time.
void Rip(benchmark::State& state, double speed, int ecc) {
  Disc& disc = TheDisc();
  platform::SetRealCdDrivesEnabled(false);
  platform::ClearVirtualCdDrives();
  platform::VirtualDriveDescription d;
  d.speed = speed;
  d.maxTransfer = 4 * kAspiUnitBuffer;  // 108 blocks a command, as common drives take
  platform::AddVirtualCdDrive(platform::VirtualDrive::Create("vcd0", disc.cue, d, nullptr));
  double ours = 0;
  {
    Engine engine;
    engine.Audio()->RipUsingECC(ecc);
    const std::string source = "dcd," + std::to_string(MakeCDDeviceId(0, 0, 0)) + ",0";
    for (auto _ : state) {
      const double t = engine.Rip(source, disc.dir / "out.wav", RIP_FORMAT_WAV, 0);
      if (t < 0) {
        state.SkipWithError("the engine did not finish the rip");
        break;
      }
      ours += t;
      state.SetIterationTime(t);
    }
  }
  platform::ClearVirtualCdDrives();
  if (ours <= 0) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kSeconds * n / ours;
  if (speed > 0) state.counters["ratio_to_drive"] = ours / (n * kSeconds / speed);
}
// Everything the producer delivers, taken from its sound buffer as the rip's consumer takes it.
bool Drain(IAudioProducer* p) {
  AudioStreamInfo info;
  p->GetFormat(&info.format);
  CSoundBufferCirc* sb = CSoundBufferCirc::Create(info, 2000);
  std::vector<BYTE> chunk(static_cast<size_t>(info.format.nAvgBytesPerSec) * 2);
  long long total = 0;
  bool ok = true;
  for (;;) {
    const HRESULT hr = p->ReadToBuffer(nullptr, sb, 0);
    sb->Lock(__FILE__, __LINE__, 1000);
    const LONG used = std::min<LONG>(sb->GetUsed(), static_cast<LONG>(chunk.size()));
    sb->Read(chunk.data(), used);
    total += used;
    const bool ended = sb->IsEnded() && sb->GetUsed() == 0;
    sb->Unlock();
    if (hr != S_OK) ok = false;
    if (!ok || ended) break;
  }
  sb->Release();
  return ok && total == kSeconds * 75 * 2352;
}

// The producer alone over the instant drive: `before` takes the earlier code.
void ProducerRip(benchmark::State& state, bool before, int ecc, bool quiet) {
  Disc& disc = TheDisc(quiet);
  platform::SetRealCdDrivesEnabled(false);
  platform::ClearVirtualCdDrives();
  platform::VirtualDriveDescription d;
  d.maxTransfer = 4 * kAspiUnitBuffer;
  platform::AddVirtualCdDrive(platform::VirtualDrive::Create("vcd0", disc.cue, d, nullptr));
  const std::string source = "dcd," + std::to_string(MakeCDDeviceId(0, 0, 0)) + ",0";
  double ours = 0;
  for (auto _ : state) {
    IAudioProducer* p = before ? CreateProducerBefore(source) : CDCDProducer::Create(source);
    if (!p) {
      state.SkipWithError(before ? "this build has no earlier producer" : "no producer");
      break;
    }
    p->SetErrorCorrection(ecc);
    const auto t0 = Clock::now();
    const bool ok = Drain(p);
    const double t = Since(t0);
    p->Release();
    if (!ok) {
      state.SkipWithError("the rip failed");
      break;
    }
    ours += t;
    state.SetIterationTime(t);
  }
  platform::ClearVirtualCdDrives();
  if (ours > 0) state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / ours;
}
}  // namespace

BENCHMARK_CAPTURE(ProducerRip, instant_ecc_before, true, 1, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ProducerRip, instant_ecc_now, false, 1, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ProducerRip, instant_plain_before, true, 0, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ProducerRip, instant_plain_now, false, 0, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ProducerRip, instant_ecc_quiet_before, true, 1, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(ProducerRip, instant_ecc_quiet_now, false, 1, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Rip, instant_plain, 0.0, 0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Rip, instant_ecc, 0.0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Rip, drive48x_plain, 48.0, 0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Rip, drive48x_ecc, 48.0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

ENGINE_BENCHMARK_MAIN();
