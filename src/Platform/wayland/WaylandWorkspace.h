#pragma once

#include "Platform/DesktopWorkspace.h"

#include <functional>

class WaylandToplevels;

// The desktop's applications under Wayland: the active window from the compositor's window list
// where it offers one (wlroots), its application id naming the desktop entry; else the program of
// the element that accessibility (AT-SPI) says has the focus. Wayland names no process of a window:
// the process is ours while one of our windows has the keyboard, else the focused element's when
// its program is that same application. The window list tells when the active window changes.
class WaylandWorkspace : public DesktopWorkspace {
public:
    // `focusedProcess`: the process of the element with the keyboard focus, 0 when unknown.
    WaylandWorkspace(WaylandToplevels* toplevels, std::function<qint64()> focusedProcess);

    std::optional<RunningApplication> frontmostApplication() const override;
    // Through the window list; without one, only waits for the keyboard to come back (true).
    bool activate(const RunningApplication& application) override;

private:
    std::optional<RunningApplication> focusedApplication() const;
    qint64 processOf(const QString& appId) const;

    WaylandToplevels* m_toplevels;
    std::function<qint64()> m_focusedProcess;
};
