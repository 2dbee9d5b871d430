/*
 * Occupies the pool with one blocking task per thread.
 */
#include "HeldUtilityPool.h"

#include "Platform/Platform.h"

#include <QThreadPool>
#include <utility>

HeldUtilityPool::HeldUtilityPool()
{
    QThreadPool& pool = Platform::utilityPool();
    m_threads = pool.maxThreadCount();
    for (int i = 0; i < m_threads; ++i) {
        pool.start([this] {
            m_started.release();
            m_released.acquire();
        });
    }
    // Returns only once every task runs, so no thread is left for later work.
    m_started.acquire(m_threads);
}

// Zeroing the count makes a second call, such as the destructor's, release nothing.
void HeldUtilityPool::release() { m_released.release(std::exchange(m_threads, 0)); }
