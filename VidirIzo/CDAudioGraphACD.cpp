/*
 * Turns an "acd" source into a range of disc blocks and steers the drive over it. Opening leaves
 * the graph in AGS_STARTING; the first PumpIn call with queued at zero starts the play, and later
 * ones poll the drive for state and position. position_ counts blocks from start_, 75 to the
 * second, and is where Play resumes, so Pause and Seek work by setting it. Drive commands use
 * absolute blocks, hence start_ is added on the way out and subtracted on the way back.
 */
#include "VidirIzo/CDAudioGraphACD.h"

#include "Argv.h"
#include "VidirIzo/AudioTrace.h"
#include "platform/devices/ScsiClock.h"
#include "platform/os/Profile.h"

#include <charconv>
#include <cstring>


CAudioGraphACD* CAudioGraphACD::Create(const char* source)
{
    auto* g = new CAudioGraphACD;
    g->AddRef();
    if (g->Open(source) != S_OK) {
        g->Release();
        return nullptr;
    }
    return g;
}

CAudioGraphACD::~CAudioGraphACD() { Close(); }

void CAudioGraphACD::Close()
{
    if (hal_) {
        // The stop commands go out even if the lock is not obtained within the timeout; only a
        // lock really held is given back.
        bool locked = hal_->Lock("CDAudioGraphACD.cpp", __LINE__, 1000) == S_OK;
        ACDStop();
        hal_->StopPlay();
        if (locked) hal_->Unlock();
        hal_->Release();
    }
    hal_ = nullptr;
    source_.clear();
    deviceId_ = 0;
    start_ = length_ = 0;
    position_ = 0;
    state_ = AGS_UNKNOWN;
    lastPoll_ = 0;
    expectedStop_ = 0;
    stopping_ = 0;
}

HRESULT CAudioGraphACD::Open(const char* source)
{
    if (hal_) Close();
    auto fail = [&] {
        Close();
        return E_FAIL;
    };
    if (!source) return fail();
    source_ = source;
    strargv f;
    f.split(source, '"', ',');
    // Fields are kind, device, track and length, separated by commas; a missing track or length
    // counts as 0.
    if (f.argc() < 2 || !f[0] || !platform::EqualsNoCase(f[0], "acd")) return fail();
    deviceId_ = CDNumberField(f[1]);
    if (deviceId_ == 0) return fail();
    LONG track = f.argc() >= 3 ? CDNumberField(f[2]) : 0;
    LONG length = f.argc() >= 4 ? CDNumberField(f[3]) : 0;
    CASPIBus* bus = GetASPIBus();
    if (!bus) return fail();
    hal_ = CCDHal::Create(bus, deviceId_);
    bus->Release();
    if (!hal_) return fail();
    if (hal_->Lock("CDAudioGraphACD.cpp", __LINE__, 1000) != S_OK) return fail();
    std::vector<CDTrackInfo> toc;
    hal_->GetTrackTable(toc);
    hal_->Unlock();
    if (toc.empty() || CDSourceRange(toc, track, length, &start_, &length_) != S_OK) return fail();
    if (length_ <= 0) return fail();
    state_ = AGS_STARTING;
    return S_OK;
}

HRESULT CAudioGraphACD::Dump(std::string& out)
{
    char line[160];
    out += "CAudioGraphACD\n";
    out += "Source = " + source_ + "\n";
    std::snprintf(line, sizeof line, "CDRange: Start=%ld Length=%ld\n", static_cast<long>(start_), static_cast<long>(length_));
    out += line;
    out += "Position = " + FixedText(GetPosition()) + "\n";
    out += std::string(AudioGraphStateLine(state_.load())) + "\n";
    if (hal_) hal_->Dump(out);
    return S_OK;
}

HRESULT CAudioGraphACD::ACDPlay(LONG first, LONG count)
{
    AudioTrace("CAudioGraphACD::ACDPlay(%ld, %ld)\n", static_cast<long>(first), static_cast<long>(count));
    // A count of 2 marks a stop request from ACDStop. Once one has succeeded, further ones are
    // dropped until another play is issued.
    if (count == 2 && stopping_) {
        AudioTrace("    Ignoring because we are already stopping the play.\n");
        return S_OK;
    }
    // Kept relative to start_ like position_: with start_ 1000, resuming at 200 of 500 blocks
    // gives 1200 + 300 - 1000 = 500.
    expectedStop_ = first + count - start_;
    HRESULT hr = hal_ ? hal_->PlayAudio(first, count) : E_FAIL;
    stopping_ = (hr == S_OK && count == 2) ? 1 : 0;
    return hr;
}

void CAudioGraphACD::ACDStop()
{
    AudioTrace("CAudioGraphACD::ACDStop()\n");
    ACDPlay(start_ + position_.load(), 2);
    if (hal_) hal_->StopPlay();
}

// Returns an absolute disc block, or -1 on failure, in which case callers keep the old position_.
LONG CAudioGraphACD::ACDGetPos()
{
    LONG block = 0;
    if (!hal_ || hal_->GetPlayPosition(&block) != S_OK) return -1;
    AudioTrace("CAudioGraphACD::ACDGetPos() returns %ld\n", static_cast<long>(block));
    return block;
}

HRESULT CAudioGraphACD::Pause()
{
    if (!hal_ || hal_->Lock("CDAudioGraphACD.cpp", __LINE__, 5000) != S_OK) return E_FAIL;
    LONG at = ACDGetPos();
    if (at >= 0) {
        // Must be stored before ACDStop, which aims its short play at position_.
        position_ = at - start_;
        ACDStop();
    }
    hal_->Unlock();
    state_ = AGS_PAUSED;
    lastPoll_ = 0;
    return S_OK;
}

HRESULT CAudioGraphACD::Play()
{
    if (!hal_ || hal_->Lock("CDAudioGraphACD.cpp", __LINE__, 5000) != S_OK) return E_FAIL;
    LONG pos = position_.load();
    HRESULT hr = ACDPlay(start_ + pos, length_ - pos);
    hal_->Unlock();
    if (hr == S_OK) {
        state_ = AGS_PLAYING;
        lastPoll_ = 0;
    }
    return hr;
}

HRESULT CAudioGraphACD::Seek(double seconds, int /*scanning*/)
{
    bool front = false;
    double target = seconds;
    if (!ApplySeekRule(target, GetLength(), &front)) {
        AudioTrace(front ? "ACD Seek before front.\n" : "ACD Seek after end.\n");
        Pause();
        return E_FAIL;
    }
    // Fractions of a block are cut off: 2.5 seconds is 187.5, so block 187.
    auto frames = static_cast<LONG>(target * 75);
    if (frames < length_) {
        position_ = frames;
        // A running play has to be reissued to move; in other states the new position waits for
        // the next Play.
        if (state_.load() == AGS_PLAYING) return Play();
        return S_OK;
    }
    AudioTrace("ACD Seek past end\n");
    Pause();
    return E_FAIL;
}

BOOL CAudioGraphACD::IsActive()
{
    int s = state_.load();
    return s == AGS_STARTING || s == AGS_PLAYING || s == AGS_PAUSED;
}

HRESULT CAudioGraphACD::PumpIn(PumpArg* /*hold*/, int /*fill*/, int queued)
{
    if (queued) return S_OK;
    if (state_.load() == AGS_STARTING && Play() != S_OK) {
        AudioTrace("Unable to start track playback\n");
        state_ = AGS_UNKNOWN;
        return E_FAIL;
    }
    if (state_.load() != AGS_PLAYING) return S_OK;
    std::uint64_t now = platform::CdClock().NowMs();
    // Polls are more than 500 ms apart; Play zeroes lastPoll_ so that the next call polls at once.
    if (lastPoll_ != 0 && now - lastPoll_ <= 500) return S_OK;
    HRESULT hr = S_OK;
    // A busy drive is no error: state and position stay as they are until the next poll.
    if (hal_->Lock("CDAudioGraphACD.cpp", __LINE__, 300) == S_OK) {
        int ps = hal_->GetPlayState();
        switch (ps) {
        case CDPS_PLAYING: state_ = AGS_PLAYING; break;
        case CDPS_PAUSED: state_ = AGS_PAUSED; break;
        case CDPS_COMPLETED: state_ = AGS_FINISHED; break;
        case CDPS_ERROR:
            state_ = AGS_UNKNOWN;
            hr = E_FAIL;
            break;
        default:
            if (ps >= 0 && ps <= 5) state_ = AGS_UNKNOWN;
            break;
        }
        int s = state_.load();
        if (s == AGS_PLAYING || s == AGS_PAUSED) {
            LONG at = ACDGetPos();
            if (at >= 0) position_ = at - start_;
        } else if (s == AGS_FINISHED) {
            // position_ dates from an earlier poll, so it may trail the real end; up to 75 blocks,
            // one second, is accepted. With an expected stop at 500, a last position of 460 counts
            // as finished, while 400 counts as a failure.
            LONG off = position_.load() - expectedStop_;
            if (off > 75 || off < -75) {
                AudioTrace("Current ACD state = forced PS_Error due to premature stop\n");
                state_ = AGS_UNKNOWN;
                hr = E_FAIL;
            }
        }
        hal_->Unlock();
    }
    lastPoll_ = now;
    return hr;
}
