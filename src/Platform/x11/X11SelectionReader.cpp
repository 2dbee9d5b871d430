/*
 * Reads an X selection on a connection and window of its own, giving up when the owner takes too
 * long. A request goes through convert(), which asks the owner, waits for its answer in waitFor()
 * and fetches the data with takeProperty(); large data then follows in chunks through
 * readIncrementally(). One reader serves one request at a time, and borrow() lends each idle
 * reader to a single borrower, so threads do not share one.
 */
#include "X11SelectionReader.h"

#include "Xcb.h"
#include "Platform/TransferDeadline.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QSet>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

template<typename T>
using XcbPointer = Xcb::Pointer<T>;

constexpr uint8_t selectionNotify = XCB_SELECTION_NOTIFY;
constexpr uint8_t propertyNotify = XCB_PROPERTY_NOTIFY;

} // namespace

// A property's value as fetched in one piece. The format is the width of its items in bits, while
// the data is kept as plain bytes.
struct X11SelectionReader::Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    QByteArray data;
};

X11SelectionReader::X11SelectionReader(std::chrono::milliseconds patience, const QByteArray& selection)
    : m_patience(patience)
    , m_selectionName(selection)
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    // Chunks of a large transfer are announced only by property changes, so these must be
    // selected. The selection's answer itself needs no mask.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    // The bits a client may choose itself in its resource ids; the remaining ones identify the
    // client.
    m_resourceMask = xcb_get_setup(m_connection)->resource_id_mask;
    m_selection = atom(selection);
    // All asked for before any answer is read: one round trip rather than one per property.
    std::array<xcb_intern_atom_cookie_t, std::tuple_size_v<decltype(m_properties)>> cookies {};
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const QByteArray name = "QUORVEL_SELECTION_" + QByteArray::number(qulonglong(i));
        cookies[i] = xcb_intern_atom(m_connection, false, uint16_t(name.size()), name.constData());
    }
    bool hasProperties = true;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        // Goes on after a failure, so that no reply is left waiting in XCB's queue.
        const XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        m_properties[i] = reply ? reply->atom : 0;
        hasProperties = hasProperties && m_properties[i];
    }
    m_incr = atom("INCR");
    // The window id is stored only once every atom is known, as requests depend on them all.
    if (m_selection && hasProperties && m_incr)
        m_window = window;
}

X11SelectionReader::~X11SelectionReader() { xcb_disconnect(m_connection); }

std::shared_ptr<X11SelectionReader> X11SelectionReader::borrow(std::chrono::milliseconds patience, const QByteArray& selection)
{
    static std::mutex mutex;
    static std::vector<std::unique_ptr<X11SelectionReader>> idle;
    std::unique_ptr<X11SelectionReader> reader;
    {
        // The lock covers only the search. A new reader is made outside it, so connecting to the
        // server does not hold up other borrowers.
        const std::lock_guard lock(mutex);
        const auto match = std::find_if(idle.begin(), idle.end(), [&](const std::unique_ptr<X11SelectionReader>& candidate) {
            // Both values are fixed when a reader is made, so only an exact match can be used
            // again.
            return candidate->m_patience == patience && candidate->m_selectionName == selection;
        });
        if (match != idle.end()) {
            reader = std::move(*match);
            idle.erase(match);
        }
    }
    if (!reader)
        reader = std::make_unique<X11SelectionReader>(patience, selection);
    // The deleter puts the reader back among the idle ones instead of destroying it, which keeps
    // the connection open for the next borrower. The list thus grows only to the largest number
    // lent out at once.
    return { reader.release(), [](X11SelectionReader* returned) {
                const std::lock_guard lock(mutex);
                idle.emplace_back(returned);
            } };
}

// Waits for one round trip to the X server, without a time limit; the selection's owner has no
// part in it. Returns 0 on failure.
unsigned X11SelectionReader::atom(const QByteArray& name)
{
    const auto cookie = xcb_intern_atom(m_connection, false, uint16_t(name.size()), name.constData());
    const XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    return reply ? reply->atom : 0;
}

std::optional<QList<QByteArray>> X11SelectionReader::atomNames(const std::vector<unsigned>& atoms,
    std::chrono::steady_clock::time_point deadline)
{
    // All asked for before any answer is read: one round trip however many there are.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(atoms.size());
    for (const unsigned atom : atoms)
        cookies.push_back(xcb_get_atom_name(m_connection, atom));
    // Polling for replies does not send buffered requests, so without this the wait could run out
    // with nothing asked.
    xcb_flush(m_connection);
    QList<QByteArray> names;
    names.reserve(qsizetype(atoms.size()));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        while (!xcb_poll_for_reply(m_connection, cookies[i].sequence, &answer, &error)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            // One deadline serves the whole list, so each wait gets only what the earlier ones
            // left over. Less than a millisecond left rounds down to 0 and ends the wait.
            if (left.count() <= 0 || xcb_connection_has_error(m_connection) || poll(&descriptor, 1, int(left.count())) <= 0) {
                // Tells XCB to drop the answers still to come; otherwise they would be kept for a
                // reader that has given up.
                for (std::size_t rest = i; rest < cookies.size(); ++rest)
                    xcb_discard_reply(m_connection, cookies[rest].sequence);
                return std::nullopt;
            }
        }
        std::free(error);
        const XcbPointer<xcb_get_atom_name_reply_t> reply(static_cast<xcb_get_atom_name_reply_t*>(answer));
        // The name has no terminating zero, so its length is passed. An atom without a name gives
        // an empty entry, which targets() skips.
        names << (reply ? QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())) : QByteArray());
    }
    return names;
}

unsigned X11SelectionReader::owner()
{
    if (!isConnected())
        return XCB_WINDOW_NONE;
    const XcbPointer<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

// Compares the ids without the bits a client picks itself. With a mask of 0x001fffff, 0x03a00007
// and 0x03a0001c both leave 0x03a00000 and so belong to one client.
bool X11SelectionReader::sameClient(unsigned window, unsigned other) const
{
    return window != XCB_WINDOW_NONE && other != XCB_WINDOW_NONE && (window & ~m_resourceMask) == (other & ~m_resourceMask);
}

// Waits for the selection's answer or for a new property value, depending on the response type;
// the target matters only for the former. Events that do not match are dropped. False means a
// refusal, a timeout or a broken connection.
bool X11SelectionReader::waitFor(int responseType, unsigned target, std::chrono::steady_clock::time_point deadline)
{
    while (!xcb_connection_has_error(m_connection)) {
        // The queue is emptied before polling the socket: events read in while a reply was awaited
        // are already here and would not wake poll().
        while (const XcbPointer<xcb_generic_event_t> event { xcb_poll_for_event(m_connection) }) {
            if ((event->response_type & 0x7f) != responseType)
                continue;
            if (responseType == selectionNotify) {
                // A late answer to an earlier request that timed out names that request's target
                // and property.
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
                // A refusal names no property, so it is matched by its target alone.
                const bool refused = notify->property == XCB_ATOM_NONE;
                if (notify->requestor == m_window && notify->selection == m_selection && notify->target == target
                    && (refused || notify->property == m_property))
                    return !refused;
            } else {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                // Our own deletions in takeProperty() are reported as well, but with another
                // state.
                if (notify->window == m_window && notify->atom == m_property && notify->state == XCB_PROPERTY_NEW_VALUE)
                    return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
        if (poll(&descriptor, 1, int(left.count())) <= 0)
            return false;
    }
    return false;
}

std::optional<X11SelectionReader::Property> X11SelectionReader::takeProperty()
{
    // Reading also deletes the property, which in a chunked transfer is the owner's sign to send
    // the next chunk. The length is counted in 32-bit units, hence the division by 4.
    const auto cookie = xcb_get_property(m_connection, true, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                         uint32_t(maxTransferSize / 4));
    const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
    // Bytes left over mean the value exceeds the limit; it is refused whole rather than cut short.
    if (!reply || reply->bytes_after > 0)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return Property { reply->type, reply->format, QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length) };
}

std::optional<X11SelectionReader::Property> X11SelectionReader::convert(unsigned target, std::chrono::milliseconds patience)
{
    if (!isConnected() || !target)
        return std::nullopt;
    // Properties are used in turn. If a request into the first times out and the same target is
    // asked for again into the second, the late answer still names the first, and waitFor() passes
    // over it.
    m_property = m_properties[m_requests++ % m_properties.size()];
    xcb_convert_selection(m_connection, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    if (!waitFor(selectionNotify, target, std::chrono::steady_clock::now() + patience))
        return std::nullopt;
    return takeProperty();
}

// A large transfer comes in chunks: each appears in the property after we deleted the last one,
// and an empty chunk ends it.
std::optional<QByteArray> X11SelectionReader::readIncrementally(const TransferDeadline& deadline, std::optional<unsigned> textType)
{
    QByteArray data;
    for (;;) {
        // The wait is worked out anew for each chunk from the bytes received so far; zero means
        // the time is used up.
        const auto wait = deadline.nextWait(m_patience, data.size());
        if (wait.count() == 0 || !waitFor(propertyNotify, XCB_ATOM_NONE, std::chrono::steady_clock::now() + wait))
            return std::nullopt;
        const auto chunk = takeProperty();
        if (!chunk)
            return std::nullopt;
        // Tested before the type, since the closing chunk carries no data to judge.
        if (chunk->data.isEmpty())
            return data;
        if (!isData(*chunk, textType) || data.size() + chunk->data.size() > maxTransferSize)
            return std::nullopt;
        data += chunk->data;
    }
}

std::optional<QStringList> X11SelectionReader::targets()
{
    const auto property = convert(atom("TARGETS"), m_patience);
    if (!property || property->type != XCB_ATOM_ATOM)
        return std::nullopt;
    // Caps how many names are asked for, however long the owner's list is. Bytes short of a whole
    // atom are left out: 10 bytes give 2 atoms.
    const auto count = std::min(property->data.size() / qsizetype(sizeof(xcb_atom_t)), qsizetype(maxTargets));
    static_assert(sizeof(unsigned) == sizeof(xcb_atom_t));
    std::vector<unsigned> atoms(std::size_t(count), 0);
    std::memcpy(atoms.data(), property->data.constData(), atoms.size() * sizeof(xcb_atom_t));
    // The names get a time limit of their own, counted from here and not from the request for the
    // list.
    const auto names = atomNames(atoms, std::chrono::steady_clock::now() + m_patience);
    if (!names)
        return std::nullopt;
    QStringList targets;
    QSet<QByteArray> seen;
    for (const QByteArray& name : *names) {
        // Keeps the owner's order, with a repeated name only at its first place.
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            targets << QString::fromLatin1(name);
        }
    }
    return targets;
}

// Text is answered in the type asked for: TEXT, which its readers take as Latin-1, in STRING.
std::optional<unsigned> X11SelectionReader::textType(const QString& target, unsigned asked)
{
    if (target == QLatin1String("TEXT"))
        return XCB_ATOM_STRING;
    static const QStringList textTargets { "UTF8_STRING", "STRING", "COMPOUND_TEXT" };
    // The prefix also covers forms with a parameter, such as "text/plain;charset=utf-8".
    if (textTargets.contains(target) || target.startsWith(QLatin1String("text/plain")))
        return asked;
    // For other targets no type is demanded, and isData() then checks only the format.
    return std::nullopt;
}

// Data comes in bytes: an answer of 16- or 32-bit items (an atom list) or, for text, of another
// type is not what was asked for.
bool X11SelectionReader::isData(const Property& property, std::optional<unsigned> textType)
{
    return property.format == 8 && (!textType || property.type == *textType);
}

std::optional<QByteArray> X11SelectionReader::read(const QString& target)
{
    const TransferDeadline deadline(target);
    const unsigned asked = atom(target.toLatin1());
    const auto property = convert(asked, deadline.nextWait(m_patience, 0));
    if (!property)
        return std::nullopt;
    const std::optional<unsigned> type = textType(target, asked);
    // Tested before isData(), which would refuse the marker for not being 8-bit data. convert()
    // has already deleted the marker, and that lets the owner start with the first chunk.
    if (property->type == m_incr)
        return readIncrementally(deadline, type);
    return isData(*property, type) ? std::optional(property->data) : std::nullopt;
}
