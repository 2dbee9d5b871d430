/*
 * Asks the X server on Qt's connection whether it has XTEST, waiting for the reply on each call;
 * without such a connection the answer is false.
 */
#include "X11Accessibility.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

bool X11Accessibility::isTrusted() const
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    static constexpr char name[] = "XTEST";
    const auto cookie = xcb_query_extension(connection, std::strlen(name), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
    const bool present = reply && reply->present;
    // The caller owns the reply; freeing null after a failed query is harmless.
    std::free(reply);
    return present;
}
