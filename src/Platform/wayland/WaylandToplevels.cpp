/*
 * Mirrors the compositor's list of open windows, one entry for each handle. Events for a window
 * collect in the entry's pending half, and done() copies them to the current half, the only one
 * that active() and activate() look at. toplevel() adds entries and closed() removes them.
 * activeChanged is emitted from done() and closed(), while events are being dispatched. The static
 * callbacks receive the object as their data pointer, so it must outlive its handles.
 */
#include "WaylandToplevels.h"

#include "WaylandConnection.h"

#include <wayland-client.h>
#include "wayland/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {
// A newer version could send events that the listener tables here have no entry for.
constexpr uint32_t supportedVersion = 3;
} // namespace

WaylandToplevels::WaylandToplevels(WaylandConnection& connection)
    : m_connection(connection)
{
    m_manager = connection.bind<zwlr_foreign_toplevel_manager_v1>(&zwlr_foreign_toplevel_manager_v1_interface, supportedVersion);
    // Without the manager the list stays empty, so active() finds nothing and activate() returns
    // false.
    if (!m_manager)
        return;
    static const zwlr_foreign_toplevel_manager_v1_listener listener { &WaylandToplevels::toplevel, &WaylandToplevels::finished };
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
    // The windows open now arrive at once, each with its state.
    connection.roundtrip();
}

WaylandToplevels::~WaylandToplevels()
{
    // Handles are objects of their own that destroying the manager would not free.
    for (zwlr_foreign_toplevel_handle_v1* handle : m_toplevels.keys())
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    // Destroy requests are only buffered until a flush.
    m_connection.flush();
}

// Never destroyed, like the connection it lives on.
WaylandToplevels* WaylandToplevels::shared()
{
    // Runs once, and a failure is remembered as well: a null result is not tried again.
    static WaylandToplevels* const toplevels = []() -> WaylandToplevels* {
        WaylandConnection* connection = WaylandConnection::shared();
        auto made = connection ? std::make_unique<WaylandToplevels>(*connection) : nullptr;
        return made && made->isAvailable() ? made.release() : nullptr;
    }();
    return toplevels;
}

std::optional<WaylandToplevels::Toplevel> WaylandToplevels::active() const
{
    for (const Entry& entry : m_toplevels) {
        if (entry.current.activated)
            return entry.current;
    }
    return std::nullopt;
}

bool WaylandToplevels::activate(quint32 id)
{
    for (auto it = m_toplevels.cbegin(); it != m_toplevels.cend(); ++it) {
        if (it->current.id != id)
            continue;
        // True means that the request was sent, not that the window is active; that shows later
        // through state() and done().
        zwlr_foreign_toplevel_handle_v1_activate(it.key(), m_connection.seat());
        m_connection.flush();
        return true;
    }
    return false;
}

void WaylandToplevels::toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
{
    static const zwlr_foreign_toplevel_handle_v1_listener listener {
        &WaylandToplevels::title, &WaylandToplevels::appId, &WaylandToplevels::outputEnter, &WaylandToplevels::outputLeave,
        &WaylandToplevels::state, &WaylandToplevels::done, &WaylandToplevels::closed, &WaylandToplevels::parent,
    };
    auto* self = static_cast<WaylandToplevels*>(data);
    // Callers get this number rather than the handle, whose address may be reused once the window
    // has closed.
    const quint32 id = self->m_nextId++;
    // Both halves carry the id, because done() overwrites the current one whole.
    self->m_toplevels.insert(handle, Entry { Toplevel { id, {}, {}, false }, Toplevel { id, {}, {}, false } });
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, data);
}

void WaylandToplevels::finished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
{
    auto* self = static_cast<WaylandToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    // Keeps the destructor from destroying the manager a second time. Windows already listed stay.
    self->m_manager = nullptr;
}

void WaylandToplevels::title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title)
{
    static_cast<WaylandToplevels*>(data)->m_toplevels[handle].pending.title = QString::fromUtf8(title);
}

void WaylandToplevels::appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId)
{
    static_cast<WaylandToplevels*>(data)->m_toplevels[handle].pending.appId = QString::fromUtf8(appId);
}

// Unused, but the table needs an entry: libwayland aborts on an event whose handler is null.
void WaylandToplevels::outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }

void WaylandToplevels::outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) { }

void WaylandToplevels::state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states)
{
    // The event lists every state that holds now, so a missing value means no longer active. The
    // array's size is in bytes: 8 bytes are two states.
    bool activated = false;
    const auto* values = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
        activated = activated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    static_cast<WaylandToplevels*>(data)->m_toplevels[handle].pending.activated = activated;
}

// The compositor's changes of one window apply together.
void WaylandToplevels::done(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WaylandToplevels*>(data);
    Entry& entry = self->m_toplevels[handle];
    // Taken before the copy, so it catches a window losing the activation as well as one gaining
    // it, and also a new title of the active window. A switch between two windows can therefore
    // emit twice, and in between active() may find none.
    const bool concernsActive = entry.current.activated || entry.pending.activated;
    entry.current = entry.pending;
    if (concernsActive)
        Q_EMIT self->activeChanged();
}

void WaylandToplevels::closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
{
    auto* self = static_cast<WaylandToplevels*>(data);
    // Read before the removal, while the signal comes after it, so a slot that calls active() no
    // longer finds the closed window.
    const bool wasActive = self->m_toplevels.value(handle).current.activated;
    self->m_toplevels.remove(handle);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (wasActive)
        Q_EMIT self->activeChanged();
}

void WaylandToplevels::parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) { }
