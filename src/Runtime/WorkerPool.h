#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that split a range of work items between them; the caller's thread
// takes a share too. The model kernels use it to spread one matrix product over the cores.
class WorkerPool {
public:
    static WorkerPool& shared();

    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threadCount() const { return int(m_threads.size()) + 1; }
    // Calls work(begin, end) on disjoint pieces that cover [0, count), in parallel, and returns
    // when all are done. Pieces hold at least `grain` items.
    void parallelFor(int count, int grain, const std::function<void(int begin, int end)>& work);

private:
    void workerLoop(int index);
    void runShare(int share);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int, int)>* m_work = nullptr;
    int m_count = 0;
    int m_shares = 0;
    int m_pending = 0;
    unsigned m_generation = 0;
    bool m_stopping = false;
    std::mutex m_callerMutex;
};
