/*
 * Stops the serving thread by flag and join, and bounds each wait for input to 5 ms so that the
 * flag is seen soon.
 */
#include "TricklingOwner.h"

#include <poll.h>

TricklingOwner::TricklingOwner(TricklePace pace)
    : m_pace(pace)
{
}

TricklingOwner::~TricklingOwner()
{
    stopServing();
}

void TricklingOwner::stopServing()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool TricklingOwner::waitForInput(int fd)
{
    constexpr int latenessMs = 5;
    pollfd ready { fd, POLLIN, 0 };
    return poll(&ready, 1, latenessMs) > 0;
}
