// cdtool: what the CD drive bus sees, a drive's table of contents, a track ripped to a WAV
// file, the drive extraction test, and made-up disc images. A test and diagnosis rig.
//
//   cdtool drives
//   cdtool toc DRIVE
//   cdtool rip DRIVE TRACK OUT.wav [--ecc]
//   cdtool test DRIVE [--folder DIR]
//   cdtool mkimage OUT.cue KIND:SECONDS[@SESSION] ...   (KIND noise, silence, sine, gaps, data)
//
// DRIVE is a device node (/dev/sr0) or a virtual drive: IMAGE.cue followed by ",key=value"
// settings of its description (vendor, product, read, play, toc, maxfer, jitter, errors, ...).
#include "VidirIzo/AspiBus.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/CDHal.h"
#include "VidirIzo/DriveTest.h"
#include "platform/devices/CdImage.h"
#include "platform/devices/VirtualDrive.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: cdtool drives\n"
                 "       cdtool toc DRIVE\n"
                 "       cdtool rip DRIVE TRACK OUT.wav [--ecc]\n"
                 "       cdtool test DRIVE [--folder DIR]\n"
                 "       cdtool mkimage OUT.cue KIND:SECONDS[@SESSION] ...\n"
                 "DRIVE: a device node, or IMAGE.cue[,key=value...] for a virtual drive\n");
    return 2;
}

bool IsVirtualSpec(const std::string& drive)
{
    // Without a comma find gives npos and substr takes the whole string. "disc.cue,read=8" is cut
    // to "disc.cue" and counts as virtual; "/dev/sr0" does not, nor does a bare ".cue", which has
    // no file name.
    std::string image = drive.substr(0, drive.find(','));
    return image.size() > 4 && image.compare(image.size() - 4, 4, ".cue") == 0;
}

// The bus id of the drive named on the command line; 0 when it is not on the bus.
LONG DriveId(const std::string& drive)
{
    std::string node = drive;
    if (IsVirtualSpec(drive)) {
        std::string error;
        auto d = platform::CreateVirtualDriveFromSpec("vcd0", drive, &error);
        if (!d) {
            std::fprintf(stderr, "cdtool: %s\n", error.c_str());
            return 0;
        }
        // The real drives are switched off and earlier virtual ones cleared before the bus is
        // fetched below, so that the lookup is for the image's drive alone. It is found by the
        // node name it was created with, vcd0.
        platform::SetRealCdDrivesEnabled(false);
        platform::ClearVirtualCdDrives();
        platform::AddVirtualCdDrive(d);
        node = "vcd0";
    }
    CASPIBus* bus = GetASPIBus();
    if (!bus) return 0;
    // Callers take 0 as "not found", and the reason has been printed by then in the cases of a bad
    // description or an unmatched name.
    LONG id = 0;
    for (int i = 0; i < bus->AdapterCount(); ++i) {
        // One device is looked for on each adapter, and an adapter may have none. The loop does
        // not stop at a match, so if two nodes had the same name the last would win.
        auto d = bus->Device(MakeCDDeviceId(i, 0, 0));
        if (d && d->Node() == node) id = MakeCDDeviceId(i, 0, 0);
    }
    bus->Release();
    if (!id) std::fprintf(stderr, "cdtool: no drive %s\n", node.c_str());
    return id;
}

// Gives back null when there is no bus or the drive can't be opened. The bus reference is dropped
// at once; the caller has to Release the returned object.
CCDHal* OpenDrive(LONG id)
{
    CASPIBus* bus = GetASPIBus();
    if (!bus) return nullptr;
    CCDHal* hal = CCDHal::Create(bus, id);
    bus->Release();
    return hal;
}

int Drives()
{
    CASPIBus* bus = GetASPIBus();
    if (!bus) {
        std::fprintf(stderr, "cdtool: no drive bus\n");
        return 1;
    }
    std::vector<LONG> ids;
    bus->EnumerateCDROMs(ids);
    for (LONG id : ids) {
        CCDHal* hal = CCDHal::Create(bus, id);
        CDROMInfo info;
        // A drive that can't be opened or described still gets its line with the id, and the scan
        // goes on to the next.
        if (!hal || hal->GetCDROMInfo(&info) != S_OK) {
            // Going through the unsigned 32-bit DWORD keeps an id with its top bit set from being
            // sign-extended to 16 hex digits where long has 64 bits.
            std::printf("0x%08lX  (no description)\n", static_cast<unsigned long>(static_cast<DWORD>(id)));
        } else {
            std::printf("0x%08lX  %-12s %-26s dvd=%d writer=%d cdda=%d audio=%d buffer=%uKB evaluate=%d\n",
                        static_cast<unsigned long>(static_cast<DWORD>(id)), info.driveRoot.c_str(), info.name.c_str(),
                        info.IsDVDDrive, info.IsCDWriter, info.CDDASupport, info.CanAudioPlay, info.BufferSize,
                        hal->NeedsEvaluation());
        }
        if (hal) hal->Release();
    }
    bus->Release();
    return 0;
}

int Toc(const std::string& drive)
{
    LONG id = DriveId(drive);
    // A zero id is never opened.
    CCDHal* hal = id ? OpenDrive(id) : nullptr;
    if (!hal) return 1;
    std::vector<CDTrackInfo> t;
    hal->Lock(__FILE__, __LINE__, 5000);
    hal->GetTrackTable(t);
    hal->Unlock();
    for (size_t i = 0; i < t.size(); ++i) {
        // Lengths are in sectors, 75 to the second and 4500 to the minute. A length of 16000 gives
        // 16000 / 4500 = 3 minutes, 213 % 60 = 33 seconds and 25 sectors left, printed as 3:33.25.
        std::printf("%2zu %s session %d start %ld length %ld (%ld:%02ld.%02ld)\n", i + 1, t[i].audio ? "audio" : "data ",
                    t[i].session, static_cast<long>(t[i].start), static_cast<long>(t[i].length),
                    static_cast<long>(t[i].length / 4500), static_cast<long>(t[i].length / 75 % 60),
                    static_cast<long>(t[i].length % 75));
    }
    hal->Release();
    // A table that could not be read leaves t empty, which makes the command end 1.
    return t.empty() ? 1 : 0;
}

int Rip(const std::string& drive, const std::string& track, const std::string& out, bool ecc)
{
    int n = 0;
    auto r = std::from_chars(track.data(), track.data() + track.size(), n);
    // The track number is checked before DriveId, so a bad one ends the command without any drive
    // being set up or looked for.
    if (r.ec != std::errc() || n < 1 || n > 99) return Usage();
    LONG id = DriveId(drive);
    if (!id) return 1;
    std::string source, target;
    // The command line counts tracks from 1, the source string from 0.
    MakeDCDTrackSource(source, id, n - 1);
    MakeWAVFileTarget(target, out.c_str());
    int last = -1;
    HRESULT hr = RipToTarget(source, target, ecc ? 1 : 0, nullptr, [&](double at) {
        // Several reports can fall in one second, so 12.2 and 12.9 print 12 once. Starting last at
        // -1 lets second 0 show, and the carriage return rewrites the same line.
        if (at >= 0 && static_cast<int>(at) != last) {
            last = static_cast<int>(at);
            std::fprintf(stderr, "\r%d s", last);
        }
    });
    std::fprintf(stderr, "\n");
    if (hr != S_OK) {
        std::fprintf(stderr, "cdtool: rip failed (0x%08X)\n", static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}

int Test(const std::string& drive, const std::string& folder)
{
    LONG id = DriveId(drive);
    if (!id) return 1;
    // Indexed by code - 101, so 101 is "done" and 106 is "rate". The order must match the RIPTEST
    // codes, and a new code needs its name at the matching place.
    static const char* names[] = {"done", "stage", "ecc", "speed", "position", "rate"};
    HRESULT hr = RunRipTest(id, nullptr, [](int code, LPARAM v) {
        if (code == RIPTEST_POSITION) return;
        std::printf("%d %s %ld\n", code, names[code - 101], static_cast<long>(v));
        std::fflush(stdout);
    }, folder);
    return hr == S_OK ? 0 : 1;
}

int MakeImage(const std::string& cue, const std::vector<std::string>& specs)
{
    std::vector<platform::CdImageTrackSpec> tracks;
    // Tracks get the seeds 1, 2, 3 in the order given, so each has its own and the same command
    // line gives the same seeds again.
    std::uint32_t seed = 1;
    for (const auto& s : specs) {
        platform::CdImageTrackSpec t;
        auto colon = s.find(':');
        if (colon == std::string::npos) return Usage();
        std::string kind = s.substr(0, colon);
        std::string rest = s.substr(colon + 1);
        auto at = rest.find('@');
        double seconds = 0;
        // For "sine:2.5@2" rest is "2.5@2" and at is 3, so just "2.5" is offered as seconds and
        // the 2 after the sign becomes the session. Without the sign the session keeps its
        // default.
        auto r = std::from_chars(rest.data(), rest.data() + (at == std::string::npos ? rest.size() : at), seconds);
        if (r.ec != std::errc() || seconds <= 0) return Usage();
        if (at != std::string::npos) t.session = std::atoi(rest.c_str() + at + 1);
        if (kind == "noise") t.fill = platform::CdFill::Noise;
        else if (kind == "silence") t.fill = platform::CdFill::Silence;
        else if (kind == "sine") t.fill = platform::CdFill::Sine;
        else if (kind == "gaps") t.fill = platform::CdFill::SilenceRuns;
        else if (kind == "data") t.fill = platform::CdFill::Data;
        else return Usage();
        // A part of a sector is cut off: 2.5 seconds are 187.5 sectors and become 187.
        t.sectors = static_cast<long>(seconds * 75);
        t.seed = seed++;
        tracks.push_back(t);
    }
    std::string error;
    // Reached only when every description was understood, so a bad one among them leaves no image
    // written.
    if (!platform::WriteCdImage(cue, tracks, &error)) {
        std::fprintf(stderr, "cdtool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return Usage();
    if (a[0] == "drives" && a.size() == 1) return Drives();
    if (a[0] == "toc" && a.size() == 2) return Toc(a[1]);
    // Five words pass only when the last is --ecc, so the count alone can serve as the flag.
    if (a[0] == "rip" && (a.size() == 4 || (a.size() == 5 && a[4] == "--ecc"))) return Rip(a[1], a[2], a[3], a.size() == 5);
    if (a[0] == "test" && a.size() == 2) return Test(a[1], "");
    if (a[0] == "test" && a.size() == 4 && a[2] == "--folder") return Test(a[1], a[3]);
    if (a[0] == "mkimage" && a.size() >= 3) return MakeImage(a[1], {a.begin() + 2, a.end()});
    return Usage();
}
