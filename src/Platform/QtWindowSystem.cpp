/*
 * Answers questions about the application's windows from QtGui, and asks the X server over Qt's
 * connection where Qt's own view falls short. A filter on the application object turns window
 * events into signals and runs the mouse-up monitors. Releases elsewhere come from a watcher that
 * exists only between startGlobalMouseUpWatch() and stopGlobalMouseUpWatch(). Two root property
 * watchers live as long as the object and supply the times of the last window list and active
 * window changes.
 */
#include "QtWindowSystem.h"

#include "Platform/wayland/WaylandLayerShell.h"
#include "Platform/x11/X11MouseUpWatcher.h"
#include "Platform/x11/X11RootPropertyWatcher.h"
#include "Platform/x11/Xcb.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstring>

QtWindowSystem::QtWindowSystem()
    : m_clientListWatcher(std::make_unique<X11RootPropertyWatcher>("_NET_CLIENT_LIST", m_clientList))
    , m_activeWindowWatcher(std::make_unique<X11RootPropertyWatcher>("_NET_ACTIVE_WINDOW", m_activeWindow))
{
    // Only the window list is passed on as a signal. Changes of the active window are not relayed;
    // callers ask keyboardMovedAt() for their time.
    connect(&m_clientList, &ChangeNotifier::changed, this, &WindowSystem::managedWindowsChanged);
    qApp->installEventFilter(this);
    // The signal tells only of later changes. Without this starting value the first window to lose
    // the focus would not be reported as resigned.
    m_focusWindow = QGuiApplication::focusWindow();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &QtWindowSystem::focusWindowChanged);
}

// Defined here because the header only forward-declares the watchers, and unique_ptr needs their
// complete types to delete them.
QtWindowSystem::~QtWindowSystem() = default;

std::vector<ScreenGeometry> QtWindowSystem::screens() const
{
    std::vector<ScreenGeometry> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.push_back({ QRectF(screen->geometry()), QRectF(screen->availableGeometry()) });
    return result;
}

std::optional<QPointF> QtWindowSystem::pointerPosition() const
{
    // Qt's answer there is where the pointer last left a window of ours, or the screen's corner.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return std::nullopt;
    return QCursor::pos();
}

QRectF QtWindowSystem::frame(QWindow* window) const { return QRectF(window->geometry()); }

// Fractions are rounded to whole pixels: (10.6, 20.4) becomes (11, 20).
void QtWindowSystem::setFrameOrigin(QWindow* window, QPointF origin) { window->setPosition(origin.toPoint()); }

void QtWindowSystem::setFrame(QWindow* window, const QRectF& frame) { window->setGeometry(frame.toRect()); }

bool QtWindowSystem::isVisible(QWindow* window) const { return window->isVisible(); }

// The server maps a shown window only when the window manager gets to it, and Qt hears of it then.
bool QtWindowSystem::isOnScreen(QWindow* window) const { return window->isExposed(); }

void QtWindowSystem::orderFront(QWindow* window)
{
    window->show();
    window->raise();
}

void QtWindowSystem::orderOut(QWindow* window) { window->hide(); }

QWindow* QtWindowSystem::activeWindow() const { return QGuiApplication::focusWindow(); }

QWindow* QtWindowSystem::modalWindow() const { return QGuiApplication::modalWindow(); }

QList<QWindow*> QtWindowSystem::windows() const { return QGuiApplication::topLevelWindows(); }

QWindow* QtWindowSystem::parentWindow(QWindow* window) const { return window->transientParent(); }

bool QtWindowSystem::passKeyboard(QWindow* window)
{
    xcb_connection_t* connection = Xcb::qtConnection();
    // The X server refuses a window that is not on screen; the keyboard is ours to pass only while
    // a window of ours has it.
    if (!connection || !window || !window->isExposed() || !QGuiApplication::focusWindow())
        return false;
    // The server's own time: ours may be older than the last change of focus, and be ignored.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    // xcb only queues requests, so without the flush the change could wait for later traffic. True
    // means that the request was sent, not that the focus has moved.
    xcb_flush(connection);
    return true;
}

std::optional<bool> QtWindowSystem::isManaged(quintptr windowId) const
{
    xcb_connection_t* connection = Xcb::qtConnection();
    if (!connection)
        return std::nullopt;
    const char* name = "_NET_CLIENT_LIST";
    // The lookup asks only for an existing atom. None means that no client has ever used the name,
    // so nobody publishes the list.
    const Xcb::Pointer<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, true, uint16_t(std::strlen(name)), name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The length counts 32-bit units, so at most 65536 windows (256 KiB) are fetched.
    const Xcb::Pointer<xcb_get_property_reply_t> list(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, root, atom->atom, XCB_ATOM_WINDOW, 0, 65536), nullptr));
    // Without the list the window manager does not tell (or there is none).
    if (!list || list->type != XCB_ATOM_WINDOW || list->format != 32)
        return std::nullopt;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    // The value's length is in bytes: 12 bytes are three window ids.
    const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
    // False is a firm answer here: the list was read and the window is not in it. Failures before
    // this point give nullopt instead.
    return std::find(windows, windows + count, xcb_window_t(windowId)) != windows + count;
}

std::optional<quint32> QtWindowSystem::managedWindowsChangedAt() const { return m_clientListWatcher->lastChange(); }

std::optional<quint32> QtWindowSystem::keyboardMovedAt() const { return m_activeWindowWatcher->lastChange(); }

bool QtWindowSystem::isLeftButtonDown() const
{
    xcb_connection_t* connection = Xcb::qtConnection();
    if (!connection)
        return QGuiApplication::mouseButtons() & Qt::LeftButton;
    // Asked of the server: during another client's grab our own button state is stale.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const Xcb::Pointer<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    // A failed query counts as a button that is up.
    return reply && (reply->mask & XCB_KEY_BUT_MASK_BUTTON_1);
}

bool QtWindowSystem::placesWindows() const
{
    // Wayland gives ordinary windows no say in their position, so there the answer depends on
    // whether WaylandLayerShell::shared() yields anything.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || WaylandLayerShell::shared();
}

bool QtWindowSystem::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWindow*>(watched);
    // A filter on the application sees the events of its other objects as well; anything but a
    // top-level window is passed over.
    if (!window || !window->isTopLevel())
        return false;
    switch (event->type()) {
    case QEvent::Move:
        Q_EMIT windowMoved(window);
        break;
    case QEvent::Resize:
        Q_EMIT windowResized(window);
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Q_EMIT leftMouseDown(window);
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            Q_EMIT leftMouseUp(window);
            // The argument tells a release in one of our windows (false) from one that the global
            // watcher reports (true).
            runMouseUpMonitors(false);
        }
        break;
    default:
        break;
    }
    // Events are only observed; true would keep them from their window.
    return false;
}

bool QtWindowSystem::startGlobalMouseUpWatch()
{
    auto watcher = std::make_unique<X11MouseUpWatcher>();
    // A watcher that could not start is deleted on return and m_watcher is left as it was.
    if (!watcher->isWatching())
        return false;
    connect(watcher.get(), &X11MouseUpWatcher::leftMouseUp, this, [this] { runMouseUpMonitors(true); });
    m_watcher = std::move(watcher);
    return true;
}

// release() empties m_watcher at once, so a second call does nothing, and a new watch can start
// before the old object is deleted.
void QtWindowSystem::stopGlobalMouseUpWatch()
{
    // Called from a handler of the watcher's own signal: let it return first.
    if (m_watcher)
        m_watcher.release()->deleteLater();
}

void QtWindowSystem::focusWindowChanged(QWindow* window)
{
    // The QPointer becomes null when its window is destroyed, so no signal is sent for a window
    // that no longer exists.
    QPointer<QWindow> previous = m_focusWindow;
    // Updated before the signal, so that a handler which moves the focus again finds the right
    // window recorded.
    m_focusWindow = window;
    if (previous && previous != window)
        Q_EMIT windowResignedKey(previous);
}
