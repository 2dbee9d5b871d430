#pragma once

#include "ScreenGeometry.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <functional>
#include <optional>
#include <vector>

class QWindow;

// The application's windows as the window system sees them: screens, the pointer, frames,
// visibility, the active and modal windows, sheets (window-modal dialogs of one of our windows)
// and left mouse-up monitors. Frames are global, top-left, y-down. Main thread only.
class WindowSystem : public QObject {
    Q_OBJECT
public:
    using MonitorToken = int;

    // The screens in the desktop's order, the primary screen first.
    virtual std::vector<ScreenGeometry> screens() const = 0;
    // None where the desktop does not tell it: Wayland shows a program the pointer only while it
    // is over one of its windows.
    virtual std::optional<QPointF> pointerPosition() const = 0;

    virtual QRectF frame(QWindow* window) const = 0;
    virtual void setFrameOrigin(QWindow* window, QPointF origin) = 0;
    virtual void setFrame(QWindow* window, const QRectF& frame) = 0;

    virtual bool isVisible(QWindow* window) const = 0;
    // The window is on screen: a window just shown is only once the window manager took it in,
    // which a busy one does late.
    virtual bool isOnScreen(QWindow* window) const = 0;
    // Shows and raises the window without asking for key status.
    virtual void orderFront(QWindow* window) = 0;
    virtual void orderOut(QWindow* window) = 0;

    // The window with keyboard focus, the application's modal window, its top-level windows.
    virtual QWindow* activeWindow() const = 0;
    virtual QWindow* modalWindow() const = 0;
    virtual QList<QWindow*> windows() const = 0;
    // The window a dialog or sheet belongs to.
    virtual QWindow* parentWindow(QWindow* window) const = 0;
    // The left mouse button is held down, wherever the pointer is.
    virtual bool isLeftButtonDown() const = 0;
    // Whether a window can be kept out of screenshots and screen sharing. X11 offers no way.
    virtual bool canHideFromScreenCapture() const { return false; }
    // Whether windows stand where they are put: a Wayland compositor without the layer shell
    // places them itself.
    virtual bool placesWindows() const { return true; }
    // Hands the keyboard from the window of ours that has it straight to `window`, ours and on
    // screen, without a request to the window manager, which may carry one out only after passing
    // the keyboard to another program (a dialog of ours closing) or drop one older than its last
    // change of focus. False where the window system offers no such way: then ask for activation.
    virtual bool passKeyboard(QWindow* window);
    // Whether the window manager still holds the window of ours with this id (it lets go of a
    // closed window a while after its close, and passes the keyboard on then); none where the
    // window system does not tell. `managedWindowsChanged` follows each change.
    virtual std::optional<bool> isManaged(quintptr windowId) const;
    // By the window system's own clock (milliseconds, wrapping), when the window manager last
    // changed the list of windows it holds, and last moved the keyboard to another window, as far
    // as this application has heard. None where the window system does not tell.
    virtual std::optional<quint32> managedWindowsChangedAt() const;
    virtual std::optional<quint32> keyboardMovedAt() const;
    // A visible window-modal window that belongs to `window`.
    QWindow* attachedSheet(QWindow* window) const;

    // A left mouse-up inside one of our windows (local) or anywhere on the desktop, also while
    // the window manager moves a window (global). None when it cannot be watched.
    std::optional<MonitorToken> addLocalMouseUpMonitor(std::function<void()> handler);
    std::optional<MonitorToken> addGlobalMouseUpMonitor(std::function<void()> handler);
    void removeMonitor(MonitorToken token);

protected:
    // Runs the handlers of the local or of the global monitors.
    void runMouseUpMonitors(bool global);
    // Whether global mouse-ups can be watched from now on; called when the first global monitor
    // is added. Stopped again when the last one goes.
    virtual bool startGlobalMouseUpWatch() = 0;
    virtual void stopGlobalMouseUpWatch() = 0;

private:
    struct Monitor {
        MonitorToken token;
        bool global;
        std::function<void()> handler;
    };
    bool hasGlobalMonitor() const;

    std::vector<Monitor> m_monitors;
    MonitorToken m_nextToken = 1;

Q_SIGNALS:
    void windowMoved(QWindow* window);
    void windowResized(QWindow* window);
    void leftMouseDown(QWindow* window);
    void leftMouseUp(QWindow* window);
    // Sent when `window` stops being the window with keyboard focus.
    void windowResignedKey(QWindow* window);
    void managedWindowsChanged();
};
