/*
 * Judges whether a CD drive extracts audio correctly and how fast it does so. RunRipTest moves
 * through up to three stages; RunStage turns each into a source and a target string, and
 * RipToTarget pumps a graph between them on the calling thread. The first two stages leave a WAV
 * that CompareRipWithReference aligns with the reference, and the outcome picks the error
 * correction setting for the timed third stage. The stages share one output file, so a rip has to
 * be compared before the next stage starts.
 */
#include "VidirIzo/DriveTest.h"

#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/CDCDProducer.h"
#include "platform/core/Folders.h"
#include "platform/devices/ScsiClock.h"

#include <cstring>
#include <fstream>
#include <thread>

namespace {

IAudioProducer* MakeDCD(const std::string& source) { return CDCDProducer::Create(source); }

// The constructor of the one static object registers the factory during static initialisation.
// That order is not fixed between source files, and RipToTarget and RunRipTest register again
// before they need a producer.
struct Registrar {
    Registrar() { RegisterCDProducers(); }
} g_registrar;

// The top byte is widened before the shift because a value such as 0x80 shifted by 24 would
// overflow a signed int.
std::uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }

// Frames are 4 bytes, two 16-bit little-endian channels: frame 3, channel 1 starts at byte 14.
// There is no range check, so callers must keep frame below w.frames.
int Sample(const WavImage& w, long frame, int channel)
{
    const BYTE* p = w.data.data() + frame * 4 + channel * 2;
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

// A difference of 1 is allowed in each channel: 100 matches 101 but not 102.
bool FramesMatch(const WavImage& a, long i, const WavImage& b, long j)
{
    for (int c = 0; c < 2; ++c) {
        int d = Sample(a, i, c) - Sample(b, j, c);
        if (d > 1 || d < -1) return false;
    }
    return true;
}

// The threshold is about a tenth of 16-bit full scale, so silence and faint noise before the
// signal are skipped. An empty or wholly quiet image gives -1.
long FirstLoudFrame(const WavImage& w)
{
    for (long f = 0; f < w.frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            int s = Sample(w, f, c);
            if (s < -3276 || s > 3276) return f;
        }
    }
    return -1;
}

// Holds the callback by reference, so the function passed in must outlive the stage.
struct Stage {
    PumpArg* abort;
    const RipTestNotify& notify;
    bool Aborted() const { return PumpState(abort) == PUMP_STOP; }
};

// The stage number is sent even when an earlier failure or an abort means nothing will be ripped;
// that failure is then handed back unchanged, except that an abort turns it into E_FAIL.
HRESULT RunStage(Stage& s, int n, int ecc, LONG deviceId, const std::string& datPath, HRESULT failed)
{
    if (s.Aborted()) {
        AudioTrace("RipTest aborted!\n");
        failed = E_FAIL;
    }
    s.notify(RIPTEST_STAGE, n);
    if (failed != S_OK) return failed;
    std::string source, target;
    MakeDCDTrackSource(source, deviceId, 2);
    // Stages 0 and 1 need a WAV that can be compared sample by sample. Stage 2 encodes MP3, so its
    // time includes the encoding.
    if (n < 2) {
        MakeWAVFileTarget(target, datPath.c_str());
    } else {
        MakeMP3FileTarget(target, 0, 192000, 0, datPath.c_str());
    }
    const char* what[] = {"Ripping track 3 without error correction.\n", "Ripping track 3 with error correction.\n",
                          "Timing Rip of track 3 with ecc=%d.\n"};
    HRESULT hr = RipToTarget(source, target, ecc, s.abort, [&](double at) {
        if (at < 0) {
            AudioTrace(what[n], ecc);
        } else {
            s.notify(RIPTEST_POSITION, static_cast<LPARAM>(at));
        }
    });
    // An abort during the rip is folded into E_FAIL, the same result as an abort seen before the
    // stage began.
    if (hr == E_ABORT) {
        AudioTrace("RipTest aborted!\n");
        hr = E_FAIL;
    }
    return hr;
}

}  // namespace

HRESULT RipToTarget(const std::string& source, const std::string& target, int ecc, PumpArg* abort,
                    const std::function<void(double)>& progress)
{
    RegisterCDProducers();
    IAudioProducer* producer = CreateAudioProducer(source);
    if (!producer) return E_FAIL;
    WAVEFORMATEX format{};
    producer->GetFormat(&format);
    IAudioConsumer* consumer = CreateAudioConsumer(target, format);
    IAudioGraph* graph = consumer ? CAudioGraphPCA::Create(producer, consumer) : nullptr;
    // The local references are dropped whether or not a graph was made; from here on the graph has
    // to keep both ends alive itself.
    producer->Release();
    if (consumer) consumer->Release();
    if (!graph) return E_FAIL;
    graph->SetErrorCorrection(ecc);
    if (progress) progress(-1);
    HRESULT hr = S_OK;
    while (true) {
        // The abort flag is checked once per pass, so an abort takes effect after the current pump
        // calls return.
        if (PumpState(abort) == PUMP_STOP) {
            hr = E_ABORT;
            break;
        }
        std::this_thread::yield();
        if (!graph->IsActive()) break;
        int wants = 0;
        if (graph->WantsInput(&wants) == S_OK && wants) {
            // A source that cannot be read ends the rip instead of being pumped forever.
            HRESULT in = graph->PumpIn(abort, 0, 0);
            if (FAILED(in)) {
                hr = in;
                break;
            }
        }
        if (graph->NeedsUpdate() && FAILED(graph->PumpOut(abort, 0))) {
            hr = E_FAIL;
            break;
        }
        if (progress) progress(graph->GetPosition());
    }
    // Leaving the loop because the graph went inactive is not proof of success: any state other
    // than AGS_FINISHED counts as a failed rip.
    if (hr == S_OK && graph->GetState() != AGS_FINISHED) hr = E_FAIL;
    AudioTrace("Ripping finished.\n");
    graph->Release();
    return hr;
}

void RegisterCDProducers() { SetDCDProducerFactory(&MakeDCD); }

// A rip that takes 10000 ms gives 34000 / 10000 = 3.4, which RipSpeedVerdict rates 2; 20000 ms
// gives 1.7 and verdict 1. An elapsed time of 0 is taken as 1 ms to avoid dividing by zero.
double RipRate(std::uint64_t elapsedMs) { return 34000.0 / static_cast<double>(elapsedMs ? elapsedMs : 1); }

int RipSpeedVerdict(double rate) { return rate >= 3.0 ? 2 : rate >= 1.1 ? 1 : 0; }

bool WavImage::Load(const std::string& path)
{
    *this = WavImage();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    bool fmt = false, dat = false;
    size_t at = 12;
    // Walks the chunks after the 12-byte RIFF header. Each needs 8 bytes for its id and size
    // before either can be read.
    while (at + 8 <= file.size()) {
        std::uint32_t size = Le32(file.data() + at + 4);
        size_t body = at + 8;
        size_t avail = file.size() - body;
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
            // A short chunk is copied as far as it goes, and the fields it lacks stay zero.
            size_t n = std::min<size_t>({size, 16, avail});
            BYTE raw[18] = {};
            std::memcpy(raw, file.data() + body, n);
            format.wFormatTag = static_cast<WORD>(raw[0] | (raw[1] << 8));
            format.nChannels = static_cast<WORD>(raw[2] | (raw[3] << 8));
            format.nSamplesPerSec = Le32(raw + 4);
            format.nAvgBytesPerSec = Le32(raw + 8);
            format.nBlockAlign = static_cast<WORD>(raw[12] | (raw[13] << 8));
            format.wBitsPerSample = static_cast<WORD>(raw[14] | (raw[15] << 8));
            format.cbSize = 18;
            fmt = true;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            // Bytes beyond the last whole frame are dropped: 10 bytes become 8, or 2 frames.
            size_t n = std::min<size_t>(size, avail) / 4 * 4;
            data.assign(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(body + n));
            frames = static_cast<long>(n / 4);
            dat = true;
        }
        // A chunk that claims more than the file holds is the last one; what was present has
        // already been taken.
        if (size > avail) break;
        // Chunks are padded to even length, so a 5-byte chunk moves the position on by 6.
        at = body + size + (size & 1);
    }
    return fmt && dat;
}

int CompareRipWithReference(const std::string& ripped, const std::string& reference)
{
    WavImage rip, ref;
    if (!rip.Load(ripped) || !ref.Load(reference)) return 0;
    long r0 = FirstLoudFrame(rip), f0 = FirstLoudFrame(ref);
    if (r0 < 0 || f0 < 0) return 0;
    long rn = rip.frames - r0, fn = ref.frames - f0;
    // 588 frames are needed for the alignment window used below.
    if (rn < 588 || fn < 588) return 0;
    auto run = [&](long i, long j, long n) {
        for (long k = 0; k < n; ++k)
            if (!FramesMatch(rip, i + k, ref, j + k)) return false;
        return true;
    };
    long ripAt = -1, refAt = -1;
    // First the reference's loud start is looked for inside the rip. The bound leaves 588 frames
    // after the last candidate, so rn = 588 tries only i = 0.
    for (long i = 0; i < rn - 587 && ripAt < 0; ++i) {
        if (run(r0 + i, f0, 588)) {
            ripAt = r0 + i;
            refAt = f0;
        }
    }
    // If that found nothing, the roles are swapped: the rip's loud start is looked for inside the
    // reference, for a rip whose loud part begins later in the recording.
    for (long i = 0; i < fn - 587 && ripAt < 0; ++i) {
        if (run(r0, f0 + i, 588)) {
            ripAt = r0;
            refAt = f0 + i;
        }
    }
    if (ripAt < 0) return 0;
    long n = std::min(rip.frames - ripAt, ref.frames - refAt);
    // Requires at least 441000 common frames, 10 seconds at 44100 Hz, so a brief match cannot
    // pass.
    if (n <= 440999) return 0;
    // Every aligned frame must agree, not only the first sector's worth.
    return run(ripAt, refAt, n) ? 1 : 0;
}

HRESULT RunRipTest(LONG deviceId, PumpArg* abortFlag, const RipTestNotify& notifyIn, const std::string& folderIn)
{
    // Calling an empty std::function throws, so a missing callback is replaced by one that does
    // nothing.
    RipTestNotify notify = notifyIn ? notifyIn : [](int, LPARAM) {};
    HRESULT hr = S_OK;
    if (deviceId == 0) {
        AudioTrace("No CD selected for RipTest.\n");
        hr = E_FAIL;
    }
    RegisterCDProducers();
    std::string folder = folderIn.empty() ? platform::ProgramDir() : folderIn;
    std::string dat = folder + "/Halvio_DAETest.DAT";
    std::string ref = folder + "/Z_Ramp30Sec.Wav";
    Stage s{abortFlag, notify};
    int result0 = 0, result1 = 0, ecc = 0;
    bool verdictFailed = false;
    if (hr == S_OK) {
        // Each stage still announces itself after a failure, and then does nothing.
        hr = RunStage(s, 0, 0, deviceId, dat, hr);
        if (hr == S_OK) result0 = CompareRipWithReference(dat, ref);
        // Correction is tried only when the plain rip did not match. If stage 0 failed outright,
        // this call merely announces stage 1.
        if (result0 != 1) {
            hr = RunStage(s, 1, 1, deviceId, dat, hr);
            if (hr == S_OK) result1 = CompareRipWithReference(dat, ref);
        }
        if (hr == S_OK) {
            if (result0 == 1) {
                notify(RIPTEST_ECC_RESULT, 2);
                AudioTrace("Drive can rip without ECC\n");
                ecc = 0;
            } else if (result1 == 0) {
                notify(RIPTEST_ECC_RESULT, 0);
                AudioTrace("Drive unable to rip with ECC\n");
                hr = E_FAIL;
                verdictFailed = true;
            } else {
                notify(RIPTEST_ECC_RESULT, 1);
                AudioTrace("Drive needs ECC to rip\n");
                ecc = 1;
            }
        }
        // A drive that fails even with correction gets no timed stage. After a failed rip the
        // stage is still announced.
        if (!verdictFailed) {
            std::uint64_t began = 0;
            // The clock starts after the callback has returned, so time spent handling the stage
            // event does not lower the rate.
            RipTestNotify note = [&](int code, LPARAM v) {
                notify(code, v);
                if (code == RIPTEST_STAGE) began = platform::CdClock().NowMs();
            };
            Stage timed{abortFlag, note};
            hr = RunStage(timed, 2, ecc, deviceId, dat, hr);
            if (hr == S_OK) {
                double rate = RipRate(platform::CdClock().NowMs() - began);
                AudioTrace("Rip Rate = %s\n", FixedText(rate).c_str());
                notify(RIPTEST_RATE, static_cast<LPARAM>(rate * 1000));
                int verdict = RipSpeedVerdict(rate);
                if (verdict > 0) {
                    notify(RIPTEST_SPEED_RESULT, verdict);
                    AudioTrace(verdict == 2 ? "Drive Supports Rip and Play\n" : "Drive Supports Rip or Play\n");
                } else {
                    notify(RIPTEST_SPEED_RESULT, 0);
                    AudioTrace("Drive Unable to Rip & Play\n");
                    hr = E_FAIL;
                }
            }
        }
    }
    // Sent on every path, and the only event when no device was given.
    notify(RIPTEST_DONE, hr);
    return hr;
}
