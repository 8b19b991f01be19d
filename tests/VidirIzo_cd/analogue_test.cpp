// The analogue CD graph on the virtual drive's play clock, and trays through the system.
#include "CdTestSupport.h"

#include "VidirIzo/CDAudioGraphACD.h"
#include "VidirIzo/CDEject.h"

using namespace platform;
using cdtest::CdBusTest;
using cdtest::Ref;

namespace {

class AnalogueTest : public CdBusTest {
protected:
    // Builds "acd,<device id>" for the first drive; rest adds the track part, such as ",3". The id
    // is written in decimal, so 0x41000000 appears as 1090519040.
    std::string Source(const std::string& rest) { return "acd," + std::to_string(MakeCDDeviceId(0, 0, 0)) + rest; }

    // Where the drive is playing, as the drive itself reports it.
    LONG DrivePosition()
    {
        // This is a reference of its own, dropped on return, so asking does not go through the
        // graph under test.
        Ref<CCDHal> hal(Open());
        LONG at = -1;
        hal->GetPlayPosition(&at);
        return at;
    }
};

}  // namespace

TEST_F(AnalogueTest, RangesOfTheSource)
{
    std::vector<CdImageTrackSpec> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({CdFill::Silence, 75 * (2 + i % 3), 1, 1});
    std::string cue = cdtest::MakeImage(dir, "d", twelve);
    AddDrive(cue, {});
    std::string error;
    auto img = CdImage::Open(cue, &error);
    {
        // Track 255 selects the whole disc. The new graph already counts as active in
        // AGS_STARTING, before any PumpIn.
        Ref<CAudioGraphACD> g(CAudioGraphACD::Create(Source(",255").c_str()));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->RangeStart(), 0);
        EXPECT_EQ(g->RangeLength(), img->LeadOut());
        EXPECT_EQ(g->GetState(), AGS_STARTING);
        EXPECT_TRUE(g->IsActive());
    }
    {
        Ref<CAudioGraphACD> g(CAudioGraphACD::Create(Source(",3").c_str()));
        // Tracks are counted from 0, so 3 is the fourth track. With twelve tracks the last valid
        // number is 11, which is why 12 is refused below.
        EXPECT_EQ(g->RangeStart(), img->Tracks()[3].start);
        EXPECT_EQ(g->RangeLength(), img->Tracks()[3].length);
    }
    EXPECT_FALSE(CAudioGraphACD::Create(Source(",12").c_str()));
    EXPECT_FALSE(CAudioGraphACD::Create("acd,0"));
    // The number is the id of the drive that does exist, so only the prefix can be the reason for
    // the refusal.
    EXPECT_FALSE(CAudioGraphACD::Create("dcd,1090519040"));
    EXPECT_FALSE(CAudioGraphACD::Create(nullptr));
}

TEST_F(AnalogueTest, PlaysPausesSeeksAndReportsPosition)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({5, 60}, CdFill::Silence));
    auto v = AddDrive(cue, {});
    Ref<CAudioGraphACD> g(CAudioGraphACD::Create(Source(",1").c_str()));
    ASSERT_TRUE(g);
    // Track 1 begins after the 5-second track 0: 5 * 75 = 375 sectors.
    const LONG start = 375;
    // Create does not start the drive; the first PumpIn does, and moves the graph to AGS_PLAYING.
    ASSERT_EQ(g->PumpIn(nullptr, 0, 0), S_OK);
    EXPECT_EQ(g->GetState(), AGS_PLAYING);
    clock.Advance(2000);
    ASSERT_EQ(g->PumpIn(nullptr, 0, 0), S_OK);
    EXPECT_DOUBLE_EQ(g->GetPosition(), 2.0);
    // Within half a second of the last poll the drive is left alone.
    clock.Advance(400);
    // Opcode 0x42 is the SCSI READ SUB-CHANNEL command that asks for the position, so an unchanged
    // count means no poll was made.
    int before = v->CommandCount(0x42);
    g->PumpIn(nullptr, 0, 0);
    EXPECT_EQ(v->CommandCount(0x42), before);

    ASSERT_EQ(g->Pause(), S_OK);
    EXPECT_EQ(g->GetState(), AGS_PAUSED);
    // The skipped poll left the last known position at 2.0, so Pause has to ask the drive again to
    // arrive at 2.4. The tolerance is a little over one frame, 1/75 s.
    EXPECT_NEAR(g->GetPosition(), 2.4, 0.02);
    int plays = v->CommandCount(0x47);
    ASSERT_EQ(g->Pause(), S_OK);
    EXPECT_EQ(v->CommandCount(0x47), plays);  // one 2-frame stop play only

    // A seek while paused only moves the remembered position. The play count stays put until Play,
    // which starts at 30 * 75 = 2250 sectors into the track.
    ASSERT_EQ(g->Seek(30, 0), S_OK);
    EXPECT_DOUBLE_EQ(g->GetPosition(), 30.0);
    EXPECT_EQ(v->CommandCount(0x47), plays);
    ASSERT_EQ(g->Play(), S_OK);
    EXPECT_EQ(DrivePosition(), start + 2250);
    clock.Advance(1000);
    ASSERT_EQ(g->Seek(10, 0), S_OK);  // while playing: plays from there at once
    EXPECT_EQ(DrivePosition(), start + 750);

    EXPECT_EQ(g->Seek(-1, 0), E_FAIL);
    EXPECT_EQ(g->GetState(), AGS_PAUSED);
    // Playing again first shows that a refused seek also pauses a running graph, not just one that
    // was already paused.
    g->Play();
    EXPECT_EQ(g->Seek(61, 0), E_FAIL);
    EXPECT_EQ(g->GetState(), AGS_PAUSED);
    // 61 is refused as past the 60-second track, yet 100000 is accepted and lands at 57, three
    // seconds before the end.
    EXPECT_EQ(g->Seek(100000, 0), S_OK);
    EXPECT_DOUBLE_EQ(g->GetPosition(), 57.0);
    EXPECT_EQ(g->SetErrorCorrection(1), E_FAIL);
}

TEST_F(AnalogueTest, FinishesNearTheEndOrReportsAnEarlyStop)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({20}, CdFill::Silence));
    AddDrive(cue, {});
    // The drive stops 0.5 s, then 2 s, before the end it was asked for.
    for (LONG early : {37L, 150L}) {
        Ref<CAudioGraphACD> g(CAudioGraphACD::Create(Source(",0").c_str()));
        ASSERT_EQ(g->PumpIn(nullptr, 0, 0), S_OK);
        for (int i = 0; i < 20; ++i) {
            // 501 ms is just over the half-second poll interval, so each PumpIn really asks the
            // drive. Twenty rounds bring play to about the middle of the 20-second track.
            clock.Advance(501);
            g->PumpIn(nullptr, 0, 0);
        }
        ASSERT_EQ(g->GetState(), AGS_PLAYING);
        {
            Ref<CCDHal> hal(Open());
            LONG at = 0;
            hal->GetPlayPosition(&at);
            // A new play command behind the graph's back moves the stop point to sector 1463 or
            // 1350 instead of 1500, while the graph goes on expecting the full range.
            hal->PlayAudio(at, 1500 - early - at);
        }
        HRESULT hr = S_OK;
        // Forty rounds cover about 20 s, more than the 10 s left. The loop ends as soon as the
        // graph goes inactive, so hr keeps the result of the PumpIn that noticed the stop.
        for (int i = 0; i < 40 && g->IsActive(); ++i) {
            clock.Advance(501);
            hr = g->PumpIn(nullptr, 0, 0);
        }
        if (early == 37) {
            EXPECT_EQ(g->GetState(), AGS_FINISHED);
            EXPECT_EQ(hr, S_OK);
        } else {
            EXPECT_EQ(g->GetState(), AGS_UNKNOWN);
            EXPECT_EQ(hr, E_FAIL);
        }
        EXPECT_FALSE(g->IsActive());
    }
}

TEST_F(AnalogueTest, TraysThroughTheSystem)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({5}));
    VirtualDriveDescription d;
    auto v = AddDrive(cue, d, "vcdT");
    EXPECT_EQ(LockMediaNT("vcdT", TRUE), S_OK);
    EXPECT_TRUE(v->DoorLocked());
    {
        Ref<CCDHal> hal(Open());
        // The drive's own eject command respects the lock, whereas EjectMediaNT below releases the
        // door and then opens the tray.
        EXPECT_EQ(hal->EjectMedium(), E_FAIL);
    }
    auto before = clock.NowMs();
    EXPECT_EQ(EjectMediaNT("vcdT"), S_OK);
    // With no files in use there is nothing to wait for, so the test clock must not have moved.
    EXPECT_EQ(clock.NowMs(), before);
    EXPECT_EQ(v->TrayState(), VirtualDrive::Tray::Open);
    EXPECT_FALSE(v->DoorLocked());
    EXPECT_EQ(LoadMediaNT("vcdT"), S_OK);
    EXPECT_EQ(v->TrayState(), VirtualDrive::Tray::Closed);

    // A disc whose files are in use is waited for, then ejected all the same.
    d.rootFolder = dir.Path();
    v->SetDescription(d);
    before = clock.NowMs();
    EXPECT_EQ(EjectMediaNT("vcdT"), S_OK);
    EXPECT_EQ(clock.NowMs() - before, 10000u);

    EXPECT_EQ(EjectMediaNT("/nonexistent/sr9"), E_FAIL);
    EXPECT_EQ(EjectMediaWin9x('d'), E_FAIL);
}
