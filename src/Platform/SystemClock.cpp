/*
 * Reads wall time in whole microseconds, and uptime from a clock that never goes back.
 */
#include "SystemClock.h"

TimePoint SystemClock::now() const
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

std::chrono::nanoseconds SystemClock::uptime() const { return std::chrono::steady_clock::now().time_since_epoch(); }
