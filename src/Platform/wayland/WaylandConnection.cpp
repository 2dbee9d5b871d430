/*
 * Keeps one client connection to the compositor and runs it from Qt's event loop. The constructor
 * connects and makes a round trip, so the list of globals and the seat are filled in before any
 * caller can ask for them. From then on the socket notifier drives reading and dispatching, and
 * the dispatcher's `aboutToBlock` drives flushing. Errors end up in `checkError()`, which uses the
 * notifier's enabled state as the mark of a live connection: once it is off, `flush()` does
 * nothing and `lost()` is not emitted again.
 */
#include "WaylandConnection.h"

#include "Platform/DisplaySession.h"
#include "Platform/Logging.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

WaylandConnection::WaylandConnection(const QString& socket)
{
    m_display = wl_display_connect(socket.isEmpty() ? nullptr : socket.toLocal8Bit().constData());
    if (!m_display)
        return;
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static const wl_registry_listener listener { &WaylandConnection::global, &WaylandConnection::globalRemove };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The first answer lists the globals, and the seat is bound before anyone asks for it.
    if (!roundtrip()) {
        // Proxies go before the display they belong to. The null display is what makes
        // `isConnected()` false.
        wl_registry_destroy(m_registry);
        m_registry = nullptr;
        wl_display_disconnect(m_display);
        m_display = nullptr;
        return;
    }
    // Made only after the round trip: a failure before this point finds no notifier in
    // `checkError()` and emits nothing.
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
    // Requests made by event handlers and other callers go out before the thread sleeps.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &WaylandConnection::flush);
}

WaylandConnection::~WaylandConnection()
{
    // The notifier watches the descriptor that the disconnect closes, so it goes first.
    m_notifier.reset();
    if (m_seat)
        wl_seat_destroy(m_seat);
    m_seat = nullptr;
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

// Never destroyed: the services made on it may be ended after it at exit, and still talk to it.
WaylandConnection* WaylandConnection::shared()
{
    static WaylandConnection* const connection = []() -> WaylandConnection* {
        if (DisplaySession::current() != DisplaySession::Kind::wayland)
            return nullptr;
        auto made = std::make_unique<WaylandConnection>();
        if (made->isConnected())
            return made.release();
        qCWarning(lcPlatform) << "No Wayland compositor could be reached:" << std::strerror(errno);
        return nullptr;
    }();
    return connection;
}

bool WaylandConnection::offers(const wl_interface* interface) const
{
    return std::any_of(m_globals.begin(), m_globals.end(),
                       [interface](const Global& global) { return global.interface == interface->name; });
}

void* WaylandConnection::bindGlobal(const wl_interface* interface, uint32_t maxVersion)
{
    for (const Global& global : m_globals) {
        // Asking for more than the announced version is a protocol error, hence the minimum:
        // announced 1 with `maxVersion` 2 binds 1, announced 4 binds 2.
        if (global.interface == interface->name)
            return wl_registry_bind(m_registry, global.name, interface, std::min(global.version, maxVersion));
    }
    return nullptr;
}

void WaylandConnection::global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    // The string is only valid during the callback, so it is copied.
    self->m_globals.append({ name, QByteArray(interface), version });
    if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(self->m_registry, name, &wl_seat_interface, 1));
}

void WaylandConnection::globalRemove(void* data, wl_registry*, uint32_t name)
{
    auto* self = static_cast<WaylandConnection*>(data);
    self->m_globals.removeIf([name](const Global& global) { return global.name == name; });
}

void WaylandConnection::flush()
{
    if (m_display && m_notifier && m_notifier->isEnabled())
        wl_display_flush(m_display);
}

bool WaylandConnection::roundtrip()
{
    const bool answered = wl_display_roundtrip(m_display) >= 0;
    checkError();
    return answered;
}

void WaylandConnection::readEvents()
{
    // The socket is readable, so the read does not block.
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    // Reading only queues the events and completes the prepared read; their handlers run in
    // `dispatchPending()`.
    if (wl_display_read_events(m_display) < 0) {
        checkError();
        return;
    }
    dispatchPending();
}

void WaylandConnection::dispatchPending()
{
    wl_display_dispatch_pending(m_display);
    checkError();
}

void WaylandConnection::checkError()
{
    const int error = wl_display_get_error(m_display);
    if (error == 0)
        return;
    if (m_notifier && m_notifier->isEnabled()) {
        qCWarning(lcPlatform) << "The Wayland connection ended:" << std::strerror(error);
        // A display error is permanent and a dead socket stays readable, so the notifier would
        // fire without end. It is disabled before the signal, so that a slot calling back into
        // `roundtrip()` does not emit it again.
        m_notifier->setEnabled(false);
        Q_EMIT lost();
    }
}
