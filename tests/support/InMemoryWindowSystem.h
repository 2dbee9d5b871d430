#pragma once

#include "Platform/WindowSystem.h"

#include <QHash>
#include <QSet>

// Screens, frames and focus that tests set up and drive. A window is known once a frame or
// visibility is set for it. Frame changes made through the interface are reported as moves and
// resizes at once, or, like a window manager's confirmation, only when the test delivers them.
class InMemoryWindowSystem : public WindowSystem {
    Q_OBJECT
public:
    std::vector<ScreenGeometry> screens() const override { return screenList; }
    std::optional<QPointF> pointerPosition() const override { return pointer; }

    QRectF frame(QWindow* window) const override;
    void setFrameOrigin(QWindow* window, QPointF origin) override;
    void setFrame(QWindow* window, const QRectF& frame) override;

    bool isVisible(QWindow* window) const override;
    void orderFront(QWindow* window) override;
    void orderOut(QWindow* window) override;

    QWindow* activeWindow() const override { return m_active; }
    QWindow* modalWindow() const override { return modal; }
    QList<QWindow*> windows() const override { return m_order; }
    QWindow* parentWindow(QWindow* window) const override { return m_states.value(window).parent; }
    bool isLeftButtonDown() const override { return m_leftButtonDown; }
    bool canHideFromScreenCapture() const override { return hidesFromScreenCapture; }
    bool placesWindows() const override { return windowsStayPut; }
    bool isOnScreen(QWindow* window) const override { return isVisible(window) && !notTakenIn.contains(window); }

    // A window system that can keep windows out of screenshots.
    bool hidesFromScreenCapture = false;
    // False: a compositor that places windows itself.
    bool windowsStayPut = true;

    // Set-up and the user's actions.
    void place(QWindow* window, const QRectF& frame, bool visible = true);
    void setParentWindow(QWindow* window, QWindow* parent);
    void activate(QWindow* window);
    void userMove(QWindow* window, QPointF origin);
    void userResize(QWindow* window, QSizeF size);
    // A press on one of our windows, or elsewhere (no window).
    void pressLeft(QWindow* window);
    void releaseLeft(QWindow* window);
    void releaseLeftOutside();
    // Reports the frame changes held back while `confirmChangesLater` is set.
    void deliverConfirmations();

    std::vector<ScreenGeometry> screenList;
    std::optional<QPointF> pointer = QPointF();
    QWindow* modal = nullptr;
    bool confirmChangesLater = false;
    bool globalMonitorsAvailable = true;
    // Frame changes made through the interface.
    int programFrameChanges = 0;
    // Shown windows the window manager has yet to take in.
    QSet<QWindow*> notTakenIn;

protected:
    bool startGlobalMouseUpWatch() override { return globalMonitorsAvailable; }
    void stopGlobalMouseUpWatch() override { }

private:
    struct State {
        QRectF frame;
        bool visible = false;
        QWindow* parent = nullptr;
    };
    State& state(QWindow* window);
    void changeFrame(QWindow* window, const QRectF& frame);
    void report(QWindow* window, const QRectF& before, const QRectF& after);

    QHash<QWindow*, State> m_states;
    QList<QWindow*> m_order;
    QWindow* m_active = nullptr;
    bool m_leftButtonDown = false;
    std::vector<std::function<void()>> m_confirmations;
};
