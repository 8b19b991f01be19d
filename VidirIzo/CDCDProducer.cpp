#include "VidirIzo/CDCDProducer.h"

#include "Argv.h"
#include "VidirIzo/AudioTrace.h"
#include "platform/devices/ScsiClock.h"
#include "platform/os/Profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr LONG kOffsets[] = {-2, -5, -10, -20, -30, -40, -50, -60, -70};
constexpr int kBlock = kCDFrameBytes;
// Times the start of a stretch is read again before the rip gives up on it.
constexpr int kMaxRestarts = 8;
// The least a read placed by a tone or silence alone keeps back for the next read.
constexpr long long kShiftReach = kBlock;
// How far from where a read was asked for it is looked for in what is held (far more than a
// drive lands off), and every other place there it fits is looked at too.
constexpr long long kReach = 8LL * kBlock;
// How far from where a read fits it is looked for again, in what is held and in itself, for
// other places it fits as well: eight times the search's reach.
constexpr long long kRepeatReach = 64LL * kBlock;
// Reads, asked for at different places, that must agree on where sound begins after a
// stretch that lines up anywhere.
constexpr int kVotesNeeded = 4;
// Reads of one stretch that take the rip no further before it gives up on it: enough for a drive
// that lands a sample off on every second read to tell where a steady tone starts, a minute or
// so of seeking back and forth on a real drive, a few seconds on one that answers at once.
constexpr int kMaxReReads = 800;
// The groups of reads of a stretch's start that disagree, kept meanwhile (the smallest make room).
constexpr size_t kMaxStartCandidates = 64;
// A drive may land off on every second read, a sample early as often as a sample late, so
// that the right place gets only twice the reads of a wrong one; one that lands off on every
// read may land two ways alike. Reads that agree (alike) are taken over the most that agree on
// anything else (rival) once a sequential test tells the first drive from the second: the
// likelihood of a lead of 2, 4 or 16 to 1 against an even split reaches e^12.6, so that even
// reads split alike are taken about once in a hundred thousand stretches.
bool Outvotes(int alike, int rival)
{
    static const double kLeads[] = {2, 4, 16};
    for (double r : kLeads) {
        const double llr = alike * std::log(2 * r / (r + 1)) + rival * std::log(2 / (r + 1));
        if (llr >= 12.6) return true;
    }
    return false;
}
// Places (a block apart, before what is held ends) that reads waiting for votes are asked at.
constexpr LONG kVoteSpan = 16;
// Blocks a read of the start carries while reads vote on it: a common drive's transfer, more
// than the reserve.
constexpr LONG kStartVoteBlocks = 27;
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
#if defined(__SSE2__)
    if (!exact) {
        // Sixteen bytes at a time while they all agree.
        const __m128i two = _mm_set1_epi8(2), four = _mm_set1_epi8(4);
        for (; k + 16 <= limit; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k));
            const __m128i d = _mm_add_epi8(_mm_sub_epi8(a, b), two);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, four), d)) != 0xFFFF) break;
        }
    }
#endif
    while (k < limit) {
        k = std::mismatch(x + k, x + limit, y + k).first - x;
        if (exact || k == limit || !Near(x[k], y[k])) break;
        ++k;
    }
    return k;
}

// Spots of a read (byte positions) where a sample differs from the one before it, beyond the
// tolerance unless exact: at most one in every 4096 bytes. A place a read truly fits agrees with
// it there too, and the same stretch shifted seldom does, so they turn most places down at once.
std::vector<long long> Probes(const BYTE* p, long long n, bool exact)
{
    std::vector<long long> out;
    for (long long from = 4; from < n; from += 4096) {
        const long long end = std::min(n, from + 4096);
        for (long long x = from; x < end; ++x) {
            if (exact ? p[x] != p[x - 4] : !Near(p[x], p[x - 4])) {
                out.push_back(x);
                break;
            }
        }
    }
    return out;
}

// Whether x agrees with y over n bytes: first around the probes (spots where one of them
// changes), then throughout.
bool AgreesAt(const BYTE* x, const BYTE* y, long long n, const std::vector<long long>& probes, bool exact)
{
    for (long long p : probes) {
        if (p >= n) break;
        const long long from = std::max(0LL, p - 4), to = std::min(n, p + 4);
        if (Agreeing(x + from, y + from, to - from, exact) < to - from) return false;
    }
    return Agreeing(x, y, n, exact) == n;
}

// Whether n bytes of x and y agree within the tolerance with one of them a sample or more
// further on as well, by however much: over a flat stretch (near silence, a quiet stretch on an
// offset, a slow ramp, a quiet low tone, a hum) the tolerance cannot tell a read that landed off
// from one that did not.
bool AgreeShifted(const BYTE* x, const BYTE* y, long long n)
{
    const long long least = std::min<long long>(kBlock, n / 2);
    const std::vector<long long> px = Probes(x, n, false), py = Probes(y, n, false);
    for (long long d = 4; n - d >= least; d += 4)
        if (AgreesAt(x + d, y, n - d, py, false) || AgreesAt(x, y + d, n - d, px, false)) return true;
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

// The positions p in [lo, lo + 15] (none past hi) whose bytes at p + q to p + q + 3 agree with
// the read's there (key), as bits.
unsigned AgreeingBits(const BYTE* held, long long size, long long lo, long long hi, long long q, const BYTE* key,
                      bool exact)
{
    unsigned bits = 0;
    const BYTE bias = exact ? 0 : 2, span = exact ? 0 : 4;
#if defined(__SSE2__)
    if (lo + 18 + q < size) {
        const __m128i b = _mm_set1_epi8(static_cast<char>(bias)), s = _mm_set1_epi8(static_cast<char>(span));
        auto agree = [&](const BYTE* p, BYTE want) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i d = _mm_add_epi8(_mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(want))), b);
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, s), d)));
        };
        bits = agree(held + lo + q, key[0]);
        for (int j = 1; j < 4 && bits; ++j) bits &= agree(held + lo + q + j, key[j]);
    } else
#endif
    {
        for (long long i = 0; i < 16 && lo + i + q + 3 < size; ++i) {
            bool all = true;
            for (int j = 0; j < 4 && all; ++j) all = static_cast<BYTE>(held[lo + i + q + j] - key[j] + bias) <= span;
            if (all) bits |= 1u << i;
        }
    }
    if (hi - lo < 15) bits &= (1u << (hi - lo + 1)) - 1;
    return bits;
}

// Calls visit(i) for the positions i in [lo, hi] other than at whose bytes at i + q agree with
// key (four bytes), nearer ones to at first (in steps of 16), until visit returns true.
template <class Visit>
void VisitAgreeing(const BYTE* held, long long size, long long lo, long long hi, long long at, long long q,
                   const BYTE* key, bool exact, Visit&& visit)
{
    for (long long k = 0;; k += 16) {
        const long long up = at + 1 + k, down = at - 16 - k;
        bool any = false;
        if (up <= hi) {
            any = true;
            const long long from = std::max(up, lo);
            for (unsigned bits = AgreeingBits(held, size, from, hi, q, key, exact); bits; bits &= bits - 1)
                if (visit(from + __builtin_ctz(bits))) return;
        }
        if (down + 15 >= lo) {
            any = true;
            const long long from = std::max(down, lo), to = std::min(down + 15, hi);
            for (unsigned bits = from <= to ? AgreeingBits(held, size, from, to, q, key, exact) : 0; bits;) {
                const int top = 31 - __builtin_clz(bits);
                if (visit(from + top)) return;
                bits &= ~(1u << top);
            }
        }
        if (!any) return;
    }
}

// Calls visit(i) for the positions i = first, first + 4, ... up to last (whole samples apart)
// whose four bytes at i + q agree with key within the tolerance, in order, until visit returns
// true: a plain sweep, four places at a time, for looking through much of what is held.
template <class Visit>
void SweepAgreeing(const BYTE* buf, long long size, long long first, long long last, long long q, const BYTE* key,
                   Visit&& visit)
{
    last = std::min(last, size - q - 4);
    long long i = first;
#if defined(__SSE2__)
    std::uint32_t word;
    std::memcpy(&word, key, 4);
    const __m128i k = _mm_set1_epi32(static_cast<int>(word)), two = _mm_set1_epi8(2), four = _mm_set1_epi8(4);
    const __m128i ones = _mm_set1_epi32(-1);
    auto places = [&](long long at) {
        const __m128i d = _mm_add_epi8(_mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + at + q)), k), two);
        return _mm_cmpeq_epi32(_mm_cmpeq_epi8(_mm_min_epu8(d, four), d), ones);
    };
    for (; i + 60 <= last; i += 64) {
        const __m128i a[4] = {places(i), places(i + 16), places(i + 32), places(i + 48)};
        if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a[0], a[1]), _mm_or_si128(a[2], a[3])))) continue;
        for (int j = 0; j < 4; ++j)
            for (int bits = _mm_movemask_ps(_mm_castsi128_ps(a[j])); bits; bits &= bits - 1)
                if (visit(i + 16 * j + 4 * __builtin_ctz(static_cast<unsigned>(bits)))) return;
    }
#endif
    for (; i <= last; i += 4) {
        bool all = true;
        for (int j = 0; j < 4 && all; ++j) all = Near(buf[i + q + j], key[j]);
        if (all && visit(i)) return;
    }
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
    reReads_ = 0;
    pending_ = 0;
    end_ = 0;
    ecc_ = errorCorrection;
    delivered_ = static_cast<long long>(startBlock) * kBlock;
    if (rangeBytes >= 0) limit_ = rangeBytes;
    confirmedHigh_ = delivered_;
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
    const int added = AddCorrected(data, length, last, expectedAt);
    // However the drive lands, a stretch is read again only so often. Reading on through a
    // stretch that repeats moves the rip on too, though only what comes after confirms it.
    const long long heldBlocks = (delivered_ + static_cast<long long>(data_.size())) / kBlock * kBlock;
    const long long confirmed = std::max(delivered_ + pending_, heldBlocks);
    if (confirmed > confirmedHigh_) {
        confirmedHigh_ = confirmed;
        reReads_ = 0;
    } else if (++reReads_ >= kMaxReReads) {
        AudioTrace("Reads never agreed on the stretch at %lld.\n", confirmedHigh_);
        failed_ = true;
        awaitingVotes_ = false;
        return 0;
    }
    return added;
}

int CErrorTrustBuffer::AddCorrected(const BYTE* data, LONG length, int last, long long expectedAt)
{
    if (data_.empty() && startVoting_ && expectedAt != kUnknownPosition) return StartVote(data, length, expectedAt);
    if (data_.empty()) return AddFirst(data, length, expectedAt);
    if (expectedAt != kUnknownPosition && expectedAt < 0) {
        // A re-read asked from before what is held, as one must be to get past the drive's
        // cache, is placed by the part that overlaps what is held. A block of that part is
        // passed over too where the read is long enough, for a read that landed early.
        long long skip = -expectedAt;
        if (length - skip >= 3LL * kBlock) skip += kBlock;
        if (length - skip < kBlock) return 0;
        data += skip;
        length = static_cast<LONG>(length - skip);
        expectedAt += skip;
    }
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
    const auto [lo, top] = Reach(expectedAt);
    const long long size = static_cast<long long>(data_.size());
    Match m;
    bool full = false;
    auto tryAt = [&](long long i) {
        long long limit = std::min<long long>(length, size - i);
        long long k = Agreeing(data_.data() + i, data, limit, exact);
        if (k == 0) return false;
        if (!exact && k >= kBlock && m.at >= 0) {
            // Within the tolerance it lines up at two places: only bytes that agree exactly can
            // place it, and looking on here costs a whole read at every place.
            m.several = true;
            if (k > m.best) {
                m.best = k;
                m.at = i;
            }
            return true;
        }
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
    if (top >= lo) {
        if (expectedAt != kUnknownPosition) {
            // Nearest to where the read was asked to begin first, so that uniform stretches
            // (digital silence) line up where they belong instead of at the first place that fits.
            long long e = std::clamp(expectedAt, 0LL, size - kBlock);
            for (long long d = 0; !full && (e - d >= lo || e + d <= top); ++d) {
                if (e - d >= lo && e - d <= top && tryAt(e - d)) break;
                if (d && e + d >= lo && e + d <= top && tryAt(e + d)) break;
            }
        } else {
            for (long long i = top; i >= lo && !tryAt(i); --i) {
            }
        }
    }
    return m;
}

std::pair<long long, long long> CErrorTrustBuffer::Reach(long long expectedAt) const
{
    // A new read must overlap at least one block of what is held.
    const long long top = static_cast<long long>(data_.size()) - kBlock;
    if (expectedAt == kUnknownPosition) return {0, top};
    const long long e = std::clamp(expectedAt, 0LL, std::max(0LL, top));
    return {std::max(0LL, e - kReach), std::min(top, e + kReach)};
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
    Placement where;
    if (m.several)
        where.ambiguous = true;
    else
        where = Place(data, usableAt(m.at), m.at, std::min<long long>(m.best, usableAt(m.at)), false);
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
        // Nor does it tell where the range ends, however far the drive landed: a read asked up to
        // the end that repeats to its end says that the range ends so, and reads asked at other
        // places settle that as they settle where sound begins.
        const bool toEnd = last || (limit_ >= 0 && delivered_ + bestAt + usable >= limit_);
        if ((where.boundary < usable || toEnd) && !Vote(data, usable, bestAt, expectedAt, std::min(where.boundary, usable)))
            return 0;
    } else if (pending_ == 0 && expectedAt != kUnknownPosition && !whereAsked) {
        RefuseOffStart(bestAt - std::clamp(expectedAt, 0LL, top));
        return 0;
    }
    long long total = keepHeld + (length - from);
    if (limit_ >= 0) total = std::min(total, limit_ - delivered_);
    bool endsRange = last != 0;
    if (last && limit_ >= 0 && delivered_ + total < limit_) {
        // The read that should reach the end landed short of it: it is taken as any read
        // before the end, and the next read covers the end.
        AudioTrace("Read ended short of the range end.\n");
        end_ = 0;
        endsRange = false;
    }
    // A read placed by a tone or silence alone may have landed a little off: its last block,
    // where sound could begin unseen, is not taken but read again by the next read.
    if (where.ambiguous && !endsRange)
        total = std::min(total, std::max(keepHeld, bestAt + usable - std::max(kShiftReach, where.shift)));
    // One that adds nothing is read again.
    if (last && !endsRange && total <= keepHeld) return 0;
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
    // Every other read is asked at the start itself, the ones between a block to four further
    // on, so that no read finds the last one in the drive's cache; each says how the drive
    // landed, as far as it overlaps the others.
    const LONG from = static_cast<LONG>(delivered_ / kBlock);
    LONG ahead = startAsked_ % 2 ? 1 + (startAsked_ / 2) % 4 : 0;
    if (limit_ >= 0) ahead = std::min<LONG>(ahead, std::max<LONG>(0, static_cast<LONG>(limit_ / kBlock) - from - 1));
    return from + ahead;
}

// A read that lands off repeats the disc a few samples early or late; over silence or a tone
// the stream it gives looks just as good, and nothing read after it can tell. So the stream
// is built only on a start that many independent reads give alike, byte for byte where they
// overlap: a drive lands off now and then, never most of the time the same way.
int CErrorTrustBuffer::StartVote(const BYTE* data, long long length, long long at)
{
    end_ = 0;
    ++startAsked_;
    if (at < 0) {
        if (-at >= length) return 0;
        data -= at;
        length += at;
        at = 0;
    }
    if (limit_ >= 0) length = std::min(length, limit_ - delivered_ - at);
    if (length <= 0) return 0;
    ++startReads_;
    // Reads that give the start's bytes alike landed alike. Reads that overlap by a block or
    // more elsewhere landed alike only where what they overlap fits nowhere else: over
    // silence or a tone they tell nothing of how the start reads. One read asked at the start
    // gives a group its first bytes.
    StartCandidate* joined = nullptr;
    bool tellsNothing = false;  // it agrees with a group where nothing tells how it landed
    for (StartCandidate& c : startCandidates_) {
        const long long lo = std::max(at, c.from);
        const long long hi = std::min(at + length, c.from + static_cast<long long>(c.bytes.size()));
        if (hi - lo < std::min<long long>(kBlock, std::min(length, static_cast<long long>(c.bytes.size())))) continue;
        const BYTE* x = data + (lo - at);
        const BYTE* y = c.bytes.data() + (lo - c.from);
        const long long n = hi - lo;
        const bool exact = Agreeing(x, y, n, true) == n;
        if (!exact && Agreeing(x, y, n, false) < n) continue;
        if (lo > 0 || !exact) {
            if (AgreeShifted(x, y, n)) {
                // Flat where they overlap: a read of the start itself differs from it unless
                // byte for byte alike; one further on tells nothing, unless of a group of its own.
                if (at > 0) tellsNothing = true;
                if (lo > 0 || !exact) continue;
            }
        }
        ++c.votes;
        if (at < c.from) {
            c.bytes.assign(data, data + length);
            c.from = at;
        }
        joined = &c;
        break;
    }
    if (!joined && !tellsNothing) {
        if (startCandidates_.size() >= kMaxStartCandidates) {
            // The least heard group makes room: it is no rival.
            auto least = std::min_element(startCandidates_.begin(), startCandidates_.end(),
                                          [](const StartCandidate& a, const StartCandidate& b) { return a.votes < b.votes; });
            startCandidates_.erase(least);
        }
        startCandidates_.push_back({std::vector<BYTE>(data, data + length), at, 1});
    }
    for (StartCandidate& c : startCandidates_) {
        if (c.from != 0) continue;
        int rival = 0;
        for (const StartCandidate& o : startCandidates_)
            if (&o != &c) rival = std::max(rival, o.votes);
        if (!Outvotes(c.votes, rival)) continue;
        AudioTrace("Start of the stretch confirmed by %d of %d reads.\n", c.votes, startReads_);
        data_ = std::move(c.bytes);
        pending_ = static_cast<LONG>(data_.size());
        startChecks_ = 2;
        startCandidates_.clear();
        startVoting_ = false;
        return 1;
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
    // Every place the read could be is looked at, however far from where it was asked for: a
    // read that fits as well at another one cannot tell where it landed. In what is held, and
    // past it, where only the read itself can tell: a read that repeats itself fits wherever
    // its repeats put it.
    const std::vector<long long> probes = Probes(data, matched, exact);
    const long long key = !probes.empty() && probes.front() + 3 < kBlock ? probes.front() : 0;
    std::vector<long long> periods;  // a read that repeats every d bytes repeats every k*d too
    bool decided = false;
    auto fitsAt = [&](long long d, const BYTE* there, long long room) {
        // A multiple of a repeat already found adds nothing.
        if (std::any_of(periods.begin(), periods.end(), [d](long long b) { return d % b == 0; })) return false;
        const long long n = std::min(matched, room);
        if (n < kBlock) return false;
        if (!AgreesAt(there, data, n, probes, exact)) return false;
        // The read also lines up `d` bytes away: the two places give the same stream only
        // as far as the read repeats itself every `d` bytes. Within the tolerance that is
        // all there is to know: the read is then placed byte for byte.
        p.ambiguous = true;
        if (!exact) return decided = true;
        periods.push_back(d);
        p.shift = std::max(p.shift, d);
        p.boundary = std::min(p.boundary, FirstBreak(data, length, d, exact) & ~3LL);
        return false;
    };
    // Within the tolerance any other place decides; byte for byte the nearest are looked at
    // first, so that a repeat is found before its multiples.
    auto inHeld = [&](long long other) {
        return other != at && fitsAt(std::llabs(other - at), data_.data() + other, size - other);
    };
    auto inRead = [&](long long d) { return fitsAt(d, data + d, length - d); };
    const long long back = std::max(0LL, at - kRepeatReach), from = std::max(1LL, top - at + 1);
    const long long ahead = std::min(length - kBlock, kRepeatReach);
    if (!exact) {
        // The drive lands whole samples off: places a whole number of samples away are looked at.
        if (top >= 0) SweepAgreeing(data_.data(), size, at - (at - back) / 4 * 4, top, key, data + key, inHeld);
        if (!decided) SweepAgreeing(data, length, (from + 3) / 4 * 4, ahead, key, data + key, inRead);
        return p;
    }
    if (top >= 0) VisitAgreeing(data_.data(), size, back, top, at, key, data + key, true, inHeld);
    if (ahead >= from) VisitAgreeing(data, length, from, ahead, from - 1, key, data + key, true, inRead);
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
    awaitingVotes_ = true;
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
            // A read that votes on how the start reads needs no more than a few blocks.
            if (startVote) count = std::min(count, kStartVoteBlocks);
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
