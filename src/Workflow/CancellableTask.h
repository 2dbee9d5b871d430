#pragma once

#include <QtGlobal>

// The handle of one piece of deferred work. The scheduler cannot take posted work back, so the
// work carries the token `start` gave it and does nothing once a newer start or a cancel has
// moved the handle on.
class CancellableTask {
public:
    quint64 start()
    {
        m_running = true;
        return ++m_generation;
    }
    void cancel()
    {
        m_running = false;
        ++m_generation;
    }
    bool isCurrent(quint64 token) const { return m_running && token == m_generation; }
    void finish(quint64 token)
    {
        if (token == m_generation)
            m_running = false;
    }
    bool isRunning() const { return m_running; }

private:
    quint64 m_generation = 0;
    bool m_running = false;
};
