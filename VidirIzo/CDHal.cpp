/*
 * Sends a CD drive its commands and turns the replies and sense codes into block addresses, track
 * lists and states. Create hands out one shared object per device id; Open reads the capabilities
 * first and then loads the drive's entry, whose method numbers choose between command variants. A
 * number of 0 means not known yet and leads to detection on first use. Replies land in the
 * device's one transfer buffer, so a reply must be used before the next command is sent. The track
 * table is cached by ReadToc and dropped when GetState finds no disc or a drive still getting
 * ready.
 */
#include "VidirIzo/CDHal.h"

#include "VidirIzo/AudioTrace.h"
#include "platform/devices/ScsiClock.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Guards g_drives, inMap_ and the drop of the last reference. The map's plain pointers count as no
// reference, so Release has to take an entry out before its object goes away.
std::mutex g_mapMutex;
std::map<LONG, CCDHal*> g_drives;

constexpr int kMaxTracks = 99;

// Command blocks carry numbers with the high byte first. The unsigned copy keeps the shifts well
// defined for a negative v.
void PutBe32(BYTE* p, LONG v)
{
    auto u = static_cast<DWORD>(v);
    p[0] = static_cast<BYTE>(u >> 24);
    p[1] = static_cast<BYTE>(u >> 16);
    p[2] = static_cast<BYTE>(u >> 8);
    p[3] = static_cast<BYTE>(u);
}
// Stores the low 24 bits only, so a larger v would not arrive whole.
void PutBe24(BYTE* p, LONG v)
{
    p[0] = static_cast<BYTE>(v >> 16);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v);
}
void PutBe16(BYTE* p, LONG v)
{
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}
// 0x59 gives 5 * 10 + 9 = 59. Digits above 9 are not rejected: 0xFF gives 165, so a damaged reply
// still yields a small number.
int FromBcd(BYTE v) { return (v >> 4) * 10 + (v & 0x0F); }

// Addresses from a drive's reply may be anything; differences of them stay in range.
LONG ClampLong(long long v) { return static_cast<LONG>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

bool HasNoCase(const std::string& text, const char* what)
{
    std::string a = text, b = what;
    for (auto* s : {&a, &b})
        for (char& c : *s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return a.find(b) != std::string::npos;
}

}  // namespace

LONG CDNumberField(const char* text)
{
    if (!text) return 0;
    // std::from_chars skips no blanks, hence the loop before it. It stops at the first character
    // that is not a digit, so "12ab" gives 12, and text that starts with no number leaves v at 0.
    long long v = 0;
    const char* end = text + std::strlen(text);
    while (text < end && *text == ' ') ++text;
    std::from_chars(text, end, v);
    return static_cast<LONG>(v);
}

// The outputs are written only on success. The 150 kept free below INT32_MAX is what CDBlockToMsf
// adds to an address, so that sum cannot overflow for the end of an accepted range.
HRESULT CDSourceRange(const std::vector<CDTrackInfo>& toc, LONG track, LONG length, LONG* start, LONG* rangeLength)
{
    if (length != 0) {
        // No check against the disc, but the range must be one that addresses can express.
        if (track < 0 || length < 0 || static_cast<long long>(track) + length > INT32_MAX - 150) return E_FAIL;
        *start = track;
        *rangeLength = length;
        return S_OK;
    }
    // From here on track is a zero-based index, or 255 for the whole disc. With audio at 0 (15000
    // frames), audio at 15000 (10000 frames) and a data track behind them, 255 gives start 0 and
    // length 25000.
    if (toc.empty()) return E_FAIL;
    size_t first = 0, last = toc.size() - 1;
    if (track != 255) {
        if (track < 0 || static_cast<size_t>(track) >= toc.size()) return E_FAIL;
        first = last = static_cast<size_t>(track);
        // Data sectors would come out as full-scale noise.
        if (!toc[first].audio) {
            AudioTrace("Track %ld is a data track, not audio.\n", static_cast<long>(track) + 1);
            return E_FAIL;
        }
    } else {
        // The whole disc is its audio tracks: a data track before or after them is left out.
        while (first <= last && !toc[first].audio) ++first;
        while (last > first && !toc[last].audio) --last;
        if (first > last || !toc[first].audio) {
            AudioTrace("The disc holds no audio track.\n");
            return E_FAIL;
        }
    }
    *start = toc[first].start;
    *rangeLength = ClampLong(static_cast<long long>(toc[last].start) + toc[last].length - *start);
    return S_OK;
}

// Block 9630 becomes 9780 frames, which is 02:10:30 in plain binary bytes, not BCD. Blocks before
// -150 are held at 00:00:00, since a negative remainder would give meaningless bytes.
void CDBlockToMsf(LONG block, BYTE* msf)
{
    LONG a = block + 150;
    if (a < 0) a = 0;
    msf[0] = static_cast<BYTE>(a / (75 * 60));
    msf[1] = static_cast<BYTE>((a / 75) % 60);
    msf[2] = static_cast<BYTE>(a % 75);
}

CCDHal* CCDHal::Create(CASPIBus* bus, LONG deviceId)
{
    std::lock_guard lock(g_mapMutex);
    auto it = g_drives.find(deviceId);
    if (it != g_drives.end()) {
        it->second->AddRef();
        return it->second;
    }
    // The lock stays held through Open, so two callers asking for the same id cannot both open the
    // drive: the second one finds the finished object in the map.
    auto* hal = new CCDHal;
    // A new object has no references and is not in the map yet, so a failed one is deleted
    // directly instead of through Release.
    if (hal->Open(bus, deviceId) != S_OK) {
        delete hal;
        return nullptr;
    }
    g_drives[deviceId] = hal;
    hal->inMap_ = true;
    hal->AddRef();
    return hal;
}

LONG CCDHal::AddRef() { return ++refs_; }

LONG CCDHal::Release()
{
    LONG n;
    {
        // Under the map's lock so that Create never hands out an object being destroyed.
        std::lock_guard lock(g_mapMutex);
        n = --refs_;
        if (n > 0) return n;
        if (inMap_) {
            g_drives.erase(id_);
            inMap_ = false;
        }
    }
    // Done after the lock is given up, because the destructor goes on to release the device and
    // the bus. Only the local n may be read after this.
    delete this;
    return n;
}

CCDHal::~CCDHal() { Reset(); }

// Serves the destructor, a failed Open and the start of a new one. The device was made from the
// bus, so it is released before the bus.
void CCDHal::Reset()
{
    if (device_) device_->Release();
    device_ = nullptr;
    if (bus_) bus_->Release();
    bus_ = nullptr;
    id_ = 0;
}

// SCSI-2 keeps the logical unit in the top three bits of command byte 1: unit 2 gives 0x40.
// Commands that need other bits there OR them in below.
BYTE CCDHal::LunBits() const { return device_ ? static_cast<BYTE>((device_->Lun() & 7) << 5) : 0; }

std::shared_ptr<platform::ScsiDevice> CCDHal::Device() { return bus_ ? bus_->Device(id_) : nullptr; }

HRESULT CCDHal::Open(CASPIBus* bus, LONG deviceId)
{
    Reset();
    if (!bus) return E_FAIL;
    bus->AddRef();
    bus_ = bus;
    id_ = deviceId;
    device_ = CBusDevice::Create(bus, deviceId);
    if (!device_) {
        Reset();
        return E_FAIL;
    }
    // The order matters: the entry is looked up by the name that ReadCapabilities fills in. Open
    // succeeds even when that name stays empty; GetCDROMInfo is what reports it.
    ReadCapabilities();
    entry_.Load(info_.name);
    return S_OK;
}

void CCDHal::ReadCapabilities()
{
    info_.Clear();
    info_.deviceId = id_;
    if (device_->Inquiry(info_.vendor, info_.product) != S_OK) {
        info_.Clear();
        return;
    }
    info_.name = info_.vendor + " " + info_.product;
    BYTE* buf = nullptr;
    DWORD len = 0;
    // MODE SENSE(10) for page 0x2A, the CD capabilities page, with room for 34 bytes.
    BYTE cdb[10] = {0x5A, LunBits(), 0x2A, 0, 0, 0, 0, 0, 34, 0};
    SCSIRequest r;
    HRESULT hr = GetBuffer(&buf, &len);
    if (hr == S_OK) {
        std::memset(buf, 0, 34);
        hr = Command(nullptr, cdb, 10, buf, 34, 1000, &r);
    }
    // The page follows an 8-byte header, so buf[10] is its byte 2. The last field used ends at
    // buf[21], hence at least 22 bytes. CDDASupport becomes 2 only when both low bits of buf[13]
    // are set (audio reads that are also stream accurate), else 1 or 0.
    if (hr == S_OK && r.transferred >= 22) {
        info_.IsDVDDrive = (buf[10] >> 3) & 1;
        info_.IsCDWriter = buf[11] & 1;
        info_.CDDASupport = (buf[13] & 3) == 3 ? 2 : (buf[13] & 1);
        info_.CanAudioPlay = buf[12] & 1;
        info_.BufferSize = static_cast<WORD>((buf[20] << 8) | buf[21]);
    } else {
        AudioTrace("Read Capabilities> Failed 0x%02X:0x%02X:0x%02X\n", r.sense[2], r.sense[12], r.sense[13]);
        info_.IsDVDDrive = 0;
        info_.IsCDWriter = 0;
        // A drive that does not answer the page is taken to read and play audio, so that it is not
        // ruled out before a real command has been tried.
        info_.CDDASupport = 1;
        info_.CanAudioPlay = 1;
        info_.BufferSize = 0;
    }
    // A drive without a matching drive letter loses its whole info, name included, so GetCDROMInfo
    // fails for it and the entry is loaded with an empty name.
    if (MatchDriveLetter(info_) != S_OK) info_.Clear();
}

// The commands in this file do not take this lock themselves. Threads sharing a drive have to hold
// it from a command until its reply in the transfer buffer has been used. Any failure, a timeout
// included, comes back as E_FAIL.
HRESULT CCDHal::Lock(const char* file, int line, long timeoutMs)
{
    return lock_.Lock(file, line, timeoutMs, nullptr) == S_OK ? S_OK : E_FAIL;
}

HRESULT CCDHal::Unlock()
{
    lock_.Unlock();
    return S_OK;
}

HRESULT CCDHal::Dump(std::string& out)
{
    char line[160];
    out += "CCDHal\n";
    std::snprintf(line, sizeof line, "Device ID = 0x%08lX\n", static_cast<unsigned long>(static_cast<DWORD>(id_)));
    out += line;
    if (tocCached_) {
        out += "Cached TOC:\n";
        for (size_t i = 0; i < toc_.size(); ++i) {
            std::snprintf(line, sizeof line, "%d> %ld-%ld ", static_cast<int>(i + 1), static_cast<long>(toc_[i].start),
                          static_cast<long>(toc_[i].length));
            out += line + toc_[i].text + "\n";
        }
    }
    return S_OK;
}

// With a null info this only tells whether the drive was identified.
HRESULT CCDHal::GetCDROMInfo(CDROMInfo* info)
{
    if (info_.name.empty()) return E_FAIL;
    if (info) info->Copy(info_);
    return S_OK;
}

HRESULT CCDHal::GetBuffer(BYTE** buffer, DWORD* length)
{
    if (!device_) {
        if (buffer) *buffer = nullptr;
        if (length) *length = 0;
        return E_FAIL;
    }
    return device_->GetBuffer(buffer, length);
}

HRESULT CCDHal::GetDeviceId(LONG* id)
{
    if (id) *id = id_;
    return S_OK;
}

// Fills one request and runs it on the device. Without out the sense data is lost to the caller;
// with it, r is reset first, so no old sense codes remain after an early return. A null traceName
// keeps a failure out of the trace, for callers that judge the sense codes themselves or expect
// failures.
HRESULT CCDHal::Command(const char* traceName, const BYTE* cdb, int cdbLength, BYTE* data, DWORD dataLength,
                        DWORD timeoutMs, SCSIRequest* out)
{
    SCSIRequest local;
    SCSIRequest& r = out ? *out : local;
    r = SCSIRequest();
    if (!device_) return E_FAIL;
    r.flags = data && dataLength ? SRB_DIR_IN : 0;
    r.cdb = cdb;
    r.cdbLength = cdbLength;
    r.data = data;
    r.dataLength = dataLength;
    HRESULT hr = device_->Execute(&r, timeoutMs);
    if (hr != S_OK && traceName) AudioTrace("%s> FAILED 0x%02X:0x%02X:0x%02X\n", traceName, r.sense[2], r.sense[12], r.sense[13]);
    return hr;
}

// Reads count frames into the device's transfer buffer with one command variant, then copies them
// out. A null destination, or the buffer itself, leaves them there for the caller to pick up
// through GetBuffer.
HRESULT CCDHal::ReadWith(int method, LONG start, LONG count, BYTE* destination)
{
    BYTE* buf = nullptr;
    DWORD len = 0;
    if (GetBuffer(&buf, &len) != S_OK) return E_FAIL;
    // The test for count < 1 has to come first, because a negative count would turn into a huge
    // DWORD. The second test keeps the whole read inside the transfer buffer.
    if (count < 1 || static_cast<DWORD>(count) > len / kCDFrameBytes) return E_FAIL;
    BYTE cdb[12] = {};
    const char* name = "";
    switch (method) {
    case 1:
        // READ CD by block address. 0x04 in byte 1 asks for audio sectors only, and 0xF8 selects
        // all main channel fields of the sector.
        cdb[0] = 0xBE;
        cdb[1] = static_cast<BYTE>(LunBits() | 0x04);
        PutBe32(cdb + 2, start);
        PutBe24(cdb + 6, count);
        cdb[9] = 0xF8;
        name = "ReadCDLBA";
        break;
    case 2:
        // READ CD MSF takes an end address instead of a count, and that end is the first frame not
        // read: start 0 and count 10 give 00:02:00 to 00:02:10.
        cdb[0] = 0xB9;
        cdb[1] = static_cast<BYTE>(LunBits() | 0x04);
        CDBlockToMsf(start, cdb + 3);
        CDBlockToMsf(start + count, cdb + 6);
        cdb[9] = 0xF8;
        name = "ReadCDMSF";
        break;
    case 3:
        cdb[0] = 0xD8;
        cdb[1] = LunBits();
        PutBe32(cdb + 2, start);
        PutBe32(cdb + 6, count);
        name = "ReadCDLBA_Plextor";
        break;
    case 4:
        cdb[0] = 0xD4;
        cdb[1] = LunBits();
        PutBe32(cdb + 2, start);
        PutBe16(cdb + 7, std::min<LONG>(count, 65535));
        name = "ReadCDLBA_NEC";
        break;
    case 5:
        cdb[0] = 0xBE;
        cdb[1] = LunBits();
        PutBe32(cdb + 2, start);
        PutBe16(cdb + 7, std::min<LONG>(count, 65535));
        // 0x10 asks for the user data field alone, with no sector type demanded; for an audio
        // sector that field is the full 2352 bytes.
        cdb[9] = 0x10;
        name = "Read10";
        break;
    default:
        return E_FAIL;
    }
    SCSIRequest r;
    HRESULT hr = Command(name, cdb, 12, buf, static_cast<DWORD>(count) * kCDFrameBytes, 8000, &r);
    if (hr != S_OK) {
        // Sense key 2 with code 0x3A means no medium. This and an oversized transfer get codes of
        // their own because ReadSectors and its callers react to them differently from other
        // errors.
        if ((r.sense[2] & 0x0F) == 2 && r.sense[12] == 0x3A) return CD_E_NO_MEDIUM;
        if (r.status == SS_BUFFER_TOO_BIG) return CD_E_TOO_LARGE;
        return hr;
    }
    if (destination && destination != buf) std::memcpy(destination, buf, static_cast<size_t>(count) * kCDFrameBytes);
    return S_OK;
}

HRESULT CCDHal::ReadSectors(LONG start, LONG count, BYTE* destination)
{
    if (entry_.readMethod == 0 || entry_.framesPerRead == 0) DetectReadMethod(start);
    // Still no usable method after detection: it is tried once more, and the caller is told
    // CD_E_TOO_LARGE without any data having been read.
    if (entry_.readMethod < 1 || entry_.readMethod > 5) {
        DetectReadMethod(start);
        return CD_E_TOO_LARGE;
    }
    HRESULT hr = ReadWith(entry_.readMethod, start, count, destination);
    // The transfer was too big, so the entry is detected again. The read is not repeated here, as
    // count may no longer suit the new entry; the caller has to ask again.
    if (hr == CD_E_TOO_LARGE) {
        DetectReadMethod(start);
        return CD_E_TOO_LARGE;
    }
    return hr;
}

HRESULT CCDHal::PlayWith(int method, LONG start, LONG length)
{
    BYTE cdb[12] = {};
    switch (method) {
    case 1:
        cdb[0] = 0x45;
        cdb[1] = LunBits();
        PutBe32(cdb + 2, start);
        // The length field has 16 bits, so this variant plays at most 65535 blocks, about 14 and a
        // half minutes. The MSF variants give an end address instead and have no such limit.
        PutBe16(cdb + 7, std::min<LONG>(length, 65535));
        return Command("PlayAudioLBA", cdb, 10, nullptr, 0, 8000);
    case 2:
        cdb[0] = 0x47;
        cdb[1] = LunBits();
        CDBlockToMsf(start, cdb + 3);
        CDBlockToMsf(start + length, cdb + 6);
        return Command("PlayAudioMSF", cdb, 10, nullptr, 0, 8000);
    case 3:
        cdb[0] = 0xCB;
        cdb[1] = LunBits();
        PutBe32(cdb + 2, start);
        PutBe32(cdb + 6, length);
        cdb[10] = 1;
        return Command("PlayCDLBA", cdb, 12, nullptr, 0, 8000);
    case 4:
        cdb[0] = 0xCB;
        cdb[1] = static_cast<BYTE>(LunBits() | 0x02);
        CDBlockToMsf(start, cdb + 3);
        CDBlockToMsf(start + length, cdb + 6);
        cdb[10] = 1;
        return Command("PlayCDMSF", cdb, 12, nullptr, 0, 8000);
    default:
        return E_FAIL;
    }
}

HRESULT CCDHal::PlayAudio(LONG start, LONG length)
{
    // Detection gets the real range, and its result is the answer to this call.
    if (entry_.playMethod == 0) return DetectPlayMethod(start, length);
    if (entry_.playMethod >= 1 && entry_.playMethod <= 4) return PlayWith(entry_.playMethod, start, length);
    return E_FAIL;
}

HRESULT CCDHal::StopPlay()
{
    BYTE cdb[10] = {0x4E, LunBits()};
    return Command(nullptr, cdb, 10, nullptr, 0, 8000);
}

HRESULT CCDHal::Pause()
{
    BYTE cdb[10] = {0x4B, LunBits()};
    return Command("Pause", cdb, 10, nullptr, 0, 1000);
}

HRESULT CCDHal::Resume()
{
    BYTE cdb[10] = {0x4B, LunBits()};
    // PAUSE/RESUME is one command: bit 0 of byte 8 set means resume, clear means pause.
    cdb[8] = 1;
    return Command("Resume", cdb, 10, nullptr, 0, 8000);
}

// Asks for position, state or both; a null pointer leaves that part out. The buffer is zeroed
// before the command, so a short reply reads as zeros and not as remains of an earlier one.
HRESULT CCDHal::StatusWith(int variant, LONG* block, int* state)
{
    BYTE* buf = nullptr;
    DWORD len = 0;
    if (GetBuffer(&buf, &len) != S_OK) return E_FAIL;
    const char* name = block ? "GetPlayPosition" : "GetPlayState";
    BYTE cdb[10] = {};
    if (variant == 1) {
        cdb[0] = 0xDD;
        cdb[1] = static_cast<BYTE>(LunBits() | 0x0A);
        std::memset(buf, 0, 12);
        if (Command(name, cdb, 10, buf, 12, 1000) != S_OK) return E_FAIL;
        if (block) {
            // The reply holds BCD minutes, seconds and frames. 02:10:30 gives (120 + 10 - 2) * 75
            // + 30 = block 9630, the 2 being the two seconds that CDBlockToMsf adds.
            LONG m = FromBcd(buf[7]), s = FromBcd(buf[8]), f = FromBcd(buf[9]);
            *block = (m * 60 + s - 2) * 75 + f;
        }
        if (state) {
            switch (buf[0]) {
            case 0: *state = CDPS_PLAYING; break;
            case 1:
            case 2: *state = CDPS_PAUSED; break;
            case 3: *state = CDPS_COMPLETED; break;
            default: return E_FAIL;
            }
        }
        return S_OK;
    }
    // READ SUB-CHANNEL for the current position. The MSF bit in byte 1 stays clear, so the address
    // comes back as a block number.
    cdb[0] = 0x42;
    cdb[1] = LunBits();
    cdb[2] = 0x40;
    cdb[3] = 1;
    cdb[8] = 16;
    std::memset(buf, 0, 16);
    if (Command(name, cdb, 10, buf, 16, 1000) != S_OK) return E_FAIL;
    if (block) {
        // Only the low 24 bits of the address are taken. A negative one, as in the gap before the
        // first track, shows up above 0x7FFFFF and is reported as block 0.
        LONG v = (buf[9] << 16) | (buf[10] << 8) | buf[11];
        *block = v > 0x7FFFFF ? 0 : v;
    }
    if (state) {
        switch (buf[1]) {
        case 0x11: *state = CDPS_PLAYING; break;
        case 0x12: *state = CDPS_PAUSED; break;
        case 0x13: *state = CDPS_COMPLETED; break;
        case 0x14: *state = CDPS_ERROR; break;
        case 0x15: *state = CDPS_NOSTATUS; break;
        default: return E_FAIL;
        }
    }
    return S_OK;
}

// Uses the variant in the entry when there is one. Otherwise both are tried and the first that
// answers is remembered; if neither does, the entry stays at 0 and the next call tries again.
HRESULT CCDHal::StatusQuery(LONG* block, int* state)
{
    int variant = entry_.playStatusMethod;
    if (variant == 1 || variant == 2) return StatusWith(variant, block, state);
    if (variant != 0) return E_FAIL;
    // Drives of one maker answer the vendor command; the others are asked the standard one first.
    bool nec = HasNoCase(info_.vendor, "NEC");
    int order[2] = {nec ? 1 : 2, nec ? 2 : 1};
    for (int i = 0; i < 2; ++i) {
        // The failed first try can leave an error pending in the drive, which would spoil the
        // second one.
        if (nec || i > 0) ClearError();
        if (StatusWith(order[i], block, state) == S_OK) {
            entry_.playStatusMethod = order[i];
            return S_OK;
        }
        if (block) *block = 0;
    }
    return E_FAIL;
}

HRESULT CCDHal::GetPlayPosition(LONG* block)
{
    LONG local = 0;
    LONG* out = block ? block : &local;
    *out = 0;
    return StatusQuery(out, nullptr);
}

// CDPS_ERROR stands both for a failed query and for a drive that reports play stopped on an error.
int CCDHal::GetPlayState()
{
    int state = CDPS_ERROR;
    return StatusQuery(nullptr, &state) == S_OK ? state : CDPS_ERROR;
}

HRESULT CCDHal::StartStop(int eject, int start)
{
    // Bit 1 of byte 4 moves the tray, bit 0 is start: load sends 3, eject 2, start 1 and stop 0.
    BYTE cdb[6] = {0x1B, LunBits(), 0, 0, static_cast<BYTE>(eject * 2 + start), 0};
    SCSIRequest r;
    HRESULT hr = Command(nullptr, cdb, 6, nullptr, 0, 8000, &r);
    if (hr == S_OK) return S_OK;
    // Closing the tray on no disc reports "no medium": the tray did close.
    if (eject == 1 && start == 1 && (r.sense[2] & 0x0F) == 2 && r.sense[12] == 0x3A) return S_OK;
    AudioTrace("StartStop> FAILED 0x%02X:0x%02X:0x%02X\n", r.sense[2], r.sense[12], r.sense[13]);
    return hr;
}

HRESULT CCDHal::PreventMediumRemoval(int flag)
{
    BYTE cdb[6] = {0x1E, LunBits(), 0, 0, static_cast<BYTE>(flag ? 1 : 0), 0};
    SCSIRequest r;
    HRESULT hr = Command(nullptr, cdb, 6, nullptr, 0, 1000, &r);
    if (hr != S_OK)
        AudioTrace("PreventMediaRemoval> FAILED (0x%lX) 0x%02X:0x%02X:0x%02X\n", static_cast<unsigned long>(r.status),
                   r.sense[2], r.sense[12], r.sense[13]);
    return hr;
}

HRESULT CCDHal::GetReady(int* ready)
{
    if (ready) *ready = 0;
    BYTE cdb[6] = {0x00, LunBits()};
    HRESULT hr = Command(nullptr, cdb, 6, nullptr, 0, 1000);
    if (hr == S_OK && ready) *ready = 1;
    return hr;
}

// Tests the unit and maps its sense codes to a state, keeping the track table in step on the way.
// The state is written before the result is chosen, so CDDS_CHANGED and CDDS_ERROR reach the
// caller together with E_FAIL.
HRESULT CCDHal::GetState(int* out)
{
    int state = CDDS_ERROR;
    BYTE cdb[6] = {0x00, LunBits()};
    SCSIRequest r;
    if (Command(nullptr, cdb, 6, nullptr, 0, 1000, &r) == S_OK) {
        state = CDDS_READY;
    } else {
        int key = r.sense[2] & 0x0F, asc = r.sense[12], ascq = r.sense[13];
        if (key == 2 && asc == 0x3A) state = CDDS_NO_DISC;
        else if (key == 2 && asc == 0x04) state = CDDS_BECOMING_READY;
        else if (key == 6 && asc == 0x28 && ascq == 0) state = CDDS_CHANGED;
        else if (key == 0 && asc == 0) state = CDDS_CHANGED;
        else AudioTrace("GetState> FAILED 0x%02X:0x%02X:0x%02X\n", r.sense[2], r.sense[12], r.sense[13]);
    }
    if (out) *out = state;
    switch (state) {
    case CDDS_READY:
        // The result of ReadToc does not count here: a ready drive with an unreadable table still
        // gives S_OK, and the next call tries the table again.
        if (!tocCached_) ReadToc();
        return S_OK;
    case CDDS_BECOMING_READY:
    case CDDS_NO_DISC:
        ClearToc();
        return S_OK;
    default:
        return E_FAIL;
    }
}

// Tests the unit until it answers without error, at most 11 times with 100 ms between tries.
// Callers get no result and have to rely on their next command to show whether it worked.
void CCDHal::ClearError()
{
    AudioTrace("CCDHAL::ClearError().\n");
    for (int i = 0; i < 11; ++i) {
        BYTE cdb[6] = {0x00, LunBits()};
        SCSIRequest r;
        if (Command(nullptr, cdb, 6, nullptr, 0, 1000, &r) == S_OK) {
            AudioTrace("CCDHAL::ClearError(): Cleared.\n");
            return;
        }
        int key = r.sense[2] & 0x0F, asc = r.sense[12], ascq = r.sense[13];
        // Worth another try are an empty sense, a reset report (6/0x29) and a drive getting ready
        // (2/4/1). Anything else, such as a missing disc, will not pass by waiting.
        bool retry = (key == 0 && asc == 0 && ascq == 0) || (key == 6 && asc == 0x29) || (key == 2 && asc == 4 && ascq == 1);
        if (!retry) {
            AudioTrace("CCDHAL::ClearError(): FAILED (0x%lX) 0x%02X:0x%02X:0x%02X\n", static_cast<unsigned long>(r.status),
                       r.sense[2], asc, ascq);
            return;
        }
        platform::CdClock().SleepMs(100);
    }
    AudioTrace("Unable to clear error.\n");
}

void CCDHal::ClearToc()
{
    tocCached_ = false;
    toc_.clear();
}

// Gives S_OK even when the table could not be read; an empty list is the only sign of that.
HRESULT CCDHal::GetTrackTable(std::vector<CDTrackInfo>& tracks)
{
    tracks.clear();
    if (!tocCached_) ReadToc();
    if (tocCached_) tracks = toc_;
    return S_OK;
}

HRESULT CCDHal::ReadToc()
{
    // The old table goes first, so a failed read leaves no tracks of an earlier disc behind. The
    // new one is built in a local list and moved in only when complete.
    ClearToc();
    if (entry_.tocMethod == 0) DetectTocMethod();
    std::vector<CDTrackInfo> t;
    HRESULT hr;
    switch (entry_.tocMethod) {
    case 1: hr = ReadStandardToc(t); break;
    case 2: hr = ReadFullToc(t, true); break;
    case 3: hr = ReadFullToc(t, false); break;
    default: return E_FAIL;
    }
    if (hr != S_OK) return hr;
    for (size_t i = 0; i < t.size(); ++i) {
        AudioTrace("    %d> Audio(%d) Session(%d) Start(%ld) Length(%ld) : %s\n", static_cast<int>(i), t[i].audio,
                   t[i].session, static_cast<long>(t[i].start), static_cast<long>(t[i].length), t[i].text.c_str());
    }
    toc_ = std::move(t);
    tocCached_ = true;
    return S_OK;
}

HRESULT CCDHal::ReadTocReply(int format, const char* traceName, BYTE** reply, long* held)
{
    // A 4-byte header plus 200 entries: 4 + 200 * 8 = 1604 for format 0, and 4 + 200 * 11 = 2204
    // for the full table.
    const DWORD alloc = format == 0 ? 1604 : 2204;
    *reply = nullptr;
    *held = 0;
    BYTE* buf = nullptr;
    DWORD len = 0;
    if (GetBuffer(&buf, &len) != S_OK || len < alloc) return E_FAIL;
    std::memset(buf, 0, alloc);
    BYTE cdb[10] = {0x43, LunBits(), static_cast<BYTE>(format), 0, 0, 0, 0, static_cast<BYTE>(alloc >> 8),
                    static_cast<BYTE>(alloc & 0xFF), 0};
    SCSIRequest r;
    HRESULT hr = Command(traceName, cdb, 10, buf, alloc, 8000, &r);
    if (hr != S_OK) return hr;
    // Only what the reply really holds counts, whatever its header claims.
    long claimed = ((buf[0] << 8) | buf[1]) - 2;
    // The header's length does not count its own two bytes but does count the two after it, hence
    // the 2 above and the 4 here. Three tracks and a lead-out claim 34, giving 32 bytes or 4
    // entries; if only 20 bytes arrived, 16 are held. The reply pointer leads into the transfer
    // buffer, so no command may be sent while it is parsed.
    long got = static_cast<long>(std::min<DWORD>(r.transferred, alloc)) - 4;
    *reply = buf + 4;
    *held = std::max(0L, std::min(claimed, got));
    return S_OK;
}

HRESULT CCDHal::ReadStandardToc(std::vector<CDTrackInfo>& tracks)
{
    tracks.clear();
    BYTE* buf = nullptr;
    long held = 0;
    HRESULT hr = ReadTocReply(0, "ReadStandardTOC", &buf, &held);
    if (hr != S_OK) return hr;
    long n = held / 8;
    // A track ends where the next entry starts, so even one track needs a second entry, the
    // lead-out. The last entry only closes the track before it: starts 0, 15000 and 25000 give two
    // tracks of 15000 and 10000 frames.
    if (n < 2) return E_FAIL;
    n = std::min<long>(n, kMaxTracks + 1);
    for (long i = 0; i + 1 < n; ++i) {
        const BYTE* d = buf + i * 8;
        const BYTE* next = d + 8;
        CDTrackInfo t;
        t.audio = (d[1] & 0x04) ? 0 : 1;
        // This format does not tell sessions apart.
        t.session = 1;
        t.start = static_cast<LONG>((static_cast<DWORD>(d[4]) << 24) | (d[5] << 16) | (d[6] << 8) | d[7]);
        LONG nextStart = static_cast<LONG>((static_cast<DWORD>(next[4]) << 24) | (next[5] << 16) | (next[6] << 8) | next[7]);
        t.length = ClampLong(static_cast<long long>(nextStart) - t.start);
        tracks.push_back(t);
    }
    return S_OK;
}

// Builds the tracks of all sessions from 11-byte entries in two passes: the first collects
// lead-outs and tracks, the second works out lengths. bcd says how this drive writes its numbers.
HRESULT CCDHal::ReadFullToc(std::vector<CDTrackInfo>& tracks, bool bcd)
{
    tracks.clear();
    BYTE* buf = nullptr;
    long held = 0;
    HRESULT hr = ReadTocReply(2, "ReadExtendedTOC", &buf, &held);
    if (hr != S_OK) return hr;
    long n = held / 11;
    struct Entry {
        bool leadOut;
        int session;
        LONG address;
        int audio;
    };
    std::vector<Entry> list;
    int session = 0;
    int trackCount = 0;
    for (long i = 0; i < n; ++i) {
        const BYTE* d = buf + i * 11;
        // Only entries of type 1 in the high half of this byte carry track positions.
        if ((d[1] >> 4) != 1) continue;
        auto conv = [&](BYTE v) { return bcd ? FromBcd(v) : static_cast<int>(v); };
        // 02:10:30 gives 130 * 75 + 30 - 150 = 9630. Even with damaged bytes the result stays far
        // within LONG, so the lengths below need no clamping.
        LONG address = (conv(d[8]) * 60 + conv(d[9])) * 75 + conv(d[10]) - 150;
        int point = d[3];
        // Point 0x12 is track 12 in BCD, but the control points from 0xA0 up are not BCD and must
        // stay as they are.
        if (bcd && point < 0xA0) point = FromBcd(d[3]);
        if (point == 0xA2) {
            // Sessions are counted by their lead-outs, so a session's lead-out entry has to come
            // before its tracks.
            list.push_back({true, ++session, address, 0});
        } else if (point >= 1 && point <= 99) {
            if (trackCount >= kMaxTracks) continue;
            ++trackCount;
            list.push_back({false, session, address, (d[1] & 0x04) ? 0 : 1});
        }
    }
    // With a lead-out in front, every track in the list has a session of at least 1, which the
    // index session - 1 into leadOuts below depends on.
    if (list.size() < 2 || !list.front().leadOut) return E_FAIL;
    std::vector<LONG> leadOuts;
    for (const auto& e : list)
        if (e.leadOut) leadOuts.push_back(e.address);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].leadOut) continue;
        CDTrackInfo t;
        t.audio = list[i].audio;
        t.session = list[i].session;
        t.start = list[i].address;
        // A track runs up to the next track in the list; the last one of a session runs up to that
        // session's own lead-out, not to the start of the next session.
        LONG end = (i + 1 < list.size() && !list[i + 1].leadOut) ? list[i + 1].address
                                                                 : leadOuts[static_cast<size_t>(list[i].session - 1)];
        t.length = end - t.start;
        tracks.push_back(t);
    }
    return tracks.empty() ? E_FAIL : S_OK;
}
