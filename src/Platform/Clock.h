#pragma once

#include <chrono>

// Points in time with microsecond precision, on the system clock.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

// The source of the current time. Services ask it instead of the system so tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Time on a clock that never jumps (the wall clock may): for spacing and deadlines.
    virtual std::chrono::nanoseconds uptime() const = 0;

    // Seconds since 1 January 2001 00:00:00 UTC, the reference date of stored time values.
    static double secondsSinceReferenceDate(TimePoint time);
    static TimePoint fromSecondsSinceReferenceDate(double seconds);
    static TimePoint referenceDate();
};
