// Drive capability file and the detection of a drive's command variants.
#include "VidirIzo/CDDatabase.h"

#include "Argv.h"
#include "VLKError.h"
#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/CDHal.h"
#include "platform/core/Folders.h"
#include "platform/os/Profile.h"

#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxLineBytes = 1023;

// Leading blanks are skipped and parsing stops at the first character that does not fit, so " 12x"
// gives 12. Null, blank, non-numeric or overflowing text gives 0, the value of an undetected
// method.
LONG Value(const char* text)
{
    if (!text) return 0;
    std::string s = text;
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return 0;
    LONG v = 0;
    auto r = std::from_chars(s.data() + a, s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0;
}

bool EqualNoCase(const std::string& a, const char* b) { return platform::EqualsNoCase(a, b); }

// Understands one line's values (after "name="); false when the line says nothing usable.
bool ParseValues(const std::string& rest, CDDatabaseEntry& e)
{
    strargv f;
    f.split(rest.c_str(), '"', ',');
    if (f.argc() < 1 || !f[0]) return false;
    std::string version = f[0];
    auto v = [&](int i) { return Value(f[i]); };
    // Clearing first leaves 0 in what an older version lacks: "VER1.1,2,5,1,27" gives play 2, read
    // 5, table 1 and 27 frames, with playStatusMethod 0. The fourth number is framesPerRead in
    // VER1.1 but playStatusMethod in VER1.2.
    e.Clear();
    if (EqualNoCase(version, "VER1.2") && f.argc() >= 6) {
        e.playMethod = v(1);
        e.readMethod = v(2);
        e.tocMethod = v(3);
        e.playStatusMethod = v(4);
        e.framesPerRead = v(5);
    } else if (EqualNoCase(version, "VER1.1") && f.argc() >= 5) {
        e.playMethod = v(1);
        e.readMethod = v(2);
        e.tocMethod = v(3);
        e.framesPerRead = v(4);
    } else if (EqualNoCase(version, "VER1.0") && f.argc() >= 4) {
        e.playMethod = v(1);
        e.readMethod = v(2);
        e.tocMethod = v(3);
    } else {
        return false;
    }
    return true;
}

// The file's lines, read no further than its real size and a sane limit. Sets *damaged when
// the file holds anything but lines of printable text of the known forms.
std::vector<std::string> ReadLines(const std::string& path, bool* damaged)
{
    *damaged = false;
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in) return lines;
    // One byte more than the limit is asked for, so a file that is too big can be told from one of
    // exactly 1048576 bytes.
    std::string data(kMaxFileBytes + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    if (data.size() > kMaxFileBytes) {
        *damaged = true;
        data.resize(kMaxFileBytes);
    }
    size_t at = 0;
    while (at < data.size()) {
        size_t nl = data.find('\n', at);
        std::string line = data.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? data.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool text = line.size() <= kMaxLineBytes;
        for (unsigned char c : line) text = text && c >= 0x20 && c != 0x7F;
        CDDatabaseEntry probe;
        size_t eq = line.find('=');
        // Parsing into a throwaway entry applies the same test that Load relies on. Empty lines
        // are dropped without counting as damage.
        if (!text || (!line.empty() && (eq == std::string::npos || !ParseValues(line.substr(eq + 1), probe)))) {
            *damaged = true;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The new content goes to a ".new" file beside the old one and takes its place only by the final
// rename, so a failed write leaves the old file as it was.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const auto& l : lines) out << l << "\r\n";
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    // Flushing the stream only hands the bytes to the system; fsync asks for them on disk before
    // the rename makes them the real file.
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// A control character in the name would make ReadLines reject the saved line as damaged, so each
// becomes a blank.
std::string SafeName(std::string name)
{
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return name;
}

const char* const kTwentySevenFrameDrives[] = {"E-IDE CD-ROM 40X/AKU", "ASUS CD-S400/A", "Creative CD-ROM CD4832E",
                                               "ATAPI 50X CDROM"};

}  // namespace

std::string GetCDDatabasePath() { return platform::ProgramDir() + "/Database.cd"; }

// A missing file reads as no lines and no damage, so it ends in E_FAIL with nothing written. Names
// match case-sensitively and the first matching line decides.
HRESULT CDDatabaseEntry::Load(const std::string& driveName)
{
    Clear();
    if (driveName.empty()) return E_FAIL;
    std::string path = GetCDDatabasePath();
    bool damaged = false;
    auto lines = ReadLines(path, &damaged);
    if (damaged) {
        AudioTrace("Database.cd is damaged; rebuilding it from its good lines.\n");
        LogError(&GlobalErrorLog(), __FILE__, __LINE__, "%s is damaged; rebuilt from its good lines", path.c_str());
        WriteLines(path, lines);
    }
    std::string key = driveName + "=";
    for (const auto& line : lines) {
        if (line.compare(0, key.size(), key) != 0) continue;
        if (ParseValues(line.substr(key.size()), *this)) return S_OK;
        Clear();
        return E_FAIL;
    }
    return E_FAIL;
}

HRESULT CDDatabaseEntry::Save(const std::string& driveName) const
{
    std::string name = SafeName(driveName);
    if (name.empty()) return E_FAIL;
    std::string path = GetCDDatabasePath();
    bool damaged = false;
    auto lines = ReadLines(path, &damaged);
    std::string key = name + "=";
    // Every earlier line of the drive goes, since Load stops at the first match and would
    // otherwise find the old values.
    std::erase_if(lines, [&](const std::string& l) { return l.compare(0, key.size(), key) == 0; });
    lines.push_back(key + "VER1.2," + std::to_string(playMethod) + "," + std::to_string(readMethod) + "," +
                    std::to_string(tocMethod) + "," + std::to_string(playStatusMethod) + "," +
                    std::to_string(framesPerRead));
    return WriteLines(path, lines) ? S_OK : E_FAIL;
}

// Tries transfer sizes from the starting one downwards, and at each size the five read commands;
// the first success sets both readMethod and framesPerRead. When none works, both end as 0.
HRESULT CCDHal::DetectReadMethod(LONG start)
{
    DWORD len = 0;
    entry_.readMethod = 0;
    if (GetBuffer(nullptr, &len) != S_OK) {
        entry_.framesPerRead = 0;
        return E_FAIL;
    }
    LONG frames = static_cast<LONG>(len / kCDFrameBytes);
    for (const char* n : kTwentySevenFrameDrives) {
        if (platform::EqualsNoCase(info_.name, n)) frames = 27;
    }
    if (GetPrivateProfileInt("Drives", "Force27Frames", 0, CDProfilePath().c_str()) != 0) frames = 27;
    ClearError();
    while (frames >= 27 && entry_.readMethod == 0) {
        for (int method : {5, 1, 2, 3, 4}) {
            if (ReadWith(method, start, frames, nullptr) == S_OK) {
                entry_.readMethod = method;
                entry_.framesPerRead = frames;
                break;
            }
            ClearError();
        }
        // Halving stops under 27: a start of 108 tries 108, 54 and 27, while 75 tries 75 and 37
        // and gives up at 18.
        if (entry_.readMethod == 0) frames /= 2;
    }
    if (entry_.readMethod == 0) {
        entry_.framesPerRead = 0;
        return E_FAIL;
    }
    return S_OK;
}

// The first method PlayWith accepts wins. If all fail, playMethod keeps its former value, which
// AnalyzeDrive has set to 0.
HRESULT CCDHal::DetectPlayMethod(LONG start, LONG length)
{
    ClearError();
    for (int method : {2, 4, 3, 1}) {
        if (PlayWith(method, start, length) == S_OK) {
            entry_.playMethod = method;
            return S_OK;
        }
        ClearError();
    }
    return E_FAIL;
}

// The standard table is the reference that a full-table method must agree with. BCD is tried
// before plain numbers; the byte 0x12 means 12 in one and 18 in the other, so a wrong reading
// tends to give other positions. A tocMethod already set is kept.
HRESULT CCDHal::DetectTocMethod()
{
    ClearError();
    std::vector<CDTrackInfo> s;
    HRESULT hr = ReadStandardToc(s);
    if (hr != S_OK) {
        AudioTrace("GetStandardToc failed.\n");
        return hr;
    }
    auto agrees = [&](bool bcd) {
        std::vector<CDTrackInfo> f;
        if (ReadFullToc(f, bcd) != S_OK) return false;
        size_t n = std::min(s.size(), f.size());
        for (size_t i = 0; i < n; ++i) {
            if (s[i].start == f[i].start && s[i].length == f[i].length) continue;
            // The last audio track before a data track differs where the full table ends it at
            // its session's lead-out.
            bool nextData = (i + 1 < s.size() && !s[i + 1].audio) || (i + 1 < f.size() && !f[i + 1].audio);
            if (!nextData) return false;
        }
        return true;
    };
    if (entry_.tocMethod == 0 && agrees(true)) entry_.tocMethod = 2;
    if (entry_.tocMethod == 0 && agrees(false)) entry_.tocMethod = 3;
    if (entry_.tocMethod == 0) entry_.tocMethod = 1;
    return S_OK;
}

// The stored size may exceed the present buffer, so the smaller one counts: with 2352-byte frames
// a 65536-byte buffer holds 27, and a stored 54 is cut to that. With no size stored, detection
// runs first; 0 means failure.
LONG CCDHal::GetFramesPerRead(LONG start)
{
    DWORD len = 0;
    if (GetBuffer(nullptr, &len) != S_OK) return 0;
    LONG frames = static_cast<LONG>(len / kCDFrameBytes);
    if (entry_.framesPerRead == 0 && DetectReadMethod(start) != S_OK) return 0;
    return std::min(frames, entry_.framesPerRead);
}

int CCDHal::NeedsEvaluation() { return entry_.tocMethod == 0 || entry_.readMethod == 0 ? 1 : 0; }

HRESULT CCDHal::AnalyzeDrive()
{
    // DetectTocMethod fills tocMethod only while it is 0, so an old value left here would survive
    // the new analysis.
    entry_.playMethod = 0;
    entry_.readMethod = 0;
    entry_.tocMethod = 0;
    CDROMInfo info;
    HRESULT hr = GetCDROMInfo(&info);
    if (hr != S_OK) return hr;
    AudioTrace("Analyzing %s %s\n", info.driveRoot.c_str(), info.name.c_str());
    auto dev = Device();
    std::string root = dev ? dev->RootFolder() : std::string();
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_regular_file(root + "/VELKCD.DAT", ec)) {
        AudioTrace("Must have VelkCD in drive.\n");
        return E_FAIL;
    }
    hr = DetectTocMethod();
    if (hr != S_OK) return hr;
    ClearToc();
    std::vector<CDTrackInfo> tracks;
    GetTrackTable(tracks);
    if (tracks.size() < 4) {
        AudioTrace("Test disc has fewer than four tracks.\n");
        return E_FAIL;
    }
    // Index 3 is the fourth track, hence the check for at least four; 150 frames are two seconds
    // at 75 a second.
    LONG at = tracks[3].start + 150;
    // Failure of either test does not end the analysis. The entry is saved with 0 for that method,
    // and for reading NeedsEvaluation then still returns 1.
    DetectReadMethod(at);
    DetectPlayMethod(at, 27);
    // What the analysis found is remembered for the drive model.
    if (entry_.Save(info.name) != S_OK) AudioTrace("Unable to write %s\n", GetCDDatabasePath().c_str());
    return S_OK;
}
