/*
 * Starts a clock at the given time, which then stands still.
 */
#include "ManualClock.h"

ManualClock::ManualClock(TimePoint start)
    : m_now(start)
{
}
