#pragma once

#include <QByteArray>
#include <QStringList>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class TransferDeadline;
struct xcb_connection_t;

// Reads a selection (CLIPBOARD unless told otherwise) of another X11 client on a connection of its own, so that every
// request has a time limit: an owner that does not answer within `patience`, takes longer than
// `patience` between two chunks of a large transfer, or is not done by the transfer's deadline
// (see TransferDeadline) gives nothing instead of holding the caller. One thread at a time; never
// used on the main thread for contents that this process owns (it would wait on itself).
class X11SelectionReader {
public:
    explicit X11SelectionReader(std::chrono::milliseconds patience, const QByteArray& selection = "CLIPBOARD");
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // A reader for the caller's thread until the last copy of the handle goes. Readers are kept
    // for the next caller rather than closed: an owner that answers after the reader gave up must
    // not write to a window that is gone (the default error handler of an Xlib program ends it).
    static std::shared_ptr<X11SelectionReader> borrow(std::chrono::milliseconds patience, const QByteArray& selection = "CLIPBOARD");

    // False when no X server could be reached.
    bool isConnected() const { return m_window != 0; }
    // The window that owns the selection; 0 when nobody does. Asks only the X server.
    unsigned owner();
    // Whether two windows belong to the same X client (their ids share the client's id base).
    bool sameClient(unsigned window, unsigned other) const;
    // The targets the owner offers, by name (the first `maxTargets` of them); none when there is no
    // owner or it, or the server naming the targets, did not answer in time.
    std::optional<QStringList> targets();
    // The owner's data for one target; none when it refused, did not hand it all over in time, or
    // answered with other than bytes (format 8), or for a text target in another type.
    std::optional<QByteArray> read(const QString& target);

    // No single transfer may grow beyond this (a clipboard image of the largest decodable size).
    static constexpr qint64 maxTransferSize = qint64(512) * 1024 * 1024;
    // Programs offer a few dozen targets; a list longer than this is looked at no further.
    static constexpr int maxTargets = 256;

private:
    struct Property;
    unsigned atom(const QByteArray& name);
    // The atoms' names (empty for an atom the server does not know), or none past the deadline.
    std::optional<QList<QByteArray>> atomNames(const std::vector<unsigned>& atoms, std::chrono::steady_clock::time_point deadline);
    std::optional<Property> convert(unsigned target, std::chrono::milliseconds patience);
    std::optional<Property> takeProperty();
    // `textType`: the type every chunk must have, for a text target.
    std::optional<QByteArray> readIncrementally(const TransferDeadline& deadline, std::optional<unsigned> textType);
    static std::optional<unsigned> textType(const QString& target, unsigned asked);
    static bool isData(const Property& property, std::optional<unsigned> textType);
    // `target`: the target a SelectionNotify must answer; unused for PropertyNotify.
    bool waitFor(int responseType, unsigned target, std::chrono::steady_clock::time_point deadline);

    std::chrono::milliseconds m_patience;
    QByteArray m_selectionName;
    xcb_connection_t* m_connection = nullptr;
    unsigned m_window = 0;
    unsigned m_selection = 0;
    unsigned m_resourceMask = 0;
    // Requests take turns at these properties: the late answer to a request that timed out lands
    // in that request's property, and is not taken for a later request of the same target.
    std::array<unsigned, 8> m_properties {};
    std::size_t m_requests = 0;
    // The property of the request under way.
    unsigned m_property = 0;
    unsigned m_incr = 0;
};
