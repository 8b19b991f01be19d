/*
 * Hands out the clock that drive code sleeps and measures by: an installed one if set, otherwise
 * the steady clock.
 */
#include "platform/devices/ScsiClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

class SystemClock final : public DriveClock {
public:
    std::uint64_t NowMs() override
    {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock g_system;
// Null stands for g_system. The pointer is not owned.
std::atomic<DriveClock*> g_clock{nullptr};

}  // namespace

DriveClock& CdClock()
{
    // Read on each call, so a newly installed clock counts from the next one; acquire pairs with
    // the release in SetCdClock.
    DriveClock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_system;
}

void SetCdClock(DriveClock* clock) { g_clock.store(clock, std::memory_order_release); }

std::uint64_t ManualDriveClock::NowMs()
{
    return now_.load(std::memory_order_acquire);
}

void ManualDriveClock::SleepMs(unsigned ms)
{
    // From the start value 1000, SleepMs(50) makes NowMs return 1050.
    Advance(ms);
    // Let other threads run as a real sleep would.
    std::this_thread::yield();
}

void ManualDriveClock::Advance(std::uint64_t ms)
{
    now_.fetch_add(ms, std::memory_order_acq_rel);
}

}  // namespace platform
