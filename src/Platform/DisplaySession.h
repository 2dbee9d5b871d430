#pragma once

#include <QString>

// Which display server the user's session runs, and so which back ends reach other programs. A
// Wayland session is taken as one even when Qt itself runs on its X11 compatibility server: keys
// synthesised or grabbed there would reach only the few programs that run on it too. Without a
// screen (Qt's offscreen platform) the X11 back ends stand, which answer that they reach nothing.
class DisplaySession {
public:
    enum class Kind { x11, wayland };

    struct Environment {
        QString waylandDisplay; // WAYLAND_DISPLAY
        QString sessionType; // XDG_SESSION_TYPE
        QString qtPlatform; // QGuiApplication::platformName(), empty before there is one
    };

    static Kind kindOf(const Environment& environment);
    // This process's session, from its environment and Qt's platform.
    static Kind current();
    static Environment currentEnvironment();
};
