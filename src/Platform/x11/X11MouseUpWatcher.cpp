/*
 * Listens for raw button releases on a private X connection and turns them into a Qt signal. The
 * constructor connects, selects the events and only then creates the socket notifier, whose
 * presence means that watching works. From then on the notifier wakes readEvents() whenever the
 * server has sent something.
 */
#include "X11MouseUpWatcher.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <memory>

namespace {

// XCB allocates replies, errors and events with malloc and leaves freeing them to the caller.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template<typename T>
using XcbPointer = std::unique_ptr<T, FreeDeleter>;

constexpr uint32_t leftButton = 1;

} // namespace

X11MouseUpWatcher::X11MouseUpWatcher()
{
    // Other platforms (offscreen, Wayland) have no X display of their own to watch.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // XCB returns an object even when connecting fails, and that too must be disconnected, so the
    // destructor tests only the pointer.
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection) || !selectRawReleases())
        return;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11MouseUpWatcher::readEvents);
}

X11MouseUpWatcher::~X11MouseUpWatcher()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11MouseUpWatcher::selectRawReleases()
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_input_id);
    if (!extension || !extension->present)
        return false;
    // Generic events of different extensions share one response type; the opcode tells them apart
    // in readEvents().
    m_opcode = extension->major_opcode;
    // Raw events are sent regardless of grabs from version 2.1 on.
    const XcbPointer<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr));
    // 2.0 is turned down, while 2.1 and a major version above 2 pass.
    if (!version || (version->major_version == 2 && version->minor_version < 1) || version->major_version < 2)
        return false;
    // The request expects the mask words right behind the head, whose 1 is their number.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // The request has no reply; the checked form waits until the server has accepted or refused
    // it.
    const XcbPointer<xcb_generic_error_t> error(
        xcb_request_check(m_connection, xcb_input_xi_select_events_checked(m_connection, root, 1, &selection.head)));
    return !error;
}

void X11MouseUpWatcher::readEvents()
{
    bool released = false;
    // Reads until nothing is left: events already in XCB's queue would not wake the notifier
    // again.
    while (const XcbPointer<xcb_generic_event_t> event { xcb_poll_for_event(m_connection) }) {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            continue;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
        if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE)
            continue;
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_release_event_t*>(event.get());
        released = released || raw->detail == leftButton;
    }
    // Left releases read in one go give a single signal, sent once the queue is empty.
    if (released)
        Q_EMIT leftMouseUp();
}
