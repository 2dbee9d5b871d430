/*
 * Declares the Clock that reads the machine's real time sources.
 */
#pragma once

#include "Clock.h"

class SystemClock : public Clock {
public:
    TimePoint now() const override;
    std::chrono::nanoseconds uptime() const override;
};
