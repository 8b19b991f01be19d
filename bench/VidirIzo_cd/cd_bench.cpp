// Rip speed in times real time from a virtual drive, error correction off and on, over a
// clean, a jittery and a silence-heavy disc. The drive answers at once and the producer's own
// pauses run on a virtual clock, so the figure is the work of the rip path itself.
#include "VidirIzo/AspiBus.h"
#include "VidirIzo/CDCDProducer.h"
#include "VidirIzo/SoundBufferCirc.h"
#include "platform/devices/CdImage.h"
#include "platform/devices/ScsiClock.h"
#include "platform/devices/VirtualDrive.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr long kSeconds = 60;

struct Discs {
    std::string folder;
    std::string noise, gaps;
    Discs()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "halvio-cdbench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data());
        ::setenv("HALVIO_PROGRAM_DIR", folder.c_str(), 1);
        noise = folder + "/noise.cue";
        gaps = folder + "/gaps.cue";
        platform::WriteCdImage(noise, {{platform::CdFill::Noise, kSeconds * 75, 1, 1}}, nullptr);
        platform::WriteCdImage(gaps, {{platform::CdFill::SilenceRuns, kSeconds * 75, 1, 2}}, nullptr);
    }
    ~Discs() { std::filesystem::remove_all(folder); }
};

Discs& TheDiscs()
{
    static Discs d;
    return d;
}

// Rips the whole disc once; returns the bytes delivered.
long long RipOnce(int ecc)
{
    auto* p = CDCDProducer::Create("dcd," + std::to_string(MakeCDDeviceId(0, 0, 0)));
    if (!p) return -1;
    p->SetErrorCorrection(ecc);
    AudioStreamInfo info;
    p->GetFormat(&info.format);
    CSoundBufferCirc* sb = CSoundBufferCirc::Create(info, 2000);
    long long total = 0;
    while (true) {
        if (p->ReadToBuffer(nullptr, sb, 0) != S_OK) break;
        sb->Lock(__FILE__, __LINE__, 1000);
        LONG used = sb->GetUsed();
        sb->Read(nullptr, used);
        total += used;
        bool ended = sb->IsEnded();
        sb->Unlock();
        if (ended) break;
    }
    sb->Release();
    p->Release();
    return total;
}

void Rip(benchmark::State& state, bool gaps, int jitter, int ecc)
{
    Discs& discs = TheDiscs();
    platform::ManualDriveClock clock;
    platform::ScopedCdClock use(clock);
    platform::SetRealCdDrivesEnabled(false);
    platform::ClearVirtualCdDrives();
    platform::VirtualDriveDescription d;
    d.jitterSamples = jitter;
    d.cacheBlocks = 27;
    auto drive = platform::VirtualDrive::Create("vcd0", gaps ? discs.gaps : discs.noise, d, nullptr);
    platform::AddVirtualCdDrive(drive);
    CASPIBus* bus = GetASPIBus();  // kept for the whole run, as the engine keeps it
    long long failed = 0;
    for (auto _ : state) {
        // A rip whose start the correction could not pin down ends early and says so.
        if (RipOnce(ecc) != kSeconds * 75 * 2352) ++failed;
    }
    state.counters["failed_rips"] = static_cast<double>(failed);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (bus) bus->Release();
    platform::ClearVirtualCdDrives();
}

}  // namespace

BENCHMARK_CAPTURE(Rip, clean_plain, false, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rip, clean_ecc, false, 0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rip, jittery_plain, false, 20, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rip, jittery_ecc, false, 20, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rip, silence_plain, true, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rip, silence_ecc, true, 0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rip, silence_jittery_ecc, true, 20, 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
