// The analogue CD graph: the drive plays the disc through its own audio output and the graph
// only starts, pauses, seeks, stops and watches it with audio commands.
#pragma once

#include "VidirIzo/AudioPipeline.h"
#include "VidirIzo/CDHal.h"

class CAudioGraphACD final : public RefCounted<IAudioGraph> {
public:
    // The graph of an "acd" source with one reference, or nullptr when it cannot be opened.
    static CAudioGraphACD* Create(const char* source);

    HRESULT Dump(std::string& out) override;
    HRESULT SetErrorCorrection(int) override { return E_FAIL; }
    int GetState() override { return state_.load(); }
    HRESULT Pause() override;
    HRESULT Play() override;
    HRESULT GetSource(std::string& source) override
    {
        source = source_;
        return S_OK;
    }
    double GetLength() override { return length_ / 75.0; }
    HRESULT Seek(double seconds, int scanning) override;
    HRESULT PumpIn(PumpArg* hold, int fill, int queued) override;
    HRESULT PumpOut(PumpArg*, int) override { return S_OK; }
    double GetPosition() override { return position_.load() / 75.0; }
    BOOL IsActive() override;
    HRESULT WantsInput(int* wants) override
    {
        if (wants) *wants = 1;
        return S_OK;
    }
    BOOL NeedsUpdate() override { return FALSE; }

    LONG RangeStart() const { return start_; }
    LONG RangeLength() const { return length_; }

private:
    CAudioGraphACD() = default;
    ~CAudioGraphACD() override;
    HRESULT Open(const char* source);
    void Close();
    HRESULT ACDPlay(LONG first, LONG count);
    void ACDStop();
    LONG ACDGetPos();

    CCDHal* hal_ = nullptr;
    std::string source_;
    LONG deviceId_ = 0;
    LONG start_ = 0;
    LONG length_ = 0;
    std::atomic<LONG> position_{0};
    std::atomic<int> state_{AGS_UNKNOWN};
    std::uint64_t lastPoll_ = 0;
    LONG expectedStop_ = 0;
    int stopping_ = 0;
};
