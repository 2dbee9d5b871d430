#pragma once

#include <chrono>
#include <functional>

// Runs work later on the main (GUI) thread. Callable from any thread.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual void post(std::function<void()> work) = 0;
    virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};
