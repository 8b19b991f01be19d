// The maker's test disc for the drive extraction test: its image, the reference recording
// beside the program and a virtual drive holding it. On the drive's own clock the timed rip
// measures the drive alone, so its rate and verdict are the same on any machine and load.
#pragma once

#include "EngineTestSupport.h"

#include "platform/devices/ScsiClock.h"

#include <filesystem>
#include <optional>
#include <string>

namespace enginetest {

class TestDiscDrive {
 public:
  // Writes the disc's image and, into programFolder, the reference recording of its third
  // track; the disc's root holds the file `marker` (none when null). Returns the cue sheet.
  std::string MakeTestDisc(const std::string& programFolder, const char* marker) {
    using platform::CdFill;
    const std::string cue = cdtest::MakeImage(cdDir, "velk", {{CdFill::Silence, 150, 1, 1}, {CdFill::Sine, 150, 1, 2},
                                                              {CdFill::Noise, 34 * 75, 1, 3}, {CdFill::Noise, 10 * 75, 1, 4}});
    auto pcm = cdtest::ImageBytes(cue, 300, 34 * 75);
    pcm.insert(pcm.begin(), 300 * 4 + 4 * 1000, 0);
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176400;
    audiotest::WriteWav(programFolder + "/Z_Ramp30Sec.Wav", f, pcm);
    std::filesystem::create_directories(cdDir.File("root"));
    if (marker) cdtest::WriteText(cdDir.File(std::string("root/") + marker), "test disc");
    return cue;
  }
  // A drive of the given speed whose files are the disc's root.
  platform::VirtualDriveDescription Drive(double speed) {
    platform::VirtualDriveDescription d;
    d.speed = speed;
    d.cacheBlocks = 27;
    d.rootFolder = cdDir.File("root");
    d.vendor = "HALVIO";
    d.product = "TEST DRIVE";
    return d;
  }
  // From now on the drive's reads take their time on the drive's clock, not the machine's.
  void RunOnDriveClock() { useClock_.emplace(clock_); }

  cdtest::TempDir cdDir;

 private:
  platform::ManualDriveClock clock_;
  std::optional<platform::ScopedCdClock> useClock_;
};

}  // namespace enginetest
