/*
 * Owns the X11 CLIPBOARD selection and hands its contents over slowly by incremental (INCR)
 * transfers. A request is answered at once with an INCR property; the reader's deletion of it
 * starts the schedule, the due chunk is written to the same property, and the next deletion starts
 * the wait for the chunk after. The constructor uses the connection until it starts the thread,
 * which then has it and the transfers to itself until stopServing() joins it.
 */
#include "X11TricklingOwner.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Waits for the server's reply and creates the atom if it does not exist yet; XCB_ATOM_NONE when
// the request fails.
xcb_atom_t intern(xcb_connection_t* connection, const QByteArray& name)
{
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

X11TricklingOwner::X11TricklingOwner(const QByteArray& target, TricklePace pace)
    : TricklingOwner(pace)
    , m_connection(xcb_connect(nullptr, nullptr))
{
    // xcb_connect() returns an object even on failure, so the destructor can disconnect it in
    // either case.
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // The window is never mapped; it only gives the selection an owner.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    m_target = intern(m_connection, target);
    m_targets = intern(m_connection, "TARGETS");
    m_incr = intern(m_connection, "INCR");
    xcb_set_selection_owner(m_connection, window, intern(m_connection, "CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    // Set before the thread starts, so that a SelectionClear handled there is not overwritten.
    m_owner = true;
    m_thread = std::thread([this] { serve(); });
}

X11TricklingOwner::~X11TricklingOwner()
{
    stopServing();
    xcb_disconnect(m_connection);
}

void X11TricklingOwner::serve()
{
    while (!stopping() && !xcb_connection_has_error(m_connection)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The top bit marks events sent by another client: 158 & 0x7f gives 30, a
            // SelectionRequest.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST)
                answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
            else if (type == XCB_PROPERTY_NOTIFY)
                taken(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
            else if (type == XCB_SELECTION_CLEAR)
                m_owner = false;
            std::free(event);
        }
        sendDueChunks();
        xcb_flush(m_connection);
        // The wait ends after 5 ms without input, so chunks that fall due meanwhile go out on the
        // next pass. Flushing comes first, or the reader would not see the chunk until later.
        waitForInput(xcb_get_file_descriptor(m_connection));
    }
}

void X11TricklingOwner::answer(const xcb_selection_request_event_t& request)
{
    // Asked for TARGETS, it lists the two atoms it answers to, without a transfer.
    if (request.target == m_targets) {
        const xcb_atom_t offered[] { m_targets, m_target };
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32, 2, offered);
        notify(request, request.property);
        return;
    }
    if (request.target != m_target) {
        // A notify without a property tells the requestor that the conversion was refused.
        notify(request, XCB_ATOM_NONE);
        return;
    }
    // The reader's deletes of the property pace the chunks.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before the property is written and announced, or a quick reader's deletion could be
    // missed and the transfer would never start.
    xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
    // The announced size is computed in 64 bits and capped: 1 byte times 100 chunks gives 100,
    // while 65536 times 65536 would overflow and becomes 4294967295.
    const uint32_t size = uint32_t(std::min<qint64>(qint64(m_pace.chunkSize) * m_pace.chunks, UINT32_MAX));
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, m_incr, 32, 1, &size);
    m_transfers.push_back({ request.requestor, request.property, TrickleSchedule(m_pace) });
    ++m_begun;
    notify(request, request.property);
}

void X11TricklingOwner::notify(const xcb_selection_request_event_t& request, unsigned property)
{
    const xcb_selection_notify_event_t event { XCB_SELECTION_NOTIFY, 0, 0, request.time, request.requestor,
                                                request.selection, request.target, property };
    xcb_send_event(m_connection, false, request.requestor, 0, reinterpret_cast<const char*>(&event));
}

void X11TricklingOwner::taken(const xcb_property_notify_event_t& notify)
{
    // This owner's own writes raise the event too, with the state for a new value.
    if (notify.state != XCB_PROPERTY_DELETE)
        return;
    for (Transfer& transfer : m_transfers) {
        // A deletion while a chunk is already scheduled does not put off its time.
        if (transfer.requestor == notify.window && transfer.property == notify.atom && !transfer.schedule.started())
            transfer.schedule.start(TrickleSchedule::Clock::now());
    }
}

void X11TricklingOwner::sendDueChunks()
{
    const auto now = TrickleSchedule::Clock::now();
    for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
        // Nothing is taken either before the time is reached or while the reader has yet to delete
        // the last chunk.
        const std::optional<QByteArray> chunk = transfer->schedule.takeDue(now);
        if (!chunk) {
            ++transfer;
            continue;
        }
        // An empty chunk ends the transfer.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property, m_target, 8,
                            uint32_t(chunk->size()), chunk->constData());
        if (!chunk->isEmpty()) {
            ++transfer;
            continue;
        }
        // With three chunks the fourth one taken is empty and gets here. The transfer counts as
        // ended once that is written, without waiting for its deletion.
        ++m_ended;
        transfer = m_transfers.erase(transfer);
    }
}
