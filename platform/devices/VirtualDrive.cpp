/*
 * Answers SCSI commands as a CD drive would, from a disc image and a description of the drive to
 * imitate. Execute hands each command to Run, which counts it and picks the handler by opcode;
 * handlers fill in the sense, status and byte count. A disc change plays out over several
 * commands: the tray methods set spinUp_ and changed_, ReadyCheck uses them up one command at a
 * time, and Execute announces the disc when both are clear. The state is guarded by mutex_, and
 * notices are raised after it is released, so that a receiver can call back into the drive.
 */
#include "platform/devices/VirtualDrive.h"

#include "platform/devices/DriveNotices.h"
#include "platform/devices/ScsiClock.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform {
namespace {

long Be32(const std::uint8_t* p)
{
    // The bytes are joined unsigned and then taken as signed 32 bits, so FF FF FF FF becomes -1
    // and the range checks on lba refuse it.
    return static_cast<long>(static_cast<std::int32_t>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                                       (std::uint32_t{p[2]} << 8) | p[3]));
}
long Be24(const std::uint8_t* p) { return (long{p[0]} << 16) | (long{p[1]} << 8) | p[2]; }
long Be16(const std::uint8_t* p) { return (long{p[0]} << 8) | p[1]; }
// A second has 75 sectors and sector 0 lies at 00:02:00: (0 * 60 + 2) * 75 + 0 - 150 = 0.
long Msf(const std::uint8_t* p) { return (long{p[0]} * 60 + p[1]) * 75 + p[2] - 150; }

void PutBe32(std::uint8_t* p, long v)
{
    auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u >> 24);
    p[1] = static_cast<std::uint8_t>(u >> 16);
    p[2] = static_cast<std::uint8_t>(u >> 8);
    p[3] = static_cast<std::uint8_t>(u);
}
void PutBe16(std::uint8_t* p, long v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
// Puts the tens in the high half of the byte: 42 gives 4 * 16 + 2 = 0x42. Valid for 0 to 99.
std::uint8_t ToBcd(long v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); }

// The inverse of Msf. Sector 4350 becomes 4500 and is written as 1, 0, 0; with bcd each of the
// three bytes is coded separately.
void PutMsf(std::uint8_t* p, long lba, bool bcd)
{
    long a = lba + 150;
    long m = a / 4500, s = (a / 75) % 60, f = a % 75;
    p[0] = bcd ? ToBcd(m) : static_cast<std::uint8_t>(m);
    p[1] = bcd ? ToBcd(s) : static_cast<std::uint8_t>(s);
    p[2] = bcd ? ToBcd(f) : static_cast<std::uint8_t>(f);
}

// Accepts decimal, or hexadecimal after "0x", and only when the whole text is used up: "", "12k"
// and a bare "0x" fail.
bool Number(const std::string& s, long& v)
{
    int base = 10;
    size_t at = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        at = 2;
    }
    auto r = std::from_chars(s.data() + at, s.data() + s.size(), v, base);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Gives at least one piece, even for an empty string, which is what lets ParseVirtualDriveSpec
// take parts[0] unchecked. Empty pieces between separators are kept.
std::vector<std::string> SplitOn(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

// Method m is bit m - 1, as DoRead and DoPlay test it: "1+3" gives 1 | 4 = 5, and "all" with a
// highest method of 5 gives 31.
bool MethodSet(const std::string& v, int highest, unsigned& bits)
{
    if (v == "all") {
        bits = (1u << highest) - 1;
        return true;
    }
    bits = 0;
    if (v == "none" || v.empty()) return true;
    for (const auto& p : SplitOn(v, '+')) {
        long m = 0;
        if (!Number(p, m) || m < 1 || m > highest) return false;
        bits |= 1u << (m - 1);
    }
    return true;
}

}  // namespace

bool ParseVirtualDriveSpec(const std::string& driveText, std::string& image, VirtualDriveDescription& d, std::string* error)
{
    auto parts = SplitOn(driveText, ',');
    // The image path ends at the first comma, so it cannot contain one. An empty path is allowed
    // and makes a drive without a disc.
    image = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        auto eq = p.find('=');
        std::string key = p.substr(0, eq);
        // A key without a value counts as 1, so "dvd" means the same as "dvd=1".
        std::string v = eq == std::string::npos ? "1" : p.substr(eq + 1);
        long n = 0;
        bool ok = true;
        bool isNum = Number(v, n);
        // Vendor and product are cut to the width of their INQUIRY fields. In the numeric cases
        // the comma expression stores the value only after its checks have passed, and its final
        // true keeps a stored 0 from counting as a failure.
        if (key == "vendor") d.vendor = v.substr(0, 8);
        else if (key == "product") d.product = v.substr(0, 16);
        else if (key == "read") ok = MethodSet(v, 5, d.readMethods);
        else if (key == "play") ok = MethodSet(v, 4, d.playMethods);
        else if (key == "status") {
            // The list replaces the default instead of adding to it: "dd" gives 1, "sub" 2 and
            // "dd+sub" 3.
            d.statusCommands = 0;
            for (const auto& s : SplitOn(v, '+')) {
                if (s == "dd") d.statusCommands |= 1;
                else if (s == "sub") d.statusCommands |= 2;
                else if (s != "none") ok = false;
            }
        } else if (key == "toc") {
            if (v == "bcd") d.fullToc = FullTocEncoding::Bcd;
            else if (v == "bin") d.fullToc = FullTocEncoding::Binary;
            else if (v == "std") d.fullToc = FullTocEncoding::None;
            else ok = false;
        } else if (key == "maxfer") ok = isNum && n >= 2352 && (d.maxTransfer = static_cast<std::size_t>(n), true);
        else if (key == "buffer") ok = isNum && n >= 0 && n < 65536 && (d.bufferKb = static_cast<unsigned>(n), true);
        else if (key == "dvd") ok = isNum && (d.dvd = n != 0, true);
        else if (key == "writer") ok = isNum && (d.writer = n != 0, true);
        else if (key == "cdda") ok = isNum && n >= 0 && n <= 2 && (d.cdda = static_cast<int>(n), true);
        else if (key == "audioplay") ok = isNum && (d.audioPlay = n != 0, true);
        else if (key == "modesense") ok = isNum && (d.capabilitiesPage = n != 0, true);
        else if (key == "errors") {
            // Each entry is a sector with an optional count of failures: "100x2+250" makes sector
            // 100 fail twice and gives sector 250 the count -1, which DoRead never uses up.
            for (const auto& e : SplitOn(v, '+')) {
                auto x = e.find('x');
                long sector = 0, times = -1;
                if (!Number(e.substr(0, x), sector) || (x != std::string::npos && !Number(e.substr(x + 1), times))) {
                    ok = false;
                    break;
                }
                d.readErrors[sector] = static_cast<int>(times);
            }
        } else if (key == "jitter") ok = isNum && n >= 0 && n <= kMaxJitterSamples && (d.jitterSamples = static_cast<int>(n), true);
        else if (key == "jitterevery") ok = isNum && n >= 1 && (d.jitterEvery = static_cast<int>(n), true);
        else if (key == "seed") ok = isNum && (d.seed = static_cast<std::uint32_t>(n), true);
        else if (key == "cache") ok = isNum && n >= 0 && (d.cacheBlocks = n, true);
        else if (key == "speed") {
            double s = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), s);
            ok = r.ec == std::errc() && s >= 0;
            d.speed = s;
        } else if (key == "root") d.rootFolder = v;
        else if (key == "hang") ok = isNum && n >= 0 && n <= 255 && (d.hangOpcode = static_cast<int>(n), true);
        else if (key == "toclie") ok = isNum && n >= 0 && n < 60000 && (d.tocLengthExtra = static_cast<int>(n), true);
        else ok = false;
        // Settings before the bad one are already in d at this point, so a caller has to drop d on
        // failure, as CreateVirtualDriveFromSpec does.
        if (!ok) {
            if (error) *error = "bad drive setting: " + p;
            return false;
        }
    }
    return true;
}

std::shared_ptr<ScsiDevice> CreateVirtualDriveFromSpec(const std::string& node, const std::string& driveText,
                                                       std::string* error)
{
    std::string image;
    VirtualDriveDescription d;
    if (!ParseVirtualDriveSpec(driveText, image, d, error)) return nullptr;
    return VirtualDrive::Create(node, image, d, error);
}

std::shared_ptr<VirtualDrive> VirtualDrive::Create(const std::string& node, const std::string& cuePath,
                                                   const VirtualDriveDescription& d, std::string* error)
{
    std::shared_ptr<VirtualDrive> v(new VirtualDrive);
    v->node_ = node;
    v->desc_ = d;
    // DoRead counts this copy down, so the description keeps the failures as they were asked for.
    v->errorsLeft_ = d.readErrors;
    v->rng_ = 0x9E3779B97F4A7C15ull ^ d.seed;
    if (!cuePath.empty()) {
        v->image_ = CdImage::Open(cuePath, error);
        if (!v->image_) return nullptr;
    }
    return v;
}

std::size_t VirtualDrive::MaxTransfer()
{
    std::lock_guard lock(mutex_);
    return desc_.maxTransfer;
}

// Returns the status it has set, so a handler can end with it. ReadyCheck calls it for its effect
// only and leaves its callers to return c.status.
int VirtualDrive::Fail(ScsiCommand& c, int key, int asc, int ascq)
{
    SetSense(c.sense, key, asc, ascq);
    c.status = kScsiError;
    return c.status;
}

int VirtualDrive::Ok(ScsiCommand& c, std::size_t moved)
{
    c.transferred = moved;
    c.status = kScsiDone;
    return c.status;
}

// A reply longer than the caller's buffer is cut and still succeeds; transferred tells how much
// was delivered.
int VirtualDrive::ReplyTo(ScsiCommand& c, const std::vector<std::uint8_t>& reply)
{
    std::size_t n = std::min(reply.size(), c.length);
    if (n && c.data) std::memcpy(c.data, reply.data(), n);
    return Ok(c, n);
}

// The order of the tests is the order in which a host meets them after a disc change. Following
// InsertDisc, the first command that needs the disc gets 2/04/01 (becoming ready), the second
// 6/28/00 (medium may have changed) and the third passes. spinUp_ counts such commands, not time.
bool VirtualDrive::ReadyCheck(ScsiCommand& c)
{
    if (tray_ == Tray::Open) {
        Fail(c, 2, 0x3A, 0x02);
        return false;
    }
    if (!image_) {
        Fail(c, 2, 0x3A, 0x01);
        return false;
    }
    if (spinUp_ > 0) {
        --spinUp_;
        Fail(c, 2, 0x04, 0x01);
        return false;
    }
    if (changed_) {
        changed_ = false;
        Fail(c, 6, 0x28, 0x00);
        return false;
    }
    return true;
}

namespace {

// What a user handling the tray makes the system report at once: the disc that was there went.
// (The one now there arrives when it has spun up and reads.)
void TellTray(const std::string& node, const std::string& root, bool wasLoaded, bool isLoaded, bool swapped)
{
    // The swapped flag is needed for InsertDisc over a loaded disc: the drive is loaded before and
    // after, yet the old disc has gone.
    if (wasLoaded && (!isLoaded || swapped)) RaiseDriveNotice({DriveNotice::RemoveComplete, node, root});
}

}  // namespace

// Play has no thread of its own; its end is noticed only when a command asks. While it runs,
// playAt_ stays at the start of the current stretch and the position is worked out from the clock:
// 2000 ms after playSince_ it is 2000 * 75 / 1000 = 150 sectors further on.
void VirtualDrive::UpdatePlay()
{
    if (play_ != Play::Playing) return;
    std::uint64_t now = CdClock().NowMs();
    long pos = playAt_ + static_cast<long>((now - playSince_) * 75 / 1000);
    if (pos >= playEnd_) {
        play_ = Play::Completed;
        playAt_ = playEnd_;
    }
}

int VirtualDrive::Execute(ScsiCommand& c)
{
    const int status = Run(c);
    // A disc put in arrives, as a real drive's does, once it answers ready.
    std::string root;
    {
        std::lock_guard g(mutex_);
        // The command that reports the disc change also clears changed_, so the notice follows
        // that very command.
        if (!arrivalDue_ || !Loaded() || spinUp_ > 0 || changed_) return status;
        // Cleared while the lock is held, so that two threads cannot both announce the same disc.
        arrivalDue_ = false;
        root = desc_.rootFolder;
    }
    RaiseDriveNotice({DriveNotice::Arrival, node_, root});
    return status;
}

// Called under mutex_ once the tray and image have their new state. A disc taken out before it was
// announced loses its pending arrival, and closing a tray that was already closed on a disc does
// not announce it again.
void VirtualDrive::NoteTray(bool wasLoaded, bool swapped)
{
    if (!Loaded()) arrivalDue_ = false;
    else if (!wasLoaded || swapped) arrivalDue_ = true;
}

int VirtualDrive::Run(ScsiCommand& c)
{
    std::memset(c.sense, 0, sizeof c.sense);
    c.transferred = 0;
    // Turned away before the lock and the counting, so such a command does not show in
    // CommandCount.
    if (!c.cdb || c.cdbLength < 6) return Fail(c, 5, 0x20, 0);
    const std::uint8_t* b = c.cdb;
    int op = b[0];
    std::unique_lock lock(mutex_);
    commands_[op]++;
    if (op == desc_.hangOpcode) {
        // The lock is released for the wait, so other threads can still use the drive while this
        // command hangs for its full timeout.
        lock.unlock();
        CdClock().SleepMs(c.timeoutMs);
        c.status = kScsiAborted;
        return c.status;
    }
    bool bits6 = c.cdbLength >= 6, bits10 = c.cdbLength >= 10, bits12 = c.cdbLength >= 12;
    (void)bits6;
    switch (op) {
    case 0x00:  // TEST UNIT READY
        if (!ReadyCheck(c)) return c.status;
        return Ok(c, 0);
    case 0x12:
        return DoInquiry(c);
    case 0x5A:
        // Leaving the switch ends in 5/20/00 below, so a CDB too short for its opcode is answered
        // like an unknown command. The same path serves status commands that the description
        // leaves out.
        if (!bits10) break;
        return DoModeSense(c);
    case 0x1B:  // START STOP UNIT
        return DoStartStop(c, lock);
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
        locked_ = b[4] & 1;
        return Ok(c, 0);
    case 0x43:
        if (!bits10) break;
        if (!ReadyCheck(c)) return c.status;
        return DoToc(c);
    case 0x42:
        if (!bits10 || !(desc_.statusCommands & 2)) break;
        if (!ReadyCheck(c)) return c.status;
        return DoSubChannel(c, false);
    case 0xDD:
        if (!bits10 || !(desc_.statusCommands & 1)) break;
        if (!ReadyCheck(c)) return c.status;
        return DoSubChannel(c, true);
    case 0x4E:  // STOP PLAY/SCAN
        if (!ReadyCheck(c)) return c.status;
        return DoStopPlay(c);
    case 0x4B:  // PAUSE/RESUME
        if (!ReadyCheck(c)) return c.status;
        return DoPauseResume(c);
    case 0xBE:  // READ CD: method 1 reads whole CD-DA sectors, method 5 asks for user data
        if (!bits12) break;
        // Bits 2 to 4 of byte 1 hold the expected sector type, where 1 stands for CD-DA.
        if (b[9] == 0xF8 && (b[1] & 0x1C) == 0x04) return DoRead(c, 1, Be32(b + 2), Be24(b + 6));
        if (b[9] == 0x10) return DoRead(c, 5, Be32(b + 2), Be24(b + 6));
        return Fail(c, 5, 0x24, 0);
    case 0xB9:  // READ CD MSF
        if (!bits12) break;
        // The end address is exclusive: 00:02:00 to 00:02:16 is 16 sectors, and the offset of 150
        // cancels out in the difference.
        return DoRead(c, 2, Msf(b + 3), Msf(b + 6) - Msf(b + 3));
    case 0xD8:
        if (!bits12) break;
        return DoRead(c, 3, Be32(b + 2), Be32(b + 6));
    case 0xD4:
        if (!bits12) break;
        return DoRead(c, 4, Be32(b + 2), Be16(b + 7));
    case 0x45:
        if (!bits10) break;
        return DoPlay(c, 1, Be32(b + 2), Be16(b + 7));
    case 0x47:
        if (!bits10) break;
        return DoPlay(c, 2, Msf(b + 3), Msf(b + 6) - Msf(b + 3));
    case 0xCB:
        if (!bits12) break;
        // Bit 1 of byte 1 tells whether the addresses are MSF or sector numbers; the two forms
        // count as separate play methods.
        if (b[1] & 0x02) return DoPlay(c, 4, Msf(b + 3), Msf(b + 6) - Msf(b + 3));
        return DoPlay(c, 3, Be32(b + 2), Be32(b + 6));
    default:
        break;
    }
    return Fail(c, 5, 0x20, 0);  // invalid command operation code
}

// Under mutex_; the lock is let go before the tray's change is told.
int VirtualDrive::DoStartStop(ScsiCommand& c, std::unique_lock<std::mutex>& lock)
{
    const std::uint8_t* b = c.cdb;
    // Byte 4 combines the two bits: 2 ejects, 3 loads, 1 starts and 0 stops.
    bool loej = b[4] & 2, start = b[4] & 1;
    if (loej) {
        if (!start && locked_) return Fail(c, 5, 0x53, 0x02);
        // Both are taken before the tray moves and used after the lock is gone, when the members
        // may already have changed again.
        const bool was = Loaded();
        const std::string root = desc_.rootFolder;
        if (!start) {
            tray_ = Tray::Open;
            play_ = Play::None;
        } else if (tray_ == Tray::Open) {
            tray_ = Tray::Closed;
            // Closing the tray on a disc makes the host go through spin-up and the change report
            // again, even for the same disc. Loading with the tray already closed changes nothing.
            if (image_) {
                spinUp_ = 1;
                changed_ = true;
            }
        }
        // Loading without a disc still closes the tray, and then reports that no medium is
        // present.
        const int status = start && !image_ ? Fail(c, 2, 0x3A, 0x01) : Ok(c, 0);
        const bool is = Loaded();
        NoteTray(was, false);
        lock.unlock();
        TellTray(node_, root, was, is, false);
        return status;
    }
    if (start) {
        if (tray_ == Tray::Open) return Fail(c, 2, 0x3A, 0x02);
        if (!image_) return Fail(c, 2, 0x3A, 0x01);
        return Ok(c, 0);
    }
    play_ = Play::None;
    return Ok(c, 0);
}

int VirtualDrive::DoStopPlay(ScsiCommand& c)
{
    UpdatePlay();
    // UpdatePlay has already ended a play that ran past its end, so this fixes the position inside
    // the range, where DoSubChannel goes on reporting it.
    if (play_ == Play::Playing) playAt_ += static_cast<long>((CdClock().NowMs() - playSince_) * 75 / 1000);
    if (play_ == Play::Playing || play_ == Play::Paused) play_ = Play::None;
    return Ok(c, 0);
}

int VirtualDrive::DoPauseResume(ScsiCommand& c)
{
    UpdatePlay();
    // Bit 0 of byte 8 asks to resume. Pausing adds the elapsed time to playAt_ and resuming
    // restarts the clock: a play from 1000 paused after 4000 ms stands at 1300 and continues from
    // there, however long the pause. Pausing twice is accepted; resuming what is not paused is a
    // sequence error, 5/2C/00.
    if (c.cdb[8] & 1) {
        if (play_ != Play::Paused) return Fail(c, 5, 0x2C, 0);
        play_ = Play::Playing;
        playSince_ = CdClock().NowMs();
        return Ok(c, 0);
    }
    if (play_ == Play::Playing) {
        playAt_ += static_cast<long>((CdClock().NowMs() - playSince_) * 75 / 1000);
        play_ = Play::Paused;
    } else if (play_ != Play::Paused) {
        return Fail(c, 5, 0x2C, 0);
    }
    return Ok(c, 0);
}

int VirtualDrive::DoInquiry(ScsiCommand& c)
{
    // Filled with spaces because the text fields must be padded with them when the names are
    // shorter.
    std::vector<std::uint8_t> r(36, ' ');
    r[0] = 5;
    r[1] = 0x80;  // removable
    r[2] = 0;
    r[3] = 0x32;
    // The bytes that follow this one: 36 - 5.
    r[4] = 31;
    r[5] = r[6] = r[7] = 0;
    std::memcpy(r.data() + 8, desc_.vendor.data(), std::min<size_t>(8, desc_.vendor.size()));
    std::memcpy(r.data() + 16, desc_.product.data(), std::min<size_t>(16, desc_.product.size()));
    std::memcpy(r.data() + 32, desc_.revision.data(), std::min<size_t>(4, desc_.revision.size()));
    return ReplyTo(c, r);
}

int VirtualDrive::DoModeSense(ScsiCommand& c)
{
    const std::uint8_t* b = c.cdb;
    if ((b[2] & 0x3F) != 0x2A || !desc_.capabilitiesPage) return Fail(c, 5, 0x24, 0);
    std::vector<std::uint8_t> r(8 + 26, 0);
    // The length leaves out its own two bytes, 34 - 2 = 32. The page length below likewise counts
    // what follows its first two bytes, 26 - 2 = 24.
    PutBe16(r.data(), static_cast<long>(r.size()) - 2);
    std::uint8_t* p = r.data() + 8;
    p[0] = 0x2A;
    p[1] = 24;
    p[2] = static_cast<std::uint8_t>(0x03 | (desc_.dvd ? 0x08 : 0));  // reads CD-R, CD-RW (and DVD-ROM)
    p[3] = desc_.writer ? 0x01 : 0;
    p[4] = desc_.audioPlay ? 0x01 : 0;
    p[5] = static_cast<std::uint8_t>(desc_.cdda >= 2 ? 0x03 : desc_.cdda == 1 ? 0x01 : 0);
    p[6] = 0x29;  // tray, eject, lock
    PutBe16(p + 12, desc_.bufferKb);
    return ReplyTo(c, r);
}

// The checks run from the command itself to the disc: method, readiness, size, range, track type
// and then planned errors. Only a read that passes them all is counted and served, from the cache
// or from the image.
int VirtualDrive::DoRead(ScsiCommand& c, int method, long lba, long count)
{
    if (!(desc_.readMethods & (1u << (method - 1)))) {
        // Vendor commands are unknown opcodes; a READ CD variant is a bad field.
        return (method == 3 || method == 4) ? Fail(c, 5, 0x20, 0) : Fail(c, 5, 0x24, 0);
    }
    if (!ReadyCheck(c)) return c.status;
    if (count <= 0) return Ok(c, 0);
    std::size_t bytes = static_cast<std::size_t>(count) * kCdSectorBytes;
    // Refused with a status alone, as an adapter does before the drive sees the command; the sense
    // stays zero.
    if (bytes > desc_.maxTransfer) {
        c.status = kScsiTooBig;
        return c.status;
    }
    if (bytes > c.length || !c.data) return Fail(c, 5, 0x24, 0);
    // A read may end exactly at the lead-out but not go beyond it.
    if (lba < 0 || lba + count > image_->LeadOut()) return Fail(c, 5, 0x21, 0);
    if (method == 1 || method == 2) {
        // These ask for CD-DA sectors and are refused on data tracks.
        for (const auto& t : image_->Tracks()) {
            // An overlap test: one data sector anywhere in the range refuses the whole read.
            if (!t.audio && lba < t.start + t.length && lba + count > t.start) return Fail(c, 5, 0x64, 0);
        }
    }
    // Starts at the first listed sector at or after lba. A positive count loses one per failed
    // read, so "100x2" fails twice and then reads; a count of 0 is passed over and a negative one
    // fails for good. One read uses up at most one failure.
    for (auto it = errorsLeft_.lower_bound(lba); it != errorsLeft_.end() && it->first < lba + count; ++it) {
        if (it->second != 0) {
            if (it->second > 0) --it->second;
            return Fail(c, 3, 0x11, 0x05);
        }
    }
    ++readCommands_;
    // The whole request has to lie inside the cached run. A hit repeats the bytes delivered
    // before, jitter included, and skips the timing below. With cacheCount_ at 0 nothing can
    // match.
    if (desc_.cacheBlocks > 0 && lba >= cacheLba_ && lba + count <= cacheLba_ + cacheCount_) {
        std::memcpy(c.data, cache_.data() + static_cast<size_t>(lba - cacheLba_) * kCdSectorBytes, bytes);
        return Ok(c, bytes);
    }
    ++reads_;
    long jitter = 0;
    // The whole state of this generator is rng_, so the same seed and the same series of reads
    // give the same jitter.
    auto next = [this] {
        std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    // About one read in jitterEvery lands off; the drive's first read never does.
    if (desc_.jitterSamples > 0 && reads_ > 1 && next() % static_cast<std::uint64_t>(desc_.jitterEvery) == 0) {
        long span = 2L * desc_.jitterSamples;
        auto r = static_cast<long>(next() % static_cast<std::uint64_t>(span));
        // Maps the draw to both sides of 0 without ever giving 0. With jitterSamples 5, draws 0 to
        // 4 become -5 to -1 and draws 5 to 9 become 1 to 5.
        jitter = r < desc_.jitterSamples ? r - desc_.jitterSamples : r - desc_.jitterSamples + 1;
    }
    // A read cannot land before the disc's first sample or past its last.
    const long margin = (std::labs(jitter) + 587) / 588;
    // The margin is in whole sectors of 588 samples, rounded up: 1 to 588 samples need one extra
    // sector on each side and 589 need two.
    if (lba - margin < 0 || lba + count + margin > image_->LeadOut()) jitter = 0;
    if (jitter == 0) {
        if (!image_->ReadSectors(lba, count, c.data)) return Fail(c, 3, 0x11, 0);
    } else {
        std::vector<std::uint8_t> wide(bytes + 2 * static_cast<std::size_t>(margin) * kCdSectorBytes);
        if (!image_->ReadSectors(lba - margin, count + 2 * margin, wide.data())) return Fail(c, 3, 0x11, 0);
        // A sample is 4 bytes, two channels of 16 bits. With a jitter of -3 the copy starts 12
        // bytes before the requested sector, inside the margin read for it.
        std::memcpy(c.data, wide.data() + margin * kCdSectorBytes + jitter * 4, bytes);
    }
    // Keeps what the host was given, so reading the same place again repeats the same jitter. A
    // read larger than the cache leaves the earlier contents alone.
    if (desc_.cacheBlocks > 0 && count <= desc_.cacheBlocks) {
        cache_.assign(c.data, c.data + bytes);
        cacheLba_ = lba;
        cacheCount_ = count;
    }
    if (desc_.speed > 0) {
        // The drive reads on while the host works on the last piece (as a drive's read-ahead
        // does, up to 100 ms), so the host's own time and a late wake-up are not charged twice;
        // a drive that was idle longer starts afresh.
        const auto now = static_cast<double>(CdClock().NowMs());
        // At speed 1, 75 sectors take 1000 ms; at speed 10, 15 sectors take 20 ms.
        dueMs_ = (dueMs_ < now - 100.0 ? now : dueMs_) + static_cast<double>(count) * 1000.0 / (75.0 * desc_.speed);
        // A remainder under 1 ms is not slept but stays in dueMs_, so short reads add up to the
        // right rate. The mutex is held meanwhile, and other calls that need it wait for the read
        // to finish.
        if (dueMs_ >= now + 1) CdClock().SleepMs(static_cast<unsigned>(dueMs_ - now));
    }
    return Ok(c, bytes);
}

int VirtualDrive::DoPlay(ScsiCommand& c, int method, long lba, long count)
{
    if (!desc_.audioPlay || !(desc_.playMethods & (1u << (method - 1))))
        return method == 3 || method == 4 ? Fail(c, 5, 0x20, 0) : Fail(c, 5, 0x20, 0);
    if (!ReadyCheck(c)) return c.status;
    if (count < 0 || lba < 0 || lba + count > image_->LeadOut()) return Fail(c, 5, 0x21, 0);
    // An empty range succeeds without disturbing a play in progress.
    if (count == 0) return Ok(c, 0);
    play_ = Play::Playing;
    playAt_ = lba;
    playEnd_ = lba + count;
    playSince_ = CdClock().NowMs();
    return Ok(c, 0);
}

int VirtualDrive::DoSubChannel(ScsiCommand& c, bool vendor)
{
    UpdatePlay();
    long pos = playAt_;
    // playAt_ is only the start of the stretch now playing, so the elapsed time is added here. In
    // the other states it already is the position.
    if (play_ == Play::Playing) pos += static_cast<long>((CdClock().NowMs() - playSince_) * 75 / 1000);
    if (vendor) {
        std::vector<std::uint8_t> r(12, 0);
        r[0] = play_ == Play::Playing ? 0 : play_ == Play::Paused ? 1 : play_ == Play::Completed ? 3 : 4;
        PutMsf(r.data() + 7, pos, true);
        return ReplyTo(c, r);
    }
    std::vector<std::uint8_t> r(16, 0);
    r[1] = play_ == Play::Playing     ? 0x11
           : play_ == Play::Paused    ? 0x12
           : play_ == Play::Completed ? 0x13
           : play_ == Play::Error     ? 0x14
                                      : 0x15;
    // Counts the 12 bytes after the 4-byte header.
    PutBe16(r.data() + 2, 12);
    r[4] = 1;
    int track = 1;
    long trackStart = 0;
    // The last track that starts at or before the position wins, which relies on the tracks being
    // in ascending order.
    for (const auto& t : image_->Tracks()) {
        if (pos >= t.start) {
            track = t.number;
            trackStart = t.start;
        }
    }
    r[5] = 0x10;
    r[6] = static_cast<std::uint8_t>(track);
    r[7] = 1;
    PutBe32(r.data() + 8, pos);
    PutBe32(r.data() + 12, pos - trackStart);
    std::size_t alloc = static_cast<std::size_t>(Be16(c.cdb + 7));
    if (alloc < r.size()) r.resize(alloc);
    return ReplyTo(c, r);
}

int VirtualDrive::DoToc(ScsiCommand& c)
{
    const std::uint8_t* b = c.cdb;
    int format = b[2] & 0x0F;
    std::size_t alloc = static_cast<std::size_t>(Be16(b + 7));
    const auto& tracks = image_->Tracks();
    std::vector<std::uint8_t> r(4, 0);
    if (format == 0) {
        // Needs an image with at least one track.
        r[2] = static_cast<std::uint8_t>(tracks.front().number);
        r[3] = static_cast<std::uint8_t>(tracks.back().number);
        // One 8-byte entry per track, with control 4 for data, then one for the lead-out as track
        // 0xAA. A disc with two tracks gives 4 + 3 * 8 = 28 bytes.
        auto add = [&](int number, bool audio, long lba) {
            std::uint8_t d[8] = {0, static_cast<std::uint8_t>(0x10 | (audio ? 0 : 4)), static_cast<std::uint8_t>(number), 0};
            PutBe32(d + 4, lba);
            r.insert(r.end(), d, d + 8);
        };
        for (const auto& t : tracks) add(t.number, t.audio, t.start);
        add(0xAA, true, image_->LeadOut());
    } else if (format == 2) {
        if (desc_.fullToc == FullTocEncoding::None) return Fail(c, 5, 0x24, 0);
        bool bcd = desc_.fullToc == FullTocEncoding::Bcd;
        r[2] = 1;
        r[3] = static_cast<std::uint8_t>(image_->Sessions());
        // A pmin of 0 or more is a track number and goes into the first address byte, with the
        // other two left 0; with -1 the lba is written there as an MSF address.
        auto add = [&](int session, int control, int point, long lba, int pmin) {
            std::uint8_t d[11] = {static_cast<std::uint8_t>(session), static_cast<std::uint8_t>(0x10 | control), 0,
                                  static_cast<std::uint8_t>(point)};
            if (pmin >= 0) {
                d[8] = bcd ? ToBcd(pmin) : static_cast<std::uint8_t>(pmin);
            } else {
                PutMsf(d + 8, lba, bcd);
            }
            r.insert(r.end(), d, d + 11);
        };
        for (int s = 1; s <= image_->Sessions(); ++s) {
            int first = 0, last = 0, control = 0;
            for (const auto& t : tracks) {
                if (t.session != s) continue;
                // Track numbers start above 0, so 0 means that no track of this session has been
                // met. The first one also gives the control bits of the session's A0 to A2
                // entries.
                if (!first) {
                    first = t.number;
                    control = t.audio ? 0 : 4;
                }
                last = t.number;
            }
            add(s, control, 0xA0, 0, first);
            add(s, control, 0xA1, 0, last);
            add(s, control, 0xA2, image_->SessionLeadOut(s), -1);
            for (const auto& t : tracks) {
                if (t.session == s) add(s, t.audio ? 0 : 4, bcd ? ToBcd(t.number) : t.number, t.start, -1);
            }
            // Written for every session but the last, pointing 11250 sectors (2 min 30 s) past
            // this session's lead-out.
            if (s < image_->Sessions()) add(s, 5, 0xB0, image_->SessionLeadOut(s) + 6750 + 4500, -1);
        }
    } else {
        return Fail(c, 5, 0x24, 0);
    }
    // Set before the reply is cut, so a host that asks for 4 bytes still learns the full size.
    // tocLengthExtra changes only this number, not the data, to imitate a drive that misstates it.
    PutBe16(r.data(), static_cast<long>(r.size()) - 2 + desc_.tocLengthExtra);
    if (alloc < r.size()) r.resize(alloc);
    return ReplyTo(c, r);
}

int VirtualDrive::LockDoor(bool lock)
{
    std::lock_guard g(mutex_);
    locked_ = lock;
    return 0;
}

// Takes no lock itself: callers already hold mutex_, and locking it again on the same thread would
// hang.
bool VirtualDrive::Loaded() const { return image_ && tray_ == Tray::Closed; }

int VirtualDrive::Eject()
{
    bool was;
    std::string root;
    {
        std::lock_guard g(mutex_);
        if (locked_) return -16;  // EBUSY, as the kernel answers for a locked door
        was = Loaded();
        root = desc_.rootFolder;
        tray_ = Tray::Open;
        play_ = Play::None;
        NoteTray(was, false);
    }
    // With the tray already open, was is false and nothing is reported.
    TellTray(node_, root, was, false, false);
    return 0;
}

int VirtualDrive::CloseTray()
{
    bool was, is;
    std::string root;
    {
        std::lock_guard g(mutex_);
        was = Loaded();
        // An empty tray closes without a spin-up or a change to report.
        if (tray_ == Tray::Open && image_) {
            spinUp_ = 1;
            changed_ = true;
        }
        tray_ = Tray::Closed;
        is = Loaded();
        root = desc_.rootFolder;
        NoteTray(was, false);
    }
    TellTray(node_, root, was, is, false);
    return 0;
}

std::string VirtualDrive::RootFolder()
{
    std::lock_guard g(mutex_);
    return Loaded() ? desc_.rootFolder : std::string();
}

bool VirtualDrive::InsertDisc(const std::string& cuePath, std::string* error)
{
    // Opened before anything is touched, so an image that fails to open leaves the present disc in
    // place, and the drive stays usable while the file is read.
    auto img = CdImage::Open(cuePath, error);
    if (!img) return false;
    bool was;
    std::string root;
    {
        std::lock_guard g(mutex_);
        was = Loaded();
        image_ = std::move(img);
        tray_ = Tray::Closed;
        spinUp_ = 1;
        changed_ = true;
        play_ = Play::None;
        // The cached sectors belong to the disc that just left and could otherwise be served for
        // the new one.
        cacheCount_ = 0;
        root = desc_.rootFolder;
        NoteTray(was, true);
    }
    TellTray(node_, root, was, true, true);
    return true;
}

// Works whatever the door lock says, unlike Eject.
void VirtualDrive::RemoveDisc()
{
    bool was;
    std::string root;
    {
        std::lock_guard g(mutex_);
        was = Loaded();
        root = desc_.rootFolder;
        image_.reset();
        tray_ = Tray::Open;
        play_ = Play::None;
        cacheCount_ = 0;
        NoteTray(was, false);
    }
    TellTray(node_, root, was, false, false);
}

VirtualDrive::Tray VirtualDrive::TrayState()
{
    std::lock_guard g(mutex_);
    return tray_;
}

bool VirtualDrive::DoorLocked()
{
    std::lock_guard g(mutex_);
    return locked_;
}

bool VirtualDrive::HasDisc()
{
    std::lock_guard g(mutex_);
    return image_ != nullptr;
}

const CdImage* VirtualDrive::Image()
{
    std::lock_guard g(mutex_);
    // The drive keeps ownership, and the lock covers only the fetch: InsertDisc and RemoveDisc let
    // the image go, so the pointer must not be used across them.
    return image_.get();
}

VirtualDriveDescription VirtualDrive::Description()
{
    std::lock_guard g(mutex_);
    return desc_;
}

void VirtualDrive::SetDescription(const VirtualDriveDescription& d)
{
    std::lock_guard g(mutex_);
    desc_ = d;
    // Failures already used up start again with the new list.
    errorsLeft_ = d.readErrors;
}

int VirtualDrive::CommandCount(int opcode)
{
    std::lock_guard g(mutex_);
    auto it = commands_.find(opcode);
    // Looked up with find so that asking about an opcode adds no entry.
    return it == commands_.end() ? 0 : it->second;
}

int VirtualDrive::ReadCount()
{
    std::lock_guard g(mutex_);
    return readCommands_;
}

void VirtualDrive::ResetCounters()
{
    std::lock_guard g(mutex_);
    commands_.clear();
    // reads_ is left as it is, so the first read after a reset is not exempt from jitter again.
    readCommands_ = 0;
}

}  // namespace platform
