// Drives of several descriptions from end to end: enumerated, analysed and remembered, their
// tables as the image's, every track read digitally as the image holds it; drives named in the
// profile or the environment; the CD tool against a virtual drive.
#include "CdTestSupport.h"

#include "VidirIzo/CDCDProducer.h"
#include "VidirIzo/SoundBufferCirc.h"
#include "platform/os/Profile.h"
#include "tests/support/Files.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>
#include "tests/support/ChildWait.h"

// POSIX leaves this declaration to the program; RunTool hands it on so that the child gets the
// test's own environment.
extern char** environ;

using namespace platform;
using cdtest::CdBusTest;
using cdtest::Ref;

namespace {

std::vector<BYTE> RipAll(const std::string& source, int ecc)
{
    Ref<CDCDProducer> p(CDCDProducer::Create(source));
    if (p) p->SetErrorCorrection(ecc);
    return cdtest::RipProducer(p.p);
}

// Runs args[0] as a program and gives its exit code, or -1 if it could not be started or did not
// exit normally. args must not be empty. With an output path, the child's standard output goes to
// that file and its error output stays where it was.
int RunTool(const std::vector<std::string>& args, const std::string& output = "")
{
    std::vector<char*> argv;
    // posix_spawn wants pointers to non-const char; they point into the strings of args, which
    // live through the call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The list has no length of its own, so a null pointer must end it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!output.empty()) posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    // Destroyed before rc is looked at, so that the failing path frees it too.
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    const int status = testsupport::WaitChild(pid, 60000, args[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

using EndToEnd = CdBusTest;

TEST_F(EndToEnd, DrivesOfSeveralDescriptions)
{
    // Lengths in seconds, 75 sectors each, so the second track starts at sector 225.
    auto tracks = cdtest::Tracks({3, 5, 4, 2, 6});
    tracks[3].fill = CdFill::SilenceRuns;
    std::string cue = cdtest::MakeImage(dir, "disc", tracks);
    std::filesystem::create_directories(dir.File("files"));
    cdtest::WriteText(dir.File("files/VELKCD.DAT"), "test disc");
    std::string error;
    auto img = CdImage::Open(cue, &error);
    ASSERT_TRUE(img) << error;

    // The fields down to maxfer describe the drive; the last line is what the analysis must find.
    // Bit n-1 of read and play offers method n: read 0x10 must give method 5 and play 0x4 method
    // 3.
    struct Model {
        const char* product;
        unsigned read;
        unsigned play;
        FullTocEncoding toc;
        std::size_t maxfer;
        // 27 sectors of 2352 bytes are 63504 bytes and 28 would pass 65536, so the smallest
        // transfer limit allows 27 as well. The drives with larger limits are held to 27 by the
        // buffer.
        int method, tocMethod, playMethod, frames;  // the shared buffer holds 27 frames
    };
    // READ4 BIN offers all four play methods, and method 2 is the one expected to be chosen.
    const Model models[] = {
        {"READ5 BCD", 0x10, 0x1, FullTocEncoding::Bcd, 65536, 5, 2, 1, 27},
        {"READ1 BIN", 0x01, 0x2, FullTocEncoding::Binary, 131072, 1, 3, 2, 27},
        {"READ2 STD", 0x02, 0x4, FullTocEncoding::None, 65536, 2, 1, 3, 27},
        {"READ3 BCD", 0x04, 0x8, FullTocEncoding::Bcd, 262144, 3, 2, 4, 27},
        {"READ4 BIN", 0x08, 0xF, FullTocEncoding::Binary, 65536, 4, 3, 2, 27},
    };
    for (const auto& m : models) {
        VirtualDriveDescription d;
        d.vendor = "HLV";
        d.product = m.product;
        d.readMethods = m.read;
        d.playMethods = m.play;
        d.fullToc = m.toc;
        d.maxTransfer = m.maxfer;
        d.rootFolder = dir.File("files");
        d.jitterSamples = 8;
        d.jitterEvery = 4;
        AddDrive(cue, d);
    }
    Ref<CASPIBus> bus(GetASPIBus());
    std::vector<LONG> ids;
    bus->EnumerateCDROMs(ids);
    // Must hold before the loop, which pairs ids with models by index, in the order the drives
    // were added.
    ASSERT_EQ(ids.size(), std::size(models));
    for (size_t i = 0; i < ids.size(); ++i) {
        const Model& m = models[i];
        SCOPED_TRACE(m.product);
        {
            // The inner block lets go of this hal before the saved entry is loaded and the tracks
            // are ripped.
            Ref<CCDHal> hal(CCDHal::Create(bus.p, ids[i]));
            ASSERT_TRUE(hal);
            EXPECT_EQ(hal->NeedsEvaluation(), 1);
            ASSERT_EQ(hal->AnalyzeDrive(), S_OK);
            EXPECT_EQ(hal->NeedsEvaluation(), 0);
            std::vector<CDTrackInfo> toc;
            hal->GetTrackTable(toc);
            ASSERT_EQ(toc.size(), img->Tracks().size());
            for (size_t t = 0; t < toc.size(); ++t) {
                EXPECT_EQ(toc[t].start, img->Tracks()[t].start);
                EXPECT_EQ(toc[t].length, img->Tracks()[t].length);
            }
        }
        CDDatabaseEntry e;
        // A fresh entry, looked up by vendor and product, such as "HLV READ5 BCD": what it holds
        // comes from what the analysis stored, not from the hal above.
        ASSERT_EQ(e.Load(std::string("HLV ") + m.product), S_OK);
        EXPECT_EQ(e.readMethod, m.method);
        EXPECT_EQ(e.tocMethod, m.tocMethod);
        EXPECT_EQ(e.playMethod, m.playMethod);
        EXPECT_EQ(e.framesPerRead, m.frames);
        // Every track, read with correction on this jittery drive, as the image holds it.
        for (size_t t = 0; t < img->Tracks().size(); ++t) {
            const auto& tr = img->Tracks()[t];
            // The source text names the drive's id and the track counted from 0, unlike the tool's
            // rip command, which counts from 1.
            auto got = RipAll("dcd," + std::to_string(ids[i]) + "," + std::to_string(t), 1);
            EXPECT_TRUE(got == cdtest::ImageBytes(cue, tr.start, tr.length)) << "track " << t + 1;
        }
    }
}

TEST_F(EndToEnd, DrivesFromTheProfileAndTheEnvironment)
{
    std::string cue = cdtest::MakeImage(dir, "disc", cdtest::Tracks({2, 2}));
    // A bar parts the drives within one profile value, and commas part the options of each.
    ASSERT_TRUE(WritePrivateProfileString("Drives", "VirtualDrives", (cue + ",vendor=PROF,product=ONE|" + cue + ",vendor=PROF,product=TWO,toc=bcd").c_str(),
                                          CDProfilePath().c_str()));
    ::setenv("HALVIO_VIRTUAL_CD", (cue + ",vendor=ENV,product=THREE").c_str(), 1);
    std::vector<std::string> names;
    {
        Ref<CASPIBus> bus(GetASPIBus());
        std::vector<LONG> ids;
        bus->EnumerateCDROMs(ids);
        for (LONG id : ids) {
            Ref<CCDHal> hal(CCDHal::Create(bus.p, id));
            CDROMInfo info;
            // A drive that cannot be opened adds no name, so it shows up as a gap in the
            // comparison below.
            if (hal && hal->GetCDROMInfo(&info) == S_OK) names.push_back(info.name);
        }
    }
    ::unsetenv("HALVIO_VIRTUAL_CD");
    // The order counts too: the profile's drives in their written order, then the one from the
    // environment.
    EXPECT_EQ(names, (std::vector<std::string>{"PROF ONE", "PROF TWO", "ENV THREE"}));
    // A device's names never break the profile's lines.
    CDROMInfo odd;
    odd.vendor = "A=B";
    odd.product = "[X]\n;";
    // Called for the entry it leaves in the profile. Vendor and product are joined without a space
    // and each of = [ ] ; and the line break becomes an underscore, so "A=B" and "[X]\n;" give the
    // key A_B_X___.
    FindDriveLetter(odd);
    EXPECT_EQ(ProfileValue(CDProfilePath(), "Drives", "A_B_X___").value_or(""), "?");
}

TEST_F(EndToEnd, CdTool)
{
    std::string tool = std::string(std::getenv("HALVIO_BIN_DIR") ? std::getenv("HALVIO_BIN_DIR") : "bin") + "/cdtool";
    if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << tool;
    std::string cue = dir.File("t.cue");
    // Each track is a kind and its seconds, with the session after @. Noise of 3 s fills sectors 0
    // to 224, so the sine track starts at 225 and is 2 * 75 = 150 long, as the table below must
    // say.
    ASSERT_EQ(RunTool({tool, "mkimage", cue, "noise:3", "sine:2", "data:1@2"}), 0);
    ASSERT_EQ(RunTool({tool, "toc", cue + ",toc=bcd"}, dir.File("toc.txt")), 0);
    std::string toc = testsupport::ReadFileBytes(dir.File("toc.txt"));
    EXPECT_NE(toc.find(" 2 audio session 1 start 225 length 150"), std::string::npos) << toc;
    EXPECT_NE(toc.find(" 3 data  session 2"), std::string::npos) << toc;
    ASSERT_EQ(RunTool({tool, "rip", cue + ",jitter=10", "2", dir.File("t2.wav"), "--ecc"}), 0);
    std::string wav = testsupport::ReadFileBytes(dir.File("t2.wav"));
    ASSERT_GT(wav.size(), 44u);
    auto want = cdtest::ImageBytes(cue, 225, 150);
    // The audio is taken from the end of the file, so the check does not depend on the length of
    // the header.
    EXPECT_EQ(wav.substr(wav.size() - want.size()), std::string(want.begin(), want.end()));
    // The tool's exit codes differ: 1 for an image it cannot open, 2 for a command it does not
    // know.
    EXPECT_EQ(RunTool({tool, "toc", dir.File("missing.cue")}), 1);
    EXPECT_EQ(RunTool({tool, "bogus"}), 2);
}
