// The one clock behind every sleep and time-out of the CD-drive code, so that tests can drive
// time instead of waiting for it.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class DriveClock {
public:
    virtual ~DriveClock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(unsigned ms) = 0;
};

// The clock in use: the system's steady clock unless a test installed its own.
DriveClock& CdClock();

// Installs a clock (nullptr restores the system clock). The caller keeps it alive while set.
void SetCdClock(DriveClock* clock);

// Virtual time: a sleep returns at once and moves the time on by its length. Safe from any
// thread; the time seen by all threads is the sum of every sleep and Advance.
class ManualDriveClock final : public DriveClock {
public:
    std::uint64_t NowMs() override;
    void SleepMs(unsigned ms) override;
    void Advance(std::uint64_t ms);

private:
    std::atomic<std::uint64_t> now_{1000};
};

// Installs a clock for the lifetime of a scope.
class ScopedCdClock {
public:
    explicit ScopedCdClock(DriveClock& clock) { SetCdClock(&clock); }
    ~ScopedCdClock() { SetCdClock(nullptr); }
    ScopedCdClock(const ScopedCdClock&) = delete;
    ScopedCdClock& operator=(const ScopedCdClock&) = delete;
};

}  // namespace platform
