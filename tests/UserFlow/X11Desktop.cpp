/*
 * Answers questions about the X desktop by sending one request at a time over its own connection
 * and blocking on the reply. Property reads mostly go through cardinals(), which turns a 32-bit
 * property into a list. stacking() builds the managed-window list on which activeWindow(),
 * managedWindowsOf() and isAbove() rest, while viewableWindowsOf() walks the window tree from the
 * root instead, so it also reaches windows outside that list. A read that gets no reply yields an
 * empty or none value rather than an error. Only requestClose() asks for something to change.
 */
#include "X11Desktop.h"

#include "Platform/x11/Xcb.h"

#include <QHash>

X11Desktop::X11Desktop()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    // xcb_connect() returns an object even when it fails, but the setup is then null, so the root
    // is read only after the error check. This takes the root of the server's first screen.
    if (isConnected())
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

X11Desktop::~X11Desktop() { xcb_disconnect(m_connection); }

bool X11Desktop::isConnected() const { return xcb_connection_has_error(m_connection) == 0; }

xcb_atom_t X11Desktop::atom(const QByteArray& name) const
{
    // A server keeps an atom's number for as long as it runs, so each name costs one round trip.
    // The table is static and thus shared by all instances, which holds while they talk to the
    // same server.
    static QHash<QByteArray, xcb_atom_t> known;
    if (const auto found = known.constFind(name); found != known.cend())
        return *found;
    const Xcb::Pointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    known.insert(name, value);
    return value;
}

QByteArray X11Desktop::atomName(xcb_atom_t value) const
{
    const Xcb::Pointer<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, value), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

QList<quint32> X11Desktop::cardinals(xcb_window_t window, const QByteArray& property, xcb_atom_t type) const
{
    // The length is counted in 32-bit units, so at most 4096 values come back. For a property of a
    // type other than the one asked for, the server sends no value bytes, and the list is empty
    // just as for an unset property, whose format is 0.
    const Xcb::Pointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom(property), type, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: three window ids take 12 bytes, giving a count of 3.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return QList<quint32>(values, values + count);
}

xcb_window_t X11Desktop::activeWindow() const
{
    const QList<quint32> active = cardinals(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    if (!active.isEmpty() && active.first() != XCB_WINDOW_NONE)
        return active.first();
    // A window manager may clear it for a moment while it hands the keyboard from one window to
    // the next (openbox between the two focus events): the keys go where the X server sends them.
    const Xcb::Pointer<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // The focus may also be none, the pointer-root constant or a window inside a client. None of
    // these is in the managed list, so they come out as no active window.
    return focus && stacking().contains(focus->focus) ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
}

QList<xcb_window_t> X11Desktop::stacking() const
{
    QList<xcb_window_t> windows;
    for (const QByteArray& list : { QByteArray("_NET_CLIENT_LIST_STACKING"), QByteArray("_NET_CLIENT_LIST") }) {
        for (quint32 window : cardinals(m_root, list, XCB_ATOM_WINDOW)) {
            // With A, B in the stacking list and B, C, A in the client list, the result is A, B,
            // C: the first list sets the order, and the second only adds what is lacking.
            if (!windows.contains(window))
                windows << window;
        }
    }
    return windows;
}

std::optional<QString> X11Desktop::windowManagerName() const
{
    const QList<quint32> check = cardinals(m_root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    if (check.isEmpty() || check.first() == XCB_WINDOW_NONE)
        return std::nullopt;
    // The manager puts its name on this check window, not on the root. If the window has no name,
    // the result is an empty string, not nullopt.
    return title(check.first());
}

QString X11Desktop::title(xcb_window_t window) const
{
    // The UTF-8 name is tried first; an unset, empty or differently typed one has length 0 and
    // falls through to WM_NAME.
    for (const auto& [property, type] : { std::pair { QByteArray("_NET_WM_NAME"), atom("UTF8_STRING") },
                                          std::pair { QByteArray("WM_NAME"), xcb_atom_t(XCB_ATOM_STRING) } }) {
        const Xcb::Pointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(property), type, 0, 1024), nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) > 0)
            return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                     xcb_get_property_value_length(reply.get()));
    }
    return {};
}

// Each field comes from a separate request, so a window destroyed midway gives a partly filled
// result: whatever could not be read keeps its default, with viewable false and an empty geometry.
X11Desktop::Window X11Desktop::describe(xcb_window_t window) const
{
    Window described;
    described.id = window;
    described.title = title(window);
    const QList<quint32> pid = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    described.pid = pid.isEmpty() ? 0 : pid.first();
    described.dialog = cardinals(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM).contains(atom("_NET_WM_WINDOW_TYPE_DIALOG"));
    const QList<quint32> transient = cardinals(window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW);
    described.transientFor = transient.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : transient.first();
    const Xcb::Pointer<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    if (attributes) {
        described.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        described.overrideRedirect = attributes->override_redirect;
    }
    const Xcb::Pointer<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    // xcb_get_geometry() gives a position relative to the parent, which may be the manager's
    // frame. Translating the window's own corner (0, 0) gives root coordinates: a client at (1,
    // 24) in a borderless frame at (100, 50) is at (101, 74).
    const Xcb::Pointer<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (geometry && origin)
        described.geometry = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    return described;
}

QList<X11Desktop::Window> X11Desktop::managedWindowsOf(qint64 pid) const
{
    QList<Window> windows;
    for (xcb_window_t window : stacking()) {
        Window described = describe(window);
        if (described.pid == pid)
            windows << described;
    }
    return windows;
}

QList<X11Desktop::Window> X11Desktop::viewableWindowsOf(qint64 pid) const
{
    QList<Window> found;
    collectViewable(m_root, pid, false, found);
    return found;
}

// Below the root, a window manager's frames hold their clients; below another process's
// window, a window is embedded.
void X11Desktop::collectViewable(xcb_window_t parent, qint64 pid, bool embedded, QList<Window>& found) const
{
    const Xcb::Pointer<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Window child = describe(children[i]);
        // Nothing below an unviewable window can be viewable, so its whole subtree is skipped.
        if (!child.viewable)
            continue;
        child.embedded = embedded;
        if (child.pid == pid)
            found << child;
        // A frame without a pid passes the flag on unchanged. If a tray has pid 50 and the icon
        // inside it pid 70, a search for 70 descends from the tray with embedded true, and it
        // stays true further down.
        collectViewable(child.id, pid, embedded || (child.pid != 0 && child.pid != pid), found);
    }
}

xcb_window_t X11Desktop::selectionOwner(const QByteArray& name) const
{
    const Xcb::Pointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, atom(name)), nullptr));
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

QList<QByteArray> X11Desktop::netWmState(xcb_window_t window) const
{
    QList<QByteArray> names;
    for (quint32 value : cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM))
        names << atomName(value);
    return names;
}

QList<QByteArray> X11Desktop::allowedActions(xcb_window_t window) const
{
    QList<QByteArray> names;
    for (quint32 value : cardinals(window, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM))
        names << atomName(value);
    return names;
}

bool X11Desktop::isAbove(xcb_window_t upper, xcb_window_t lower) const
{
    const QList<xcb_window_t> windows = stacking();
    const qsizetype upperAt = windows.indexOf(upper);
    const qsizetype lowerAt = windows.indexOf(lower);
    // Both must be found: without the checks, an unmanaged lower window at -1 would count as below
    // a managed one at 0. A window is not above itself.
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

bool X11Desktop::requestClose(xcb_window_t window)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_CLOSE_WINDOW");
    message.data.data32[0] = XCB_CURRENT_TIME;
    // Source 2: a pager or similar tool acting for the user.
    message.data.data32[1] = 2;
    // The message names the window but goes to the root, where the window manager listens through
    // these two masks. A true result means only that the request was written out; the window may
    // close later or stay open.
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    return xcb_flush(m_connection) > 0;
}
