// The digital CD producer and its error-trust buffer: rips over clean, jittery, silent and
// damaged virtual discs.
#include "CdTestSupport.h"

#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/CDCDProducer.h"
#include "VidirIzo/SoundBufferCirc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <utility>

using namespace platform;
using cdtest::CdBusTest;
using cdtest::Ref;

namespace {

std::string Source(LONG id, const std::string& rest = "")
{
    return "dcd," + std::to_string(id) + rest;
}

// How many drawn cases a randomised rip case runs: HALVIO_RIP_SEEDS runs more by hand.
int DrawnCases(int usual)
{
    const char* more = std::getenv("HALVIO_RIP_SEEDS");
    return more && std::atoi(more) > 0 ? std::atoi(more) : usual;
}

class ProducerTest : public CdBusTest {
protected:
    // A drive over the image, and the producer of a source on it.
    Ref<CDCDProducer> Make(const std::string& cue, const VirtualDriveDescription& d, const std::string& rest = "",
                           int ecc = 0)
    {
        ClearVirtualCdDrives();
        lastDrive = AddDrive(cue, d);
        auto* p = CDCDProducer::Create(Source(MakeCDDeviceId(0, 0, 0), rest));
        if (p && ecc) p->SetErrorCorrection(1);
        return Ref<CDCDProducer>(p);
    }
    std::shared_ptr<VirtualDrive> lastDrive;  // the drive of the last Make
};

}  // namespace

TEST_F(ProducerTest, SourcesGiveTheirRanges)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({4, 3, 5}));
    {
        auto p = Make(cue, {});
        ASSERT_TRUE(p);
        EXPECT_EQ(p->RangeStart(), 0);
        EXPECT_EQ(p->RangeLength(), 12 * 75);
        EXPECT_DOUBLE_EQ(p->GetLength(), 12.0);
        WAVEFORMATEX f{};
        ASSERT_EQ(p->GetFormat(&f), S_OK);
        EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
        EXPECT_EQ(f.cbSize, 18);
    }
    {
        auto p = Make(cue, {}, ",2");
        EXPECT_EQ(p->RangeStart(), 7 * 75);
        EXPECT_EQ(p->RangeLength(), 5 * 75);
    }
    {
        auto p = Make(cue, {}, ",2,750");
        EXPECT_EQ(p->RangeStart(), 2);
        EXPECT_EQ(p->RangeLength(), 750);
        std::string dump;
        p->Dump(dump);
        EXPECT_NE(dump.find("CDRange: Start=2 Length=750"), std::string::npos);
    }
    EXPECT_FALSE(Make(cue, {}, ",3"));
    EXPECT_FALSE(CDCDProducer::Create("acd," + std::to_string(MakeCDDeviceId(0, 0, 0))));
    EXPECT_FALSE(CDCDProducer::Create("dcd"));
    EXPECT_FALSE(CDCDProducer::Create(Source(MakeCDDeviceId(3, 0, 0))));
}

// Data sectors are never taken for sound: a data track is refused, and the whole disc is its
// audio tracks.
TEST_F(ProducerTest, DataTracksAreNoAudioSource)
{
    std::string cue = cdtest::MakeImage(dir, "mixed",
                                        {{CdFill::Data, 4 * 75, 1, 1},
                                         {CdFill::Noise, 3 * 75, 1, 2},
                                         {CdFill::Noise, 5 * 75, 1, 3},
                                         {CdFill::Data, 6 * 75, 1, 4}});
    struct Case {
        const char* rest;
        bool made;
        LONG start, length;
    } cases[] = {
        {",0", false, 0, 0},
        {",3", false, 0, 0},
        {",1", true, 4 * 75, 3 * 75},
        {",2", true, 7 * 75, 5 * 75},
        {"", true, 4 * 75, 8 * 75},
    };
    for (const Case& c : cases) {
        auto p = Make(cue, {}, c.rest);
        ASSERT_EQ(static_cast<bool>(p), c.made) << c.rest;
        if (!c.made) continue;
        EXPECT_EQ(p->RangeStart(), c.start) << c.rest;
        EXPECT_EQ(p->RangeLength(), c.length) << c.rest;
    }
    std::string data = cdtest::MakeImage(dir, "data", {{CdFill::Data, 4 * 75, 1, 1}});
    EXPECT_FALSE(Make(data, {}));
}

TEST_F(ProducerTest, SeekRule)
{
    std::string cue = cdtest::MakeImage(dir, "d", {{CdFill::Silence, 300 * 75, 1, 1}});
    auto p = Make(cue, {});
    ASSERT_EQ(p->Seek(100000), S_OK);
    EXPECT_DOUBLE_EQ(p->GetPosition(), 297.0);
    EXPECT_EQ(p->Seek(300), E_FAIL);
    EXPECT_EQ(p->Seek(-1), E_FAIL);
    ASSERT_EQ(p->Seek(0.4), S_OK);
    EXPECT_DOUBLE_EQ(p->GetPosition(), 0.0);
    ASSERT_EQ(p->Seek(10.01), S_OK);
    EXPECT_DOUBLE_EQ(p->GetPosition(), 750 / 75.0);
}

// Over drives of every read method, with and without error correction, a track comes out as
// the image holds it, bit for bit.
TEST_F(ProducerTest, CleanRipsEqualTheImage)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({2, 7, 3}));
    auto want = cdtest::ImageBytes(cue, 150, 7 * 75);
    for (int method = 1; method <= 5; ++method) {
        for (int ecc = 0; ecc <= 1; ++ecc) {
            VirtualDriveDescription d;
            d.readMethods = 1u << (method - 1);
            d.maxTransfer = method == 2 ? 131072 : 65536;
            auto p = Make(cue, d, ",1", ecc);
            ASSERT_TRUE(p);
            HRESULT hr;
            auto got = cdtest::RipProducer(p.p, &hr);
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(got == want) << "method " << method << " ecc " << ecc << " size " << got.size();
        }
    }
}

TEST_F(ProducerTest, JitterIsCorrectedOnlyWithErrorCorrection)
{
    for (int seed = 1; seed <= 6; ++seed)
    for (CdFill fill : {CdFill::Noise, CdFill::Sine, CdFill::SilenceRuns}) {
        std::string cue = cdtest::MakeImage(dir, "j", {{fill, 20 * 75, 1, 3}});
        auto want = cdtest::ImageBytes(cue, 0, 20 * 75);
        VirtualDriveDescription d;
        d.jitterSamples = 40;
        d.jitterEvery = 2 + seed % 3;
        d.seed = static_cast<std::uint32_t>(seed);
        d.cacheBlocks = 27;
        {
            auto p = Make(cue, d);
            auto plain = cdtest::RipProducer(p.p);
            if (fill != CdFill::SilenceRuns) {
                EXPECT_FALSE(plain == want);
            }
        }
        auto p = Make(cue, d, "", 1);
        HRESULT hr;
        auto got = cdtest::RipProducer(p.p, &hr);
        EXPECT_EQ(hr, S_OK);
        ASSERT_EQ(got.size(), want.size()) << static_cast<int>(fill);
        EXPECT_TRUE(got == want) << static_cast<int>(fill) << " seed " << seed;
    }
}

// Over a jittery drive an error-corrected rip comes out bit for bit as the image holds it, or
// it fails: it is never wrong. Many drives (seeds) over each layout of the range ripped.
struct RipLayout {
    const char* name;
    std::vector<CdImageTrackSpec> tracks;
    LONG first, count;  // the range ripped, in blocks
    // Stretches of the disc (first block, blocks) whose samples are overwritten with
    // +-1 LSB of dither, as a fade or a quiet gap holds in place of digital zeros.
    std::vector<std::pair<long, long>> dithered = {};
};

// Overwrites blocks of the image's audio with random samples of -1, 0 and 1 on each channel.
void Dither(const std::string& cue, long first, long count)
{
    const std::string bin = cue.substr(0, cue.size() - 4) + ".bin";
    std::fstream f(bin, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(f) << bin;
    std::vector<char> bytes(static_cast<size_t>(count) * kCdSectorBytes);
    std::uint64_t z = 0x5EED0000u + static_cast<std::uint64_t>(first);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        z = z * 6364136223846793005ull + 1442695040888963407ull;
        const auto v = static_cast<std::uint16_t>(static_cast<int>((z >> 33) % 3) - 1);
        bytes[i] = static_cast<char>(v & 0xFF);
        bytes[i + 1] = static_cast<char>(v >> 8);
    }
    f.seekp(static_cast<std::streamoff>(first) * kCdSectorBytes);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
}

// The jittery drives a layout is ripped from: how far and how often reads land off (0: every
// second, third or fourth read, by seed), and the blocks the drive keeps of its last read.
struct JitteryDrives {
    int samples = 40;
    int every = 0;
    long cache = 27;
    int seeds = 80;
};

class CorrectedRips : public ProducerTest {
protected:
    void ExpectExactOrFailed(const std::vector<RipLayout>& layouts, const JitteryDrives& drives = {})
    {
        const int kSeeds = DrawnCases(drives.seeds);
        for (const RipLayout& layout : layouts) {
            std::string cue = cdtest::MakeImage(dir, "l", layout.tracks);
            for (const auto& [from, blocks] : layout.dithered) Dither(cue, from, blocks);
            auto want = cdtest::ImageBytes(cue, layout.first, layout.count);
            int exact = 0, failed = 0;
            for (int seed = 1; seed <= kSeeds; ++seed) {
                VirtualDriveDescription d;
                d.jitterSamples = drives.samples;
                d.jitterEvery = drives.every ? drives.every : 2 + seed % 3;
                d.seed = static_cast<std::uint32_t>(seed);
                d.cacheBlocks = drives.cache;
                auto p = Make(cue, d, "," + std::to_string(layout.first) + "," + std::to_string(layout.count), 1);
                ASSERT_TRUE(p);
                HRESULT hr;
                auto got = cdtest::RipProducer(p.p, &hr);
                if (hr != S_OK) {
                    EXPECT_EQ(hr, E_FAIL) << layout.name << " seed " << seed;
                    ++failed;
                    continue;
                }
                ++exact;
                EXPECT_TRUE(got == want) << layout.name << " seed " << seed << " size " << got.size();
            }
            // Failing is allowed, but not as the rule.
            EXPECT_GE(exact, kSeeds * 9 / 10) << layout.name << ": " << failed << " failed";
        }
    }
};

TEST_F(CorrectedRips, SoundAtTheStartAndAfterATrack)
{
    ExpectExactOrFailed({
        {"noise", {{CdFill::Noise, 4 * 75, 1, 3}}, 0, 4 * 75},
        {"track after a track", {{CdFill::Noise, 75, 1, 3}, {CdFill::Noise, 3 * 75, 1, 4}}, 75, 3 * 75},
    });
}

// Digital silence and tones line up with a read at many places: where the sound after them
// begins is taken only once several reads asked for at different places agree on it.
TEST_F(CorrectedRips, SilenceBeforeSound)
{
    ExpectExactOrFailed({
        {"silence before sound after a track", {{CdFill::Noise, 75, 1, 3}, {CdFill::SilenceRuns, 4 * 75, 1, 4}}, 75, 4 * 75},
        {"silence before sound at the disc start", {{CdFill::SilenceRuns, 4 * 75, 1, 5}}, 0, 4 * 75},
    });
}

// Tracks that open with two seconds of digital silence after a track of sound, read by a
// drive that lands up to three samples off on every second read: the first read of a track may
// begin with the last samples of the track before it, which no later read of the silence shows.
TEST_F(CorrectedRips, TracksOpeningWithSilence)
{
    const std::vector<CdImageTrackSpec> disc = {
        {CdFill::Noise, 3 * 75, 1, 1}, {CdFill::SilenceRuns, 6 * 75, 1, 2}, {CdFill::SilenceRuns, 6 * 75, 1, 3}};
    ExpectExactOrFailed({{"second track", disc, 3 * 75, 6 * 75}, {"third track", disc, 9 * 75, 6 * 75}},
                        {.samples = 3, .every = 2, .cache = 0, .seeds = 30});
}

// Near silence is not silence: reads of +-1 LSB of dither line up everywhere within the
// tolerance of two, yet a read a sample off holds other bytes. A track opening with it after a
// track of sound, a track with a quiet gap in its middle, and one fading from digital silence
// into it, from a drive that lands a sample off on every fourth read and from drives that land
// up to 40 samples off.
TEST_F(CorrectedRips, DitheredNearSilence)
{
    const std::vector<CdImageTrackSpec> disc = {
        {CdFill::Noise, 2 * 75, 1, 1}, {CdFill::Noise, 4 * 75, 1, 2}, {CdFill::Noise, 4 * 75, 1, 3}};
    const std::vector<RipLayout> layouts = {
        {"dither opening a track", disc, 2 * 75, 4 * 75, {{2 * 75, 2 * 75}}},
        {"dither in a track's middle", disc, 6 * 75, 4 * 75, {{7 * 75 + 10, 75 + 30}}},
        {"digital silence, then dither, then sound", {{CdFill::Noise, 2 * 75, 1, 1}, {CdFill::SilenceRuns, 4 * 75, 1, 2}},
         2 * 75, 4 * 75, {{3 * 75, 75}}},
    };
    ExpectExactOrFailed(layouts, {.samples = 1, .every = 4, .cache = 0, .seeds = 30});
    ExpectExactOrFailed(layouts, {.samples = 40, .every = 0, .cache = 27, .seeds = 30});
}

// Quiet stretches that are not near zero: an offset of any size and sign, a slow ramp, a quiet
// low tone or a slow louder one, each channel its own, with dither of a few widths or none.
// Flat enough, a read a sample or more off agrees with them within the tolerance; over an
// offset, nearness to zero says nothing. Layouts and drives are drawn from a fixed seed per
// shard, so that every run rips the same discs.
namespace quiet {

// A small generator of its own, so that every library draws the same layouts.
struct Draw {
    std::uint64_t z;
    std::uint64_t Next()
    {
        std::uint64_t x = (z += 0x9E3779B97F4A7C15ull);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    long Int(long lo, long hi) { return lo + static_cast<long>(Next() % static_cast<std::uint64_t>(hi - lo + 1)); }
    double Real(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    bool Coin() { return Next() & 1; }
};

// One channel of a quiet stretch: offset + slope * t + amplitude * sin(...) + dither.
struct Channel {
    double offset = 0, slope = 0, amplitude = 0, hertz = 0, phase = 0;
    int ditherLow = 0, ditherHigh = 0;  // dither drawn evenly from low..high
    std::string text;

    int At(long t, Draw& noise) const
    {
        double v = offset + slope * static_cast<double>(t) +
                   amplitude * std::sin(phase + 2 * 3.14159265358979323846 * hertz * static_cast<double>(t) / 44100.0);
        long s = std::lround(v);
        if (ditherHigh > ditherLow) s += noise.Int(ditherLow, ditherHigh);
        return static_cast<int>(std::clamp(s, -32768L, 32767L));
    }
};

Channel DrawChannel(Draw& d)
{
    Channel c;
    // Offsets from the smallest to nearly full scale, either sign.
    static const long kMagnitudes[][2] = {{0, 3}, {4, 64}, {65, 1000}, {1001, 30000}};
    const auto& m = kMagnitudes[d.Int(0, 3)];
    c.offset = static_cast<double>(d.Int(m[0], m[1])) * (d.Coin() ? 1 : -1);
    const char* kind = "offset";
    switch (d.Int(0, 3)) {
    case 1:
        kind = "ramp";
        c.slope = (d.Coin() ? 1 : -1) / d.Real(20, 5000);
        break;
    case 2:
        kind = "low tone";
        c.amplitude = d.Real(1, 60);
        c.hertz = d.Real(1, 200);
        c.phase = d.Real(0, 6.28);
        break;
    case 3:
        kind = "slow tone";
        c.amplitude = d.Real(200, 3000);
        c.hertz = d.Real(5, 60);
        c.phase = d.Real(0, 6.28);
        break;
    default:
        break;
    }
    static const int kDither[][2] = {{0, 0}, {0, 1}, {-1, 1}, {-2, 2}};
    const auto& w = kDither[d.Int(0, 3)];
    c.ditherLow = w[0];
    c.ditherHigh = w[1];
    c.text = std::string(kind) + " on " + std::to_string(static_cast<long>(c.offset)) + ", dither " +
             std::to_string(w[0]) + ".." + std::to_string(w[1]);
    return c;
}

// Writes samples over the image's from `first` on (samples from the disc's start): at(t, v)
// gives the left and right sample at t.
template <class At>
void PaintWith(const std::string& cue, long first, long samples, At&& at)
{
    const std::string bin = cue.substr(0, cue.size() - 4) + ".bin";
    std::fstream f(bin, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(f) << bin;
    std::vector<char> bytes(static_cast<size_t>(samples) * 4);
    for (long t = 0; t < samples; ++t) {
        int v[2] = {0, 0};
        at(t, v);
        for (int ch = 0; ch < 2; ++ch) {
            const auto u = static_cast<std::uint16_t>(std::clamp(v[ch], -32768, 32767));
            bytes[static_cast<size_t>(t * 4 + ch * 2)] = static_cast<char>(u & 0xFF);
            bytes[static_cast<size_t>(t * 4 + ch * 2 + 1)] = static_cast<char>(u >> 8);
        }
    }
    f.seekp(static_cast<std::streamoff>(first) * 4);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
}

// Writes the stretch over the image's samples from `first` on.
void Paint(const std::string& cue, long first, long samples, const Channel& left, const Channel& right,
           std::uint64_t seed)
{
    Draw noise{seed};
    PaintWith(cue, first, samples, [&](long t, int* v) {
        v[0] = left.At(t, noise);
        v[1] = right.At(t, noise);
    });
}

// Drives that land off: by up to `samples`, on about one read in `every`, with a cache or not.
struct Drive {
    int samples, every;
    long cache;
};
constexpr Drive kDrives[] = {{1, 4, 0}, {1, 2, 0}, {3, 3, 0}, {40, 3, 27}, {12, 2, 27}};

constexpr int kShards = 4;
constexpr int kLayoutsPerShard = 14;

}  // namespace quiet

class QuietStretches : public ProducerTest, public ::testing::WithParamInterface<int> {};

// Each layout: a track of sound, then the track ripped (3 s) holding a quiet stretch of one to
// two seconds at its start or in its middle, the rest sound; ripped by every drive. A rip comes
// out exact or fails; never wrong and reported good.
TEST_P(QuietStretches, RipExactOrFail)
{
    using namespace quiet;
    const LONG kTrack = 75, kLength = 3 * 75;
    const int layouts = DrawnCases(kLayoutsPerShard);
    int exact = 0, failed = 0, wrong = 0;
    for (int n = 0; n < layouts; ++n) {
        const std::uint64_t seed = 0x51E7u + static_cast<std::uint64_t>(GetParam()) * 1000 + static_cast<std::uint64_t>(n);
        Draw d{seed};
        const Channel left = DrawChannel(d), right = DrawChannel(d);
        const bool atStart = n % 2 == 0;
        const long quiet = d.Int(75 * 588, 150 * 588);
        const long from = kTrack * 588 + (atStart ? 0 : d.Int(20 * 588, kLength * 588 - quiet - 20 * 588));
        std::string cue = cdtest::MakeImage(
            dir, "q", {{CdFill::Noise, kTrack, 1, static_cast<std::uint32_t>(seed)}, {CdFill::Noise, kLength, 1, 7}});
        Paint(cue, from, quiet, left, right, seed);
        const auto want = cdtest::ImageBytes(cue, kTrack, kLength);
        const std::string what = "layout " + std::to_string(seed) + (atStart ? " at the start" : " in the middle") +
                                 ": " + left.text + " | " + right.text;
        for (const Drive& drive : kDrives) {
            VirtualDriveDescription v;
            v.jitterSamples = drive.samples;
            v.jitterEvery = drive.every;
            v.cacheBlocks = drive.cache;
            v.seed = static_cast<std::uint32_t>(seed * 7 + static_cast<std::uint64_t>(drive.samples));
            auto p = Make(cue, v, ",1", 1);
            ASSERT_TRUE(p);
            HRESULT hr;
            const auto got = cdtest::RipProducer(p.p, &hr);
            if (hr != S_OK) {
                EXPECT_EQ(hr, E_FAIL) << what;
                ++failed;
            } else if (got == want) {
                ++exact;
            } else {
                ++wrong;
                ADD_FAILURE() << what << ", drive " << drive.samples << "/" << drive.every << "/" << drive.cache
                              << ": reported good with " << got.size() << " bytes not the track's";
            }
        }
    }
    std::printf("quiet stretches, shard %d: %d rips, %d exact, %d failed, %d wrong and reported good\n", GetParam(),
                exact + failed + wrong, exact, failed, wrong);
    EXPECT_EQ(wrong, 0);
    // Failing is allowed, but not as the rule.
    EXPECT_GE(exact, (exact + failed + wrong) * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Shards, QuietStretches, ::testing::Range(0, quiet::kShards));

// How the rips of a case came out: as the disc holds them, failed, the disc's samples a
// constant few off (none skipped or doubled), or anything else reported good.
struct Tally {
    int exact = 0, failed = 0, shifted = 0, wrong = 0;
    int Rips() const { return exact + failed + shifted + wrong; }
};

class JitteryRips : public ProducerTest {
protected:
    // Rips `count` blocks from `first` off a drive of the description, with error correction.
    void RipAndTally(const std::string& cue, LONG first, LONG count, const VirtualDriveDescription& v, Tally& tally,
                     const std::string& what)
    {
        const auto want = cdtest::ImageBytes(cue, first, count);
        auto p = Make(cue, v, "," + std::to_string(first) + "," + std::to_string(count), 1);
        ASSERT_TRUE(p);
        HRESULT hr;
        const auto got = cdtest::RipProducer(p.p, &hr);
        const std::string drive = ", drive " + std::to_string(v.jitterSamples) + "/" + std::to_string(v.jitterEvery) +
                                  "/" + std::to_string(v.cacheBlocks) + " seed " + std::to_string(v.seed);
        if (hr != S_OK) {
            EXPECT_EQ(hr, E_FAIL) << what << drive;
            ++tally.failed;
        } else if (got == want) {
            ++tally.exact;
        } else if (Shifted(cue, first, count, v.jitterSamples, got)) {
            std::printf("%s%s: the disc's samples a few off\n", what.c_str(), drive.c_str());
            ++tally.shifted;
        } else {
            ++tally.wrong;
            ADD_FAILURE() << what << drive << ": reported good with " << got.size() << " bytes not the disc's";
        }
    }

    // Whether the rip is the disc's samples from up to `samples` before or after the range on.
    static bool Shifted(const std::string& cue, LONG first, LONG count, int samples, const std::vector<BYTE>& got)
    {
        if (got.size() != static_cast<size_t>(count) * kCdSectorBytes) return false;
        const long margin = std::min<long>(first, (samples + 587) / 588);
        const auto around = cdtest::ImageBytes(cue, first - margin, count + 2 * margin);
        for (long s = -samples; s <= samples; ++s) {
            const long at = margin * kCdSectorBytes + s * 4;
            if (at >= 0 && at + static_cast<long>(got.size()) <= static_cast<long>(around.size()) &&
                std::equal(got.begin(), got.end(), around.begin() + at))
                return true;
        }
        return false;
    }
};

// Quiet stretches that repeat themselves: a hum of the mains or at a block's rate (a sine, a
// buzz or a square) over a floor of +-1, a square or a pattern of dither that repeats exactly,
// at periods of just over a block and up to several. A read fits them again a period on,
// however far that is; drives land up to several blocks off.
namespace periodic {

using quiet::Draw;

struct Stretch {
    int shape = 0;  // 0 sine, 1 buzz, 2 square
    double period = 0;
    int amplitude = 0;
    bool floor = false;         // +-1 of random dither under it
    std::vector<int> pattern;   // a pattern of dither repeated instead (left, right, ...)
    std::string text;

    int At(long t, int channel, Draw& noise) const
    {
        if (!pattern.empty()) return pattern[static_cast<size_t>(t % static_cast<long>(pattern.size() / 2)) * 2 + channel];
        const double phase = std::fmod(static_cast<double>(t) + channel * period / 3, period) / period;
        double v = shape == 0   ? std::sin(2 * 3.14159265358979323846 * phase)
                   : shape == 1 ? 2 * phase - 1
                                : (phase < 0.5 ? 1.0 : -1.0);
        long s = std::lround(amplitude * v);
        if (floor) s += noise.Int(-1, 1);
        return static_cast<int>(s);
    }
};

Stretch DrawStretch(Draw& d)
{
    static const char* kShapes[] = {"sine", "buzz", "square"};
    Stretch s;
    s.shape = static_cast<int>(d.Int(0, 2));
    s.amplitude = static_cast<int>(d.Int(20, 3000));
    switch (d.Int(0, 3)) {
    case 0: {
        static const int kHertz[] = {50, 60, 75};
        const int hz = kHertz[d.Int(0, 2)];
        s.period = 44100.0 / hz;
        s.floor = true;
        s.text = std::to_string(hz) + " Hz hum, " + kShapes[s.shape];
        break;
    }
    case 1:
        s.shape = 2;
        s.period = static_cast<double>(d.Coin() ? 589 : d.Int(589, 4 * 588));
        s.text = "square";
        break;
    case 2: {
        const long period = d.Coin() ? 700 : d.Int(500, 4 * 588);
        for (long i = 0; i < 2 * period; ++i) s.pattern.push_back(static_cast<int>(d.Int(-1, 1)));
        s.period = static_cast<double>(period);
        s.text = "dither pattern";
        break;
    }
    default:
        s.period = static_cast<double>(d.Int(590, 4 * 588));
        s.floor = d.Coin();
        s.text = kShapes[s.shape];
        break;
    }
    char period[32];
    std::snprintf(period, sizeof period, "%.1f", s.period);
    s.text += std::string(" of period ") + period + " samples, amplitude " + std::to_string(s.amplitude) +
              (s.floor ? " over +-1" : "");
    return s;
}

// Drives that land off by more than half a period, up to several blocks.
constexpr quiet::Drive kDrives[] = {{450, 8, 0}, {588, 10, 27}, {588, 3, 0}, {1200, 4, 27}, {2352, 3, 0}, {3000, 2, 27}};
constexpr int kShards = 4;
constexpr int kLayoutsPerShard = 6;

}  // namespace periodic

class PeriodicStretches : public JitteryRips, public ::testing::WithParamInterface<int> {};

// Each layout: a track of sound, then the track ripped (3 s) holding a repeating quiet stretch
// of one to two seconds at its start or in its middle, the rest sound; ripped by every drive.
// A rip comes out exact or fails; never wrong and reported good.
TEST_P(PeriodicStretches, RipExactOrFail)
{
    using namespace periodic;
    const LONG kTrack = 75, kLength = 3 * 75;
    const int layouts = DrawnCases(kLayoutsPerShard);
    Tally tally;
    for (int n = 0; n < layouts; ++n) {
        const std::uint64_t seed = 0xBE27u + static_cast<std::uint64_t>(GetParam()) * 1000 + static_cast<std::uint64_t>(n);
        Draw d{seed};
        const Stretch stretch = DrawStretch(d);
        const bool atStart = n % 2 == 0;
        const long quiet = d.Int(75 * 588, 150 * 588);
        const long from = kTrack * 588 + (atStart ? 0 : d.Int(20 * 588, kLength * 588 - quiet - 20 * 588));
        std::string cue = cdtest::MakeImage(
            dir, "p", {{CdFill::Noise, kTrack, 1, static_cast<std::uint32_t>(seed)}, {CdFill::Noise, kLength, 1, 7}});
        Draw noise{seed * 3};
        quiet::PaintWith(cue, from, quiet, [&](long t, int* v) {
            v[0] = stretch.At(t, 0, noise);
            v[1] = stretch.At(t, 1, noise);
        });
        const std::string what = "layout " + std::to_string(seed) + (atStart ? " at the start" : " in the middle") +
                                 ": " + stretch.text;
        for (const quiet::Drive& drive : kDrives) {
            VirtualDriveDescription v;
            v.jitterSamples = drive.samples;
            v.jitterEvery = drive.every;
            v.cacheBlocks = drive.cache;
            v.seed = static_cast<std::uint32_t>(seed * 7 + static_cast<std::uint64_t>(drive.samples));
            RipAndTally(cue, kTrack, kLength, v, tally, what);
        }
    }
    std::printf("periodic stretches, shard %d: %d rips, %d exact, %d failed, %d wrong and reported good\n", GetParam(),
                tally.Rips(), tally.exact, tally.failed, tally.shifted + tally.wrong);
    EXPECT_EQ(tally.wrong + tally.shifted, 0);
    // Failing is allowed, but not as the rule.
    EXPECT_GE(tally.exact, tally.Rips() / 2);
}

INSTANTIATE_TEST_SUITE_P(Shards, PeriodicStretches, ::testing::Range(0, periodic::kShards));

// Sound: noise, music (a few tones rising and falling over noise) and steady tones, a track at
// the disc's start or after another. Drives that land off on every second or third read, by up
// to a block either way, rip it exact nearly always; drives that land off on every read may
// fail, and a rip they deliver has no sample skipped or doubled.
namespace sound {

using quiet::Draw;

struct Layout {
    std::string text;
    LONG first = 0;
    std::string cue;
};

Layout MakeLayout(const cdtest::TempDir& dir, std::uint64_t seed)
{
    Draw d{seed};
    Layout l;
    const bool afterTrack = d.Coin();
    const auto s = static_cast<std::uint32_t>(seed);
    const int kind = static_cast<int>(d.Int(0, 2));
    // Tones of 441 and 2205 Hz repeat every 200 and 40 samples (both channels); others never quite.
    static const std::uint32_t kTones[] = {1, 1765, 37, 1211};
    const CdImageTrackSpec track = kind == 1 ? CdImageTrackSpec{CdFill::Sine, 3 * 75, 1, kTones[d.Int(0, 3)]}
                                             : CdImageTrackSpec{CdFill::Noise, 3 * 75, 1, s};
    std::vector<CdImageTrackSpec> tracks;
    if (afterTrack) tracks.push_back({CdFill::Noise, 75, 1, s + 1});
    tracks.push_back(track);
    // Before another track the last reads land off too, and a drive's cache gives a re-read
    // of the end the same landing.
    const bool beforeTrack = Draw{seed * 7}.Coin();
    if (beforeTrack) tracks.push_back({CdFill::Noise, 75, 1, s + 2});
    l.first = afterTrack ? 75 : 0;
    l.cue = cdtest::MakeImage(dir, "s", tracks);
    l.text = std::string(kind == 0 ? "noise" : kind == 1 ? "tone " + std::to_string(440 + track.seed) + " Hz" : "music") +
             (afterTrack ? " after a track" : " at the disc's start") + (beforeTrack ? ", before a track" : "");
    if (kind == 2) {
        double hz[3], amp[3], wobble[3];
        for (int i = 0; i < 3; ++i) {
            hz[i] = d.Real(80, 2000);
            amp[i] = d.Real(1000, 6000);
            wobble[i] = d.Real(0.3, 3);
        }
        Draw noise{seed * 5};
        quiet::PaintWith(l.cue, l.first * 588, 3 * 75 * 588, [&](long t, int* v) {
            const double x = static_cast<double>(t) / 44100.0;
            double sum = 0;
            for (int i = 0; i < 3; ++i)
                sum += amp[i] * (0.6 + 0.4 * std::sin(2 * 3.14159265358979323846 * wobble[i] * x)) *
                       std::sin(2 * 3.14159265358979323846 * hz[i] * x);
            v[0] = static_cast<int>(std::lround(sum)) + static_cast<int>(noise.Int(-60, 60));
            v[1] = static_cast<int>(std::lround(0.7 * sum)) + static_cast<int>(noise.Int(-60, 60));
        });
    }
    return l;
}

constexpr int kSamples[] = {1, 2, 3, 12, 40, 300, 588};
constexpr int kShards = 2;
constexpr int kRipsPerShard = 70;

}  // namespace sound

class SoundOnJitteryDrives : public JitteryRips, public ::testing::WithParamInterface<int> {};

TEST_P(SoundOnJitteryDrives, RipExactNearlyAlways)
{
    using namespace sound;
    const int rips = DrawnCases(kRipsPerShard);
    Tally tally;
    for (int n = 0; n < rips; ++n) {
        const std::uint64_t seed = 0x50D0u + static_cast<std::uint64_t>(GetParam()) * 10000 + static_cast<std::uint64_t>(n);
        const Layout l = MakeLayout(dir, seed);
        Draw d{seed * 11};
        VirtualDriveDescription v;
        v.jitterSamples = kSamples[d.Int(0, 6)];
        v.jitterEvery = static_cast<int>(d.Int(2, 3));
        v.cacheBlocks = d.Coin() ? 27 : 0;
        v.seed = static_cast<std::uint32_t>(seed);
        RipAndTally(l.cue, l.first, 3 * 75, v, tally, l.text);
    }
    std::printf("sound, drives off every second or third read, shard %d: %d rips, %d exact (%.1f %%), %d failed, "
                "%d wrong and reported good\n",
                GetParam(), tally.Rips(), tally.exact, 100.0 * tally.exact / tally.Rips(), tally.failed,
                tally.shifted + tally.wrong);
    EXPECT_EQ(tally.wrong + tally.shifted, 0);
    EXPECT_GE(tally.exact * 100, tally.Rips() * 99);
}

INSTANTIATE_TEST_SUITE_P(Shards, SoundOnJitteryDrives, ::testing::Range(0, sound::kShards));

TEST_F(JitteryRips, SoundOnDrivesOffOnEveryReadIsNeverBroken)
{
    using namespace sound;
    Tally tally;
    for (int n = 0; n < 12; ++n) {
        const std::uint64_t seed = 0xE1E1u + static_cast<std::uint64_t>(n);
        const Layout l = MakeLayout(dir, seed);
        VirtualDriveDescription v;
        v.jitterSamples = kSamples[n % 7];
        v.jitterEvery = 1;
        v.seed = static_cast<std::uint32_t>(seed);
        RipAndTally(l.cue, l.first, 3 * 75, v, tally, l.text);
    }
    std::printf("sound, drives off on every read: %d rips, %d exact, %d a few samples off, %d failed, %d broken\n",
                tally.Rips(), tally.exact, tally.shifted, tally.failed, tally.wrong);
    EXPECT_EQ(tally.wrong, 0);
}

// Stretches that repeat or lie flat, and sound, ripped from drives that land off by anything
// from a sample to far past where a read is looked for: on every read, every second or third,
// or one read in a few at random. However far the drive lands, a rip comes out exact or fails
// within a bounded number of reads; never wrong and reported good.
namespace landing {

using quiet::Draw;

constexpr LONG kBefore = 75, kLength = 4 * 75, kAfter = 45;  // the ripped track between two others
constexpr long kFarthest = 24 * 588;                         // samples: three times the search's reach
// Drive reads of the whole rip of a four-second track: every stretch given up on in time.
constexpr int kMostReads = 2500;
constexpr int kShards = 6;
constexpr int kRipsPerShard = 30;

// What a stretch holds at sample t from its start (left, right).
struct Stretch {
    std::string text;
    std::vector<int> loop;  // samples repeated exactly (left, right, ...)
    double period = 0;
    int shape = 0;  // 0 sine, 1 buzz, 2 square
    int amplitude = 0, offset = 0;
    bool floor = false;  // +-1 of random dither on top

    void At(long t, Draw& noise, int* v) const
    {
        for (int ch = 0; ch < 2; ++ch) {
            long s = offset;
            if (!loop.empty()) {
                s += loop[static_cast<size_t>(t % static_cast<long>(loop.size() / 2)) * 2 + static_cast<size_t>(ch)];
            } else if (amplitude) {
                const double phase = std::fmod(static_cast<double>(t) + ch * period / 3, period) / period;
                const double x = shape == 0   ? std::sin(2 * 3.14159265358979323846 * phase)
                                 : shape == 1 ? 2 * phase - 1
                                              : (phase < 0.5 ? 1.0 : -1.0);
                s += std::lround(amplitude * x);
            }
            if (floor) s += noise.Int(-1, 1);
            v[ch] = static_cast<int>(s);
        }
    }
};

// Periods from under a block to six blocks, whole samples (repeating exactly) or not.
Stretch DrawStretch(Draw& d, int kind)
{
    static const char* kShapes[] = {"sine", "buzz", "square"};
    Stretch s;
    s.shape = static_cast<int>(d.Int(0, 2));
    s.amplitude = static_cast<int>(d.Int(20, 3000));
    s.period = static_cast<double>(d.Int(100, 6 * 588));
    switch (kind) {
    case 0:
        s.period = 44100.0 / (d.Coin() ? 50 : 60);
        s.floor = d.Coin();
        s.text = std::string("hum, ") + kShapes[s.shape];
        break;
    case 1:
        s.shape = 1;
        if (d.Coin()) s.period += 0.5;
        s.text = "buzz";
        break;
    case 2:
        s.shape = 2;
        s.floor = d.Coin();
        s.text = "square";
        break;
    case 3:
    case 4: {
        // A pattern of dither, or a loud loop of noise.
        const long period = static_cast<long>(s.period);
        const int wide = kind == 3 ? 1 : 30000;
        for (long i = 0; i < 2 * period; ++i) s.loop.push_back(static_cast<int>(d.Int(-wide, wide)));
        s.amplitude = 0;
        s.text = kind == 3 ? "dither pattern" : "loop";
        break;
    }
    default:
        s.amplitude = 0;
        s.floor = true;
        s.offset = d.Coin() ? 0 : static_cast<int>(d.Int(-40, 40));
        s.period = 0;
        s.text = "near silence";
        break;
    }
    char period[32];
    std::snprintf(period, sizeof period, "%.1f", s.period);
    s.text += std::string(" of period ") + period + ", amplitude " + std::to_string(s.amplitude) + ", offset " +
              std::to_string(s.offset) + (s.floor ? " over +-1" : "");
    return s;
}

}  // namespace landing

class AnyLandingError : public JitteryRips, public ::testing::WithParamInterface<int> {};

TEST_P(AnyLandingError, RipExactOrFailInBoundedWork)
{
    using namespace landing;
    const int rips = DrawnCases(kRipsPerShard);
    Tally repeating, sound, soundNear;
    double longest = 0;
    int mostReads = 0;
    std::string longestWhat;
    for (int n = 0; n < rips; ++n) {
        const std::uint64_t seed = 0xFA12u + static_cast<std::uint64_t>(GetParam()) * 100000 + static_cast<std::uint64_t>(n);
        Draw d{seed};
        // Six kinds of stretch in every three cases, sound in the third.
        const int kind = n % 3 == 2 ? -1 : static_cast<int>(d.Int(0, 5));
        std::string cue = cdtest::MakeImage(dir, "a",
                                            {{CdFill::Noise, kBefore, 1, static_cast<std::uint32_t>(seed)},
                                             {CdFill::Noise, kLength, 1, static_cast<std::uint32_t>(seed + 1)},
                                             {CdFill::Noise, kAfter, 1, static_cast<std::uint32_t>(seed + 2)}});
        std::string what;
        if (kind >= 0) {
            const Stretch stretch = DrawStretch(d, kind);
            const long samples = d.Int(15 * 588, 190 * 588);
            // At the track's start, at its end, or at any sample between.
            const long room = kLength * 588 - samples;
            const int where = static_cast<int>(d.Int(0, 3));
            const long from = kBefore * 588 + (where == 0 ? 0 : where == 1 ? room : d.Int(1, room - 1));
            Draw noise{seed * 3};
            quiet::PaintWith(cue, from, samples, [&](long t, int* v) { stretch.At(t, noise, v); });
            what = stretch.text + ", " + std::to_string(samples) + " samples from " + std::to_string(from - kBefore * 588);
        } else if (d.Coin()) {
            // Music: a few tones rising and falling over noise.
            double hz[3], amp[3];
            for (int i = 0; i < 3; ++i) {
                hz[i] = d.Real(80, 2000);
                amp[i] = d.Real(1000, 6000);
            }
            Draw noise{seed * 5};
            quiet::PaintWith(cue, kBefore * 588, kLength * 588, [&](long t, int* v) {
                const double x = static_cast<double>(t) / 44100.0;
                double sum = 0;
                for (int i = 0; i < 3; ++i)
                    sum += amp[i] * (0.6 + 0.4 * std::sin(2 * 3.14159265358979323846 * (i + 1) * 0.7 * x)) *
                           std::sin(2 * 3.14159265358979323846 * hz[i] * x);
                v[0] = static_cast<int>(std::lround(sum)) + static_cast<int>(noise.Int(-60, 60));
                v[1] = static_cast<int>(std::lround(0.7 * sum)) + static_cast<int>(noise.Int(-60, 60));
            });
            what = "music";
        } else {
            what = "noise";
        }
        // Off by anything from a sample to far past the search, evenly on a log scale; on every
        // read, every second or third, or one in two to eight at random.
        VirtualDriveDescription v;
        v.jitterSamples = static_cast<int>(std::lround(std::exp(d.Real(0, std::log(static_cast<double>(kFarthest))))));
        static const int kEvery[] = {1, 2, 3, 0};
        v.jitterEvery = kEvery[n % 4] ? kEvery[n % 4] : static_cast<int>(d.Int(2, 8));
        v.cacheBlocks = d.Coin() ? 27 : 0;
        v.seed = static_cast<std::uint32_t>(seed * 7);
        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t slept = clock.NowMs();
        const bool isSound = kind < 0;
        Tally& tally = !isSound ? repeating : v.jitterSamples <= 588 && (v.jitterEvery == 2 || v.jitterEvery == 3) ? soundNear : sound;
        const int failedBefore = tally.failed;
        cdtest::TraceLog log;
        RipAndTally(cue, kBefore, kLength, v, tally, what);
        // A rip that gives up says so as every lost stretch does.
        if (tally.failed > failedBefore) {
            EXPECT_TRUE(log.Has("Sync error.") && log.Has("Lost Sync")) << what;
        }
        // What a user waits on a drive that answers at once: the work, and the waits between reads.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() +
            static_cast<double>(clock.NowMs() - slept) / 1000.0;
        const int reads = lastDrive->ReadCount();
        EXPECT_LE(reads, kMostReads) << what << ", drive " << v.jitterSamples << "/" << v.jitterEvery;
        mostReads = std::max(mostReads, reads);
        if (seconds > longest) {
            longest = seconds;
            longestWhat = what + ", drive " + std::to_string(v.jitterSamples) + "/" + std::to_string(v.jitterEvery) +
                          "/" + std::to_string(v.cacheBlocks);
        }
    }
    auto line = [](const char* what, const Tally& t) {
        std::printf("  %s: %d rips, %d exact, %d failed, %d wrong and reported good\n", what, t.Rips(), t.exact,
                    t.failed, t.shifted + t.wrong);
    };
    std::printf("any landing error, shard %d:\n", GetParam());
    line("repeating and flat stretches", repeating);
    line("sound, other drives", sound);
    line("sound, drives up to a block off on every second or third read", soundNear);
    std::printf("  longest rip %.2f s (%s); most drive reads in a rip %d\n", longest, longestWhat.c_str(), mostReads);
    EXPECT_EQ(repeating.shifted + repeating.wrong + sound.shifted + sound.wrong + soundNear.shifted + soundNear.wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, AnyLandingError, ::testing::Range(0, landing::kShards));

// Sines of 441 and 2205 Hz repeat every 200 and 40 samples (both channels): reads that land a
// whole period off look the same.
TEST_F(CorrectedRips, PureSines)
{
    ExpectExactOrFailed({
        {"sine of 200 samples", {{CdFill::Sine, 3 * 75, 1, 1}}, 0, 3 * 75},
        {"sine of 40 samples", {{CdFill::Sine, 3 * 75, 1, 1765}}, 0, 3 * 75},
    });
}

TEST_F(CorrectedRips, SinesNextToOtherTracks)
{
    ExpectExactOrFailed({
        {"sine after a track", {{CdFill::Noise, 75, 1, 3}, {CdFill::Sine, 3 * 75, 1, 1765}}, 75, 3 * 75},
        {"sine before a track", {{CdFill::Sine, 3 * 75, 1, 1765}, {CdFill::Noise, 75, 1, 3}}, 0, 3 * 75},
    });
}

// A range that starts inside a tone or silence: nothing read later can tell whether the first
// read landed off, so the start is taken only once several reads give it alike.
TEST_F(CorrectedRips, RangesStartingInATone)
{
    ExpectExactOrFailed({
        {"sine of 200 samples, then sound", {{CdFill::Sine, 3 * 75, 1, 1}, {CdFill::Noise, 75, 1, 3}}, 0, 4 * 75},
        {"sine of 40 samples, then sound", {{CdFill::Sine, 3 * 75, 1, 1765}, {CdFill::Noise, 75, 1, 3}}, 0, 4 * 75},
        {"silence, then sound", {{CdFill::Silence, 2 * 75, 1, 1}, {CdFill::Noise, 2 * 75, 1, 2}}, 0, 4 * 75},
        {"silence, then a tone", {{CdFill::Silence, 2 * 75, 1, 1}, {CdFill::Sine, 2 * 75, 1, 1}}, 0, 4 * 75},
    });
}

// After a seek the stream starts exactly at the block sought, with and without correction.
TEST_F(ProducerTest, SeekThenRip)
{
    std::string cue = cdtest::MakeImage(dir, "s", cdtest::Tracks({12}));
    auto want = cdtest::ImageBytes(cue, 375, 12 * 75 - 375);
    for (int ecc = 0; ecc <= 1; ++ecc) {
        VirtualDriveDescription d;
        d.jitterSamples = ecc ? 20 : 0;
        auto p = Make(cue, d, "", ecc);
        ASSERT_EQ(p->Seek(5.0), S_OK);
        HRESULT hr;
        auto got = cdtest::RipProducer(p.p, &hr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << ecc;
    }
}

// The short fill after a scan step: half a second from the position, quietened, and the
// position moves on by every block read.
TEST_F(ProducerTest, FillBufferAfterSeek)
{
    std::string cue = cdtest::MakeImage(dir, "f", cdtest::Tracks({10}));
    auto p = Make(cue, {});
    ASSERT_EQ(p->Seek(4.0), S_OK);
    AudioStreamInfo info;
    p->GetFormat(&info.format);
    CSoundBufferCirc* sb = CSoundBufferCirc::Create(info, 2000);
    ASSERT_EQ(p->FillBuffer(nullptr, sb), S_OK);
    EXPECT_EQ(sb->GetUsed(), 88200);
    EXPECT_DOUBLE_EQ(p->GetPosition(), (300 + 38) / 75.0);  // 38 blocks hold the 88200 bytes
    std::vector<BYTE> got(88200);
    sb->Read(got.data(), 88200);
    auto want = cdtest::ImageBytes(cue, 300, 38);
    for (size_t i = 0; i < got.size(); i += 2) {
        auto w = static_cast<std::int16_t>(want[i] | (want[i + 1] << 8));
        auto g = static_cast<std::int16_t>(got[i] | (got[i + 1] << 8));
        ASSERT_EQ(g, w / 3) << i;
    }
    sb->Release();
}

TEST_F(ProducerTest, ReadErrorsAreRetriedOrReported)
{
    std::string cue = cdtest::MakeImage(dir, "e", cdtest::Tracks({6}));
    auto want = cdtest::ImageBytes(cue, 0, 6 * 75);
    VirtualDriveDescription d;
    d.readErrors = {{100, 2}, {300, 1}};
    for (int ecc = 0; ecc <= 1; ++ecc) {
        auto p = Make(cue, d, "", ecc);
        HRESULT hr;
        auto got = cdtest::RipProducer(p.p, &hr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_TRUE(got == want) << ecc;
    }
    d.readErrors = {{200, -1}};
    cdtest::TraceLog log;
    auto p = Make(cue, d, "", 1);
    HRESULT hr;
    auto got = cdtest::RipProducer(p.p, &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_LT(got.size(), 200u * kCdSectorBytes);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    EXPECT_TRUE(log.Has("Lost Sync\n"));
    EXPECT_TRUE(log.Has("Unreadable blocks"));
}

// The buffer on its own: what is confirmed when, and how new data lines up.
TEST(ErrorTrustBuffer, ConfirmationAndReserve)
{
    const LONG block = kCdSectorBytes;
    std::vector<BYTE> disc(static_cast<size_t>(block) * 100);
    CdImageTrackSpec layout{CdFill::Noise, 100, 1, 5};
    for (long s = 0; s < 100; ++s) FillCdSector(layout, s, disc.data() + s * block);
    AudioStreamInfo info;
    info.format.nAvgBytesPerSec = 176400;
    info.format.nBlockAlign = 4;
    info.format.nChannels = 2;
    info.format.nSamplesPerSec = 44100;
    info.format.wBitsPerSample = 16;
    info.format.wFormatTag = 1;
    info.format.cbSize = 18;
    CSoundBufferCirc* sb = CSoundBufferCirc::Create(info, 5000);

    CErrorTrustBuffer t;
    t.Reset(1, 0, 100LL * block);
    // The start is taken once reads give it alike and outnumber the others by far; every other
    // read is asked a block to four further on, so that none comes from the drive's cache, and
    // agrees with the start where it overlaps it. A first read that landed two samples late is
    // outvoted.
    ASSERT_EQ(t.Add(disc.data() + 8, 27 * block, 0, 0), 1);
    EXPECT_TRUE(t.StartVoting());
    int alike = 0;
    for (int read = 1; read < 60 && t.StartVoting(); ++read) {
        const LONG at = t.StartVoteBlock();
        EXPECT_EQ(at, read % 2 ? 1 + (read / 2) % 4 : 0) << read;
        EXPECT_EQ(t.Pending(), 0);
        EXPECT_EQ(t.Pump(sb), 0);
        ++alike;
        ASSERT_EQ(t.Add(disc.data() + at * block, 27 * block, 0, static_cast<long long>(at) * block), 1);
    }
    EXPECT_EQ(alike, 24);  // one read off, and enough alike that a drive split alike seldom gives
    EXPECT_FALSE(t.StartVoting());
    EXPECT_EQ(t.Held(), 27 * block);
    EXPECT_EQ(t.Pending(), 27 * block);
    EXPECT_EQ(t.GetIdealBlock(), 26);
    // Later reads line up with what is held and are confirmed at once; the reserve stays back.
    ASSERT_EQ(t.Add(disc.data() + 24 * block, 27 * block, 0, 24LL * block), 1);
    EXPECT_EQ(t.Pending(), 51 * block);
    EXPECT_EQ(t.Pump(sb), 51 * block - CErrorTrustBuffer::kReserve);
    ASSERT_EQ(t.Add(disc.data() + 48 * block, 27 * block, 0, 48LL * block - t.Delivered()), 1);
    EXPECT_EQ(t.Pending(), 49 * block);
    EXPECT_EQ(t.Pump(sb), 49 * block - CErrorTrustBuffer::kReserve);
    // The last read releases the reserve.
    ASSERT_EQ(t.Add(disc.data() + 72 * block, 28 * block, 1, 72LL * block - t.Delivered()), 1);
    EXPECT_EQ(t.Pump(sb), CErrorTrustBuffer::kReserve + 25 * block);
    EXPECT_TRUE(sb->IsEnded());
    std::vector<BYTE> out(static_cast<size_t>(sb->GetUsed()));
    sb->Read(out.data(), static_cast<LONG>(out.size()));
    EXPECT_TRUE(out == disc);
    sb->Release();
}

TEST(ErrorTrustBuffer, MatchingToleranceAndPartialJoin)
{
    const LONG block = kCdSectorBytes;
    std::vector<BYTE> a(static_cast<size_t>(block) * 10);
    CdImageTrackSpec layout{CdFill::Noise, 10, 1, 9};
    for (long s = 0; s < 10; ++s) FillCdSector(layout, s, a.data() + s * block);
    // Every byte within 2 matches.
    {
        CErrorTrustBuffer t;
        t.Reset(1, 0);
        t.Add(a.data(), 6 * block, 0);
        std::vector<BYTE> b(a.begin() + 4 * block, a.end());
        for (size_t i = 0; i < b.size(); i += 3) b[i] = static_cast<BYTE>(b[i] + (i % 2 ? 2 : -2));
        EXPECT_EQ(t.Add(b.data(), static_cast<LONG>(b.size()), 0, 4LL * block), 1);
        EXPECT_EQ(t.Held(), 10 * block);
    }
    // One byte off by 3 in the first block rejects the place.
    {
        CErrorTrustBuffer t;
        t.Reset(1, 0);
        t.Add(a.data(), 6 * block, 0);
        std::vector<BYTE> b(a.begin() + 4 * block, a.end());
        b[100] = static_cast<BYTE>(b[100] + 3);
        EXPECT_EQ(t.Add(b.data(), static_cast<LONG>(b.size()), 0, 4LL * block), 0);
        EXPECT_EQ(t.Held(), 6 * block);
    }
    // A read that agrees for 3 blocks and then differs joins at the point where it stops
    // agreeing: the held data after it is replaced, not followed by the new data.
    {
        CErrorTrustBuffer t;
        t.Reset(1, 0);
        t.Add(a.data(), 8 * block, 0);
        std::vector<BYTE> b(a.begin() + 2 * block, a.begin() + 5 * block);
        std::vector<BYTE> other(static_cast<size_t>(block) * 4, 0x40);
        b.insert(b.end(), other.begin(), other.end());
        ASSERT_EQ(t.Add(b.data(), static_cast<LONG>(b.size()), 0), 1);
        EXPECT_EQ(t.Held(), 9 * block);
        EXPECT_EQ(t.Pending(), 9 * block);
    }
}

// In near silence the tolerance of two would let a read a sample off pass for one where it
// belongs: there bytes agree only when equal.
TEST(ErrorTrustBuffer, NearSilenceAgreesOnlyByteForByte)
{
    const LONG block = kCdSectorBytes;
    std::vector<BYTE> quiet(static_cast<size_t>(block) * 10);
    std::uint32_t z = 7;
    for (size_t i = 0; i < quiet.size(); i += 2) {
        z = z * 1103515245u + 12345u;
        const auto v = static_cast<std::uint16_t>(static_cast<int>((z >> 16) % 3) - 1);
        quiet[i] = static_cast<BYTE>(v & 0xFF);
        quiet[i + 1] = static_cast<BYTE>(v >> 8);
    }
    // A read of blocks 4-9 that began a sample late lines up where it truly begins, not at the
    // last place it would fit within the tolerance; the stream comes out as the disc holds it.
    {
        CErrorTrustBuffer t;
        t.Reset(1, 0);
        ASSERT_EQ(t.Add(quiet.data(), 6 * block, 0), 1);
        std::vector<BYTE> late(quiet.begin() + 4 * block + 4, quiet.end());
        ASSERT_EQ(t.Add(late.data(), static_cast<LONG>(late.size()), 1), 1);
        EXPECT_EQ(t.Held(), 10 * block);
        AudioStreamInfo info;
        info.format = {1, 2, 44100, 176400, 4, 16, 18};
        CSoundBufferCirc* sb = CSoundBufferCirc::Create(info, 1000);
        EXPECT_EQ(t.Pump(sb), 10 * block);
        std::vector<BYTE> out(static_cast<size_t>(sb->GetUsed()));
        sb->Read(out.data(), static_cast<LONG>(out.size()));
        EXPECT_TRUE(out == quiet);
        sb->Release();
    }
    // One byte off by one in the first block of the overlap: no place agrees.
    {
        CErrorTrustBuffer t;
        t.Reset(1, 0);
        ASSERT_EQ(t.Add(quiet.data(), 6 * block, 0), 1);
        std::vector<BYTE> b(quiet.begin() + 4 * block, quiet.end());
        b[100] = static_cast<BYTE>(b[100] + 1);
        EXPECT_EQ(t.Add(b.data(), static_cast<LONG>(b.size()), 0, 4LL * block), 0);
        EXPECT_EQ(t.Held(), 6 * block);
    }
}

// Away from zero a flat stretch is just as flat: dither around an offset, a slow ramp beside
// it. A read that began a sample late lines up where it truly begins, and one byte off by one
// leaves it no place; sound beside it keeps the tolerance.
TEST(ErrorTrustBuffer, FlatStretchesAwayFromZeroAgreeOnlyByteForByte)
{
    const LONG block = kCdSectorBytes;
    struct Flat {
        const char* name;
        int left, right;  // offsets
        int rampEvery;    // the right channel climbs a step every so many samples (0: never)
    } flats[] = {{"dither around 100", 100, 100, 0}, {"dither around -40", -40, -40, 0},
                 {"dither around 40 beside a slow ramp", 40, -3000, 300}, {"dither around 12000", 12000, -7000, 0}};
    for (const Flat& f : flats) {
        std::vector<BYTE> disc(static_cast<size_t>(block) * 10);
        std::uint32_t z = 11;
        for (size_t s = 0; s < disc.size() / 4; ++s) {
            z = z * 1103515245u + 12345u;
            const int dither = static_cast<int>((z >> 16) % 3) - 1;
            const auto l = static_cast<std::uint16_t>(f.left + dither);
            const auto r = static_cast<std::uint16_t>(f.right + (f.rampEvery ? static_cast<int>(s) / f.rampEvery : dither));
            const BYTE sample[4] = {static_cast<BYTE>(l & 0xFF), static_cast<BYTE>(l >> 8), static_cast<BYTE>(r & 0xFF),
                                    static_cast<BYTE>(r >> 8)};
            std::copy(sample, sample + 4, disc.begin() + static_cast<long>(s * 4));
        }
        {
            CErrorTrustBuffer t;
            t.Reset(1, 0);
            ASSERT_EQ(t.Add(disc.data(), 6 * block, 0), 1) << f.name;
            std::vector<BYTE> late(disc.begin() + 4 * block + 4, disc.end());
            ASSERT_EQ(t.Add(late.data(), static_cast<LONG>(late.size()), 1), 1) << f.name;
            EXPECT_EQ(t.Held(), 10 * block) << f.name;
            AudioStreamInfo info;
            info.format = {1, 2, 44100, 176400, 4, 16, 18};
            CSoundBufferCirc* sb = CSoundBufferCirc::Create(info, 1000);
            EXPECT_EQ(t.Pump(sb), 10 * block) << f.name;
            std::vector<BYTE> out(static_cast<size_t>(sb->GetUsed()));
            sb->Read(out.data(), static_cast<LONG>(out.size()));
            EXPECT_TRUE(out == disc) << f.name;
            sb->Release();
        }
        {
            CErrorTrustBuffer t;
            t.Reset(1, 0);
            ASSERT_EQ(t.Add(disc.data(), 6 * block, 0), 1) << f.name;
            std::vector<BYTE> b(disc.begin() + 4 * block, disc.end());
            b[100] = static_cast<BYTE>(b[100] + 1);
            EXPECT_EQ(t.Add(b.data(), static_cast<LONG>(b.size()), 0, 4LL * block), 0) << f.name;
            EXPECT_EQ(t.Held(), 6 * block) << f.name;
        }
    }
}
