#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The longest gap between two ticks of a 1 ms timer on the GUI thread since the last reset: how
// long the GUI thread was kept from its events.
class LagProbe {
public:
    LagProbe();
    void reset();
    double longestMilliseconds() const;

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};
