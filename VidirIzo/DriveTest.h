// The drive extraction test: rips the third track of the maker's test disc, compares it with
// the reference recording in the program folder, with and without error correction, and
// times a rip to measure the drive's extraction rate. Results are reported as events.
#pragma once

#include "VidirIzo/AudioPipeline.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum RipTestEvent : int {
    RIPTEST_DONE = 101,          // the final HRESULT
    RIPTEST_STAGE = 102,         // the stage that starts: 0, 1 or 2
    RIPTEST_ECC_RESULT = 103,    // 2 fine without error correction, 1 needs it, 0 cannot
    RIPTEST_SPEED_RESULT = 104,  // 2 rip and play at once, 1 rip or play, 0 too slow
    RIPTEST_POSITION = 105,      // whole seconds of the running rip
    RIPTEST_RATE = 106,          // extraction rate x 1000
};

// Delivers an event (code, value) as the notify window would receive it.
using RipTestNotify = std::function<void(int code, LPARAM value)>;

// Runs the whole test on the drive; abortFlag (may be null) set to 2 aborts it. The files
// are "Halvio_DAETest.DAT" and "Z_Ramp30Sec.Wav" in `folder` (the program folder when
// empty). Returns the final HRESULT, also given as RIPTEST_DONE.
HRESULT RunRipTest(LONG deviceId, PumpArg* abortFlag, const RipTestNotify& notify, const std::string& folder = "");

// The extraction rate of a timed rip (the test track counts as 34 s of audio) and its verdict:
// 2 rip and play at once (3.0 or more), 1 rip or play (1.1 or more), 0 too slow.
double RipRate(std::uint64_t elapsedMs);
int RipSpeedVerdict(double rate);

// A whole WAV file in memory: format, data cut to whole 4-byte frames, frame count.
struct WavImage {
    WAVEFORMATEX format{};
    std::vector<BYTE> data;
    long frames = 0;
    bool Load(const std::string& path);
};

// 1 when the rip holds the reference's loud part, frame for frame within 1 per channel.
int CompareRipWithReference(const std::string& ripped, const std::string& reference);

// Rips a source to a target through a PCM graph on the calling thread, as fast as the source
// allows. progress gets -1 once the graph is made, then the position after every pass.
// E_ABORT when abort (may be null) turns 2; E_FAIL when the graph cannot be made, the source
// cannot be read or the target cannot be written.
HRESULT RipToTarget(const std::string& source, const std::string& target, int ecc, PumpArg* abort,
                    const std::function<void(double)>& progress = {});

// Lets the engine's "dcd" sources be made by the digital CD producer.
void RegisterCDProducers();
