// Disc images and the virtual drive, spoken to in raw MMC commands.
#include "CdTestSupport.h"

#include <cstring>

using namespace platform;
using cdtest::TempDir;

namespace {

// The outcome of one command: the status, the sense broken into its three numbers, and the whole
// data buffer, whose length is the one asked for and not the one transferred.
struct Reply {
    int status = 0;
    int key = 0, asc = 0, ascq = 0;
    std::vector<std::uint8_t> data;
};

// Runs one command and decodes the sense whatever the status was. Without a length no data phase
// is asked for, whatever dir says.
Reply Exec(ScsiDevice& d, std::vector<std::uint8_t> cdb, std::size_t length = 0, ScsiDir dir = ScsiDir::In)
{
    Reply r;
    // A filler other than zero, so that bytes the drive did not write are not taken for zeros it
    // sent.
    r.data.assign(length, 0xCC);
    ScsiCommand c;
    c.cdb = cdb.data();
    c.cdbLength = static_cast<unsigned>(cdb.size());
    c.direction = length ? dir : ScsiDir::None;
    c.data = r.data.data();
    c.length = length;
    c.timeoutMs = 1000;
    r.status = d.Execute(c);
    r.key = SenseKey(c.sense);
    r.asc = SenseAsc(c.sense);
    r.ascq = SenseAscq(c.sense);
    return r;
}

// Builds a 12-byte command from pairs of index and value, all other bytes 0. The indexes must be
// below 12, as they are not checked.
std::vector<std::uint8_t> Cdb12(std::uint8_t op, std::initializer_list<std::pair<int, int>> bytes)
{
    std::vector<std::uint8_t> c(12, 0);
    c[0] = op;
    for (auto [i, v] : bytes) c[static_cast<size_t>(i)] = static_cast<std::uint8_t>(v);
    return c;
}

// Builds the read command of one of the drive's five methods. Methods 1 and 5 share opcode 0xBE
// and differ in bytes 1 and 9. The block count of all but method 2 is a single byte here, so count
// must stay below 256.
std::vector<std::uint8_t> ReadCdb(int method, long lba, long count)
{
    auto b = [](long v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
    // Method 2 takes times, and block 0 stands at 00:02:00, hence 150 more. A read of 20 blocks
    // from 140 runs from 290, or 00:03:65, to 310, or 00:04:10, and the end is not read.
    long a = lba + 150, e = lba + count + 150;
    switch (method) {
    case 1: return Cdb12(0xBE, {{1, 4}, {2, b(lba, 24)}, {3, b(lba, 16)}, {4, b(lba, 8)}, {5, b(lba, 0)}, {8, b(count, 0)}, {9, 0xF8}});
    case 2: return Cdb12(0xB9, {{1, 4}, {3, b(a / 4500, 0)}, {4, b(a / 75 % 60, 0)}, {5, b(a % 75, 0)}, {6, b(e / 4500, 0)}, {7, b(e / 75 % 60, 0)}, {8, b(e % 75, 0)}, {9, 0xF8}});
    case 3: return Cdb12(0xD8, {{2, b(lba, 24)}, {3, b(lba, 16)}, {4, b(lba, 8)}, {5, b(lba, 0)}, {9, b(count, 0)}});
    case 4: return Cdb12(0xD4, {{2, b(lba, 24)}, {3, b(lba, 16)}, {4, b(lba, 8)}, {5, b(lba, 0)}, {8, b(count, 0)}});
    default: return Cdb12(0xBE, {{2, b(lba, 24)}, {3, b(lba, 16)}, {4, b(lba, 8)}, {5, b(lba, 0)}, {8, b(count, 0)}, {9, 0x10}});
    }
}

}  // namespace

TEST(CdImage, SheetWithFilesGapsDataAndSessions)
{
    TempDir dir;
    // Two files: the first holds audio tracks 1 and 2 (track 2 with a 1 s index-0 gap), the
    // second a 2048-byte data track in a second session.
    std::vector<std::uint8_t> a(static_cast<size_t>(300) * kCdSectorBytes);
    // Each sector is filled with its own number, cut to a byte, so a sector read back tells where
    // in the file it came from.
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i / kCdSectorBytes);
    std::ofstream(dir.File("a.bin"), std::ios::binary).write(reinterpret_cast<char*>(a.data()), static_cast<std::streamsize>(a.size()));
    std::vector<std::uint8_t> d(static_cast<size_t>(50) * 2048, 0x5A);
    std::ofstream(dir.File("d.bin"), std::ios::binary).write(reinterpret_cast<char*>(d.data()), static_cast<std::streamsize>(d.size()));
    cdtest::WriteText(dir.File("disc.cue"),
                      "REM SESSION 01\r\nFILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                      "  TRACK 02 AUDIO\r\n    PREGAP 00:00:10\r\n    INDEX 00 00:01:50\r\n    INDEX 01 00:02:50\r\n"
                      "REM SESSION 02\r\nFILE \"d.bin\" BINARY\r\n  TRACK 03 MODE1/2048\r\n    INDEX 01 00:00:00\r\n");
    std::string error;
    auto img = CdImage::Open(dir.File("disc.cue"), &error);
    ASSERT_TRUE(img) << error;
    ASSERT_EQ(img->Tracks().size(), 3u);
    const auto& t = img->Tracks();
    EXPECT_EQ(t[0].start, 0);
    // INDEX 00 at 00:01:50 is file sector 125, the pre-gap puts in 10 more, and INDEX 01 lies 75
    // after INDEX 00: 210 in all.
    EXPECT_EQ(t[1].start, 125 + 10 + 75);  // file gap, pre-gap, index 0
    EXPECT_EQ(t[0].length, t[1].start);
    EXPECT_EQ(img->Sessions(), 2);
    // The pre-gap takes up room on the disc though it is not in the file: 10 + 300 = 310.
    EXPECT_EQ(img->SessionLeadOut(1), 10 + 300);
    EXPECT_EQ(t[1].length, 310 - t[1].start);
    EXPECT_EQ(t[2].session, 2);
    EXPECT_FALSE(t[2].audio);
    // Between the sessions lie a lead-out of 90 s (6750 sectors), a lead-in of 60 s (4500) and a
    // gap of 2 s (150), so the data starts at 11710.
    EXPECT_EQ(t[2].start, 310 + 6750 + 4500 + 150);
    EXPECT_EQ(img->LeadOut(), t[2].start + 50);

    std::vector<std::uint8_t> s(kCdSectorBytes * 3);
    // This read runs over the end of the file's first part into the pre-gap, so it is put together
    // from both.
    ASSERT_TRUE(img->ReadSectors(124, 3, s.data()));
    EXPECT_EQ(s[0], 124);                 // last sector of track 1 in the file
    EXPECT_EQ(s[kCdSectorBytes], 0);      // the 10-sector pre-gap is not in the file
    ASSERT_TRUE(img->ReadSectors(135, 1, s.data()));
    EXPECT_EQ(s[0], 125);                 // index 0 of track 2
    // Disc sector 210 less the 10 that are not in the file gives file sector 200.
    ASSERT_TRUE(img->ReadSectors(t[1].start, 1, s.data()));
    EXPECT_EQ(s[0], 200);
    ASSERT_TRUE(img->ReadSectors(t[2].start, 1, s.data()));
    EXPECT_EQ(s[1], 0xFF);                // made-up sync pattern
    // The user data follows 12 bytes of sync and 4 of header, so the file's first byte is at 16.
    EXPECT_EQ(s[16], 0x5A);
}

TEST(CdImage, BadSheetsAreRefused)
{
    TempDir dir;
    cdtest::WriteText(dir.File("x.bin"), std::string(kCdSectorBytes * 2, '\0'));
    // Each sheet is paired with words its message must hold, so a sheet refused for another reason
    // still fails the test. x.bin has two sectors, so an index at sector 5 has no data, and 99 is
    // no frame number, as a second has 75.
    const std::pair<const char*, const char*> cases[] = {
        {"", "no tracks"},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "TRACK before FILE"},
        {"FILE \"missing.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "cannot open"},
        {"FILE \"../x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "outside"},
        {"FILE \"/etc/passwd\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "outside"},
        {"FILE \"x.bin\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "BINARY"},
        {"FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:99\n", "bad time"},
        {"FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\n", "no INDEX 01"},
        {"FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\n", "no data"},
        {"FILE \"x.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:00:01\n", "rise"},
        {"FILE \"x.bin\" BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n", "unsupported"},
    };
    for (auto [text, why] : cases) {
        cdtest::WriteText(dir.File("bad.cue"), text);
        // A new string for each sheet, so that no message is left over from the one before.
        std::string error;
        EXPECT_FALSE(CdImage::Open(dir.File("bad.cue"), &error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

TEST(VirtualDrive, InquiryCapabilitiesAndTables)
{
    TempDir dir;
    auto tracks = cdtest::Tracks({3, 4});
    // Tracks 1 and 2 fill sectors 0 to 524; this data track stands in a second session, so both
    // tables below have to cope with two.
    tracks.push_back({CdFill::Data, 200, 2, 9});
    std::string cue = cdtest::MakeImage(dir, "d", tracks);
    VirtualDriveDescription desc;
    desc.vendor = "NEC";
    desc.product = "CD-ROM DRIVE:466";
    desc.fullToc = FullTocEncoding::Bcd;
    desc.bufferKb = 256;
    desc.writer = true;
    std::string error;
    auto d = VirtualDrive::Create("vcd0", cue, desc, &error);
    ASSERT_TRUE(d) << error;

    // INQUIRY. The vendor has 8 bytes from byte 8, filled up with spaces, and the product 16 from
    // byte 16, which this name fills exactly.
    auto inq = Exec(*d, {0x12, 0, 0, 0, 36, 0}, 36);
    ASSERT_EQ(inq.status, kScsiDone);
    EXPECT_EQ(inq.data[0], 5);
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 16), "NEC     ");
    EXPECT_EQ(std::string(inq.data.begin() + 16, inq.data.begin() + 32), "CD-ROM DRIVE:466");

    // MODE SENSE(10) for page 0x2A. The header takes 8 bytes, so byte 11 is byte 3 of the page,
    // with CD-R writing in bit 0; byte 13 is its byte 5, with audio reading and exact positioning;
    // bytes 20 and 21 are the buffer size in KB.
    auto caps = Exec(*d, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 34, 0}, 34);
    ASSERT_EQ(caps.status, kScsiDone);
    EXPECT_EQ(caps.data[11] & 1, 1);
    EXPECT_EQ(caps.data[13] & 3, 3);
    EXPECT_EQ(caps.data[20] * 256 + caps.data[21], 256);

    auto toc = Exec(*d, {0x43, 0, 0, 0, 0, 0, 0, 0x06, 0x44, 0}, 1604);
    ASSERT_EQ(toc.status, kScsiDone);
    // The length does not count its own two bytes: 2 for the first and last track numbers, then 8
    // for each of three tracks and the lead-out, 34 in all.
    EXPECT_EQ(toc.data[0] * 256 + toc.data[1], 2 + 4 * 8);
    EXPECT_EQ(toc.data[4 + 8 + 2], 2);
    EXPECT_EQ(toc.data[4 + 16 + 1] & 4, 4);  // data track
    EXPECT_EQ(toc.data[4 + 24 + 2], 0xAA);

    // Format 2 asks for the full table, in entries of 11 bytes. The allocation 0x089C is 2204,
    // room for 200 of them after the 4-byte header.
    auto full = Exec(*d, {0x43, 0, 2, 0, 0, 0, 0, 0x08, 0x9C, 0}, 2204);
    ASSERT_EQ(full.status, kScsiDone);
    int n = (full.data[0] * 256 + full.data[1] - 2) / 11;
    EXPECT_EQ(n, 3 + 2 + 1 + 3 + 1);  // A0 A1 A2 + 2 tracks + B0, A0 A1 A2 + 1 track
    // Track 2 of session 1 at 3 s: 00:05:00 in BCD.
    const std::uint8_t* t2 = full.data.data() + 4 + 4 * 11;
    EXPECT_EQ(t2[3], 2);
    EXPECT_EQ(t2[9], 0x05);

    // A reply larger than the caller's allocation is cut to it.
    auto small = Exec(*d, {0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
    EXPECT_EQ(small.status, kScsiDone);
}

TEST(VirtualDrive, EveryReadMethodGivesTheImage)
{
    TempDir dir;
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({2, 2}));
    // Sectors 140 to 159 cross from track 1 into track 2 at 150.
    auto want = cdtest::ImageBytes(cue, 140, 20);
    for (int method = 1; method <= 5; ++method) {
        VirtualDriveDescription desc;
        // The drive knows this method alone: method 5 sets bit 4, or 0x10.
        desc.readMethods = 1u << (method - 1);
        auto d = VirtualDrive::Create("vcd0", cue, desc, nullptr);
        ASSERT_TRUE(d);
        auto r = Exec(*d, ReadCdb(method, 140, 20), 20 * kCdSectorBytes);
        ASSERT_EQ(r.status, kScsiDone) << method;
        EXPECT_EQ(r.data, want) << method;
        // Any other method is refused as an unknown command or a bad field.
        int other = method % 5 + 1;
        auto no = Exec(*d, ReadCdb(other, 140, 20), 20 * kCdSectorBytes);
        EXPECT_EQ(no.status, kScsiError);
        EXPECT_EQ(no.key, 5);
    }
}

TEST(VirtualDrive, ReadLimitsErrorsJitterAndCache)
{
    TempDir dir;
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({4}));
    VirtualDriveDescription desc;
    desc.maxTransfer = 27 * kCdSectorBytes;
    // The count is how many reads of the sector fail: sector 100 twice, sector 200 on every read.
    desc.readErrors = {{100, 2}, {200, -1}};
    auto d = VirtualDrive::Create("vcd0", cue, desc, nullptr);
    // One sector over the limit is turned down with a status of its own, not as a drive error with
    // sense.
    EXPECT_EQ(Exec(*d, ReadCdb(1, 0, 28), 28 * kCdSectorBytes).status, kScsiTooBig);
    // The disc has 4 * 75 = 300 sectors, so the second sector of this read lies past the end:
    // sense 5/21.
    auto past = Exec(*d, ReadCdb(1, 299, 2), 2 * kCdSectorBytes);
    EXPECT_EQ(past.key, 5);
    EXPECT_EQ(past.asc, 0x21);
    // Sector 100 lies in the range of 90 to 109, so each of these reads uses up one of its two
    // failures, with sense 3 for the medium. The third read, below, goes through.
    for (int i = 0; i < 2; ++i) {
        auto bad = Exec(*d, ReadCdb(1, 90, 20), 20 * kCdSectorBytes);
        EXPECT_EQ(bad.key, 3);
        EXPECT_EQ(bad.asc, 0x11);
    }
    EXPECT_EQ(Exec(*d, ReadCdb(1, 90, 20), 20 * kCdSectorBytes).status, kScsiDone);
    EXPECT_EQ(Exec(*d, ReadCdb(1, 199, 2), 2 * kCdSectorBytes).key, 3);
    EXPECT_EQ(Exec(*d, ReadCdb(1, 199, 2), 2 * kCdSectorBytes).key, 3);

    // The first read is exact.
    desc = {};
    desc.jitterSamples = 5;
    desc.jitterEvery = 2;
    desc.cacheBlocks = 10;
    d = VirtualDrive::Create("vcd0", cue, desc, nullptr);
    // Fetched with one sector more on either side, so that the shifted comparisons below stay
    // inside the buffer.
    auto want = cdtest::ImageBytes(cue, 49, 12);
    auto first = Exec(*d, ReadCdb(1, 50, 10), 10 * kCdSectorBytes);
    EXPECT_TRUE(std::equal(first.data.begin(), first.data.end(), want.begin() + kCdSectorBytes));
    // Some later read lands off by a few samples, never by none.
    Reply second;
    bool found = false;
    for (int tries = 0; tries < 20 && !found; ++tries) {
        // Going back and forth between 60 and 70 asks each time for blocks outside the read
        // before, so the ten cached blocks cannot answer and the drive has to read anew.
        second = Exec(*d, ReadCdb(1, 60 + 10 * (tries % 2), 10), 10 * kCdSectorBytes);
        auto want2 = cdtest::ImageBytes(cue, 59 + 10 * (tries % 2), 12);
        for (int j = -5; j <= 5 && !found; ++j) {
            // A shift of j frames is 4 * j bytes. An exact read does not count as found, so the
            // loop goes on until a read is off by 1 to 5 frames.
            found = j != 0 && std::equal(second.data.begin(), second.data.end(), want2.begin() + kCdSectorBytes + j * 4);
        }
        if (found) {
            // A re-read inside the cached read repeats it.
            long at = 60 + 10 * (tries % 2);
            auto again = Exec(*d, ReadCdb(1, at + 2, 5), 5 * kCdSectorBytes);
            // The repeat starts two sectors in and must carry the same shift as the cached read,
            // so it is compared with second and not with the image.
            EXPECT_TRUE(std::equal(again.data.begin(), again.data.end(), second.data.begin() + 2 * kCdSectorBytes));
        }
    }
    EXPECT_TRUE(found);
}

TEST(VirtualDrive, TrayLockAndDiscChange)
{
    TempDir dir;
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({2}));
    auto d = VirtualDrive::Create("vcd0", cue, {}, nullptr);
    // Six zero bytes are TEST UNIT READY.
    std::vector<std::uint8_t> tur(6, 0);
    // A drive created with its disc is ready at once; the steps of spinning up come only after a
    // load.
    EXPECT_EQ(Exec(*d, tur).status, kScsiDone);
    EXPECT_EQ(Exec(*d, {0x1E, 0, 0, 0, 1, 0}).status, kScsiDone);
    // START STOP UNIT with 2 in byte 4 opens the tray. The lock set by command refuses it with
    // 5/53, and refuses the Eject method below as well.
    auto locked = Exec(*d, {0x1B, 0, 0, 0, 2, 0});
    EXPECT_EQ(locked.key, 5);
    EXPECT_EQ(locked.asc, 0x53);
    EXPECT_NE(d->Eject(), 0);
    EXPECT_EQ(d->LockDoor(false), 0);
    EXPECT_EQ(d->Eject(), 0);
    // Not ready with 3A/02, no disc and the tray open; at the end of the test the closed, empty
    // tray gives 3A/01.
    auto open = Exec(*d, tur);
    EXPECT_EQ(open.key, 2);
    EXPECT_EQ(open.asc, 0x3A);
    EXPECT_EQ(open.ascq, 2);
    EXPECT_EQ(Exec(*d, {0x1B, 0, 0, 0, 3, 0}).status, kScsiDone);  // load
    // After a load the answers come in a fixed order, one for each command: becoming ready, then
    // disc changed, then ready. Any extra command put in between would use one up.
    auto spin = Exec(*d, tur);
    EXPECT_EQ(spin.key, 2);
    EXPECT_EQ(spin.asc, 4);
    auto changed = Exec(*d, tur);
    EXPECT_EQ(changed.key, 6);
    EXPECT_EQ(changed.asc, 0x28);
    EXPECT_EQ(Exec(*d, tur).status, kScsiDone);
    d->RemoveDisc();
    EXPECT_EQ(d->CloseTray(), 0);
    auto empty = Exec(*d, {0x1B, 0, 0, 0, 3, 0});
    EXPECT_EQ(empty.asc, 0x3A);
    EXPECT_EQ(empty.ascq, 1);
}

TEST(VirtualDrive, PlayClock)
{
    // Declared before the scope that installs it and before the drive, so it is destroyed after
    // both.
    ManualDriveClock clock;
    ScopedCdClock use(clock);
    TempDir dir;
    std::string cue = cdtest::MakeImage(dir, "d", cdtest::Tracks({10, 10}));
    auto d = VirtualDrive::Create("vcd0", cue, {}, nullptr);
    // READ SUB-CHANNEL for the current position: byte 1 is the audio status, and the address in
    // bytes 8 to 11 is in blocks. Its top byte is left out, as the positions here are small.
    auto status = [&] {
        auto r = Exec(*d, {0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16);
        long pos = (r.data[9] << 16) | (r.data[10] << 8) | r.data[11];
        return std::pair<int, long>(r.data[1], pos);
    };
    // PLAY AUDIO(10) from 2 s for 3 s.
    ASSERT_EQ(Exec(*d, {0x45, 0, 0, 0, 0, 150, 0, 0, 225, 0}).status, kScsiDone);
    clock.Advance(1000);
    // Status 0x11 is playing; one second from block 150 gives 150 + 75 = 225.
    EXPECT_EQ(status(), std::make_pair(0x11, 225L));
    // PAUSE/RESUME: 0 in byte 8 pauses and 1 resumes. The five seconds that follow must not move
    // the position.
    ASSERT_EQ(Exec(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, kScsiDone);
    clock.Advance(5000);
    EXPECT_EQ(status(), std::make_pair(0x12, 225L));
    auto vendor = Exec(*d, {0xDD, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0}, 12);
    EXPECT_EQ(vendor.data[0], 1);
    EXPECT_EQ(vendor.data[8], 0x05);  // 3 s + 2 s lead = 00:05:00 in BCD
    ASSERT_EQ(Exec(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}).status, kScsiDone);
    // Play ends at 150 + 225 = 375, two seconds on from 225, so 2.5 s runs past it. The status
    // turns to 0x13, completed, and the position stops at the end.
    clock.Advance(2500);
    EXPECT_EQ(status().first, 0x13);
    EXPECT_EQ(status().second, 375);
    // Pause with nothing playing is a sequence error.
    EXPECT_EQ(Exec(*d, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).asc, 0x2C);
}

TEST(VirtualDrive, SpecText)
{
    std::string image, error;
    VirtualDriveDescription d;
    ASSERT_TRUE(ParseVirtualDriveSpec("/x/d.cue,vendor=ATAPI,product=CD-ROM 52X,read=1+5,play=2,status=dd,toc=bcd,"
                                      "maxfer=131072,errors=100+300x2,jitter=3,speed=4.5,hang=0x43",
                                      image, d, &error))
        << error;
    EXPECT_EQ(image, "/x/d.cue");
    EXPECT_EQ(d.vendor, "ATAPI");
    EXPECT_EQ(d.product, "CD-ROM 52X");
    // The methods are joined by + and become bits: 1 gives 0x01 and 5 gives 0x10.
    EXPECT_EQ(d.readMethods, 0x11u);
    EXPECT_EQ(d.playMethods, 0x2u);
    EXPECT_EQ(d.statusCommands, 1u);
    EXPECT_EQ(d.fullToc, FullTocEncoding::Bcd);
    EXPECT_EQ(d.maxTransfer, 131072u);
    // A sector without a count fails for good, stored as -1; 300x2 fails twice.
    EXPECT_EQ(d.readErrors.at(100), -1);
    EXPECT_EQ(d.readErrors.at(300), 2);
    EXPECT_EQ(d.speed, 4.5);
    EXPECT_EQ(d.hangOpcode, 0x43);
    // A drive may land up to forty blocks off.
    VirtualDriveDescription far;
    // A sector holds 588 stereo samples, so forty of them are 23520; one more is refused in the
    // list below.
    ASSERT_TRUE(ParseVirtualDriveSpec("d.cue,jitter=23520", image, far, &error)) << error;
    EXPECT_EQ(far.jitterSamples, 23520);
    for (const char* bad : {"d.cue,read=6", "d.cue,toc=xyz", "d.cue,maxfer=10", "d.cue,what=1", "d.cue,errors=a",
                            "d.cue,jitter=23521"}) {
        // A new description for each text, so that no option carries over from the one before.
        VirtualDriveDescription e;
        EXPECT_FALSE(ParseVirtualDriveSpec(bad, image, e, &error)) << bad;
    }
}
