#pragma once

#include "Platform/Clock.h"

// A clock that moves only when told to; tests install it.
class ManualClock : public Clock {
public:
    explicit ManualClock(TimePoint start = Clock::referenceDate() + std::chrono::hours(24 * 365 * 25));

    TimePoint now() const override { return m_now; }
    // Moves with `now`.
    std::chrono::nanoseconds uptime() const override { return m_now.time_since_epoch(); }
    void set(TimePoint time) { m_now = time; }
    void advance(std::chrono::microseconds by) { m_now += by; }

private:
    TimePoint m_now;
};
