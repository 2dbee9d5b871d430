#pragma once

#include "Platform/Scheduler.h"

#include <QMutex>
#include <vector>

// Holds posted work until a test runs it; delayed work becomes due when the test advances time.
class ManualScheduler : public Scheduler {
public:
    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Runs the work that is due, including work that due work posts. Returns how many ran.
    int runPending();
    // Moves the scheduler's time forward and runs what became due.
    int advance(std::chrono::milliseconds by);
    int pendingCount() const;

private:
    struct Item {
        std::chrono::milliseconds due;
        std::function<void()> work;
    };
    bool takeDue(std::function<void()>& work);

    mutable QMutex m_mutex;
    std::chrono::milliseconds m_now { 0 };
    std::vector<Item> m_items;
};
