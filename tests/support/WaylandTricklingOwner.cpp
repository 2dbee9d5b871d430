/*
 * Takes the Wayland clipboard on a thread of its own and feeds each reader's pipe slowly. The
 * thread connects, offers one type and sets the selection, while the constructor waits for the
 * outcome through a promise. Its loop then alternates between handling events and moving the
 * transfers on: a send event adds a transfer, and sendDueChunks() removes it at its end or when
 * its reader has gone. Proxies and lists are used by the thread without a lock, so the destructor
 * may touch them only after stopServing().
 */
#include "WaylandTricklingOwner.h"

#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// zwlr_data_control_manager_v1 version 1 (wlroots' wlr-data-control-unstable-v1.xml), written
// out: the owner needs a few of its messages and no generated code.
const wl_interface* noTypes[] { nullptr, nullptr };
// In all these tables the position of an entry is its opcode: requests must match the enums below,
// events the listener structs. In the signatures s is a string, h a file descriptor, o an object,
// n a new object's id, and a leading ? allows null.
const wl_message offerRequests[] { { "receive", "sh", noTypes }, { "destroy", "", noTypes } };
const wl_message offerEvents[] { { "offer", "s", noTypes } };
const wl_interface offerInterface { "zwlr_data_control_offer_v1", 1, 2, offerRequests, 1, offerEvents };
const wl_message sourceRequests[] { { "offer", "s", noTypes }, { "destroy", "", noTypes } };
const wl_message sourceEvents[] { { "send", "sh", noTypes }, { "cancelled", "", noTypes } };
const wl_interface sourceInterface { "zwlr_data_control_source_v1", 1, 2, sourceRequests, 2, sourceEvents };
const wl_interface* sourceTypes[] { &sourceInterface };
const wl_interface* offerTypes[] { &offerInterface };
const wl_message deviceRequests[] { { "set_selection", "?o", sourceTypes }, { "destroy", "", noTypes } };
// The type array tells libwayland which interface to give the offer proxy that it creates itself
// when data_offer arrives.
const wl_message deviceEvents[] { { "data_offer", "n", offerTypes }, { "selection", "?o", offerTypes }, { "finished", "", noTypes } };
const wl_interface deviceInterface { "zwlr_data_control_device_v1", 1, 2, deviceRequests, 3, deviceEvents };
const wl_interface* deviceTypes[] { &deviceInterface, &wl_seat_interface };
const wl_message managerRequests[] { { "create_data_source", "n", sourceTypes }, { "get_data_device", "no", deviceTypes },
                                     { "destroy", "", noTypes } };
const wl_interface managerInterface { "zwlr_data_control_manager_v1", 1, 3, managerRequests, 0, nullptr };

enum : uint32_t { createDataSource = 0, getDataDevice = 1, managerDestroy = 2 };
enum : uint32_t { setSelection = 0, deviceDestroy = 1 };
enum : uint32_t { sourceOffer = 0, sourceDestroy = 1 };
constexpr uint32_t offerDestroy = 1;

// libwayland picks the function by event opcode, so the members stand in the order of deviceEvents
// and their parameters follow its signatures. The same holds for the two structs below.
struct DeviceListener {
    void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
    void (*selection)(void*, wl_proxy*, wl_proxy*);
    void (*finished)(void*, wl_proxy*);
};
struct OfferListener {
    void (*offer)(void*, wl_proxy*, const char*);
};
struct SourceListener {
    void (*send)(void*, wl_proxy*, const char*, int32_t);
    void (*cancelled)(void*, wl_proxy*);
};

// Only the pointer to the listener is kept, so it must outlive the proxy; the callers pass static
// objects.
template<typename Listener>
void listen(wl_proxy* proxy, const Listener& listener, void* data)
{
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

} // namespace

WaylandTricklingOwner::WaylandTricklingOwner(const QByteArray& mimeType, TricklePace pace)
    : TricklingOwner(pace)
    , m_mimeType(mimeType)
{
    // Taken before the thread starts, so that the promise is not touched from two threads at once.
    std::future<bool> ready = m_ready.get_future();
    m_thread = std::thread([this] {
        // A reader that goes away ends its transfer, not the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // Blocks the signal for this thread alone. A write to a closed pipe then fails with an
        // error and leaves the signal pending, for writePending() to take.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const bool connected = connect();
        // Set before serving starts, as serve() runs until the owner is stopped and the
        // constructor must not wait for that.
        m_ready.set_value(connected);
        if (connected)
            serve();
    });
    m_owner = ready.get();
}

WaylandTricklingOwner::~WaylandTricklingOwner()
{
    // Has to come first: until the thread is joined it may still change the lists and use the
    // display.
    stopServing();
    // Transfers cut short here give their readers an end of file and are not counted as ended.
    for (const Transfer& transfer : m_transfers)
        ::close(transfer.fd);
    for (wl_proxy* offer : m_offers)
        wl_proxy_marshal_flags(offer, offerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (m_source)
        wl_proxy_marshal_flags(m_source, sourceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (m_device)
        wl_proxy_marshal_flags(m_device, deviceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (m_manager)
        wl_proxy_marshal_flags(m_manager, managerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    // The seat is bound at version 1, which has no release request, so only the local proxy is
    // destroyed.
    if (m_seat)
        wl_proxy_destroy(m_seat);
    if (m_display)
        wl_display_disconnect(m_display);
}

// Runs on the serving thread. What it created before a failure stays in the members for the
// destructor to free.
bool WaylandTricklingOwner::connect()
{
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return false;
    wl_registry* registry = wl_display_get_registry(m_display);
    static const wl_registry_listener registryListener { &WaylandTricklingOwner::global, &WaylandTricklingOwner::globalRemove };
    wl_registry_add_listener(registry, &registryListener, this);
    // global() runs within this roundtrip and fills in the manager and the seat.
    wl_display_roundtrip(m_display);
    wl_registry_destroy(registry);
    if (!m_manager || !m_seat)
        return false;
    m_device = wl_proxy_marshal_flags(m_manager, getDataDevice, &deviceInterface, 1, 0, nullptr, m_seat);
    static const DeviceListener deviceListener { &WaylandTricklingOwner::dataOffer, &WaylandTricklingOwner::selection,
                                                 &WaylandTricklingOwner::finished };
    listen(m_device, deviceListener, this);
    m_source = wl_proxy_marshal_flags(m_manager, createDataSource, &sourceInterface, 1, 0, nullptr);
    static const SourceListener sourceListener { &WaylandTricklingOwner::send, &WaylandTricklingOwner::cancelled };
    listen(m_source, sourceListener, this);
    // The source must name its type before it becomes the selection.
    wl_proxy_marshal_flags(m_source, sourceOffer, nullptr, 1, 0, m_mimeType.constData());
    wl_proxy_marshal_flags(m_device, setSelection, nullptr, 1, 0, m_source);
    // Once this returns, the compositor has handled set_selection, so a test can paste as soon as
    // the constructor is done.
    return wl_display_roundtrip(m_display) >= 0;
}

void WaylandTricklingOwner::global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* self = static_cast<WaylandTricklingOwner*>(data);
    // The first global of each kind is kept; further seats are ignored.
    if (std::strcmp(interface, managerInterface.name) == 0 && !self->m_manager)
        self->m_manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
        self->m_seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

// The compositor announces selections as offers, this owner's included. They are only collected,
// for the destructor to destroy.
void WaylandTricklingOwner::dataOffer(void* data, wl_proxy*, wl_proxy* offer)
{
    static const OfferListener offerListener { &WaylandTricklingOwner::offerType };
    listen(offer, offerListener, data);
    static_cast<WaylandTricklingOwner*>(data)->m_offers.push_back(offer);
}

// The descriptor belongs to this owner from here on. The requested type is not looked at, since
// just one is offered.
void WaylandTricklingOwner::send(void* data, wl_proxy*, const char*, int32_t fd)
{
    auto* self = static_cast<WaylandTricklingOwner*>(data);
    // A full pipe must not block the thread, which would hold up the other transfers and the join
    // in stopServing().
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    self->m_transfers.push_back({ fd, TrickleSchedule(self->m_pace), {} });
    self->m_transfers.back().schedule.start(TrickleSchedule::Clock::now());
    ++self->m_begun;
}

// Only the ownership ends; transfers already begun go on to their end.
void WaylandTricklingOwner::cancelled(void* data, wl_proxy*)
{
    static_cast<WaylandTricklingOwner*>(data)->m_owner = false;
}

void WaylandTricklingOwner::serve()
{
    while (!stopping()) {
        // Preparing to read fails while events are still queued, so those are dispatched first.
        // Each success must be paired with a read or a cancel, which is why every path below does
        // one of the two.
        while (wl_display_prepare_read(m_display) != 0)
            wl_display_dispatch_pending(m_display);
        // EAGAIN means that the socket is full; the rest goes out on a later pass.
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            return;
        }
        if (waitForInput(wl_display_get_fd(m_display))) {
            if (wl_display_read_events(m_display) < 0)
                return;
        } else {
            wl_display_cancel_read(m_display);
        }
        // Reading only queues events. This call runs the callbacks, so a transfer added by send()
        // is already seen by sendDueChunks().
        wl_display_dispatch_pending(m_display);
        sendDueChunks();
    }
}

void WaylandTricklingOwner::sendDueChunks()
{
    const auto now = TrickleSchedule::Clock::now();
    for (auto transfer = m_transfers.begin(); transfer != m_transfers.end();) {
        // The next chunk's time runs from when the one before went into the pipe.
        if (transfer->pending.isEmpty() && !transfer->schedule.allSent()) {
            if (std::optional<QByteArray> chunk = transfer->schedule.takeDue(now)) {
                // While pending holds bytes no further chunk is taken, so a full pipe holds back
                // the schedule as well.
                transfer->pending = *chunk;
                transfer->schedule.start(now);
            }
        }
        const bool open = writePending(*transfer);
        // With three chunks, taking the third makes allSent() true, and the transfer is done in
        // the pass that empties pending. The closed pipe marks the end, so the schedule's final
        // empty chunk is never taken here.
        const bool done = transfer->pending.isEmpty() && transfer->schedule.allSent();
        if (open && !done) {
            ++transfer;
            continue;
        }
        // A reader that went away early is not counted as ended.
        if (open)
            ++m_ended;
        ::close(transfer->fd);
        transfer = m_transfers.erase(transfer);
    }
}

bool WaylandTricklingOwner::writePending(Transfer& transfer)
{
    if (transfer.pending.isEmpty())
        return true;
    const ssize_t written = ::write(transfer.fd, transfer.pending.constData(), size_t(transfer.pending.size()));
    // Nothing was written; pending stays as it is and the next pass tries again.
    if (written < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (written < 0) {
        // The reader closed its end: take back the signal that the write raised.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // A zero timeout makes the call return at once even if no signal is pending, as after an
        // error other than a closed pipe.
        const timespec now {};
        sigtimedwait(&pipeSignal, nullptr, &now);
        return false;
    }
    // A write may be partial: if the pipe takes 65536 of 100000 bytes, the other 34464 stay for
    // the next pass.
    transfer.pending.remove(0, written);
    return true;
}
