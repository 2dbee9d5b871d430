#include "WorkerPool.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace {

// Long enough to cover the serial stretch between two products of a decoded token, short
// enough that an idle pool costs nothing noticeable on a busy machine.
constexpr std::chrono::microseconds spinTime(200);
// After this, a waiting thread offers its core to other threads between looks (the thread
// that prepares the next job may be waiting for one).
constexpr std::chrono::microseconds busyTime(20);
// The usual number of pieces a job is cut into, per thread (see parallelFor).
constexpr int piecesPerThread = 6;

// Polls `ready` for up to spinTime; false when it still does not hold.
template<typename Ready>
bool spinUntil(const Ready& ready)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready())
                return true;
            _mm_pause();
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > spinTime)
            return ready();
        if (waited > busyTime)
            std::this_thread::yield();
    }
}

} // namespace

struct WorkerPool::Job {
    const std::function<void(int, int)>* work = nullptr;
    int count = 0;
    // Piece sizes in items: pieces start at the largest and shrink as the job runs out, down to
    // the smallest, so that the threads end close together.
    int largest = 1;
    int smallest = 1;
    int threads = 1;
    // The first item not yet taken, and the number of items done.
    std::atomic<int> next { 0 };
    std::atomic<int> finished { 0 };
    // Set by the caller before it sleeps; the thread that finishes the last piece then wakes it.
    std::atomic<bool> callerSleeping { false };
    std::mutex mutex;
    std::condition_variable done;
    // The first exception a piece threw, for the caller; once set, the pieces left are skipped.
    std::exception_ptr error;
    std::atomic<bool> failed { false };

    bool isDone() const { return finished.load() == count; }

    // The next free piece, [begin, end); empty when none is left. A piece takes a share of what
    // is left, but no piece leaves less than the smallest behind.
    std::pair<int, int> take()
    {
        int begin = next.load();
        for (;;) {
            const int left = count - begin;
            if (left <= 0)
                return { count, count };
            int size = std::clamp(left / (2 * threads), smallest, largest);
            if (left - size < smallest)
                size = left;
            if (next.compare_exchange_weak(begin, begin + size))
                return { begin, begin + size };
        }
    }

    // Runs free pieces until none is left. The work is touched only for a piece taken, and the
    // caller waits for every piece, so a late thread never sees a finished job's work. A throw
    // is kept for the caller: on a worker it would end the process, and on the caller it would
    // leave while the workers still run its work.
    void runPieces()
    {
        for (;;) {
            const auto [begin, end] = take();
            if (begin == end)
                return;
            if (!failed.load())
                runPiece(begin, end);
            if (finished.fetch_add(end - begin) + (end - begin) == count && callerSleeping.load()) {
                std::lock_guard lock(mutex);
                done.notify_all();
            }
        }
    }

    void runPiece(int begin, int end)
    {
        try {
            (*work)(begin, end);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
    }

    void waitUntilDone()
    {
        if (spinUntil([this] { return isDone(); }))
            return;
        std::unique_lock lock(mutex);
        callerSleeping = true;
        done.wait(lock, [this] { return isDone(); });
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
    // Several pieces a thread: whoever ends first takes more, and the last piece to finish is
    // short. Not many more: each piece starts its stream from memory cold, and a decoded token
    // runs 3 % faster with six a thread than with sixteen. A large job (a decoded token's
    // logits) gets more than the usual number, so that its last piece stays short too. The
    // pieces at the end are smaller still: a thread that the system lets wait then holds up the
    // others for less.
    grain = std::max(1, grain);
    const int grains = count / grain;
    const int pieces = std::clamp(grains, 1, std::max(piecesPerThread * threadCount(), grains / 64));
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
    job->largest = std::max(grain, count / pieces);
    job->smallest = std::max(grain, job->largest / 4);
    job->threads = threadCount();
    m_job = job;
    ++m_generation;
    // A thread counts itself as sleeping before its last look at the generation, so either it
    // sees the new job or it is counted here.
    if (m_sleeping.load() > 0) {
        std::lock_guard lock(m_mutex);
        m_wake.notify_all();
    }
    job->runPieces();
    job->waitUntilDone();
    if (job->error)
        std::rethrow_exception(job->error);
}

void WorkerPool::waitForJob(unsigned seen)
{
    const auto ready = [&] { return m_stopping.load() || m_generation.load() != seen; };
    if (spinUntil(ready))
        return;
    std::unique_lock lock(m_mutex);
    ++m_sleeping;
    m_wake.wait(lock, ready);
    --m_sleeping;
}

void WorkerPool::workerLoop()
{
    unsigned seen = 0;
    for (;;) {
        waitForJob(seen);
        if (m_stopping)
            return;
        seen = m_generation.load();
        m_job.load()->runPieces();
    }
}
