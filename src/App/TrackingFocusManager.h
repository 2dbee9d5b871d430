#pragma once

#include "Model/FocusManager.h"
#include "Platform/Accessibility.h"

#include <QObject>
#include <QTimer>

// The focus manager of the running application: ten times a second it notes the front application
// when it is not this program, with its focused element, so that while Quorvel's own panel is in
// front the application the user worked in stays the paste target and the source of copies.
// Accessibility adds the focused window's and element's details to the source of each copy.
// Main thread only.
class TrackingFocusManager : public QObject, public FocusManager {
    Q_OBJECT
public:
    // The installed focus manager when it is this kind; null otherwise.
    static TrackingFocusManager* installed();

    // Ticks every 0.1 s until `stopMonitoring` (the shell calls it at termination).
    void startMonitoring();
    void stopMonitoring();
    // Holds the ticks while the capture waits for a copy; resuming restarts them.
    void suspendMonitoring();
    void resumeMonitoring();
    bool isMonitoring() const { return m_timer.isActive(); }

    // One tick.
    void updateFrontApp();
    // Takes the application unless it is absent or this program; its focused element is not read.
    void setLastUserApp(const std::optional<RunningApplication>& application);

    // The front application unless it is this program; else the last application the user worked in.
    std::optional<RunningApplication> currentTargetApp() const override;
    const std::optional<RunningApplication>& lastUserApp() const { return m_lastUserApp; }
    // The focused element of the last application as last read; null when none.
    const AccessibleElementRef& capturedFocusedElement() const { return m_capturedFocusedElement; }

    static constexpr std::chrono::milliseconds tickInterval { 100 };

Q_SIGNALS:
    void lastUserAppChanged();

protected:
    AccessibilityContext accessibilityContext(const RunningApplication& application) const override;

private:
    void captureFocusedElement(const RunningApplication& application);

    QTimer m_timer;
    bool m_resumeTicks = false;
    std::optional<RunningApplication> m_lastUserApp;
    AccessibleElementRef m_capturedFocusedElement;
};
