/*
 * The session is judged by a pure function over three strings, so any combination can be tried
 * without a real display. Signs of Wayland are looked for first, and X11 is what remains.
 */
#include "DisplaySession.h"

#include <QGuiApplication>

DisplaySession::Kind DisplaySession::kindOf(const Environment& environment)
{
    if (environment.qtPlatform.startsWith(QLatin1String("wayland")))
        return Kind::wayland;
    // Without a screen (tests, scripts) nothing is reached; the X11 back ends say so.
    if (environment.qtPlatform == QLatin1String("offscreen") || environment.qtPlatform == QLatin1String("minimal"))
        return Kind::x11;
    // This is also reached when Qt runs on xcb: with WAYLAND_DISPLAY=wayland-0 the answer is still
    // Wayland.
    if (!environment.waylandDisplay.isEmpty())
        return Kind::wayland;
    if (environment.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
        return Kind::wayland;
    return Kind::x11;
}

DisplaySession::Environment DisplaySession::currentEnvironment()
{
    return { qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE"),
             QGuiApplication::instance() ? QGuiApplication::platformName() : QString() };
}

DisplaySession::Kind DisplaySession::current() { return kindOf(currentEnvironment()); }
