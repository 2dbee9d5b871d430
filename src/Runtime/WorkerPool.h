#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that share a range of work items with the calling thread. The range
// is cut into more pieces than threads and each thread takes the next free piece, so a thread
// that the system lets wait (on a busy machine) holds up no one. The model kernels use it to
// spread one matrix product over the cores.
//
// A decoded token runs about a hundred short jobs with little serial work between them, and
// waking a sleeping thread costs a system call and tens of microseconds (more in a virtual
// machine). So threads that run out of work spin for a short while before they sleep, and a
// new job or a finished one wakes through the kernel only the threads that went to sleep.
class WorkerPool {
public:
    static WorkerPool& shared();

    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return int(m_threads.size()) + 1; }
    // Calls work(begin, end) on disjoint pieces that cover [0, count), in parallel, and returns
    // when all are done. Pieces hold at least `grain` items. When a piece throws, the pieces not
    // yet begun are skipped and the first exception is thrown here once all others have ended.
    void parallelFor(int count, int grain, const std::function<void(int begin, int end)>& work);

private:
    struct Job;
    void workerLoop();
    void waitForJob(unsigned seen);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<std::shared_ptr<Job>> m_job;
    std::atomic<unsigned> m_generation { 0 };
    std::atomic<int> m_sleeping { 0 };
    std::atomic<bool> m_stopping { false };
    std::mutex m_callerMutex;
};
