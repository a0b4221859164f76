/*
 * Supplies the process-wide steady clock: a single BootClock, made at first use, that reads
 * CLOCK_BOOTTIME, or CLOCK_MONOTONIC where the system lacks it.
 */
#include "system/Clock.h"

#include <time.h>

namespace {
class BootClock : public Clock {
public:
    qint64 nowNs() const override
    {
        timespec ts{};
        clock_gettime(m_id, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    int systemClockId() const override { return int(m_id); }

private:
    // Counts suspended time where the system has such a clock.
    const clockid_t m_id = [] {
        timespec ts{};
        // The probe runs once at construction, so every later reading uses the same clock.
        return clock_gettime(CLOCK_BOOTTIME, &ts) == 0 ? CLOCK_BOOTTIME : CLOCK_MONOTONIC;
    }();
};
} // namespace

Clock& Clock::steady()
{
    static BootClock clock;
    return clock;
}
