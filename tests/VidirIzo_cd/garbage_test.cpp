// Nonsense from outside: cue sheets of random words, and a drive that answers every command
// with random data, statuses and sense. Nothing may crash or hang.
#include "CdTestSupport.h"

#include "VidirIzo/CDAudioGraphACD.h"
#include "VidirIzo/CDCDProducer.h"

#include <random>

using namespace platform;
using cdtest::CdBusTest;
using cdtest::Ref;

namespace {

// A device whose type and transfer limit are steady and whose answers are noise. The seed fixes
// the whole sequence, so the same commands in the same order get the same answers again.
class GarbageDrive final : public ScsiDevice {
public:
    explicit GarbageDrive(std::uint32_t seed) : rng_(seed) {}
    const std::string& Node() const override { return node_; }
    std::string AdapterName() const override { return "Garbage"; }
    // SCSI type 5 is a CD drive; a random type here could keep the drive from being taken for one.
    int DeviceType() override { return 5; }
    std::size_t MaxTransfer() override { return 65536; }
    int Execute(ScsiCommand& c) override
    {
        // The generator changes with every draw, so calls from several threads must take turns.
        std::lock_guard g(m_);
        // Filled only up to the caller's length and only when there is a buffer: the contents are
        // nonsense, but the memory rules are kept.
        for (std::size_t i = 0; i < c.length && c.data; ++i) c.data[i] = static_cast<std::uint8_t>(rng_());
        for (auto& b : c.sense) b = static_cast<std::uint8_t>(rng_());
        // From 0 to the full length, so short transfers are common but never more than was asked
        // for.
        c.transferred = c.length ? rng_() % (c.length + 1) : 0;
        // Done stands three times among six, so about half the commands succeed and the callers
        // get past their first step.
        static const int statuses[] = {kScsiDone, kScsiDone, kScsiDone, kScsiError, kScsiAborted, kScsiTooBig};
        c.status = statuses[rng_() % 6];
        return c.status;
    }
    int LockDoor(bool) override { return 0; }
    int Eject() override { return 0; }
    int CloseTray() override { return 0; }
    std::string RootFolder() override { return ""; }

private:
    std::mutex m_;
    std::mt19937 rng_;
    std::string node_ = "garbage0";
};

}  // namespace

TEST(CdImageGarbage, RandomSheetsNeverCrash)
{
    cdtest::TempDir dir;
    // Twenty real sectors, so that a sheet that happens to make sense can open and be read.
    cdtest::WriteText(dir.File("x.bin"), std::string(kCdSectorBytes * 20, '\x11'));
    const char* words[] = {"FILE", "\"x.bin\"", "BINARY", "TRACK", "01", "02", "99", "100", "AUDIO", "MODE1/2048",
                           "MODE1/2352", "INDEX", "00", "00:00:00", "00:00:10", "99:59:74", "00:00:", "PREGAP",
                           "POSTGAP", "REM", "SESSION", "\n", "\n", "\n", "\"", "-1", "x.bin", "::"};
    // A fixed seed gives the same 400 sheets on each run. The line break stands three times among
    // the words to make short lines more likely.
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Between 0 and 39 words; 0 gives an empty sheet.
        int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) text += std::string(words[rng() % std::size(words)]) + " ";
        cdtest::WriteText(dir.File("r.cue"), text);
        std::string error;
        auto img = CdImage::Open(dir.File("r.cue"), &error);
        if (!img) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        std::vector<std::uint8_t> buf(kCdSectorBytes * 4);
        for (const auto& t : img->Tracks()) {
            EXPECT_GE(t.length, 0);
            // Two sectors before the track and two from it, so the read crosses the track's start,
            // and for a track at 0 it begins at -2. Only the lack of a crash counts, so the result
            // is ignored.
            img->ReadSectors(t.start - 2, 4, buf.data());
        }
    }
}

using GarbageDriveTest = CdBusTest;

TEST_F(GarbageDriveTest, EveryOperationCopes)
{
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        // The drive of the last seed must go first, so that the new one is found at 0, 0, 0.
        ClearVirtualCdDrives();
        AddVirtualCdDrive(std::make_shared<GarbageDrive>(seed));
        CASPIBus* bus = GetASPIBus();
        ASSERT_TRUE(bus);
        std::vector<LONG> ids;
        bus->EnumerateCDROMs(ids);
        CCDHal* hal = CCDHal::Create(bus, MakeCDDeviceId(0, 0, 0));
        // The test's own hold on the bus ends here, while hal goes on being used below.
        bus->Release();
        // Refusing such a drive is a valid outcome too.
        if (!hal) continue;
        std::vector<CDTrackInfo> t;
        hal->GetTrackTable(t);
        // A CD has at most 99 tracks, whatever table the drive makes up.
        EXPECT_LE(t.size(), 99u);
        std::vector<BYTE> data(27 * kCdSectorBytes);
        hal->ReadSectors(0, 27, data.data());
        LONG pos = 0;
        hal->GetPlayPosition(&pos);
        hal->GetPlayState();
        int state = 0;
        hal->GetState(&state);
        hal->PlayAudio(0, 75);
        hal->AnalyzeDrive();
        std::string dump;
        hal->Dump(dump);
        for (int ecc = 0; ecc <= 1; ++ecc) {
            // The text gives the id, then start 0 and length 300 in place of a track number.
            auto* p = CDCDProducer::Create("dcd," + std::to_string(MakeCDDeviceId(0, 0, 0)) + ",0,300");
            if (p) {
                p->SetErrorCorrection(ecc);
                cdtest::RipProducer(p);
                p->Release();
            }
        }
        if (auto* g = CAudioGraphACD::Create(("acd," + std::to_string(MakeCDDeviceId(0, 0, 0)) + ",0,300").c_str())) {
            for (int i = 0; i < 5; ++i) {
                // Time moves by the fixture's clock, so the graph sees 3 s pass without waiting.
                clock.Advance(600);
                g->PumpIn(nullptr, 0, 0);
            }
            g->Pause();
            g->Release();
        }
        hal->Release();
    }
}
