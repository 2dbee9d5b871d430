#pragma once

#include "Scheduler.h"

// Queues work on the main thread's Qt event loop.
class QtScheduler : public Scheduler {
public:
    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;
};
