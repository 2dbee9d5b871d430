/*
 * Watches one root window property through Qt's event stream and passes each change on to a
 * notifier. The constructor makes sure the server reports property changes and then installs the
 * native event filter, which picks out the matching events and leaves them for Qt to handle.
 */
#include "X11RootPropertyWatcher.h"

#include "Xcb.h"
#include "Platform/ChangeNotifier.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstring>

X11RootPropertyWatcher::X11RootPropertyWatcher(const char* property, ChangeNotifier& notifier)
    : m_notifier(notifier)
{
    xcb_connection_t* connection = Xcb::qtConnection();
    if (!connection)
        return;
    // The atom is created if it does not exist yet, so a property first set later is still
    // recognised.
    const Xcb::Pointer<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(property)), property), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const Xcb::Pointer<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    if (!atom || !attributes)
        return;
    // The event mask is this connection's own and Qt's: add to it, never take from it.
    if (!(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        // The request replaces the whole mask, so the bits already selected are sent again with
        // the new one.
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
    // Set only when the filter is about to be installed: a zero root tells the destructor there is
    // nothing to remove.
    m_root = root;
    m_property = atom->atom;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11RootPropertyWatcher::~X11RootPropertyWatcher()
{
    if (m_root && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11RootPropertyWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    if (change->window != m_root || change->atom != m_property)
        return false;
    // Stored before notifying, so a listener that asks for the last change gets this one. A
    // deletion of the property counts as a change too.
    m_lastChange = change->time;
    m_notifier.notify();
    return false;
}
