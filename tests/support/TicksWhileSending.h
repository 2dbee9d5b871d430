#pragma once

#include <QObject>
#include <QTest>
#include <QTimer>

// Whether the GUI thread keeps running its timers while a slow clipboard owner (X11TricklingOwner,
// WaylandTricklingOwner) sends: once a transfer began, a 10 ms timer ticks twenty times before it ends.
template<typename Owner>
bool ticksWhileSending(const Owner& owner)
{
    if (!QTest::qWaitFor([&owner] { return owner.transfersBegun() > 0; }))
        return false;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    return QTest::qWaitFor([&ticks] { return ticks >= 20; }) && owner.transfersEnded() == 0;
}
