/*
 * Plays both the program's and the user's side of a window system on one table of window states.
 * The program's frame changes go through `changeFrame`, which counts on `report` to compare old
 * and new frames and emit signals, now or at `deliverConfirmations`. User moves and resizes report
 * at once, and `place` sets a window up without any signal.
 */
#include "InMemoryWindowSystem.h"

QRectF InMemoryWindowSystem::frame(QWindow* window) const { return m_states.value(window).frame; }

void InMemoryWindowSystem::setFrameOrigin(QWindow* window, QPointF origin)
{
    ++programFrameChanges;
    changeFrame(window, QRectF(origin, frame(window).size()));
}

void InMemoryWindowSystem::setFrame(QWindow* window, const QRectF& newFrame)
{
    ++programFrameChanges;
    changeFrame(window, newFrame);
}

bool InMemoryWindowSystem::isVisible(QWindow* window) const { return m_states.value(window).visible; }

void InMemoryWindowSystem::orderFront(QWindow* window)
{
    state(window).visible = true;
    // Moves the window to the end of `windows()`, so the last one is the most recently raised.
    m_order.removeOne(window);
    m_order.append(window);
}

void InMemoryWindowSystem::orderOut(QWindow* window)
{
    state(window).visible = false;
    // A hidden window gives up the focus, which also emits `windowResignedKey` for it.
    if (m_active == window)
        activate(nullptr);
}

void InMemoryWindowSystem::place(QWindow* window, const QRectF& frame, bool visible)
{
    state(window).frame = frame;
    state(window).visible = visible;
}

void InMemoryWindowSystem::setParentWindow(QWindow* window, QWindow* parent) { state(window).parent = parent; }

void InMemoryWindowSystem::activate(QWindow* window)
{
    // The new window is stored before the signal, so a listener that asks for `activeWindow()`
    // already sees it.
    QWindow* previous = m_active;
    m_active = window;
    if (previous && previous != window)
        Q_EMIT windowResignedKey(previous);
}

void InMemoryWindowSystem::userMove(QWindow* window, QPointF origin)
{
    const QRectF before = frame(window);
    state(window).frame.moveTopLeft(origin);
    report(window, before, frame(window));
}

void InMemoryWindowSystem::userResize(QWindow* window, QSizeF size)
{
    const QRectF before = frame(window);
    state(window).frame.setSize(size);
    report(window, before, frame(window));
}

void InMemoryWindowSystem::pressLeft(QWindow* window)
{
    m_leftButtonDown = true;
    if (window)
        Q_EMIT leftMouseDown(window);
}

void InMemoryWindowSystem::releaseLeft(QWindow* window)
{
    m_leftButtonDown = false;
    Q_EMIT leftMouseUp(window);
    runMouseUpMonitors(false);
    runMouseUpMonitors(true);
}

void InMemoryWindowSystem::releaseLeftOutside()
{
    m_leftButtonDown = false;
    runMouseUpMonitors(true);
}

void InMemoryWindowSystem::deliverConfirmations()
{
    // Taken out first: a frame change made in answer to a confirmation is queued for the next
    // delivery, not added to the list being walked.
    auto confirmations = std::move(m_confirmations);
    m_confirmations.clear();
    for (const auto& confirm : confirmations)
        confirm();
}

InMemoryWindowSystem::State& InMemoryWindowSystem::state(QWindow* window)
{
    // First use of a window makes it known, at the end of the order.
    if (!m_order.contains(window))
        m_order.append(window);
    return m_states[window];
}

void InMemoryWindowSystem::changeFrame(QWindow* window, const QRectF& newFrame)
{
    const QRectF before = frame(window);
    state(window).frame = newFrame;
    if (!confirmChangesLater) {
        report(window, before, newFrame);
        return;
    }
    // `frame()` already gives the new frame while the signal waits. Both frames are captured, so
    // two held moves, from x 0 to 10 and from 10 to 20, later give two `windowMoved`.
    m_confirmations.push_back([this, window, before, newFrame] { report(window, before, newFrame); });
}

void InMemoryWindowSystem::report(QWindow* window, const QRectF& before, const QRectF& after)
{
    // Position and size are compared apart: going from 0,0 100x50 to 10,0 100x50 emits
    // `windowMoved` alone.
    if (before.topLeft() != after.topLeft())
        Q_EMIT windowMoved(window);
    if (before.size() != after.size())
        Q_EMIT windowResized(window);
}
