// The producer of the "dcd" source: raw CD audio read through the drive object into the
// stream's sound buffer as 44100 Hz 16-bit stereo PCM, for digital playback and ripping. In
// error-correction mode every stretch is re-read with an overlap and accepted only where it
// lines up with what was read before, so that a drive that loses its place between reads
// still gives a continuous stream.
#pragma once

#include "VidirIzo/AudioPipeline.h"
#include "VidirIzo/CDHal.h"
#include "VidirIzo/OwnedLock.h"

#include <utility>
#include <vector>

class CErrorTrustBuffer {
public:
    static constexpr LONG kReserve = 58800;  // 25 blocks kept back for the next overlap
    static constexpr long long kUnknownPosition = -(1LL << 62);

    // Empties the buffer; delivery restarts at startBlock of the range. rangeBytes (when not
    // negative) is the range's length: nothing past it is ever delivered.
    void Reset(int errorCorrection, LONG startBlock, long long rangeBytes = -1);
    void Clear();
    // 1 accepted, 0 not. expectedAt is where in the held data the read was asked to begin
    // (kUnknownPosition when not known); matching prefers the place nearest to it.
    int Add(const BYTE* data, LONG length, int last, long long expectedAt = kUnknownPosition);
    // Moves confirmed data into the sound buffer; the result may be negative (confirmed data
    // short of the reserve).
    LONG Pump(ISoundBuffer* buffer);
    LONG GetIdealBlock();

    // Where the stretch starts is being decided: independent reads asked at its start until
    // most agree (StartVoteBlock is where the next one is asked, range-relative).
    bool StartVoting() const { return startVoting_; }
    LONG StartVoteBlock() const;
    LONG Pending() const { return pending_; }
    // The last read was put aside until reads asked for elsewhere agree with it.
    bool AwaitingVotes() const { return awaitingVotes_; }
    long long Delivered() const { return delivered_; }
    LONG Held() const { return static_cast<LONG>(data_.size()); }
    // The first block of the range after what is held.
    LONG HeldEndBlock() const
    {
        return static_cast<LONG>((delivered_ + static_cast<long long>(data_.size()) + kCDFrameBytes - 1) / kCDFrameBytes);
    }
    int ErrorCorrection() const { return ecc_; }

private:
    COwnedLock lock_;
    std::vector<BYTE> data_;
    LONG pending_ = 0;
    int end_ = 0;
    long long delivered_ = 0;
    long long limit_ = -1;
    int ecc_ = 0;
    int restarts_ = 0;  // first reads dropped because the next read disagreed with them
    int startChecks_ = 0;  // reads that agreed with the first read where they were asked
    std::vector<long long> startDisagreements_;  // how far later reads found the start off
    // Whether the part of a read that agrees with what is held (`matched` bytes from `at`)
    // would agree at other places too, in what is held or past it; boundary is where, in the
    // read, it stops repeating itself (its length when it never does).
    struct Placement {
        bool ambiguous = false;
        long long boundary = 0;
        long long shift = 0;  // the longest repeat found, in bytes
    };
    // exact: bytes agree only when equal, else within the tolerance.
    Placement Place(const BYTE* data, long long length, long long at, long long matched, bool exact) const;
    // The places a read asked for at expectedAt is looked for at (first and last).
    std::pair<long long, long long> Reach(long long expectedAt) const;
    // Reads that could not place themselves by their content: where they put the sound after
    // the uniform stretch (range-relative byte), where they were asked for, and its first
    // bytes. True once enough reads asked for at different places agree.
    struct SoundVote {
        long long at = 0;
        long long asked = 0;
        std::vector<BYTE> head;
    };
    bool Vote(const BYTE* data, long long length, long long at, long long expectedAt, long long boundary);
    std::vector<SoundVote> votes_;
    // The start of the stretch as each group of agreeing reads has it: its bytes, and the
    // reads that agree.
    struct StartCandidate {
        std::vector<BYTE> bytes;
        long long from = 0;  // where its bytes begin, from the start
        int votes = 0;
    };
    int StartVote(const BYTE* data, long long length, long long at);
    // The steps of Add: the first read after a reset, where a later read lines up with what
    // is held, a read that puts the start somewhere else than asked, and what a joined read settles.
    struct Match {
        long long best = 0;
        long long at = -1;
        bool several = false;  // it lines up at more than one place
    };
    long long Room() const;
    int AddCorrected(const BYTE* data, LONG length, int last, long long expectedAt);
    int AddFirst(const BYTE* data, LONG length, long long expectedAt);
    Match FindMatch(const BYTE* data, LONG length, long long expectedAt, bool exact) const;
    int AddOverlapping(const BYTE* data, LONG length, int last, long long expectedAt);
    void RefuseOffStart(long long off);
    int Settle(bool ambiguous, long long expectedAt);
    std::vector<StartCandidate> startCandidates_;
    bool startVoting_ = false;
    int startReads_ = 0;  // reads of the start that voted
    int startAsked_ = 0;  // reads asked while the start is decided, voting or not
    bool failed_ = false;  // reads never agreed: nothing more is taken until the next reset
    long long confirmedHigh_ = 0;  // the farthest reads have been taken to (range-relative byte)
    int reReads_ = 0;              // reads since it last moved on
    bool awaitingVotes_ = false;
};

class CDCDProducer final : public RefCounted<IAudioProducer> {
public:
    // A producer for a "dcd" source with one reference, or nullptr when it cannot be opened.
    static CDCDProducer* Create(const std::string& source);

    HRESULT Dump(std::string& out) override;
    HRESULT SetErrorCorrection(int flag) override;
    std::string GetSource() override { return source_; }
    HRESULT GetFormat(WAVEFORMATEX* format) override;
    double GetLength() override;
    HRESULT Seek(double seconds) override;
    double GetPosition() override;
    HRESULT ReadToBuffer(PumpArg* hold, ISoundBuffer* buffer, int maxBytes) override;
    HRESULT FillBuffer(PumpArg* hold, ISoundBuffer* buffer) override;

    LONG RangeStart() const { return start_; }
    LONG RangeLength() const { return length_; }

private:
    CDCDProducer() = default;
    ~CDCDProducer() override;
    HRESULT Open(const std::string& source);
    void Close();
    HRESULT ReadChunk();

    std::string source_;
    LONG deviceId_ = 0;
    CCDHal* hal_ = nullptr;
    LONG start_ = 0;
    LONG length_ = 0;
    std::atomic<LONG> position_{0};
    int ecc_ = 0;
    CErrorTrustBuffer trust_;
};
