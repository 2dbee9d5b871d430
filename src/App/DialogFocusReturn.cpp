#include "DialogFocusReturn.h"

#include "Platform/Scheduler.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <utility>

DialogFocusReturn::DialogFocusReturn(Scheduler& scheduler, std::function<void()> returned, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_returned(std::move(returned))
{
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &DialogFocusReturn::keyboardMoved);
}

DialogFocusReturn::~DialogFocusReturn() { qApp->removeEventFilter(this); }

QWidget* DialogFocusReturn::returnTarget(const QWidget* window)
{
    if (!window->isWindow() || window->windowType() == Qt::Popup || !window->parentWidget())
        return nullptr;
    QWidget* owner = window->parentWidget()->window();
    return owner->isVisible() && !owner->isMinimized() ? owner : nullptr;
}

void DialogFocusReturn::returnKeyboard(QWidget* owner)
{
    m_scheduler.post([self = QPointer(this), owner = QPointer(owner)] {
        if (!self || !owner)
            return;
        self->activate(owner);
        self->m_retryOwner = owner;
        self->m_scheduler.postAfter(retryWindow, [self, owner] {
            if (self && self->m_retryOwner == owner)
                self->m_retryOwner = nullptr;
        });
    });
}

void DialogFocusReturn::activate(QWidget* owner)
{
    if (!owner->isVisible())
        return;
    owner->raise();
    owner->activateWindow();
    if (m_returned)
        m_returned();
}

void DialogFocusReturn::keyboardMoved(QWindow* window)
{
    if (window || !m_retryOwner)
        return;
    activate(std::exchange(m_retryOwner, nullptr));
}

bool DialogFocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Hide || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* window = static_cast<QWidget*>(watched);
    // Only a dialog that has the keyboard gives it back: one closed while the user works elsewhere
    // takes nothing from that program. Qt forgets the active widget window before the hide event;
    // the focus window is still the dialog's.
    const bool hadKeyboard = window->isWindow() && window->windowHandle()
        && QGuiApplication::focusWindow() == window->windowHandle();
    if (QWidget* owner = hadKeyboard ? returnTarget(window) : nullptr)
        returnKeyboard(owner);
    return QObject::eventFilter(watched, event);
}
