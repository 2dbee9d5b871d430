/*
 * Keeps posted work in one list, each item with a due time on a hand-moved clock, and runs it on
 * the caller's thread. runPending and advance both drain the list through takeDue, one item at a
 * time.
 */
#include "ManualScheduler.h"

#include <algorithm>

void ManualScheduler::post(std::function<void()> work)
{
    postAfter(std::chrono::milliseconds(0), std::move(work));
}

void ManualScheduler::postAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    QMutexLocker lock(&m_mutex);
    m_items.push_back({ m_now + delay, std::move(work) });
}

bool ManualScheduler::takeDue(std::function<void()>& work)
{
    QMutexLocker lock(&m_mutex);
    // Earliest due first; among equals, the order of posting.
    auto due = m_items.end();
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->due <= m_now && (due == m_items.end() || it->due < due->due))
            due = it;
    }
    if (due == m_items.end())
        return false;
    work = std::move(due->work);
    m_items.erase(due);
    return true;
}

int ManualScheduler::runPending()
{
    int ran = 0;
    std::function<void()> work;
    while (takeDue(work)) {
        // Runs with the mutex released, so the work can itself post.
        work();
        ++ran;
    }
    return ran;
}

int ManualScheduler::advance(std::chrono::milliseconds by)
{
    {
        QMutexLocker lock(&m_mutex);
        // Time jumps in one step: in advance(50) from 0, work that posts a 10 ms delay makes it
        // due at 60, not run now.
        m_now += by;
    }
    return runPending();
}

int ManualScheduler::pendingCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_items.size());
}
