#pragma once

#include "Platform/WindowSystem.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWindow>
#include <QPointF>
#include <optional>

class QMouseEvent;
class QWidget;

// Moves a frameless window when the user drags a region of it (a header, a picture) by 6 px or
// more, also when the press lands on a button of the region. While a drag is under way, and
// until the turn after it ended, the gate `isDragging` is set: the release that ends a drag never
// clicks the button under it, and owners' own click handlers read the gate.
class WindowDragFilter : public QObject {
    Q_OBJECT
public:
    static constexpr double dragThreshold = 6;

    // Watches `region` and every widget inside it, now and later; owned by `region`.
    explicit WindowDragFilter(QWidget* region);
    ~WindowDragFilter() override;

    bool isDragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    void press(QWidget* source, const QMouseEvent& event);
    bool move(QWidget* source, const QMouseEvent& event);
    bool release();
    void beginDrag(QWidget* source);
    void endDrag();
    void resetGate();
    void removeMouseUpMonitor();

    std::optional<QPointF> m_pressPosition;
    QPoint m_windowOriginAtPress;
    bool m_dragging = false;
    bool m_movingByHand = false;
    // The window the window manager was asked to move.
    QPointer<QWindow> m_systemMoveWindow;
    bool m_resetPending = false;
    std::optional<WindowSystem::MonitorToken> m_mouseUpMonitor;
};
