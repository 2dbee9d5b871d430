#pragma once

#include "Platform/QtWindowSystem.h"

class QWidget;

// The window system for an application of widgets: a widget's window is read, moved, sized, shown
// and hidden through its widget, which knows a new geometry before the window manager confirms it
// and would otherwise put back its own geometry when it is shown. Moves and resizes of such a
// window are told once its widget has taken the new geometry.
class WidgetWindowSystem : public QtWindowSystem {
    Q_OBJECT
public:
    QRectF frame(QWindow* window) const override;
    void setFrameOrigin(QWindow* window, QPointF origin) override;
    void setFrame(QWindow* window, const QRectF& frame) override;
    void orderFront(QWindow* window) override;
    void orderOut(QWindow* window) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QWidget* widgetOf(QWindow* window);
};
