/*
 * Reads and offers the clipboard and primary selection through the data-control protocol.
 * Compositor events update the tracker on the main thread, and `publishOffers()` copies its state
 * into the mutex-guarded `Offers`, which readers on other threads check before they ask for data.
 * A write makes a source whose contents stay in `m_sources` until the compositor cancels it, and
 * `send()` passes the requested bytes to a pool thread. `changed()` is emitted after the mutex is
 * released, as a slot may read at once and take it again.
 */
#include "WaylandDataControl.h"

#include "WaylandConnection.h"
#include "Platform/TransferDeadline.h"

#include <QThreadPool>

#include <wayland-client.h>
#include "wayland/wlr-data-control-unstable-v1-client-protocol.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <array>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// The highest version we bind. Version 1 has no primary selection, but its clipboard still works,
// so a compositor that offers only that is accepted.
constexpr uint32_t primarySelectionVersion = 2;
// How long a program that asked for our contents may take nothing before it is given up.
constexpr std::chrono::seconds readerPatience { 5 };

std::size_t index(DataOfferTracker::Selection selection) { return selection == DataOfferTracker::Selection::clipboard ? 0 : 1; }

// Reads the pipe to its end; none when a chunk takes longer than `patience`, the whole longer than
// its deadline, or it grows too large.
std::optional<QByteArray> readToEnd(int fd, std::chrono::milliseconds patience, const TransferDeadline& deadline)
{
    QByteArray result;
    char buffer[65536];
    for (;;) {
        const auto wait = deadline.nextWait(patience, result.size());
        pollfd ready { fd, POLLIN, 0 };
        // With no time left the poll is skipped and counts as a timeout; a negative wait passed to
        // `poll` would mean waiting forever.
        const int polled = wait.count() > 0 ? poll(&ready, 1, int(wait.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        // A timeout and a failed poll end alike: what was read so far is dropped, so a caller
        // never gets truncated data.
        if (polled <= 0)
            return std::nullopt;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return result;
        // Checked before appending, so the result never exceeds the limit: exactly 536870912 bytes
        // pass, one more gives none.
        if (result.size() + count > WaylandDataControl::maxTransferSize)
            return std::nullopt;
        result.append(buffer, count);
    }
}

// Writes the bytes to a reader that may go away or stall at any time: a vanished reader ends the
// write instead of the process (SIGPIPE is held for this thread and the one it raised is taken
// back), and one that takes nothing for `patience` is given up, so that no worker waits forever.
void writeAll(int fd, const QByteArray& bytes, std::chrono::milliseconds patience)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    // A write to a broken pipe raises SIGPIPE in the writing thread, so blocking it here is
    // enough. The old mask is kept because pool threads are reused.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    // A blocking write would wait inside the kernel, where `patience` has no say.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            pollfd ready { fd, POLLOUT, 0 };
            // The wait starts anew whenever the pipe is full, so `patience` limits one stall, not
            // the whole transfer: a slow reader that keeps taking bytes is served to the end.
            if (poll(&ready, 1, int(patience.count())) > 0)
                continue;
            break;
        }
        if (count <= 0) {
            // The zero timeout takes a pending SIGPIPE without waiting, and returns at once if the
            // write failed for another reason. Left pending, the signal would be delivered when
            // the mask is restored.
            const timespec now {};
            sigtimedwait(&pipeSignal, nullptr, &now);
            break;
        }
        written += count;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(fd);
}

} // namespace

// Held by shared pointer from the control and from each reader of another program's offer, so a
// reader may outlive the control. The mutex guards all the other fields.
struct WaylandDataControl::Offers {
    std::mutex mutex;
    // Null once the control is gone.
    wl_display* display = nullptr;
    // By selection: the offer of another program's contents (null: none, or ours), with the change
    // it came with, as an offer's address may be taken again by a later one.
    std::array<std::pair<zwlr_data_control_offer_v1*, qint64>, 2> current {};
    std::array<QStringList, 2> types;

    // A receive request goes out only while the offer holds the selection: one that was replaced
    // may be destroyed at any time.
    std::optional<QByteArray> receive(std::size_t selection, std::pair<zwlr_data_control_offer_v1*, qint64> offer,
                                      const QString& mimeType, std::chrono::milliseconds patience)
    {
        const TransferDeadline deadline(mimeType);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        {
            // Offers are destroyed under this same lock, so the one checked here is still alive
            // when the request is made. The slow reading happens after the lock is released and
            // does not hold up the main thread.
            const std::lock_guard lock(mutex);
            // Address and change count must both match: a reader made for change 7 is refused once
            // the selection stands at change 9, even if the new offer has the same address.
            if (!display || current[selection] != offer || !types[selection].contains(mimeType)) {
                ::close(fds[0]);
                ::close(fds[1]);
                return std::nullopt;
            }
            zwlr_data_control_offer_v1_receive(offer.first, mimeType.toUtf8().constData(), fds[1]);
            // Sent now, as this thread is about to wait for the answer and the main thread may be
            // asleep.
            wl_display_flush(display);
        }
        ::close(fds[1]);
        // Our copy of the write end is closed by now; while it stayed open, the pipe would never
        // report its end.
        const auto bytes = readToEnd(fds[0], patience, deadline);
        ::close(fds[0]);
        return bytes;
    }
};

WaylandDataControl::WaylandDataControl(WaylandConnection& connection)
    : m_connection(connection)
    , m_offers(std::make_shared<Offers>())
{
    m_offers->display = connection.display();
    m_manager = connection.bind<zwlr_data_control_manager_v1>(&zwlr_data_control_manager_v1_interface, primarySelectionVersion);
    // `m_device` stays null here, which `isAvailable()` reports.
    if (!m_manager || !connection.seat())
        return;
    static const zwlr_data_control_device_v1_listener listener {
        &WaylandDataControl::dataOffer, &WaylandDataControl::selectionEvent, &WaylandDataControl::finished,
        &WaylandDataControl::primarySelectionEvent,
    };
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, connection.seat());
    zwlr_data_control_device_v1_add_listener(m_device, &listener, this);
    // The current selections arrive at once: the first change count already tells them.
    connection.roundtrip();
}

WaylandDataControl::~WaylandDataControl()
{
    // Waits for a reader in the middle of its request. Later ones find the display null and return
    // none, without touching the objects destroyed below.
    const std::lock_guard lock(m_offers->mutex);
    m_offers->display = nullptr;
    for (DataOfferTracker::Offer offer : m_tracker.offers())
        zwlr_data_control_offer_v1_destroy(static_cast<zwlr_data_control_offer_v1*>(offer));
    for (zwlr_data_control_source_v1* source : m_sources.keys())
        zwlr_data_control_source_v1_destroy(source);
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    m_connection.flush();
}

// Never destroyed, like the connection it lives on.
WaylandDataControl* WaylandDataControl::shared()
{
    static WaylandDataControl* const control = []() -> WaylandDataControl* {
        WaylandConnection* connection = WaylandConnection::shared();
        auto made = connection ? std::make_unique<WaylandDataControl>(*connection) : nullptr;
        // A control without a device is deleted here, and the null is kept: later calls do not try
        // again.
        return made && made->isAvailable() ? made.release() : nullptr;
    }();
    return control;
}

bool WaylandDataControl::hasPrimarySelection() const
{
    return m_device && m_primaryReported;
}

QStringList WaylandDataControl::types(Selection selection) const
{
    if (!m_tracker.isOwn(selection))
        return m_tracker.types(selection);
    QStringList result;
    for (const auto& [type, bytes] : ownContents(selection))
        result << type;
    return result;
}

WaylandDataControl::Reader WaylandDataControl::reader(Selection selection, std::chrono::milliseconds patience) const
{
    if (m_tracker.isOwn(selection)) {
        // The contents are captured by value, so a later write or a cancelled source does not
        // change what this reader returns.
        return [contents = ownContents(selection)](const QString& mimeType) -> std::optional<QByteArray> {
            for (const auto& [type, bytes] : contents) {
                if (type == mimeType)
                    return bytes;
            }
            return std::nullopt;
        };
    }
    const std::pair offer { static_cast<zwlr_data_control_offer_v1*>(m_tracker.offer(selection)), m_tracker.changeCount(selection) };
    // Captures the shared `Offers` and not `this`, as the reader may run on another thread or
    // after the control is gone.
    return [offers = m_offers, selection = index(selection), offer, patience](const QString& mimeType) {
        return offers->receive(selection, offer, mimeType, patience);
    };
}

void WaylandDataControl::write(Selection selection, const Contents& contents)
{
    if (!m_device || (selection == Selection::primary && !hasPrimarySelection()))
        return;
    static const zwlr_data_control_source_v1_listener listener { &WaylandDataControl::send, &WaylandDataControl::cancelled };
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(source, &listener, this);
    for (const auto& [type, bytes] : contents)
        zwlr_data_control_source_v1_offer(source, type.toUtf8().constData());
    // `send()` looks the bytes up here when a program asks for them, so they are stored before the
    // request goes out.
    m_sources.insert(source, contents);
    if (selection == Selection::clipboard)
        zwlr_data_control_device_v1_set_selection(m_device, source);
    else
        zwlr_data_control_device_v1_set_primary_selection(m_device, source);
    {
        const std::lock_guard lock(m_offers->mutex);
        m_tracker.ownSourceSet(selection, source);
        publishOffers();
    }
    m_connection.flush();
    Q_EMIT changed(selection);
}

void WaylandDataControl::dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    // A new offer belongs to no selection yet: its types follow one by one, and then a selection
    // event names it.
    static const zwlr_data_control_offer_v1_listener listener { &WaylandDataControl::offerType };
    static_cast<WaylandDataControl*>(data)->m_tracker.introduce(offer);
    zwlr_data_control_offer_v1_add_listener(offer, &listener, data);
}

void WaylandDataControl::offerType(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType)
{
    static_cast<WaylandDataControl*>(data)->m_tracker.addType(offer, QString::fromUtf8(mimeType));
}

void WaylandDataControl::selectionEvent(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    static_cast<WaylandDataControl*>(data)->select(Selection::clipboard, offer);
}

void WaylandDataControl::primarySelectionEvent(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    // Set before `select()` emits the change, so that a slot already sees `hasPrimarySelection()`
    // as true.
    self->m_primaryReported = true;
    self->select(Selection::primary, offer);
}

void WaylandDataControl::select(Selection selection, zwlr_data_control_offer_v1* offer)
{
    // Asked before the tracker moves on. For a selection of ours `write()` has already emitted the
    // change, so the compositor's event is not announced a second time.
    const bool own = m_tracker.isOwn(selection);
    {
        const std::lock_guard lock(m_offers->mutex);
        for (DataOfferTracker::Offer released : m_tracker.select(selection, offer))
            zwlr_data_control_offer_v1_destroy(static_cast<zwlr_data_control_offer_v1*>(released));
        // Published under the same lock as the destruction above, so no reader can match an offer
        // that is gone.
        publishOffers();
    }
    if (!own)
        Q_EMIT changed(selection);
}

void WaylandDataControl::publishOffers()
{
    for (const Selection selection : { Selection::clipboard, Selection::primary }) {
        m_offers->current[index(selection)] = { static_cast<zwlr_data_control_offer_v1*>(m_tracker.offer(selection)),
                                                m_tracker.changeCount(selection) };
        m_offers->types[index(selection)] = m_tracker.types(selection);
    }
}

void WaylandDataControl::finished(void* data, zwlr_data_control_device_v1* device)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    zwlr_data_control_device_v1_destroy(device);
    // With the device null, `write()` returns early and the destructor does not destroy it twice.
    self->m_device = nullptr;
}

void WaylandDataControl::send(void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    const QString type = QString::fromUtf8(mimeType);
    // A source that is not in the map gives an empty list, and the descriptor is then just closed.
    for (const auto& [offered, bytes] : self->m_sources.value(source)) {
        if (offered != type)
            continue;
        // Counts the request when it is accepted, whether or not the reader takes all the bytes.
        ++self->m_fetchCount;
        // A large image must not hold the main thread while the reader takes it.
        QThreadPool::globalInstance()->start([fd, bytes = bytes] { writeAll(fd, bytes, readerPatience); });
        // The descriptor now belongs to `writeAll()`, which closes it; returning here skips the
        // close below.
        return;
    }
    ::close(fd);
}

void WaylandDataControl::cancelled(void* data, zwlr_data_control_source_v1* source)
{
    auto* self = static_cast<WaylandDataControl*>(data);
    {
        const std::lock_guard lock(self->m_offers->mutex);
        // The tracker forgets the source before it is destroyed, so `ownContents()` does not look
        // up a dead one.
        self->m_tracker.ownSourceCancelled(source);
        self->publishOffers();
    }
    self->destroySource(source);
}

WaylandDataControl::Contents WaylandDataControl::ownContents(Selection selection) const
{
    return m_sources.value(static_cast<zwlr_data_control_source_v1*>(m_tracker.ownSource(selection)));
}

void WaylandDataControl::destroySource(zwlr_data_control_source_v1* source)
{
    // Readers and pool writers already started hold their own copy of the bytes and are not
    // affected.
    m_sources.remove(source);
    zwlr_data_control_source_v1_destroy(source);
}
