// Frame cutter throughput, and radio commands per second over a pseudo-terminal against the
// emulator.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "CommAPI/RadioProtocol.h"
#include "CommAPI/VLKTormaRadio.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"
#include "tools/radio-emulator/RadioEmulator.h"

namespace {

// A stream like the radio's: status frames, keys, long replies and some garbage between.
std::vector<std::uint8_t> SampleStream(size_t frames) {
  // A fixed seed makes the same byte stream on every run, so results can be compared.
  std::mt19937 rng(1);
  std::vector<std::uint8_t> s;
  // One entry is picked at random per step. The last does not begin with 0x73 as the others do and
  // plays the garbage between frames.
  const std::vector<std::vector<std::uint8_t>> kinds = {
      {0x73, 0xC0, radio::kLinkSignature1, radio::kLinkSignature2},
      {0x73, 0xC5, 0x32},
      {0x73, 0xC3, 0x20, 0x27, 0x7E},
      {0x73, 0x09},
      {0x73, 0x8D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
      {0x00, 0x11},
  };
  for (size_t i = 0; i < frames; ++i) {
    const auto& k = kinds[rng() % kinds.size()];
    s.insert(s.end(), k.begin(), k.end());
  }
  return s;
}

void BM_FrameCutter(benchmark::State& state) {
  auto stream = SampleStream(10000);
  // Kept across rounds, so bytes of a frame left unfinished at the end of the stream carry over
  // into the next round, as on a continuous line.
  radio::FrameCutter cutter;
  size_t frames = 0;
  for (auto _ : state) {
    for (auto b : stream) frames += cutter.Feed(b, 709);
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FrameCutter);

void BM_CommandsOverPty(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("commapi-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Set, like the INI entries below, before the radio object exists, so that the settings are in
  // place when it is created.
  setenv("HALVIO_PROGRAM_DIR", dir.c_str(), 1);
  radio::RadioEmulator emu;
  emu.SetLinkQueryInterval(100);
  if (!emu.StartPty()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::string ini = (dir / "Halvio.INI").string();
  // Maps port 41 to the emulator's pseudo-terminal, and the next line selects that port, so the
  // radio code talks to the emulator and not to a serial device.
  WritePrivateProfileString("ComPorts", "COM41", emu.DevicePath().c_str(), ini.c_str());
  WritePrivateProfileString("Communications", "ComPort", "41", ini.c_str());
  HWND owner = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  {
    // The inner block ends the radio's life before its owner window is destroyed and the folder
    // with the settings is removed.
    VLKTormaRadio radio;
    radio.Create(owner);
    // Without a link the measuring loop is not entered, but the cleanup below still runs.
    if (!radio.IsLinkUp()) {
      state.SkipWithError("radio not linked");
    } else {
      int volume = 0;
      for (auto _ : state) {
        if (!radio.GetVolume(&volume)) state.SkipWithError("GetVolume failed");
        benchmark::DoNotOptimize(volume);
      }
      state.counters["commands/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    radio.Destroy();
  }
  DestroyWindow(owner);
  std::filesystem::remove_all(dir);
}
// Real time, because a command is mostly waiting for the answer over the terminal, which CPU time
// would not show.
BENCHMARK(BM_CommandsOverPty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out instead of using BENCHMARK_MAIN, because the mixer setting and the Qt application
// object have to be in place before a benchmark runs.
int main(int argc, char** argv) {
  setenv("HALVIO_MIXER", "software", 1);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
