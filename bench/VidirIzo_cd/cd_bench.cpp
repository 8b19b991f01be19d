// Rips of a 5-minute track through the engine as the program runs them (RipSource on the
// facade, the composer's workers, the finish event), from a virtual drive that answers at once
// (in times real time) and from one that reads at 48 times real time (as a ratio to the
// drive's own time for the track), error correction off and on.
#include "bench/VidirIzo_audio/EngineRun.h"

#include "VidirIzo/AspiBus.h"
#include "platform/devices/CdImage.h"
#include "platform/devices/ScsiTransport.h"
#include "platform/devices/VirtualDrive.h"

using namespace enginebench;

namespace {
constexpr long kSeconds = 300;

struct Disc {
  Folder dir;
  std::string cue = dir / "disc.cue";
  Disc() { platform::WriteCdImage(cue, {{platform::CdFill::Noise, kSeconds * 75, 1, 1}}, nullptr); }
};

Disc& TheDisc() {
  static Disc disc;
  return disc;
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
}  // namespace

BENCHMARK_CAPTURE(Rip, instant_plain, 0.0, 0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Rip, instant_ecc, 0.0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Rip, drive48x_plain, 48.0, 0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Rip, drive48x_ecc, 48.0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

ENGINE_BENCHMARK_MAIN();
