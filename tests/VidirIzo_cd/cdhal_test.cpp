// The command bus and the CD hardware layer over virtual drives of several descriptions.
#include "CdTestSupport.h"

#include "VidirIzo/AudioTrace.h"
#include "platform/os/Profile.h"
#include "tests/support/Files.h"

#include <cstring>
#include <mutex>

using namespace platform;
using cdtest::CdBusTest;
using cdtest::Ref;


using BusTest = CdBusTest;

// Two drives with different transfer limits share one bus, which shows what is kept per drive and
// what the bus settles for all of them.
TEST_F(BusTest, DrivesAreEnumeratedDescribedAndNamed)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({5}));
    VirtualDriveDescription a;
    a.vendor = "ATAPI";
    a.product = "CD-ROM 52X";
    a.maxTransfer = 131072;
    a.writer = true;
    a.cdda = 1;
    a.bufferKb = 128;
    VirtualDriveDescription b;
    b.vendor = "PLEXTOR";
    b.product = "CD-ROM PX-40TS";
    b.maxTransfer = 262144;
    b.dvd = true;
    b.capabilitiesPage = false;
    AddDrive(cue, a, "vcdA");
    AddDrive(cue, b, "vcdB");

    Ref<CASPIBus> bus(GetASPIBus());
    ASSERT_TRUE(bus);
    std::vector<LONG> ids;
    ASSERT_EQ(bus->EnumerateCDROMs(ids), S_OK);
    // The adapter number sits in the second highest byte, so the second drive's id is 0x10000
    // above the first.
    EXPECT_EQ(ids, (std::vector<LONG>{0x41000000, 0x41010000}));
    DWORD len = 0;
    ASSERT_EQ(bus->GetBuffer(nullptr, &len), S_OK);
    // 63504 bytes are 27 sectors of 2352. 131072 bytes hold two such blocks and 262144 hold four;
    // the bus buffer follows the smaller adapter.
    EXPECT_EQ(len, 2u * 63504);  // the smaller adapter carries 128 KB

    Ref<CCDHal> hal(CCDHal::Create(bus.p, ids[0]));
    ASSERT_TRUE(hal);
    CDROMInfo info;
    ASSERT_EQ(hal->GetCDROMInfo(&info), S_OK);
    EXPECT_EQ(info.deviceId, 0x41000000);
    EXPECT_EQ(info.driveRoot, "vcdA");
    EXPECT_EQ(info.name, "ATAPI CD-ROM 52X");
    EXPECT_EQ(info.IsCDWriter, 1);
    EXPECT_EQ(info.IsDVDDrive, 0);
    EXPECT_EQ(info.CDDASupport, 1);
    EXPECT_EQ(info.CanAudioPlay, 1);
    EXPECT_EQ(info.BufferSize, 128);
    // The profile key joins vendor and product without a space between them and turns the space
    // inside the product into an underscore, unlike info.name. The value is the drive's node.
    EXPECT_EQ(ProfileValue(CDProfilePath(), "Drives", "ATAPICD-ROM_52X").value_or(""), "vcdA");

    // A drive that does not answer the capabilities page is assumed a plain reader.
    Ref<CCDHal> plex(CCDHal::Create(bus.p, ids[1]));
    // info still holds the first drive's values, so the buffer size of 0 below also shows that the
    // old 128 was overwritten.
    ASSERT_EQ(plex->GetCDROMInfo(&info), S_OK);
    EXPECT_EQ(info.IsDVDDrive, 0);
    EXPECT_EQ(info.CDDASupport, 1);
    EXPECT_EQ(info.BufferSize, 0);

    // One object per drive.
    Ref<CCDHal> again(CCDHal::Create(bus.p, ids[0]));
    EXPECT_EQ(again.p, hal.p);
    // Creating the same drive twice adds a reference instead of an object, so each holder must
    // release its own.
    EXPECT_EQ(hal->GetRefCount(), 2);

    // Starts at a value that is not expected back, so the 0 below proves that the failing call set
    // it.
    BYTE type = 9;
    EXPECT_EQ(bus->GetDeviceType(MakeCDDeviceId(0, 1, 0), &type), E_FAIL);
    EXPECT_EQ(type, 0);
}

TEST_F(BusTest, NoDrivesStillLoads)
{
    Ref<CASPIBus> bus(GetASPIBus());
    ASSERT_TRUE(bus);
    // The list starts with an entry to show that EnumerateCDROMs clears it even when it finds
    // nothing.
    std::vector<LONG> ids{1};
    EXPECT_EQ(bus->EnumerateCDROMs(ids), S_OK);
    EXPECT_TRUE(ids.empty());
    DWORD len = 0;
    EXPECT_EQ(bus->GetBuffer(nullptr, &len), S_OK);
    // Without an adapter to ask, the buffer is still one block of 27 sectors.
    EXPECT_EQ(len, 63504u);
}

TEST_F(BusTest, CommandThatNeverCompletesIsAborted)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({5}));
    VirtualDriveDescription d;
    // The zeroed command block below has operation code 0x00, so it is the very command this drive
    // never completes.
    d.hangOpcode = 0x00;
    AddDrive(cue, d);
    Ref<CASPIBus> bus(GetASPIBus());
    BYTE cdb[6] = {};
    SCSIRequest r;
    r.cdb = cdb;
    r.cdbLength = 6;
    auto before = clock.NowMs();
    EXPECT_EQ(bus->Execute(MakeCDDeviceId(0, 0, 0), &r, 1500), E_FAIL);
    EXPECT_EQ(r.status, SS_ABORTED);
    // Nothing here advances the clock, so the wait inside Execute must have moved it, by exactly
    // the timeout.
    EXPECT_EQ(clock.NowMs() - before, 1500u);
}

// Each full-table encoding is found, and every drive gives the image's table.
TEST_F(BusTest, TableOfContentsByEachMethod)
{
    auto tracks = cdtest::Tracks({4, 3, 5});
    // The data track goes into a second session, which is where the standard table and the full
    // table disagree.
    tracks.push_back({CdFill::Data, 600, 2, 7});
    std::string cue = cdtest::MakeImage(dir, "d", tracks);
    std::string error;
    auto img = CdImage::Open(cue, &error);
    ASSERT_TRUE(img);
    const struct {
        FullTocEncoding enc;
        int method;
    } cases[] = {{FullTocEncoding::None, 1}, {FullTocEncoding::Bcd, 2}, {FullTocEncoding::Binary, 3}};
    for (auto c : cases) {
        // Removing the previous drive lets the new one take adapter 0, which is the one Open uses.
        ClearVirtualCdDrives();
        VirtualDriveDescription d;
        d.fullToc = c.enc;
        AddDrive(cue, d);
        Ref<CCDHal> hal(Open());
        ASSERT_TRUE(hal);
        std::vector<CDTrackInfo> t;
        ASSERT_EQ(hal->GetTrackTable(t), S_OK);
        EXPECT_EQ(hal->Entry().tocMethod, c.method);
        ASSERT_EQ(t.size(), 4u) << c.method;
        for (size_t i = 0; i < t.size(); ++i) {
            const auto& want = img->Tracks()[i];
            EXPECT_EQ(t[i].start, want.start);
            EXPECT_EQ(t[i].audio, want.audio ? 1 : 0);
            if (c.method == 1) {
                // The standard table runs session 1's last track up to session 2.
                EXPECT_EQ(t[i].session, 1);
                if (i == 2) {
                    // The third track therefore also covers the gap between the sessions and comes
                    // out longer than in the image.
                    EXPECT_EQ(t[i].length, img->Tracks()[3].start - want.start);
                }
            } else {
                EXPECT_EQ(t[i].session, want.session);
                EXPECT_EQ(t[i].length, want.length);
            }
        }
    }
}

// A reply whose header claims more than it holds, or a table of more than 99 tracks, is read
// only as far as it goes.
TEST_F(BusTest, TableIsClampedToTheReply)
{
    std::vector<CdImageTrackSpec> many;
    for (int i = 0; i < 99; ++i) many.push_back({CdFill::Silence, 10, 1, 1});
    std::string cue = cdtest::MakeImage(dir, "many", many);
    VirtualDriveDescription d;
    // The header claims 1500 bytes too many, enough for 187 further 8-byte entries of the standard
    // table. A reader that trusted it would return more than the 99 tracks expected below.
    d.tocLengthExtra = 1500;
    d.fullToc = FullTocEncoding::Binary;
    AddDrive(cue, d);
    Ref<CCDHal> hal(Open());
    std::vector<CDTrackInfo> s, f;
    ASSERT_EQ(hal->ReadStandardToc(s), S_OK);
    EXPECT_EQ(s.size(), 99u);
    for (const auto& t : s) EXPECT_EQ(t.length, 10);
    ASSERT_EQ(hal->ReadFullToc(f, false), S_OK);
    EXPECT_EQ(f.size(), 99u);
    EXPECT_EQ(f.back().length, 10);
}

TEST_F(BusTest, EveryReadMethodIsDetectedAndReadsTheImage)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({3, 3}));
    // Sectors 200 to 226 cross the track boundary at 225, so the comparison covers a read that
    // spans both tracks.
    auto want = cdtest::ImageBytes(cue, 200, 27);
    const struct {
        unsigned methods;
        std::size_t maxfer;
        int method;
        int frames;
    } cases[] = {{0x1F, 65536, 5, 27}, {0x01, 131072, 1, 54}, {0x02, 262144, 2, 108}, {0x04, 65536, 3, 27}, {0x08, 65536, 4, 27}};
    // Each bit of methods enables one read method, bit 0 being method 1. With all of them on
    // offer, 0x1F, method 5 is the one chosen. The frame count is 27 times the whole blocks of
    // 63504 bytes that fit: 65536 gives 27, 131072 gives 54 and 262144 gives 108.
    for (auto c : cases) {
        ClearVirtualCdDrives();
        VirtualDriveDescription d;
        d.readMethods = c.methods;
        d.maxTransfer = c.maxfer;
        AddDrive(cue, d);
        Ref<CCDHal> hal(Open());
        std::vector<BYTE> got(want.size());
        ASSERT_EQ(hal->ReadSectors(200, 27, got.data()), S_OK) << c.method;
        EXPECT_EQ(got, want);
        EXPECT_EQ(hal->Entry().readMethod, c.method);
        EXPECT_EQ(hal->GetFramesPerRead(0), c.frames);
    }
}

TEST_F(BusTest, TooLargeReadRedetectsAndNoMediumIsReported)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({3}));
    VirtualDriveDescription d;
    d.maxTransfer = 131072;
    auto v = AddDrive(cue, d);
    Ref<CCDHal> hal(Open());
    EXPECT_EQ(hal->GetFramesPerRead(0), 54);
    // The adapter now carries less: the read is refused and detection settles on 27.
    d.maxTransfer = 65536;
    // Changing the live drive keeps the same CCDHal, which still believes in 54 frames. They need
    // 127008 bytes, so the read fails once, and the caller has to ask for the new count before
    // trying again.
    v->SetDescription(d);
    EXPECT_EQ(hal->ReadSectors(0, 54, nullptr), CD_E_TOO_LARGE);
    EXPECT_EQ(hal->GetFramesPerRead(0), 27);
    // A null destination is accepted: the read is carried out and only its result is returned.
    EXPECT_EQ(hal->ReadSectors(0, 27, nullptr), S_OK);
    v->RemoveDisc();
    EXPECT_EQ(hal->ReadSectors(0, 27, nullptr), CD_E_NO_MEDIUM);
}

TEST_F(BusTest, PlayPositionAndStatusVariants)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({10, 10}));
    const struct {
        const char* vendor;
        unsigned status;
        int variant;
    } cases[] = {{"NEC", 0x3, 1}, {"Sony", 0x3, 2}, {"nec", 0x2, 2}, {"TEAC", 0x1, 1}};
    // Bit 0 of status enables variant 1 and bit 1 variant 2. When a drive answers both, the vendor
    // decides, as NEC and Sony show; when it answers only one, that one is used whatever the
    // vendor, as in the "nec" row.
    for (auto c : cases) {
        ClearVirtualCdDrives();
        VirtualDriveDescription d;
        d.vendor = c.vendor;
        d.statusCommands = c.status;
        d.playMethods = 0x1;  // only PLAY AUDIO(10)
        AddDrive(cue, d);
        Ref<CCDHal> hal(Open());
        ASSERT_EQ(hal->PlayAudio(750, 300), S_OK);
        EXPECT_EQ(hal->Entry().playMethod, 1);
        clock.Advance(2000);
        LONG pos = -1;
        ASSERT_EQ(hal->GetPlayPosition(&pos), S_OK) << c.vendor;
        EXPECT_EQ(hal->Entry().playStatusMethod, c.variant) << c.vendor;
        // Two seconds are 150 frames, so play that began at 750 stands at 900.
        EXPECT_EQ(pos, 900);
        EXPECT_EQ(hal->GetPlayState(), CDPS_PLAYING);
        ASSERT_EQ(hal->Pause(), S_OK);
        EXPECT_EQ(hal->GetPlayState(), CDPS_PAUSED);
        ASSERT_EQ(hal->Resume(), S_OK);
        // The play was 300 frames, or 4 s, long and 2 s of it are used up, so 5 s more take it
        // past its end.
        clock.Advance(5000);
        EXPECT_EQ(hal->GetPlayState(), CDPS_COMPLETED);
    }
}

TEST_F(BusTest, StatesTrayAndLock)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({10}));
    auto v = AddDrive(cue, {});
    Ref<CCDHal> hal(Open());
    int state = -1;
    EXPECT_EQ(hal->GetState(&state), S_OK);
    EXPECT_EQ(state, CDDS_READY);
    EXPECT_EQ(hal->PreventMediumRemoval(1), S_OK);
    // The lock must be lifted before the tray can open, so the same call succeeds after
    // PreventMediumRemoval(0).
    EXPECT_EQ(hal->EjectMedium(), E_FAIL);
    EXPECT_EQ(v->TrayState(), VirtualDrive::Tray::Closed);
    EXPECT_EQ(hal->PreventMediumRemoval(0), S_OK);
    EXPECT_EQ(hal->EjectMedium(), S_OK);
    EXPECT_EQ(hal->GetState(&state), S_OK);
    EXPECT_EQ(state, CDDS_NO_DISC);
    EXPECT_EQ(hal->LoadMedium(), S_OK);
    EXPECT_EQ(hal->GetState(&state), S_OK);
    // After a load, successive queries walk through three answers: becoming ready, changed, ready.
    // The change is reported once, together with E_FAIL, so a caller must not take that result for
    // a broken drive.
    EXPECT_EQ(state, CDDS_BECOMING_READY);
    EXPECT_EQ(hal->GetState(&state), E_FAIL);
    EXPECT_EQ(state, CDDS_CHANGED);
    EXPECT_EQ(hal->GetState(&state), S_OK);
    EXPECT_EQ(state, CDDS_READY);
    std::vector<CDTrackInfo> t;
    hal->GetTrackTable(t);
    EXPECT_EQ(t.size(), 1u);
    // Closing the tray on no disc counts as done.
    v->RemoveDisc();
    EXPECT_EQ(hal->LoadMedium(), S_OK);
    int ready = 1;
    // ready starts at 1, so the 0 below shows that it is cleared even though the call does not
    // succeed.
    EXPECT_NE(hal->GetReady(&ready), S_OK);
    EXPECT_EQ(ready, 0);
    // ClearError waits out a drive that is becoming ready.
    ASSERT_TRUE(v->InsertDisc(cue, nullptr));
    // The watcher has to be in place before ClearError runs, or the line looked for below would be
    // missed.
    cdtest::TraceLog log;
    auto before = clock.NowMs();
    hal->ClearError();
    EXPECT_EQ(clock.NowMs() - before, 100u);
    // The last three numbers are SCSI sense data: 0x06 is unit attention, and 0x28:0x00 says the
    // medium may have changed.
    EXPECT_TRUE(log.Has("FAILED (0x4) 0x06:0x28:0x00"));
}

TEST_F(BusTest, DatabaseLines)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({3}));
    VirtualDriveDescription d;
    d.vendor = "ATAPI";
    d.product = "CD-ROM 52X";
    // VER1.2 lists play, read, table, status and frames; VER1.1 has no status field, and VER1.0
    // stops after the first three. In the expected entry frames come before status, so the last
    // two numbers appear swapped. A field that is not a number reads as 0, while too few fields or
    // another version fail. The version tag may be in lower case, but the drive name must match
    // exactly.
    const struct {
        const char* line;
        HRESULT hr;
        CDDatabaseEntry e;
    } cases[] = {
        {"ATAPI CD-ROM 52X=VER1.2,2,5,3,2,20", S_OK, {2, 5, 3, 20, 2}},
        {"ATAPI CD-ROM 52X=VER1.1,2,5,3,20", S_OK, {2, 5, 3, 20, 0}},
        {"ATAPI CD-ROM 52X=ver1.0,4,1,2", S_OK, {4, 1, 2, 0, 0}},
        {"ATAPI CD-ROM 52X=VER1.2,x,5,3,2,20", S_OK, {0, 5, 3, 20, 2}},
        {"atapi CD-ROM 52X=VER1.2,2,5,3,2,20", E_FAIL, {}},
        {"ATAPI CD-ROM 52X=VER2.0,2,5,3,2,20", E_FAIL, {}},
        {"ATAPI CD-ROM 52X=VER1.2,2,5", E_FAIL, {}},
    };
    for (const auto& c : cases) {
        // The unrelated first line makes Load search by name instead of taking whatever comes
        // first.
        cdtest::WriteText(dir.File("Database.cd"), std::string("OTHER DRIVE=VER1.0,1,1,1\r\n") + c.line + "\r\n");
        CDDatabaseEntry e;
        EXPECT_EQ(e.Load("ATAPI CD-ROM 52X"), c.hr) << c.line;
        EXPECT_EQ(e.playMethod, c.e.playMethod) << c.line;
        EXPECT_EQ(e.readMethod, c.e.readMethod) << c.line;
        EXPECT_EQ(e.tocMethod, c.e.tocMethod) << c.line;
        EXPECT_EQ(e.framesPerRead, c.e.framesPerRead) << c.line;
        EXPECT_EQ(e.playStatusMethod, c.e.playStatusMethod) << c.line;
    }
    // The drive object starts from its line.
    cdtest::WriteText(dir.File("Database.cd"), "ATAPI CD-ROM 52X=VER1.2,2,5,3,2,20\r\n");
    AddDrive(cue, d);
    Ref<CCDHal> hal(Open());
    EXPECT_EQ(hal->Entry().readMethod, 5);
    // The 20 comes from the database line; detection counts in blocks of 27 and would not arrive
    // at it.
    EXPECT_EQ(hal->GetFramesPerRead(0), 20);
    EXPECT_EQ(hal->NeedsEvaluation(), 0);
}

TEST_F(BusTest, DamagedDatabaseIsReportedAndRebuilt)
{
    std::string junk = "GOOD ONE=VER1.0,1,1,1\r\n";
    // The explicit length of 10 keeps the leading zero byte, which would otherwise end the string
    // at once.
    junk += std::string("\0\x01\xFF binary", 10) + "\r\n";
    junk += std::string(5000, 'A') + "\r\n";
    junk += "NO EQUALS SIGN\r\nTRUNCATED=VER1.2,1";
    cdtest::WriteText(dir.File("Database.cd"), junk);
    cdtest::TraceLog log;
    CDDatabaseEntry e;
    // This one Load fails for the truncated record and also triggers the clean-up: the file is
    // rewritten with just the lines that parse, and the good entry can be loaded afterwards.
    EXPECT_EQ(e.Load("TRUNCATED"), E_FAIL);
    EXPECT_TRUE(log.Has("damaged"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("Error.log")));
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("Database.cd")), "GOOD ONE=VER1.0,1,1,1\r\n");
    EXPECT_EQ(e.Load("GOOD ONE"), S_OK);
}

TEST_F(BusTest, TwentySevenFrameDrivesAndForcedSetting)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({3}));
    VirtualDriveDescription d;
    d.vendor = "asus";
    d.product = "cd-s400/a";
    d.maxTransfer = 262144;
    AddDrive(cue, d);
    {
        Ref<CCDHal> hal(Open());
        // A limit of 262144 would allow 108 frames, so the 27 comes from the drive's name.
        EXPECT_EQ(hal->GetFramesPerRead(0), 27);
    }
    ClearVirtualCdDrives();
    d.vendor = "OTHER";
    AddDrive(cue, d);
    // With another vendor the name no longer gives the limit, so the profile setting has to. It is
    // written before the drive object is opened.
    WritePrivateProfileString("Drives", "Force27Frames", "1", CDProfilePath().c_str());
    Ref<CCDHal> hal(Open());
    EXPECT_EQ(hal->GetFramesPerRead(0), 27);
}

TEST_F(BusTest, AnalysisNeedsTheTestDiscAndRemembersTheDrive)
{
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({3, 3, 3, 3, 3}));
    std::filesystem::create_directories(dir.File("disc"));
    VirtualDriveDescription d;
    d.vendor = "HLV";
    d.product = "TESTER";
    d.readMethods = 0x04;
    d.playMethods = 0x08;
    d.fullToc = FullTocEncoding::Bcd;
    d.rootFolder = dir.File("disc");
    AddDrive(cue, d);
    Ref<CCDHal> hal(Open());
    // The disc folder exists but is still empty. Without VELKCD.DAT the analysis is refused, and
    // the drive goes on asking for evaluation.
    EXPECT_EQ(hal->AnalyzeDrive(), E_FAIL);
    EXPECT_EQ(hal->NeedsEvaluation(), 1);
    cdtest::WriteText(dir.File("disc/VELKCD.DAT"), "x");
    ASSERT_EQ(hal->AnalyzeDrive(), S_OK);
    // Each result follows from the single ability the drive was given: Bcd is table method 2, read
    // bit 0x04 is method 3 and play bit 0x08 is method 4.
    EXPECT_EQ(hal->Entry().tocMethod, 2);
    EXPECT_EQ(hal->Entry().readMethod, 3);
    EXPECT_EQ(hal->Entry().playMethod, 4);
    CDDatabaseEntry e;
    // A fresh entry finds the line under vendor, space and product, so AnalyzeDrive must have
    // written its results to the database and not just kept them in the object.
    ASSERT_EQ(e.Load("HLV TESTER"), S_OK);
    EXPECT_EQ(e.readMethod, 3);
    EXPECT_EQ(e.tocMethod, 2);
    EXPECT_EQ(e.playMethod, 4);
    EXPECT_EQ(e.framesPerRead, 27);
}
