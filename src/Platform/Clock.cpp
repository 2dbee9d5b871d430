/*
 * Converts between time points and seconds counted from 2001.
 */
#include "Clock.h"

#include <cmath>

TimePoint Clock::referenceDate()
{
    using namespace std::chrono;
    return TimePoint(sys_days(year(2001) / January / 1).time_since_epoch());
}

double Clock::secondsSinceReferenceDate(TimePoint time)
{
    return std::chrono::duration<double>(time - referenceDate()).count();
}

TimePoint Clock::fromSecondsSinceReferenceDate(double seconds)
{
    // 1.5 becomes 1500000 microseconds; rounding keeps a product just below a whole number from
    // losing one.
    const auto micros = std::chrono::microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
    return referenceDate() + micros;
}
