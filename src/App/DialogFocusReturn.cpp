#include "DialogFocusReturn.h"

#include "Platform/Scheduler.h"
#include "Platform/WindowSystem.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace {

const char* const watchedProperty = "quorvelKeyboardReturnWatched";

} // namespace

DialogFocusReturn::DialogFocusReturn(Scheduler& scheduler, WindowSystem& windows, std::function<void()> returned,
                                     QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_windows(windows)
    , m_returned(std::move(returned))
{
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &DialogFocusReturn::keyboardMoved);
    connect(&windows, &WindowSystem::managedWindowsChanged, this, &DialogFocusReturn::managedWindowsChanged);
}

DialogFocusReturn::~DialogFocusReturn() { qApp->removeEventFilter(this); }

QWidget* DialogFocusReturn::returnTarget(const QWidget* window)
{
    if (!window->isWindow() || window->windowType() == Qt::Popup || !window->parentWidget())
        return nullptr;
    QWidget* owner = window->parentWidget()->window();
    return owner->isVisible() && !owner->isMinimized() ? owner : nullptr;
}

bool DialogFocusReturn::takesKeyboardOnShow(const QWidget* window)
{
    if (!window->isWindow())
        return false;
    const Qt::WindowType type = window->windowType();
    return type == Qt::Dialog || (type == Qt::Window && !window->windowFlags().testFlag(Qt::FramelessWindowHint));
}

void DialogFocusReturn::returnKeyboard(QWidget* owner, quintptr leaving)
{
    m_retryOwner = nullptr;
    m_pendingOwner = owner;
    m_scheduler.post([self = QPointer(this), owner = QPointer(owner), leaving] {
        if (!self || !owner || self->m_pendingOwner != owner)
            return;
        self->m_pendingOwner = nullptr;
        if (self->activate(owner))
            self->armRetry(owner, leaving);
    });
}

void DialogFocusReturn::keyboardAskedFor(QWidget* dialog)
{
    m_asked = dialog;
    m_scheduler.postAfter(askWait, [self = QPointer(this), generation = ++m_askGeneration] {
        if (self && self->m_askGeneration == generation)
            self->m_asked = nullptr;
    });
}

void DialogFocusReturn::armRetry(QWidget* owner, quintptr leaving)
{
    m_retryOwner = owner;
    ++m_retryGeneration;
    m_retryClosed = leaving;
    m_retryLeaving = leaving && m_windows.isManaged(leaving).value_or(false) ? leaving : 0;
    endRetryAfter(m_retryLeaving ? releaseWait : retryWindow);
}

void DialogFocusReturn::endRetryAfter(std::chrono::milliseconds delay)
{
    m_scheduler.postAfter(delay, [self = QPointer(this), generation = m_retryGeneration] {
        if (self && self->m_retryGeneration == generation)
            self->m_retryOwner = nullptr;
    });
}

// The window manager has passed the keyboard on from the closed window by the time it lists it
// no longer; its last word on the keyboard may still be under way.
void DialogFocusReturn::managedWindowsChanged()
{
    if (!m_retryOwner || !m_retryLeaving || m_windows.isManaged(m_retryLeaving).value_or(false))
        return;
    m_retryLeaving = 0;
    ++m_retryGeneration;
    endRetryAfter(retryWindow);
}

bool DialogFocusReturn::activate(QWidget* owner)
{
    if (!owner->isVisible() || anotherWindowHasKeyboard(owner))
        return false;
    owner->raise();
    owner->activateWindow();
    if (m_returned)
        m_returned();
    return true;
}

bool DialogFocusReturn::anotherWindowHasKeyboard(const QWidget* owner)
{
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus && focus->isVisible() && focus != owner->windowHandle();
}

void DialogFocusReturn::keyboardMoved(QWindow* window)
{
    if (window || !m_retryOwner)
        return;
    QWidget* owner = std::exchange(m_retryOwner, nullptr);
    if (!movedByTheUser())
        activate(owner);
}

// The window manager passes the keyboard on as it lets go of the closed window. Both changes carry
// the X server's time, and the server reports them in order: when we hear of the move, we have
// heard of the release. A user who picks another program right after the close comes later, and on
// a loaded desktop we may hear of both only after our own time for the retry has begun.
bool DialogFocusReturn::movedByTheUser() const
{
    if (!m_retryClosed || m_windows.isManaged(m_retryClosed).value_or(true))
        return false;
    const std::optional<quint32> releasedAt = m_windows.managedWindowsChangedAt();
    const std::optional<quint32> movedAt = m_windows.keyboardMovedAt();
    return releasedAt && movedAt && qint32(*movedAt - *releasedAt) > qint32(passOnWindow.count());
}

bool DialogFocusReturn::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() != QEvent::Hide && event->type() != QEvent::Show) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* window = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show) {
        // The next framed window of ours (a question that follows the one just answered, the
        // Preferences a note's button opens) is the keyboard's place now: a hand-back still due
        // would take it away, after the window manager gave it to that window.
        if (takesKeyboardOnShow(window))
            cancelPending();
        watchDialog(window);
        return QObject::eventFilter(watched, event);
    }
    // Only a dialog that has the keyboard, or was just asked to take it, gives it back: one closed
    // while the user works elsewhere takes nothing from that program. Qt forgets the active widget
    // window before the hide event; the focus window is still the dialog's.
    const bool asked = m_asked && m_asked == window;
    if (asked)
        m_asked = nullptr;
    const bool hadKeyboard = window->isWindow() && window->windowHandle()
        && (asked || QGuiApplication::focusWindow() == window->windowHandle());
    if (QWidget* owner = hadKeyboard ? returnTarget(window) : nullptr)
        returnKeyboard(owner, window->internalWinId());
    return QObject::eventFilter(watched, event);
}

void DialogFocusReturn::watchDialog(QWidget* dialog)
{
    QWindow* handle = dialog->windowHandle();
    if (!dialog->isWindow() || dialog->windowType() == Qt::Popup || !dialog->parentWidget() || !handle
        || handle->property(watchedProperty).toBool())
        return;
    handle->setProperty(watchedProperty, true);
    // The window's visibility changes before the window system hears of it.
    connect(handle, &QWindow::visibleChanged, this, [this, dialog = QPointer(dialog)](bool visible) {
        if (!visible && dialog)
            dialogHiding(dialog);
    });
}

void DialogFocusReturn::dialogHiding(QWidget* dialog)
{
    if (QGuiApplication::focusWindow() != dialog->windowHandle())
        return;
    if (QWidget* owner = returnTarget(dialog))
        m_windows.passKeyboard(owner->windowHandle());
}

void DialogFocusReturn::cancelPending()
{
    m_pendingOwner = nullptr;
    m_retryOwner = nullptr;
    m_retryClosed = 0;
    m_retryLeaving = 0;
}
