#pragma once

#include "TricklePace.h"

#include <atomic>
#include <thread>

// What the slow clipboard owners of tests and benchmarks (X11TricklingOwner,
// WaylandTricklingOwner) share: their pace, the thread of their own that serves the readers, and
// what a test asks them.
class TricklingOwner {
public:
    TricklingOwner(const TricklingOwner&) = delete;
    TricklingOwner& operator=(const TricklingOwner&) = delete;

    // False when no display server could be reached, or once another program took the clipboard.
    bool isOwner() const { return m_owner; }
    // Requests for the type, and the transfers that went out to their end.
    int transfersBegun() const { return m_begun; }
    int transfersEnded() const { return m_ended; }

protected:
    explicit TricklingOwner(TricklePace pace);
    ~TricklingOwner();

    // Ends the serving thread. An owner calls it first in its destructor: the thread uses its members.
    void stopServing();
    bool stopping() const { return m_stop; }
    // Waits for input on `fd`, at most as long as a due chunk may be late; true when there is some.
    static bool waitForInput(int fd);

    TricklePace m_pace;
    std::atomic<bool> m_owner = false;
    std::atomic<int> m_begun = 0;
    std::atomic<int> m_ended = 0;
    std::thread m_thread;

private:
    std::atomic<bool> m_stop = false;
};
