/*
 * Reads a CUE sheet into a table of file extents placed at disc addresses, serves raw 2352-byte
 * sectors from that table, and can also write made-up images. Open feeds the sheet line by line to
 * Sheet, which gathers the tracks as written and opens their data files. LayOut runs after the
 * last line, because a track's end depends on what follows it. ReadSectors then searches the
 * extents, which must stay in rising address order, and fills the holes between them with zeros.
 * FillCdSector computes a sector from its spec and number alone, so the expected bytes of a
 * written image can be recomputed in any order.
 */
#include "platform/devices/CdImage.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Blocks between one session's last data and the next session's first track: lead-out
// (90 s after the first session, 30 s after later ones), lead-in (60 s) and pre-gap (2 s).
long SessionGap(int endingSession)
{
    // At 75 sectors a second this gives 6750 + 4500 + 150 = 11400 sectors after session 1 and 6900
    // after a later one.
    return (endingSession == 1 ? 6750 : 2250) + 4500 + 150;
}

// Changes ASCII letters alone, independent of the locale, so UTF-8 bytes pass through untouched.
std::string Upper(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Splits a CUE line into words; a double-quoted word may hold blanks.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string w;
        // A quote opens a quoted word only at the start of a word. An empty pair of quotes still
        // yields an (empty) word, and a missing closing quote takes the rest of the line.
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') w += line[i++];
            if (i < line.size()) ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
        }
        out.push_back(w);
    }
    return out;
}

// The whole string must be a decimal number: empty text, blanks, a leading plus, trailing
// characters and overflow are refused. After a failure v may still have changed, as "12x" stores
// 12 before it is refused.
bool ParseInt(const std::string& s, long& v)
{
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// One SplitMix64 step. It keeps no state and maps different inputs to different outputs, so a
// value depends on the seed and position passed in and not on earlier calls.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Stores the low 16 bits, low byte first on any host; a value outside -32768..32767 would wrap.
void PutSample(std::uint8_t* p, int v)
{
    auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    p[0] = static_cast<std::uint8_t>(u & 0xFF);
    p[1] = static_cast<std::uint8_t>(u >> 8);
}

// Packs two decimal digits into one byte, so 59 becomes 0x59; v must be 0-99.
std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); }

// Sync pattern and header of a mode-1 sector at the given address.
void DataHeader(long lba, std::uint8_t* out)
{
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(out, sync, 12);
    // Header addresses count from the start of the two-second pre-gap, 150 sectors before LBA 0.
    // LBA 16 becomes frame 166, written as the bytes 00 02 16 in BCD.
    long a = lba + 150;
    out[12] = Bcd(static_cast<int>(a / 4500));
    out[13] = Bcd(static_cast<int>((a / 75) % 60));
    out[14] = Bcd(static_cast<int>(a % 75));
    out[15] = 1;
}

// Meant for 0-99; a hundreds digit is dropped.
std::string TwoDigits(int v)
{
    char b[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), 0};
    return b;
}

// The inverse of ParseCdMsf: 12345 frames are 2 minutes, 44 seconds and 45 frames, giving
// "02:44:45".
std::string Msf(long frames)
{
    return TwoDigits(static_cast<int>(frames / 4500)) + ":" + TwoDigits(static_cast<int>(frames / 75 % 60)) + ":" +
           TwoDigits(static_cast<int>(frames % 75));
}

}  // namespace

long ParseCdMsf(const std::string& text)
{
    long m = 0, s = 0, f = 0;
    auto a = text.find(':');
    // A missing first colon carries npos into b, so one test covers both colons. A third colon
    // lands in the frames part and fails in ParseInt.
    auto b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return -1;
    if (!ParseInt(text.substr(0, a), m) || !ParseInt(text.substr(a + 1, b - a - 1), s) ||
        !ParseInt(text.substr(b + 1), f))
        return -1;
    // ParseInt accepts a minus sign, hence the lower bounds. The largest time that passes,
    // 99:59:74, is 449999 frames.
    if (m < 0 || m > 99 || s < 0 || s > 59 || f < 0 || f > 74) return -1;
    return (m * 60 + s) * 75 + f;
}

CdImage::~CdImage()
{
    // Also runs when Open gives up halfway, closing the data files accepted so far.
    for (int fd : fds_) ::close(fd);
}

// A track as the sheet states it, before it has a disc address. An index of -1 means the sheet
// gave none; pregap and postgap count sectors that are on the disc but not in the file.
struct CdImage::SheetTrack {
    int number = 0;
    bool audio = true;
    int sectorBytes = kCdSectorBytes;
    int session = 1;
    // Position in both the image's fds_ and the sheet's fileSizes, which grow together.
    int file = -1;
    long index0 = -1, index1 = -1;  // sectors into the file
    long pregap = 0, postgap = 0;
};

// What a CUE sheet's lines say, read in order; the data files it names open into the image.
// Each step returns why the sheet is refused, or nothing.
struct CdImage::Sheet {
    std::string folder;
    CdImage& img;
    std::vector<SheetTrack> raw;
    std::vector<std::uint64_t> fileSizes;
    // The session given to the next TRACK line; tracks already read keep theirs.
    int session = 1;

    std::string Line(const std::vector<std::string>& w);
    std::string File(const std::vector<std::string>& w);
    std::string Track(const std::vector<std::string>& w);
    std::string Time(const std::string& key, const std::vector<std::string>& w);
    std::string LayOut();
};

std::unique_ptr<CdImage> CdImage::Open(const std::string& cuePath, std::string* error)
{
    auto fail = [&](const std::string& why, int line) -> std::unique_ptr<CdImage> {
        if (error) *error = cuePath + (line > 0 ? ":" + std::to_string(line) : "") + ": " + why;
        return nullptr;
    };
    std::ifstream in(cuePath, std::ios::binary);
    if (!in) return fail("cannot open", 0);

    std::string folder = ".";
    // A sheet directly under the root keeps "/" as its folder instead of an empty string; a bare
    // file name uses ".".
    if (auto slash = cuePath.rfind('/'); slash != std::string::npos) folder = cuePath.substr(0, slash == 0 ? 1 : slash);

    std::unique_ptr<CdImage> img(new CdImage);
    img->cuePath_ = cuePath;
    Sheet sheet{folder, *img, {}, {}, 1};
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // A UTF-8 byte order mark takes three bytes, starting with EF, and would otherwise stick
        // to the first keyword.
        if (lineNo == 1 && line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF) line = line.substr(3);
        auto w = Words(line);
        if (w.empty()) continue;
        if (std::string why = sheet.Line(w); !why.empty()) return fail(why, lineNo);
    }
    if (sheet.raw.empty()) return fail("no tracks", 0);
    if (std::string why = sheet.LayOut(); !why.empty()) return fail(why, 0);
    return img;
}

std::string CdImage::Sheet::Line(const std::vector<std::string>& w)
{
    std::string key = Upper(w[0]);
    if (key == "REM") {
        if (w.size() >= 3 && Upper(w[1]) == "SESSION") {
            long s = 0;
            // A session may repeat but not go back, which keeps the tracks of one session together
            // for LayOut.
            if (!ParseInt(w[2], s) || s < 1 || s > 99 || s < session) return "bad session number";
            session = static_cast<int>(s);
        }
    } else if (key == "FILE") {
        return File(w);
    } else if (key == "TRACK") {
        return Track(w);
    } else if (key == "INDEX" || key == "PREGAP" || key == "POSTGAP") {
        return Time(key, w);
    }
    // Other commands (TITLE, PERFORMER, FLAGS, CATALOG, ISRC, SONGWRITER, ...) do not
    // change what the drive reads.
    return {};
}

std::string CdImage::Sheet::File(const std::vector<std::string>& w)
{
    if (w.size() < 3) return "FILE needs a name and a type";
    std::string type = Upper(w[2]);
    if (type != "BINARY") return "only BINARY data files are supported";
    const std::string& name = w[1];
    // The data file sits in the CUE sheet's folder or below it.
    if (name.empty() || name[0] == '/' || name == ".." || name.find("../") == 0 ||
        name.find("/../") != std::string::npos || (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
        return "data file outside the image's folder: " + name;
    std::string path = folder + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open data file " + path + ": " + std::strerror(errno);
    // Examines the descriptor already open, so the size and type belong to the very file that will
    // be read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "data file is not a regular file: " + path;
    }
    // From here the image closes the descriptor; the failure path above has to close it itself.
    img.fds_.push_back(fd);
    fileSizes.push_back(static_cast<std::uint64_t>(st.st_size));
    return {};
}

std::string CdImage::Sheet::Track(const std::vector<std::string>& w)
{
    if (img.fds_.empty()) return "TRACK before FILE";
    if (w.size() < 3) return "TRACK needs a number and a type";
    long n = 0;
    if (!ParseInt(w[1], n) || n < 1 || n > 99) return "bad track number";
    // Gaps in the numbering are allowed: 1 then 5 passes, 5 then 5 does not.
    if (!raw.empty() && n <= raw.back().number) return "track numbers must rise";
    SheetTrack t;
    t.number = static_cast<int>(n);
    t.session = session;
    // The track belongs to the FILE line read last.
    t.file = static_cast<int>(img.fds_.size()) - 1;
    std::string type = Upper(w[2]);
    if (type == "AUDIO") {
        t.audio = true;
    } else if (type == "MODE1/2352" || type == "MODE2/2352") {
        t.audio = false;
    } else if (type == "MODE1/2048") {
        t.audio = false;
        t.sectorBytes = 2048;
    } else {
        return "unsupported track type " + w[2];
    }
    raw.push_back(t);
    return {};
}

std::string CdImage::Sheet::Time(const std::string& key, const std::vector<std::string>& w)
{
    if (raw.empty()) return key + " before TRACK";
    SheetTrack& t = raw.back();
    // The time is the last word in both "INDEX 01 00:02:00" and "PREGAP 00:02:00". When it is
    // absent, the empty string parses to -1.
    long frames = ParseCdMsf(w.size() >= 2 ? w.back() : "");
    if (frames < 0) return "bad time";
    if (key == "PREGAP") {
        t.pregap = frames;
    } else if (key == "POSTGAP") {
        t.postgap = frames;
    } else {
        long idx = -1;
        if (w.size() < 3 || !ParseInt(w[1], idx)) return "bad INDEX";
        // Higher index numbers are checked for form and then ignored; a repeated index replaces
        // the earlier one.
        if (idx == 0) t.index0 = frames;
        else if (idx == 1) t.index1 = frames;
    }
    return {};
}

// The tracks on the disc: addresses from the files' sectors, gaps and sessions, then each
// track's length up to the next track or its session's lead-out.
std::string CdImage::Sheet::LayOut()
{
    long cursor = 0;
    int curSession = raw.front().session;
    int ordinal = 1;  // sessions are numbered from 1 on the disc whatever the sheet says
    for (size_t i = 0; i < raw.size(); ++i) {
        SheetTrack& t = raw[i];
        if (t.index1 < 0) return "track " + std::to_string(t.number) + " has no INDEX 01";
        if (t.index0 > t.index1) return "INDEX 00 after INDEX 01";
        // First file sector of the track, including a pre-gap stored in the file from INDEX 00 on.
        long first = t.index0 >= 0 ? t.index0 : t.index1;
        if (i > 0 && raw[i - 1].file == t.file) {
            const SheetTrack& p = raw[i - 1];
            if (first < p.index1) return "track " + std::to_string(t.number) + " starts before the one before it";
        }
        // Sectors of this track held in its file: up to the next track of the same file, else
        // to the file's end.
        std::uint64_t fileSectors = fileSizes[static_cast<size_t>(t.file)] / static_cast<std::uint64_t>(t.sectorBytes);
        // The division drops an incomplete last sector, and the cap keeps the count within a
        // 32-bit long.
        long end = static_cast<long>(std::min<std::uint64_t>(fileSectors, 0x7FFFFFFF));
        if (i + 1 < raw.size() && raw[i + 1].file == t.file) {
            const SheetTrack& n = raw[i + 1];
            end = n.index0 >= 0 ? n.index0 : n.index1;
        }
        if (end <= t.index1) return "track " + std::to_string(t.number) + " holds no data";
        // The old session's lead-out goes where its last track, postgap included, ended. If that
        // is 10000 after session 1, the next session's layout resumes at 10000 + 11400 = 21400.
        if (t.session != curSession) {
            img.leadOuts_.push_back(cursor);
            cursor += SessionGap(curSession);
            curSession = t.session;
            ++ordinal;
        }
        // With INDEX 00 at 0 and INDEX 01 at 150 the cursor becomes -150, so the stored pre-gap
        // lies at -150..-1 and INDEX 01 falls on 0.
        if (i == 0) cursor = -(t.pregap + (t.index1 - first));  // track 1 starts at address 0
        Extent e;
        // Skipping the PREGAP sectors leaves a hole between extents, which ReadSectors returns as
        // zeros.
        e.lba = cursor + t.pregap;
        e.count = end - first;
        e.file = t.file;
        e.offset = static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(t.sectorBytes);
        e.sectorBytes = t.sectorBytes;
        e.audio = t.audio;
        img.extents_.push_back(e);
        CdImageTrack ct;
        ct.number = t.number;
        ct.audio = t.audio;
        ct.session = ordinal;
        ct.start = e.lba + (t.index1 - first);
        img.tracks_.push_back(ct);
        cursor = e.lba + e.count + t.postgap;
        if (cursor > 100 * 60 * 75) return "image longer than 100 minutes";
    }
    // The last session has no successor to close it in the loop; now there is one lead-out per
    // session ordinal.
    img.leadOuts_.push_back(cursor);
    for (size_t i = 0; i < img.tracks_.size(); ++i) {
        CdImageTrack& t = img.tracks_[i];
        // Needs the finished track list. If track 1 starts at 0 and track 2 has INDEX 00 at 1000
        // and INDEX 01 at 1150 in the same file, track 1 is 1150 sectors long: the pre-gap counts
        // toward the track before it.
        long next = (i + 1 < img.tracks_.size() && img.tracks_[i + 1].session == t.session)
                        ? img.tracks_[i + 1].start
                        : img.leadOuts_[static_cast<size_t>(t.session - 1)];
        t.length = next - t.start;
    }
    return {};
}

bool CdImage::ReadExtent(const Extent& e, long first, long count, std::uint8_t* out) const
{
    int fd = fds_[static_cast<size_t>(e.file)];
    if (e.sectorBytes == kCdSectorBytes) {
        size_t want = static_cast<size_t>(count) * kCdSectorBytes;
        off_t at = static_cast<off_t>(e.offset + static_cast<std::uint64_t>(first) * kCdSectorBytes);
        size_t done = 0;
        // pread may return fewer bytes than asked or be interrupted, so the loop goes on until the
        // run is full. End of file counts as a failure.
        while (done < want) {
            ssize_t n = ::pread(fd, out + done, want - done, at + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    for (long s = 0; s < count; ++s) {
        std::uint8_t* o = out + static_cast<size_t>(s) * kCdSectorBytes;
        // The file holds 2048 user bytes per sector, so the header is rebuilt around them. The 288
        // bytes after them (2352 - 16 - 2048) stay zero.
        std::memset(o, 0, kCdSectorBytes);
        DataHeader(e.lba + first + s, o);
        off_t at = static_cast<off_t>(e.offset + static_cast<std::uint64_t>(first + s) * 2048u);
        if (::pread(fd, o + 16, 2048, at) != 2048) return false;
    }
    return true;
}

bool CdImage::ReadSectors(long lba, long count, std::uint8_t* out) const
{
    while (count > 0) {
        // The extent holding lba, or the next one after it.
        auto it = std::upper_bound(extents_.begin(), extents_.end(), lba,
                                   [](long a, const Extent& e) { return a < e.lba + e.count; });
        long run;
        // For extents 0-99 and 250-299, reading 200 sectors from 90 takes 10 from the first, 150
        // zeros for the hole, then 40 from the second. Past the last extent, the whole remainder
        // is zeros.
        if (it == extents_.end() || it->lba > lba) {
            long until = it == extents_.end() ? lba + count : it->lba;
            run = std::min(count, until - lba);
            std::memset(out, 0, static_cast<size_t>(run) * kCdSectorBytes);
        } else {
            run = std::min(count, it->lba + it->count - lba);
            if (!ReadExtent(*it, lba - it->lba, run, out)) return false;
        }
        out += static_cast<size_t>(run) * kCdSectorBytes;
        lba += run;
        count -= run;
    }
    return true;
}

void FillCdSector(const CdImageTrackSpec& layout, long s, std::uint8_t* out)
{
    // Shifting the seed up keeps it clear of the sector and sample counters in the low bits.
    const std::uint64_t seed = static_cast<std::uint64_t>(layout.seed) << 40;
    switch (layout.fill) {
    case CdFill::Silence:
        std::memset(out, 0, kCdSectorBytes);
        return;
    case CdFill::Data: {
        DataHeader(s, out);
        for (int i = 16; i < kCdSectorBytes; i += 8) {
            std::uint64_t v = Mix(seed ^ (static_cast<std::uint64_t>(s) * 300 + static_cast<std::uint64_t>(i)));
            std::memcpy(out + i, &v, std::min(8, kCdSectorBytes - i));
        }
        return;
    }
    case CdFill::Sine:
        for (int i = 0; i < 588; ++i) {
            // Samples are numbered from the start of the track, so the wave runs on smoothly
            // across sector borders. With seed 1 the left tone is 441 Hz, a period of 100 samples;
            // sample 25 is its peak, 12000. The right channel runs at one and a half times that
            // pitch.
            double n = static_cast<double>(s) * 588 + i;
            double a = 2 * 3.14159265358979323846 * n * (440.0 + layout.seed) / 44100.0;
            PutSample(out + i * 4, static_cast<int>(std::lround(12000 * std::sin(a))));
            PutSample(out + i * 4 + 2, static_cast<int>(std::lround(9000 * std::sin(a * 1.5))));
        }
        return;
    case CdFill::SilenceRuns:
        // Two seconds of digital silence, then one of sound, over and over.
        if ((s / 75) % 3 != 2) {
            std::memset(out, 0, kCdSectorBytes);
            return;
        }
        [[fallthrough]];
    case CdFill::Noise:
        for (int i = 0; i < 588; ++i) {
            std::uint64_t v = Mix(seed ^ (static_cast<std::uint64_t>(s) * 588 + static_cast<std::uint64_t>(i)));
            // Loud, but shaped a little so that neighbouring samples are related as in music.
            PutSample(out + i * 4, static_cast<int>(static_cast<std::int16_t>(v & 0xFFFF)) / 2);
            PutSample(out + i * 4 + 2, static_cast<int>(static_cast<std::int16_t>((v >> 16) & 0xFFFF)) / 2);
        }
        return;
    }
}

bool WriteCdImage(const std::string& cuePath, const std::vector<CdImageTrackSpec>& tracks, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (cuePath.size() < 5 || cuePath.compare(cuePath.size() - 4, 4, ".cue") != 0) return fail("name must end in .cue");
    if (tracks.empty() || tracks.size() > 99) return fail("1-99 tracks");
    std::string binPath = cuePath.substr(0, cuePath.size() - 4) + ".bin";
    std::string binName = binPath.substr(binPath.rfind('/') == std::string::npos ? 0 : binPath.rfind('/') + 1);
    std::ofstream bin(binPath, std::ios::binary | std::ios::trunc);
    if (!bin) return fail("cannot write " + binPath);
    std::ostringstream cue;
    cue << "FILE \"" << binName << "\" BINARY\r\n";
    // Sessions may not fall, so the last track has the highest number; a single-session sheet gets
    // no REM SESSION lines.
    bool multi = tracks.back().session > 1;
    int session = 0;
    // Sectors written so far, which is the next track's INDEX 01 within the one shared .bin file.
    long at = 0;
    std::vector<std::uint8_t> buf(static_cast<size_t>(kCdSectorBytes) * 75);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        if (t.session < session || t.session < 1 || t.sectors < 1) return fail("bad track description");
        if (multi && t.session != session) cue << "REM SESSION " << TwoDigits(t.session) << "\r\n";
        session = t.session;
        cue << "  TRACK " << TwoDigits(static_cast<int>(i + 1)) << (t.fill == CdFill::Data ? " MODE1/2352" : " AUDIO")
            << "\r\n    INDEX 01 " << Msf(at) << "\r\n";
        // Works in batches of up to 75 sectors, so memory use does not grow with track length.
        for (long s = 0; s < t.sectors; s += 75) {
            long n = std::min<long>(75, t.sectors - s);
            for (long k = 0; k < n; ++k) FillCdSector(t, s + k, buf.data() + k * kCdSectorBytes);
            bin.write(reinterpret_cast<const char*>(buf.data()), n * kCdSectorBytes);
        }
        at += t.sectors;
    }
    // Closing flushes the buffer, so the test after it also catches late write errors. The sheet
    // is written only once its data file has succeeded.
    bin.close();
    if (!bin) return fail("cannot write " + binPath);
    std::ofstream out(cuePath, std::ios::binary | std::ios::trunc);
    out << cue.str();
    out.close();
    if (!out) return fail("cannot write " + cuePath);
    return true;
}

}  // namespace platform
