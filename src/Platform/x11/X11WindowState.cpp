/*
 * Tells the X11 window manager about the application's own windows over Qt's connection, in two
 * ways. Before a window is shown, its list of states is written straight onto it as a property.
 * Once it is shown, changes go as client messages to the root window, and the window manager
 * carries them out.
 */
#include "X11WindowState.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's reply on every call, as no atom is kept. The `false` has the server
// create a name it does not know yet, so None comes back only when the request fails.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, false, uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The geometry reply names the root of the window's own screen; without a reply the first screen's
// root stands in.
xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    return reply ? reply->root : xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Sends the window manager a request about one of our windows.
void sendToWindowManager(xcb_connection_t* c, QWindow* window, const char* type, std::array<uint32_t, 4> data)
{
    const auto id = xcb_window_t(window->winId());
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, type);
    // Fills four of the five data words; the fifth stays zero from the initialisation above.
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(c, false, rootOf(c, id),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Asks the window manager to add or remove up to two states of a shown window.
void sendState(QWindow* window, bool add, const char* first, const char* second)
{
    // For example, keeping a window above sends { 1, the ABOVE atom, 0, 1 }, the 0 being None for
    // the missing second state.
    xcb_connection_t* const c = connection();
    if (!c || !window)
        return;
    // _NET_WM_STATE_ADD / _REMOVE; source 1: a normal application asks.
    sendToWindowManager(c, window, "_NET_WM_STATE",
                        { add ? 1u : 0u, atom(c, first), second ? atom(c, second) : xcb_atom_t(XCB_ATOM_NONE), 1u });
}

} // namespace

namespace X11WindowState {

void prepareForMapping(QWindow* window, bool above)
{
    xcb_connection_t* const c = connection();
    if (!c || !window)
        return;
    std::vector<xcb_atom_t> states { atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER") };
    if (above)
        states.push_back(atom(c, "_NET_WM_STATE_ABOVE"));
    // Replaces the whole list, so a state left out here is cleared. The length counts 32-bit
    // atoms, not bytes: 2, or 3 with `above`.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom(c, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, uint32_t(states.size()), states.data());
    xcb_flush(c);
}

void setKeptAbove(QWindow* window, bool above)
{
    sendState(window, above, "_NET_WM_STATE_ABOVE", nullptr);
}

void setSkippedByTaskbarAndPager(QWindow* window)
{
    sendState(window, true, "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
}

void cancelMove(QWindow* window)
{
    xcb_connection_t* const c = connection();
    if (!c || !window)
        return;
    // The message's third word is its direction, where 11 means cancel; the first two would be a
    // pointer position.
    constexpr uint32_t moveResizeCancel = 11;
    sendToWindowManager(c, window, "_NET_WM_MOVERESIZE", { 0, 0, moveResizeCancel, 0 });
}

} // namespace X11WindowState
