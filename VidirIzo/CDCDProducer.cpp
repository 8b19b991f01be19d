#include "VidirIzo/CDCDProducer.h"

#include "Argv.h"
#include "VidirIzo/AudioTrace.h"
#include "platform/devices/ScsiClock.h"
#include "platform/os/Profile.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <cstring>

namespace {

constexpr LONG kOffsets[] = {-2, -5, -10, -20, -30, -40, -50, -60, -70};
constexpr int kBlock = kCDFrameBytes;
// Times the start of a stretch is read again before the rip gives up on it.
constexpr int kMaxRestarts = 8;
// How far from where a read lines up another place is looked at (a block each way): a read
// that lines up at two places in that reach cannot tell where it landed.
constexpr long long kShiftReach = kBlock;
// Reads, asked for at different places, that must agree on where sound begins after a
// stretch that lines up anywhere; and the reads heard before the rip gives up on it.
constexpr int kVotesNeeded = 4;
constexpr size_t kMaxVotes = 80;
// Reads of a stretch's start that must agree before the stream is built on them; and the
// reads heard before the rip gives up.
constexpr int kMaxStartReads = 64;
// A drive may land off on every second read, a sample early as often as a sample late, so
// that the right place gets only twice the reads of a wrong one. What the reads agree on is
// taken once it leads every other answer by that ratio and a margin: a drive that lands where
// asked twice as often as anywhere else then fails a rip now and then, but gives a wrong one
// about once in five thousand stretches; one that lands where asked more often rarely fails.
constexpr int kLeadMargin = 7;
bool Outvotes(int alike, int rival) { return alike >= 2 * rival + kLeadMargin; }
// Places (a block apart, before what is held ends) that reads waiting for votes are asked at.
constexpr LONG kVoteSpan = 16;
// Blocks past what is held that a re-read covers.
constexpr LONG kReReadAhead = 4;

void Sleep(unsigned ms) { platform::CdClock().SleepMs(ms); }

// Two bytes agree within the tolerance when their difference, taken as a signed 8-bit value,
// is within 2.
inline bool Near(BYTE a, BYTE b)
{
    auto d = static_cast<signed char>(static_cast<BYTE>(a - b));
    return d >= -2 && d <= 2;
}

// How many bytes from x and y on agree, up to limit: byte for byte when exact, else within the
// tolerance.
long long Agreeing(const BYTE* x, const BYTE* y, long long limit, bool exact)
{
    long long k = 0;
    while (k < limit) {
        k = std::mismatch(x + k, x + limit, y + k).first - x;
        if (exact || k == limit || !Near(x[k], y[k])) break;
        ++k;
    }
    return k;
}

// Whether n bytes of x and y agree within the tolerance with one of them a sample or more
// further on as well: over a flat stretch (near silence, a quiet stretch on an offset, a slow
// ramp, a quiet low tone) the tolerance cannot tell a read that landed off from one that did not.
bool AgreeShifted(const BYTE* x, const BYTE* y, long long n)
{
    const long long least = std::min<long long>(kBlock, n / 2);
    for (long long d = 4; d <= kShiftReach && n - d >= least; d += 4)
        if (Agreeing(x + d, y, n - d, false) == n - d || Agreeing(x, y + d, n - d, false) == n - d) return true;
    return false;
}

// Whether two reads of one stretch (n bytes of each) agree: within the tolerance where a read
// a sample or more off would not, else only byte for byte.
bool SameStretch(const BYTE* x, const BYTE* y, long long n)
{
    if (Agreeing(x, y, n, true) == n) return true;
    return Agreeing(x, y, n, false) == n && !AgreeShifted(x, y, n);
}

// Digital silence: only exact zeros read the same wherever a read lands.
bool IsSilence(const BYTE* p, long long n)
{
    return std::all_of(p, p + n, [](BYTE b) { return b == 0; });
}

// Where the read stops repeating itself every `shift` bytes: its length when it never does.
long long FirstBreak(const BYTE* p, long long n, long long shift, bool exact)
{
    return shift >= n ? n : shift + Agreeing(p + shift, p, n - shift, exact);
}

}  // namespace

// ---- error-trust buffer ----

void CErrorTrustBuffer::Reset(int errorCorrection, LONG startBlock, long long rangeBytes)
{
    data_.clear();
    restarts_ = 0;
    startChecks_ = 0;
    startDisagreements_.clear();
    votes_.clear();
    startCandidates_.clear();
    startVoting_ = errorCorrection != 0;
    startReads_ = 0;
    startAsked_ = 0;
    failed_ = false;
    pending_ = 0;
    end_ = 0;
    ecc_ = errorCorrection;
    delivered_ = static_cast<long long>(startBlock) * kBlock;
    if (rangeBytes >= 0) limit_ = rangeBytes;
}

void CErrorTrustBuffer::Clear()
{
    data_.clear();
    data_.shrink_to_fit();
    votes_.clear();
    startCandidates_.clear();
    pending_ = 0;
    end_ = 0;
}

LONG CErrorTrustBuffer::GetIdealBlock()
{
    if (!ecc_) return static_cast<LONG>((pending_ + delivered_) / kBlock);
    long long v = static_cast<long long>(data_.size()) + delivered_ - kBlock;
    return static_cast<LONG>(v >= 0 ? v / kBlock : -((-v + kBlock - 1) / kBlock));
}

int CErrorTrustBuffer::Add(const BYTE* data, LONG length, int last, long long expectedAt)
{
    if (lock_.Lock(__FILE__, __LINE__, 100) != S_OK) return 0;
    struct Unlock {
        COwnedLock& l;
        ~Unlock() { l.Unlock(); }
    } unlock{lock_};
    end_ = last;
    awaitingVotes_ = false;
    if (!data || length <= 0 || failed_) return 0;
    if (!ecc_) {
        LONG keep = static_cast<LONG>(std::min<long long>(length, Room()));
        data_.insert(data_.end(), data, data + keep);
        pending_ += keep;
        return 1;
    }
    if (data_.empty() && startVoting_ && expectedAt != kUnknownPosition) return StartVote(data, length, expectedAt);
    if (data_.empty()) return AddFirst(data, length, expectedAt);
    return AddOverlapping(data, length, last, expectedAt);
}

long long CErrorTrustBuffer::Room() const
{
    // Room left before the range's end: nothing past it is kept.
    return limit_ < 0 ? (1LL << 62) : std::max(0LL, limit_ - delivered_ - static_cast<long long>(data_.size()));
}

int CErrorTrustBuffer::AddFirst(const BYTE* data, LONG length, long long expectedAt)
{
    startVoting_ = false;
    // The first read after a reset starts before the delivery point (the read is asked
    // for a little early); what lies before it is not part of the stream.
    if (expectedAt != kUnknownPosition) {
        if (expectedAt > 0 || -expectedAt >= length) return 0;
        data -= expectedAt;
        length = static_cast<LONG>(length + expectedAt);
    }
    LONG keep = static_cast<LONG>(std::min<long long>(length, Room()));
    data_.insert(data_.end(), data, data + keep);
    return 1;
}

CErrorTrustBuffer::Match CErrorTrustBuffer::FindMatch(const BYTE* data, LONG length, long long expectedAt,
                                                      bool exact) const
{
    const long long size = static_cast<long long>(data_.size());
    const long long top = size - kBlock;  // a new read must overlap at least one block
    Match m;
    bool full = false;
    auto tryAt = [&](long long i) {
        long long limit = std::min<long long>(length, size - i);
        long long k = Agreeing(data_.data() + i, data, limit, exact);
        if (k == 0) return false;
        if (k >= kBlock && k > m.best) {
            m.best = k;
            m.at = i;
        }
        if (k == limit) {
            AudioTrace("Best match found.\n");
            full = true;
        }
        return full;
    };
    if (top >= 0) {
        if (expectedAt != kUnknownPosition) {
            // Nearest to where the read was asked to begin first, so that uniform stretches
            // (digital silence) line up where they belong instead of at the first place that fits.
            long long e = std::clamp(expectedAt, 0LL, top);
            for (long long d = 0; !full && (e - d >= 0 || e + d <= top); ++d) {
                if (e - d >= 0 && tryAt(e - d)) break;
                if (d && e + d <= top && tryAt(e + d)) break;
            }
        } else {
            for (long long i = top; i >= 0 && !tryAt(i); --i) {
            }
        }
    }
    return m;
}

int CErrorTrustBuffer::AddOverlapping(const BYTE* data, LONG length, int last, long long expectedAt)
{
    const long long size = static_cast<long long>(data_.size());
    const long long top = size - kBlock;
    Match m = FindMatch(data, length, expectedAt, false);
    if (m.best < kBlock) {
        AudioTrace("Unable to match data.\n");
        return 0;
    }
    // Nothing past the range's end is kept, so nothing there decides where a read goes.
    auto usableAt = [&](long long at) {
        return limit_ < 0 ? length : std::clamp(limit_ - delivered_ - at, 0LL, static_cast<long long>(length));
    };
    // A read lines up at one place only where what it overlaps is not uniform. Over digital
    // silence or a tone that repeats within reach it lines up at several, and the content
    // cannot tell where it landed.
    Placement where = Place(data, usableAt(m.at), m.at, std::min<long long>(m.best, usableAt(m.at)), false);
    if (where.ambiguous) {
        // Within the tolerance the read lines up a sample or more off as well: over a flat
        // stretch only bytes that agree exactly tell where it landed.
        m = FindMatch(data, length, expectedAt, true);
        if (m.best < kBlock) {
            AudioTrace("Unable to match data byte for byte.\n");
            return 0;
        }
        where = Place(data, usableAt(m.at), m.at, std::min<long long>(m.best, usableAt(m.at)), true);
    }
    const long long best = m.best, bestAt = m.at;
    const long long usable = usableAt(bestAt);
    AudioTrace("Matched %d samples @ %d\n", static_cast<int>(best), static_cast<int>(bestAt));
    // New data joins where the match ends: after a partial match it replaces what was held
    // beyond that point instead of being appended after it.
    long long keepHeld, from;
    if (best < std::min<long long>(length, size - bestAt)) {
        keepHeld = bestAt + best;
        from = best;
    } else if (length <= size - bestAt) {
        keepHeld = size;  // the new read lies inside what is held
        from = length;
    } else {
        keepHeld = size;
        from = size - bestAt;
    }
    const bool whereAsked = expectedAt != kUnknownPosition && bestAt == std::clamp(expectedAt, 0LL, top);
    if (where.ambiguous) {
        // Asked for where nothing is held, it has no place to be put at.
        if (expectedAt == kUnknownPosition || expectedAt < 0 || expectedAt > top) {
            AudioTrace("Uniform read asked for outside what is held.\n");
            return 0;
        }
        if (where.boundary < usable && !Vote(data, usable, bestAt, expectedAt, where.boundary)) return 0;
    } else if (pending_ == 0 && expectedAt != kUnknownPosition && !whereAsked) {
        RefuseOffStart(bestAt - std::clamp(expectedAt, 0LL, top));
        return 0;
    }
    long long total = keepHeld + (length - from);
    if (limit_ >= 0) total = std::min(total, limit_ - delivered_);
    // A read placed by a tone or silence alone may have landed a little off: its last block,
    // where sound could begin unseen, is not taken but read again by the next read.
    if (where.ambiguous && !last) total = std::min(total, std::max(keepHeld, bestAt + usable - kShiftReach));
    if (last && limit_ >= 0 && delivered_ + total < limit_) {
        // The read that should reach the end landed short of it; another try must cover it.
        AudioTrace("Read ended short of the range end.\n");
        end_ = 0;
        return 0;
    }
    data_.resize(static_cast<size_t>(std::max(0LL, std::min(keepHeld, total))));
    if (total > keepHeld) data_.insert(data_.end(), data + from, data + from + (total - keepHeld));
    return Settle(where.ambiguous, expectedAt);
}

void CErrorTrustBuffer::RefuseOffStart(long long off)
{
    if (restarts_ >= kMaxRestarts) {
        // The start never found reads to agree with it: nothing is taken unconfirmed, and
        // the rip fails rather than begin off.
        AudioTrace("Start of the stretch not confirmed.\n");
        return;
    }
    if (startChecks_ == 0) {
        startDisagreements_.clear();
        // Only the first read of the stretch is held, and this read lines up with it
        // somewhere else than asked: one of the two landed off. Rather than build the whole
        // stretch on a read that may be off, it is read again.
        AudioTrace("First read not confirmed; reading it again.\n");
        ++restarts_;
        data_.clear();
        votes_.clear();
        return;
    }
    // Two reads already agree on the start, and this one does not: it landed off, unless
    // another read disagreed in just the same way, which makes the start the odd one out.
    if (std::find(startDisagreements_.begin(), startDisagreements_.end(), off) == startDisagreements_.end()) {
        AudioTrace("Read does not agree with the start of the stretch.\n");
        startDisagreements_.push_back(off);
        return;
    }
    AudioTrace("Start of the stretch landed off; reading it again.\n");
    ++restarts_;
    startChecks_ = 0;
    startDisagreements_.clear();
    data_.clear();
    votes_.clear();
}

int CErrorTrustBuffer::Settle(bool ambiguous, long long expectedAt)
{
    // Votes about sound that now lies inside what is held are settled.
    const long long heldEnd = delivered_ + static_cast<long long>(data_.size());
    votes_.erase(std::remove_if(votes_.begin(), votes_.end(), [&](const SoundVote& v) { return v.at < heldEnd; }),
                 votes_.end());
    // Where the stretch starts is taken as confirmed only after two reads asked for at other
    // places agree with it, so that two reads landing off by the same amount do not decide it.
    // A read that lines up anywhere says nothing about it, unless all that is held is silence.
    if (pending_ == 0 && expectedAt != kUnknownPosition && !end_) {
        if (!ambiguous || IsSilence(data_.data(), static_cast<long long>(data_.size()))) ++startChecks_;
        if (startChecks_ < 2) return 1;
    }
    pending_ = static_cast<LONG>(data_.size());
    return 1;
}

LONG CErrorTrustBuffer::StartVoteBlock() const
{
    // Every read that votes is asked at the start itself: only those see its first bytes. A
    // read asked further on comes between two of them, so that the drive reads the start
    // afresh and not from its cache.
    const LONG from = static_cast<LONG>(delivered_ / kBlock);
    return startAsked_ % 2 ? from + (startAsked_ + 1) / 2 : from;
}

// A read that lands off repeats the disc a few samples early or late; over silence or a tone
// the stream it gives looks just as good, and nothing read after it can tell. So the stream
// is built only on a start that several independent reads give alike, byte for byte where
// they were asked: a drive lands off now and then, never most of the time the same way.
int CErrorTrustBuffer::StartVote(const BYTE* data, long long length, long long at)
{
    end_ = 0;
    ++startAsked_;
    // Asked further on, the read only clears the drive's cache for the next one.
    if (at > 0) return 1;
    if (at < 0) {
        if (-at >= length) return 0;
        data -= at;
        length += at;
    }
    if (limit_ >= 0) length = std::min(length, limit_ - delivered_);
    if (length <= 0) return 0;
    ++startReads_;
    bool agreed = false;
    for (StartCandidate& c : startCandidates_) {
        const long long n = std::min(length, static_cast<long long>(c.bytes.size()));
        if (SameStretch(data, c.bytes.data(), n)) {
            ++c.votes;
            agreed = true;
            break;
        }
    }
    if (!agreed) startCandidates_.push_back({std::vector<BYTE>(data, data + length), 1});
    int total = 0;
    for (const StartCandidate& c : startCandidates_) total += c.votes;
    for (StartCandidate& c : startCandidates_) {
        // As for sound after silence: enough alike, no rival near, and reads that landed off
        // each their own way are not more than those alike.
        int rival = 0;
        for (const StartCandidate& o : startCandidates_)
            if (&o != &c) rival = std::max(rival, o.votes);
        if (!Outvotes(c.votes, rival) || c.votes < total - c.votes) continue;
        AudioTrace("Start of the stretch confirmed by %d of %d reads.\n", c.votes, total);
        data_ = std::move(c.bytes);
        pending_ = static_cast<LONG>(data_.size());
        startChecks_ = 2;
        startCandidates_.clear();
        startVoting_ = false;
        return 1;
    }
    if (startReads_ >= kMaxStartReads) {
        AudioTrace("Reads never agreed on the start of the stretch.\n");
        failed_ = true;
        return 0;
    }
    return 1;
}

CErrorTrustBuffer::Placement CErrorTrustBuffer::Place(const BYTE* data, long long length, long long at,
                                                      long long matched, bool exact) const
{
    Placement p;
    if (IsSilence(data, matched)) {
        // Silence lines up everywhere: what matters is where sound begins.
        p.ambiguous = true;
        long long k = matched;
        while (k < length && data[k] == 0) ++k;
        p.boundary = k & ~3LL;
        if (k == length) p.boundary = length;
        return p;
    }
    const long long size = static_cast<long long>(data_.size());
    const long long top = size - kBlock;
    p.boundary = length;
    std::vector<long long> periods;  // a read that repeats every d bytes repeats every k*d too
    for (long long d = 4; d <= kShiftReach; d += 4) {
        // A multiple of a repeat already found adds nothing.
        if (std::any_of(periods.begin(), periods.end(), [d](long long b) { return d % b == 0; })) continue;
        for (long long other : {at - d, at + d}) {
            if (other < 0 || other > top) continue;
            const long long n = std::min(matched, size - other);
            if (n < kBlock) continue;
            if (Agreeing(data_.data() + other, data, n, exact) < n) continue;
            // The read also lines up `d` bytes away: the two places give the same stream only
            // as far as the read repeats itself every `d` bytes. Within the tolerance that is
            // all there is to know: the read is then placed byte for byte.
            p.ambiguous = true;
            if (!exact) return p;
            periods.push_back(d);
            p.boundary = std::min(p.boundary, FirstBreak(data, length, d, exact) & ~3LL);
            break;
        }
    }
    return p;
}

bool CErrorTrustBuffer::Vote(const BYTE* data, long long length, long long at, long long expectedAt, long long boundary)
{
    if (expectedAt == kUnknownPosition) return false;
    SoundVote v;
    v.at = delivered_ + at + boundary;
    v.asked = delivered_ + expectedAt;
    v.head.assign(data + boundary, data + boundary + std::min<long long>(kBlock, length - boundary));
    int agreeing = 1, alike = 1, others = 0;
    std::vector<long long> asked{v.asked};
    std::map<long long, int> elsewhere;  // reads that put the sound elsewhere, by where
    for (const SoundVote& o : votes_) {
        const long long n = static_cast<long long>(std::min(o.head.size(), v.head.size()));
        if (o.at != v.at || !SameStretch(v.head.data(), o.head.data(), n)) {
            ++others;
            ++elsewhere[o.at];
            continue;
        }
        ++alike;
        if (std::find(asked.begin(), asked.end(), o.asked) != asked.end()) continue;
        asked.push_back(o.asked);
        ++agreeing;
    }
    int rival = 0;
    for (const auto& [where, count] : elsewhere) rival = std::max(rival, count);
    // Enough reads asked at different places agree; no other place comes near, and reads that
    // land off, each its own way, are not most of what was heard.
    if (agreeing >= kVotesNeeded && Outvotes(alike, rival) && 2 * alike >= others) return true;
    AudioTrace("Sound at %lld not yet confirmed (%d of %d reads).\n", v.at, agreeing, kVotesNeeded);
    votes_.push_back(std::move(v));
    if (votes_.size() > kMaxVotes) {
        AudioTrace("Reads never agreed on where sound begins.\n");
        failed_ = true;
    } else {
        awaitingVotes_ = true;
    }
    return false;
}

LONG CErrorTrustBuffer::Pump(ISoundBuffer* buffer)
{
    if (pending_ == 0 && !end_) return 0;
    LONG n = 0;
    bool own = lock_.Lock(__FILE__, __LINE__, 1000) == S_OK;
    bool theirs = buffer && buffer->Lock(__FILE__, __LINE__, 1000) == S_OK;
    if (own && theirs) {
        n = end_ ? pending_ : pending_ - kReserve;
        n = std::min(n, buffer->GetFree());
        if (n > 0) {
            buffer->Write(data_.data(), n);
            data_.erase(data_.begin(), data_.begin() + n);
            pending_ -= n;
            delivered_ += n;
        }
        if (end_ && data_.empty()) buffer->SetEnded();
    }
    if (theirs) buffer->Unlock();
    if (own) lock_.Unlock();
    return own && theirs ? n : 0;
}

// ---- producer ----

CDCDProducer* CDCDProducer::Create(const std::string& source)
{
    auto* p = new CDCDProducer;
    p->AddRef();
    if (p->Open(source) != S_OK) {
        p->Release();
        return nullptr;
    }
    return p;
}

CDCDProducer::~CDCDProducer() { Close(); }

void CDCDProducer::Close()
{
    if (hal_) hal_->Release();
    hal_ = nullptr;
    trust_.Clear();
    deviceId_ = 0;
    start_ = length_ = 0;
    position_ = 0;
}

HRESULT CDCDProducer::Open(const std::string& source)
{
    Close();
    source_ = source;
    strargv f;
    f.split(source.c_str(), '"', ',');
    if (f.argc() < 2 || !f[0] || !platform::EqualsNoCase(f[0], "dcd")) return E_FAIL;
    deviceId_ = CDNumberField(f[1]);
    LONG n = f.argc() >= 3 ? CDNumberField(f[2]) : 255;
    LONG l = f.argc() >= 4 ? CDNumberField(f[3]) : 0;
    CASPIBus* bus = GetASPIBus();
    if (!bus) return E_FAIL;
    hal_ = CCDHal::Create(bus, deviceId_);
    bus->Release();
    auto fail = [&] {
        Close();
        return E_FAIL;
    };
    if (!hal_) return fail();
    std::vector<CDTrackInfo> toc;
    hal_->GetTrackTable(toc);
    if (toc.empty() || CDSourceRange(toc, n, l, &start_, &length_) != S_OK) return fail();
    if (l == 0)
        AudioTrace("TRACK INFORMATION> Start=%ld Length=%ld\n", static_cast<long>(start_), static_cast<long>(length_));
    if (length_ <= 0) return fail();
    trust_.Reset(ecc_, 0, static_cast<long long>(length_) * kBlock);
    return S_OK;
}

HRESULT CDCDProducer::Dump(std::string& out)
{
    char line[128];
    out += "CDCDProducer\n";
    std::snprintf(line, sizeof line, "CDRange: Start=%ld Length=%ld\n", static_cast<long>(start_), static_cast<long>(length_));
    out += line;
    out += "CDCDPRoducer::CDHal\n";
    if (hal_) hal_->Dump(out);
    return S_OK;
}

HRESULT CDCDProducer::SetErrorCorrection(int flag)
{
    ecc_ = flag;
    trust_.Reset(flag, 0);
    return S_OK;
}

HRESULT CDCDProducer::GetFormat(WAVEFORMATEX* format)
{
    if (!hal_ || !format) return E_FAIL;
    *format = WAVEFORMATEX{};
    format->wFormatTag = 1;
    format->nChannels = 2;
    format->nSamplesPerSec = 44100;
    format->nAvgBytesPerSec = 176400;
    format->nBlockAlign = 4;
    format->wBitsPerSample = 16;
    format->cbSize = 18;
    return S_OK;
}

double CDCDProducer::GetLength() { return hal_ ? length_ / 75.0 : 0.0; }

double CDCDProducer::GetPosition() { return position_.load() / 75.0; }

HRESULT CDCDProducer::Seek(double seconds)
{
    if (!hal_) return E_FAIL;
    if (seconds >= 0 && seconds <= 0.5) seconds = 0;
    if (seconds > 99999) seconds = std::max(0.0, length_ / 75.0 - 3);
    double b = seconds * 75;
    if (b < 0 || b >= length_) return E_FAIL;
    auto block = static_cast<LONG>(b);
    position_ = block;
    trust_.Reset(ecc_, block);
    return S_OK;
}

HRESULT CDCDProducer::ReadChunk()
{
    for (int restart = 0; restart < 2; ++restart) {
        BYTE* buf = nullptr;
        DWORD len = 0;
        if (hal_->GetBuffer(&buf, &len) != S_OK) return E_FAIL;
        LONG n = hal_->GetFramesPerRead(start_ + position_.load());
        if (n <= 0) {
            AudioTrace("Drive error.\n");
            return E_FAIL;
        }
        int tries = ecc_ ? 9 : 1;
        bool again = false;
        // Reads that only wait for others to agree with them do not use up the tries.
        int votes = 0;
        LONG offset = kOffsets[0];
        for (int t = 0; t < tries && !again;) {
            LONG ideal = trust_.GetIdealBlock();
            const bool startVote = ecc_ && trust_.StartVoting();
            LONG c = startVote ? trust_.StartVoteBlock() : ecc_ ? std::max<LONG>(0, ideal + offset) : ideal;
            c = std::min(c, length_ - 1);
            LONG count = std::min(n, length_ - c);
            // A re-read after a read that did not line up covers that stretch and a little
            // beyond, not a whole transfer again.
            if (ecc_ && !startVote && t > 0 && !votes) count = std::min(count, trust_.HeldEndBlock() - c + kReReadAhead);
            // A read that only clears the drive's cache needs no more than a block.
            if (startVote && trust_.StartVoteClearsCache()) count = std::min<LONG>(count, 1);
            if (count < 1) return S_OK;
            const int last = c + count >= length_ ? 1 : 0;
            if (last) AudioTrace("CDCDProducer> Reached EOF\n");
            HRESULT hr = E_FAIL;
            for (int attempt = 0; attempt < 3; ++attempt) {
                hr = hal_->ReadSectors(start_ + c, count, buf);
                if (hr == S_OK || hr == CD_E_TOO_LARGE) break;
            }
            if (hr == CD_E_TOO_LARGE) {
                if (restart == 0) {
                    again = true;
                    break;
                }
                return E_FAIL;
            }
            if (hr != S_OK) {
                AudioTrace("Unreadable blocks %ld-%ld\n", static_cast<long>(start_ + c), static_cast<long>(start_ + c + count - 1));
                return E_FAIL;
            }
            // A read that lines up goes straight on; only a re-read waits for the drive to settle.
            long long expected = static_cast<long long>(c) * kBlock - trust_.Delivered();
            if (trust_.Add(buf, count * kBlock, last, expected)) {
                if (tries > 1) AudioTrace("MATCHED data from %d (Ideal=%d)\n", static_cast<int>(c), static_cast<int>(ideal));
                return S_OK;
            }
            AudioTrace("TRY %d> Unable to match data from %d (Ideal=%d)\n", t, static_cast<int>(c), static_cast<int>(ideal));
            if (trust_.AwaitingVotes()) {
                // Each next one a block earlier, over a span that stays inside what is held;
                // the drive never has the one before it at hand.
                offset = -3 - (votes++ % kVoteSpan);
                continue;
            }
            if (++t < tries) offset = kOffsets[t];
            Sleep(10);
        }
        if (!again) {
            AudioTrace("Sync error.\n");
            return E_FAIL;
        }
    }
    return E_FAIL;
}

HRESULT CDCDProducer::ReadToBuffer(PumpArg* /*hold*/, ISoundBuffer* buffer, int maxBytes)
{
    if (!hal_ || !buffer) return E_FAIL;
    long long budget = (maxBytes <= 0 || maxBytes > 352800) ? 352800 : maxBytes;
    budget = std::min<long long>(budget, buffer->GetFree());
    budget = std::min<long long>(budget, static_cast<long long>(length_ - position_.load()) * kBlock);
    HRESULT hr = hal_->Lock("CDCDProducer.cpp", __LINE__, 5000);
    if (hr != S_OK) return hr;
    if (hal_->GetBuffer(nullptr, nullptr) != S_OK) {
        hal_->Unlock();
        return E_FAIL;
    }
    hr = S_OK;
    if (!buffer->IsEnded()) {
        while (budget > 0) {
            const bool read = trust_.Pending() - CErrorTrustBuffer::kReserve < budget;
            if (read && ReadChunk() != S_OK) {
                AudioTrace("Lost Sync\n");
                hr = E_FAIL;
                break;
            }
            LONG moved = trust_.Pump(buffer);
            budget -= moved;
            // A read that is still being confirmed goes straight on to the next read.
            if (moved <= 0 && !read) Sleep(50);
            if (buffer->IsEnded()) break;
        }
    }
    hal_->Unlock();
    return hr;
}

HRESULT CDCDProducer::FillBuffer(PumpArg* /*hold*/, ISoundBuffer* buffer)
{
    if (!hal_ || !buffer) return E_FAIL;
    HRESULT hr = hal_->Lock("CDCDProducer.cpp", __LINE__, 5000);
    if (hr != S_OK) return hr;
    hr = buffer->Lock("CDCDProducer.cpp", __LINE__, 5000);
    if (hr != S_OK) {
        hal_->Unlock();
        return hr;
    }
    BYTE* buf = nullptr;
    DWORD len = 0;
    if (hal_->GetBuffer(&buf, &len) == S_OK) {
        LONG n = hal_->GetFramesPerRead(start_ + position_.load());
        long long budget = std::min<long long>(88200, buffer->GetFree());
        while (true) {
            LONG blocks = static_cast<LONG>((budget + kBlock - 1) / kBlock);
            blocks = std::min({blocks, n, length_ - position_.load()});
            if (blocks < 1) break;
            if (hal_->ReadSectors(start_ + position_.load(), blocks, buf) != S_OK) break;
            position_ += blocks;
            LONG bytes = static_cast<LONG>(std::min<long long>(static_cast<long long>(blocks) * kBlock, budget));
            buffer->Write(buf, bytes);
            budget -= bytes;
        }
    } else {
        hr = E_FAIL;
    }
    buffer->Attenuate();
    buffer->Unlock();
    hal_->Unlock();
    return hr;
}
