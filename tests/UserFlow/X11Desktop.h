#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <optional>
#include <xcb/xcb.h>

// What the window manager and the X server say about the desktop, read through a connection of
// the test's own: the managed windows in stacking order, the active one, titles, types and
// places. Every read asks the server afresh.
class X11Desktop {
public:
    struct Window {
        xcb_window_t id = XCB_WINDOW_NONE;
        QString title;
        QRect geometry; // in root coordinates
        qint64 pid = 0;
        bool dialog = false; // _NET_WM_WINDOW_TYPE_DIALOG
        bool viewable = false;
        bool overrideRedirect = false;
        xcb_window_t transientFor = XCB_WINDOW_NONE;
        // Set by viewableWindowsOf: inside another program's window (a tray icon in its tray).
        bool embedded = false;
    };

    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool isConnected() const;

    // _NET_ACTIVE_WINDOW, or while that is none, the managed window with the X server's input
    // focus; none while no window is active.
    xcb_window_t activeWindow() const;
    // _NET_CLIENT_LIST_STACKING: the managed windows, bottom first. xfwm4 leaves it unset while it
    // manages a single window and may set it late: managed windows it lacks follow on top, in the
    // order of _NET_CLIENT_LIST.
    QList<xcb_window_t> stacking() const;
    // The window manager's name once it has announced itself (_NET_SUPPORTING_WM_CHECK).
    std::optional<QString> windowManagerName() const;

    Window describe(xcb_window_t window) const;
    // The managed windows of a process, bottom first.
    QList<Window> managedWindowsOf(qint64 pid) const;
    // Every viewable window of a process anywhere in the tree (also menus, tray icons).
    QList<Window> viewableWindowsOf(qint64 pid) const;

    // The owner of a selection such as "_NET_SYSTEM_TRAY_S0"; none when nobody holds it.
    xcb_window_t selectionOwner(const QByteArray& name) const;
    // The state atoms of _NET_WM_STATE ("_NET_WM_STATE_ABOVE", ...).
    QList<QByteArray> netWmState(xcb_window_t window) const;
    // What the window manager lets the user do to `window` (_NET_WM_ALLOWED_ACTIONS:
    // "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", ...).
    QList<QByteArray> allowedActions(xcb_window_t window) const;
    // Whether `upper` is stacked above `lower` among the managed windows.
    bool isAbove(xcb_window_t upper, xcb_window_t lower) const;

    // Asks the window manager to close `window` as its title bar's close button does
    // (_NET_CLOSE_WINDOW: the manager then sends the window WM_DELETE_WINDOW).
    bool requestClose(xcb_window_t window);

private:
    xcb_atom_t atom(const QByteArray& name) const;
    QByteArray atomName(xcb_atom_t atom) const;
    QList<quint32> cardinals(xcb_window_t window, const QByteArray& property, xcb_atom_t type) const;
    QString title(xcb_window_t window) const;
    void collectViewable(xcb_window_t parent, qint64 pid, bool embedded, QList<Window>& found) const;

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};
