#include "WorkerPool.h"

#include <algorithm>

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool(int(std::max(1u, std::thread::hardware_concurrency())) - 1);
    return pool;
}

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i] { workerLoop(i + 1); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerPool::runShare(int share)
{
    const int begin = int(int64_t(m_count) * share / m_shares);
    const int end = int(int64_t(m_count) * (share + 1) / m_shares);
    if (begin < end)
        (*m_work)(begin, end);
}

void WorkerPool::parallelFor(int count, int grain, const std::function<void(int, int)>& work)
{
    const int shares = std::clamp(count / std::max(1, grain), 1, threadCount());
    if (shares == 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    // One parallel region at a time; a second caller waits for the first.
    std::lock_guard caller(m_callerMutex);
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_count = count;
        m_shares = shares;
        m_pending = shares - 1;
        ++m_generation;
    }
    m_wake.notify_all();
    runShare(0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_work = nullptr;
}

void WorkerPool::workerLoop(int index)
{
    unsigned seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping)
            return;
        seen = m_generation;
        if (index >= m_shares)
            continue;
        lock.unlock();
        runShare(index);
        lock.lock();
        if (--m_pending == 0)
            m_done.notify_one();
    }
}
