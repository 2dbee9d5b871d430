#include "DialogFocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

DialogFocusReturn::DialogFocusReturn(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

DialogFocusReturn::~DialogFocusReturn() { qApp->removeEventFilter(this); }

QWidget* DialogFocusReturn::returnTarget(const QWidget* window)
{
    if (!window->isWindow() || window->windowType() == Qt::Popup || !window->parentWidget())
        return nullptr;
    QWidget* owner = window->parentWidget()->window();
    return owner->isVisible() && !owner->isMinimized() ? owner : nullptr;
}

bool DialogFocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Hide || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* window = static_cast<QWidget*>(watched);
    // Only a dialog that has the keyboard gives it back: one closed while the user works elsewhere
    // takes nothing from that program.
    const bool hadKeyboard = window->isWindow()
        && (QApplication::activeWindow() == window
            || (window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle()));
    if (!hadKeyboard)
        return QObject::eventFilter(watched, event);
    if (QWidget* owner = returnTarget(window)) {
        owner->raise();
        owner->activateWindow();
    }
    return QObject::eventFilter(watched, event);
}
