#include "WorkerPool.h"

#include <algorithm>
#include <atomic>

struct WorkerPool::Job {
    const std::function<void(int, int)>* work = nullptr;
    int count = 0;
    int pieces = 0;
    std::atomic<int> next { 0 };
    std::atomic<int> finished { 0 };
    std::mutex mutex;
    std::condition_variable done;

    // Runs free pieces until none is left. The work is touched only for a piece taken, and the
    // caller waits for every piece, so a late thread never sees a finished job's work.
    void runPieces()
    {
        for (;;) {
            const int piece = next.fetch_add(1);
            if (piece >= pieces)
                return;
            const int begin = int(int64_t(count) * piece / pieces);
            const int end = int(int64_t(count) * (piece + 1) / pieces);
            (*work)(begin, end);
            if (finished.fetch_add(1) + 1 == pieces) {
                std::lock_guard lock(mutex);
                done.notify_all();
            }
        }
    }
};

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool(int(std::max(1u, std::thread::hardware_concurrency())) - 1);
    return pool;
}

WorkerPool::WorkerPool(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { workerLoop(); });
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

void WorkerPool::parallelFor(int count, int grain, const std::function<void(int, int)>& work)
{
    const int pieces = std::clamp(count / std::max(1, grain), 1, 4 * threadCount());
    if (pieces == 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    // One job at a time; a second caller waits for the first.
    std::lock_guard caller(m_callerMutex);
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->count = count;
    job->pieces = pieces;
    {
        std::lock_guard lock(m_mutex);
        m_job = job;
        ++m_generation;
    }
    m_wake.notify_all();
    job->runPieces();
    std::unique_lock lock(job->mutex);
    job->done.wait(lock, [&] { return job->finished.load() == pieces; });
}

void WorkerPool::workerLoop()
{
    unsigned seen = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping)
                return;
            seen = m_generation;
            job = m_job;
        }
        job->runPieces();
    }
}
