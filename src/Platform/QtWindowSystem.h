#pragma once

#include "ChangeNotifier.h"
#include "WindowSystem.h"

#include <QPointer>
#include <memory>

class X11MouseUpWatcher;
class X11RootPropertyWatcher;

// The application's windows through Qt: screens and pointer from QtGui, moves, resizes and left
// mouse buttons seen by an application-wide event filter, key status from the focus window, and
// global mouse-ups from XInput 2 on X11. Frameless panels: a window's frame is its geometry.
// Needs a QGuiApplication.
class QtWindowSystem : public WindowSystem {
    Q_OBJECT
public:
    QtWindowSystem();
    ~QtWindowSystem() override;

    std::vector<ScreenGeometry> screens() const override;
    std::optional<QPointF> pointerPosition() const override;

    QRectF frame(QWindow* window) const override;
    void setFrameOrigin(QWindow* window, QPointF origin) override;
    void setFrame(QWindow* window, const QRectF& frame) override;

    bool isVisible(QWindow* window) const override;
    bool isOnScreen(QWindow* window) const override;
    void orderFront(QWindow* window) override;
    void orderOut(QWindow* window) override;

    QWindow* activeWindow() const override;
    QWindow* modalWindow() const override;
    QList<QWindow*> windows() const override;
    QWindow* parentWindow(QWindow* window) const override;
    bool isLeftButtonDown() const override;
    bool placesWindows() const override;
    bool passKeyboard(QWindow* window) override;
    std::optional<bool> isManaged(quintptr windowId) const override;
    std::optional<quint32> managedWindowsChangedAt() const override;
    std::optional<quint32> keyboardMovedAt() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool startGlobalMouseUpWatch() override;
    void stopGlobalMouseUpWatch() override;

private:
    void focusWindowChanged(QWindow* window);

    QPointer<QWindow> m_focusWindow;
    std::unique_ptr<X11MouseUpWatcher> m_watcher;
    ChangeNotifier m_clientList;
    std::unique_ptr<X11RootPropertyWatcher> m_clientListWatcher;
    ChangeNotifier m_activeWindow;
    std::unique_ptr<X11RootPropertyWatcher> m_activeWindowWatcher;
};
