#pragma once

#include "Model/FocusManager.h"
#include "Platform/Accessibility.h"

#include <QObject>

// The focus manager of the running application: each time another window becomes active or the
// keyboard focus moves, it notes the front application when it is not this program, with its
// focused element, so that while Quorvel's own panel is in front the application the user worked
// in stays the paste target and the source of copies. Nothing runs while the focus stays put.
// Accessibility adds the focused window's and element's details to the source of each copy.
// Main thread only.
class TrackingFocusManager : public QObject, public FocusManager {
    Q_OBJECT
public:
    // The installed focus manager when it is this kind; null otherwise.
    static TrackingFocusManager* installed();

    // Takes the front application now, then after every change of the active window or of the
    // focused element until `stopMonitoring` (the shell calls it at termination). Changes that
    // come together are taken in once.
    void startMonitoring();
    void stopMonitoring();
    // Holds the updates while the capture waits for a copy; resuming takes the front application again.
    void suspendMonitoring();
    void resumeMonitoring();
    bool isMonitoring() const { return m_monitoring && !m_suspended; }

    // One update.
    void updateFrontApp();
    // Takes the application unless it is absent or this program; its focused element is not read.
    void setLastUserApp(const std::optional<RunningApplication>& application);

    // The front application unless it is this program; else the last application the user worked in.
    std::optional<RunningApplication> currentTargetApp() const override;
    // Through accessibility, which tells the focus where no window names its program.
    void afterPendingFocusChanges(std::function<void()> then) const override;
    const std::optional<RunningApplication>& lastUserApp() const { return m_lastUserApp; }
    // The focused element of the last application as last read; null when none.
    const AccessibleElementRef& capturedFocusedElement() const { return m_capturedFocusedElement; }

Q_SIGNALS:
    void lastUserAppChanged();

protected:
    AccessibilityContext accessibilityContext(const RunningApplication& application) const override;

private:
    void captureFocusedElement(const RunningApplication& application);
    // Queues one update unless one is queued already.
    void queueUpdate();

    QList<QMetaObject::Connection> m_changes;
    bool m_monitoring = false;
    bool m_suspended = false;
    bool m_updateQueued = false;
    std::optional<RunningApplication> m_lastUserApp;
    AccessibleElementRef m_capturedFocusedElement;
};
