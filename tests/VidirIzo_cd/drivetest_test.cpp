// The drive extraction test over fast, slow, jittery and damaged virtual drives.
#include "CdTestSupport.h"

#include "VidirIzo/DriveTest.h"

#include <map>

using namespace platform;
using cdtest::CdBusTest;

namespace {

// Appends the lowest byte first, as WAV fields need whatever the host's byte order: 44100 is
// 0xAC44 and becomes 44 AC 00 00.
void Put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes a plain 44-byte header and the samples after it. pcm must already be 16-bit stereo at
// 44100 Hz, four bytes a frame, since the header says so without a check.
void WriteWav(const std::string& path, const std::vector<BYTE>& pcm)
{
    std::string h = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header, plus the
    // samples.
    Put32(h, static_cast<std::uint32_t>(36 + pcm.size()));
    h += "WAVEfmt ";
    Put32(h, 16);
    // The explicit length is needed, as the zero bytes would otherwise end the string. These are
    // format 1 (PCM) and 2 channels.
    h += std::string("\x01\x00\x02\x00", 4);
    Put32(h, 44100);
    // Bytes a second: 44100 frames of 4 bytes.
    Put32(h, 176400);
    h += std::string("\x04\x00\x10\x00", 4);
    h += "data";
    Put32(h, static_cast<std::uint32_t>(pcm.size()));
    std::ofstream out(path, std::ios::binary);
    out << h;
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

// Records what a test run reports. Position events are only counted, because their number depends
// on the run, while the order of the other events can be compared exactly.
struct Events {
    std::vector<std::pair<int, LPARAM>> list;  // without the position events
    int positions = 0;
    // The returned function keeps a pointer to this object, so the object must stay in place until
    // the run is over.
    RipTestNotify Sink()
    {
        return [this](int code, LPARAM v) {
            if (code == RIPTEST_POSITION) {
                ++positions;
            } else {
                list.emplace_back(code, v);
            }
        };
    }
    std::vector<int> Codes() const
    {
        std::vector<int> c;
        for (auto& e : list) c.push_back(e.first);
        return c;
    }
    // Gives the value of the first event with this code, or -1 if none came.
    LPARAM Value(int code) const
    {
        for (auto& e : list)
            if (e.first == code) return e.second;
        return -1;
    }
};

class DriveTestTest : public CdBusTest {
protected:
    void SetUp() override
    {
        CdBusTest::SetUp();
        // The test disc: track 3 (index 2) is the 34-second recording; the reference holds
        // the same sound behind 300 frames more of leading silence.
        std::vector<CdImageTrackSpec> t = {{CdFill::Silence, 150, 1, 1}, {CdFill::Sine, 150, 1, 2}, {CdFill::Noise, 34 * 75, 1, 3}};
        cue = cdtest::MakeImage(dir, "test", t);
        // The third track starts at 150 + 150 = sector 300.
        auto pcm = cdtest::ImageBytes(cue, 300, 34 * 75);
        // 300 * 4 + 4 * 1000 = 5200 zero bytes, or 1300 whole stereo frames, so left and right
        // stay in their places.
        pcm.insert(pcm.begin(), 300 * 4 + 4 * 1000, 0);
        WriteWav(dir.File("Z_Ramp30Sec.Wav"), pcm);
    }
    std::string cue;
};

}  // namespace

// A drive's speed and jitter, and what the run must report: the codes in order without positions,
// then the values that come with events 103, 104 and 101. The last one is also the return value of
// RunRipTest.
struct VerdictCase {
    const char* name;
    double speed;
    int jitter;
    std::vector<int> codes;
    LPARAM ecc, speedResult;
    HRESULT done;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VerdictCase.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class Verdicts : public DriveTestTest, public ::testing::WithParamInterface<VerdictCase> {};

// One drive a test, so that the slow MP3 stages of the four run side by side.
TEST_P(Verdicts, OnFastAndSlowDrives)
{
    const VerdictCase& c = GetParam();
    VirtualDriveDescription d;
    d.speed = c.speed;
    d.jitterSamples = c.jitter;
    d.cacheBlocks = 27;
    AddDrive(cue, d);
    Events ev;
    HRESULT hr = RunRipTest(MakeCDDeviceId(0, 0, 0), nullptr, ev.Sink(), dir.Path());
    EXPECT_EQ(hr, c.done);
    EXPECT_EQ(ev.Codes(), c.codes);
    EXPECT_EQ(ev.Value(103), c.ecc);
    EXPECT_EQ(ev.Value(104), c.speedResult);
    EXPECT_EQ(ev.Value(101), c.done);
    EXPECT_GT(ev.positions, 0);
    // The rate is seconds of audio per second of work on the drive's clock: at most the drive's speed.
    LPARAM rate = ev.Value(106);
    // This comes to c.speed itself. At speed 8 the reported rate, in thousandths, must be above
    // 4800 and at most 8000; the gap leaves room for the drive's time spent on other work than
    // reading.
    double expected = 34.0 / (34.0 / c.speed);
    EXPECT_LE(rate, expected * 1000);
    EXPECT_GT(rate, expected * 1000 * 0.6);
}

// The jittery drive reports one 102 more before its 103, which then carries 1 instead of 2. The
// speed values follow RipSpeedVerdict: 0.9 is below 1.1 and fails the whole test, 1.6 gives 1 and
// 8 gives 2.
INSTANTIATE_TEST_SUITE_P(Drives, Verdicts,
                         ::testing::Values(VerdictCase{"fast", 8.0, 0, {102, 103, 102, 106, 104, 101}, 2, 2, S_OK},
                                           VerdictCase{"slow", 1.6, 0, {102, 103, 102, 106, 104, 101}, 2, 1, S_OK},
                                           VerdictCase{"too_slow", 0.9, 0, {102, 103, 102, 106, 104, 101}, 2, 0, E_FAIL},
                                           VerdictCase{"jittery", 8.0, 30, {102, 102, 103, 102, 106, 104, 101}, 1, 2, S_OK}),
                         [](const ::testing::TestParamInfo<VerdictCase>& i) { return std::string(i.param.name); });

TEST_F(DriveTestTest, UnreadableDiscAndAbortEndTheTest)
{
    VirtualDriveDescription d;
    // Sector 800 lies inside the recording, which starts at 300; a count of -1 makes it fail on
    // every read.
    d.readErrors = {{300 + 500, -1}};
    AddDrive(cue, d);
    Events ev;
    EXPECT_EQ(RunRipTest(MakeCDDeviceId(0, 0, 0), nullptr, ev.Sink(), dir.Path()), E_FAIL);
    // Three 102 events and the end: no result, rate or verdict is reported when no rip succeeds.
    EXPECT_EQ(ev.Codes(), (std::vector<int>{102, 102, 102, 101}));

    PumpArg abort{PUMP_STOP};
    Events ab;
    EXPECT_EQ(RunRipTest(MakeCDDeviceId(0, 0, 0), &abort, ab.Sink(), dir.Path()), E_FAIL);
    EXPECT_EQ(ab.Codes(), (std::vector<int>{102, 102, 102, 101}));
    // The drive still has its bad sector, so the codes are those of the first run; the missing
    // positions show that the stop took effect before any progress.
    EXPECT_EQ(ab.positions, 0);

    Events none;
    // With id 0 the run ends before its first 102.
    EXPECT_EQ(RunRipTest(0, nullptr, none.Sink(), dir.Path()), E_FAIL);
    EXPECT_EQ(none.Codes(), (std::vector<int>{101}));
}

TEST(RipRate, RatesAndVerdicts)
{
    // The rate is 34 s of audio over the time taken: 34000 / 11334 is just under 3 and 34000 /
    // 11333 just over, which puts the verdicts' border at 3.0, and the other two put it at 1.1. A
    // time of 0 counts as 1 ms, giving 34000 instead of a division by zero.
    const struct {
        std::uint64_t ms;
        LPARAM x1000;
        int verdict;
    } cases[] = {{11334, 2999, 1}, {11333, 3000, 2}, {30909, 1100, 1}, {30910, 1099, 0}, {0, 34000000, 2}};
    for (auto c : cases) {
        double rate = RipRate(c.ms);
        // The cast cuts off and does not round, so 2.9998 gives 2999.
        EXPECT_EQ(static_cast<LPARAM>(rate * 1000), c.x1000) << c.ms;
        EXPECT_EQ(RipSpeedVerdict(rate), c.verdict) << c.ms;
    }
}

TEST(CompareRip, AlignmentAndTolerance)
{
    cdtest::TempDir dir;
    CdImageTrackSpec layout{CdFill::Noise, 15 * 75, 1, 4};
    std::vector<BYTE> pcm(static_cast<size_t>(layout.sectors) * kCdSectorBytes);
    for (long s = 0; s < layout.sectors; ++s) FillCdSector(layout, s, pcm.data() + s * kCdSectorBytes);
    WriteWav(dir.File("ref.wav"), pcm);
    auto shifted = pcm;
    shifted.erase(shifted.begin(), shifted.begin() + 300 * 4);  // 300 frames apart
    WriteWav(dir.File("a.wav"), shifted);
    // Compared both ways round, since either file may be the one that starts later.
    EXPECT_EQ(CompareRipWithReference(dir.File("a.wav"), dir.File("ref.wav")), 1);
    EXPECT_EQ(CompareRipWithReference(dir.File("ref.wav"), dir.File("a.wav")), 1);
    // One sample 1 off still matches; 2 off in one channel does not.
    auto near = pcm;
    // Byte 40000 is a multiple of 4, so it is the low byte of a left sample, and flipping its
    // lowest bit moves the sample by exactly 1.
    near[40000] = static_cast<BYTE>(near[40000] ^ 1);
    WriteWav(dir.File("n.wav"), near);
    EXPECT_EQ(CompareRipWithReference(dir.File("n.wav"), dir.File("ref.wav")), 1);
    auto off = pcm;
    long at = 12 * 44100 * 4;  // well after the aligned start
    // The sign is chosen so that the sample cannot leave the 16-bit range: 32767 has bit 0x40 set
    // in its high byte and goes to 32765, while -32768 has it clear and goes to -32766.
    int v = static_cast<std::int16_t>(off[at] | (off[at + 1] << 8)) + (off[at + 1] & 0x40 ? -2 : 2);
    off[at] = static_cast<BYTE>(v & 0xFF);
    off[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
    WriteWav(dir.File("o.wav"), off);
    EXPECT_EQ(CompareRipWithReference(dir.File("o.wav"), dir.File("ref.wav")), 0);
    // Too short after the aligned point, missing or not a WAV.
    std::vector<BYTE> shortPcm(pcm.begin(), pcm.begin() + 9 * 44100 * 4);
    // These nine seconds equal the start of the reference, so the length alone must make them
    // fail.
    WriteWav(dir.File("s.wav"), shortPcm);
    EXPECT_EQ(CompareRipWithReference(dir.File("s.wav"), dir.File("ref.wav")), 0);
    EXPECT_EQ(CompareRipWithReference(dir.File("missing.wav"), dir.File("ref.wav")), 0);
    // The right marks at the start, but the file ends inside the size of its first chunk.
    cdtest::WriteText(dir.File("x.wav"), "RIFF....WAVEfmt \x10");
    EXPECT_EQ(CompareRipWithReference(dir.File("x.wav"), dir.File("ref.wav")), 0);
    std::vector<BYTE> quiet(pcm.size(), 0);
    WriteWav(dir.File("q.wav"), quiet);
    // Silence of the reference's full length must not pass for a match.
    EXPECT_EQ(CompareRipWithReference(dir.File("q.wav"), dir.File("ref.wav")), 0);
}
