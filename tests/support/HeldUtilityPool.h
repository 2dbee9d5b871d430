#pragma once

#include <QSemaphore>

// Holds every thread of the utility pool until released: work handed to the pool meanwhile waits,
// so whatever shows before the release was made on the GUI thread.
class HeldUtilityPool {
public:
    HeldUtilityPool();
    ~HeldUtilityPool() { release(); }
    HeldUtilityPool(const HeldUtilityPool&) = delete;
    HeldUtilityPool& operator=(const HeldUtilityPool&) = delete;

    void release();

private:
    int m_threads = 0;
    QSemaphore m_started;
    QSemaphore m_released;
};
