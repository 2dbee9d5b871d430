#pragma once

#include "Platform/x11/X11KeyboardMap.h"
#include "Platform/x11/Xcb.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <xcb/xcb.h>

// Helpers of the tests that press global hot keys on a real X server: xdotool as the user's
// keyboard, another X client holding grabs, and a marker that tells when the server's events
// have all been handled.
namespace X11TestClients {

inline void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(process.waitForStarted());
    // The event loop keeps running while xdotool types, as it would for a real user.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 20000);
    QCOMPARE(process.exitCode(), 0);
}

inline void roundTrip(xcb_connection_t* connection)
{
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Another X client: its grabs are refused or taken as those of any other program.
class OtherClient {
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~OtherClient() { xcb_disconnect(m_connection); }

    bool grab(const X11KeyboardMap::Grab& grab, quint16 variant)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const auto cookie = xcb_grab_key_checked(m_connection, 1, root, uint16_t(grab.modifiers | variant), grab.keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        const Xcb::Pointer<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        return !error;
    }
    bool grabAllVariants(QKeyCombination combination)
    {
        const auto map = X11KeyboardMap::fromServer(m_connection);
        const auto chord = map->grabFor(combination);
        bool all = true;
        for (const quint16 variant : map->ignoredModifierVariants())
            all = grab(*chord, variant) && all;
        return all;
    }
    X11KeyboardMap map() const { return *X11KeyboardMap::fromServer(m_connection); }
    // Takes the whole keyboard and lets it go: false while another client holds it.
    bool takesTheKeyboard()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const Xcb::Pointer<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
            m_connection, xcb_grab_keyboard(m_connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }

private:
    xcb_connection_t* m_connection;
};

// Tells when every event the server sent before a point in time has been handled: a property
// change on a window of ours comes back after them.
class EventMarker : public QAbstractNativeEventFilter {
public:
    EventMarker()
        : m_connection(Xcb::qtConnection())
        , m_window(xcb_generate_id(m_connection))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        const Xcb::Pointer<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 19, "QUORVEL_TEST_MARKER"), nullptr));
        m_atom = atom->atom;
        qGuiApp->installNativeEventFilter(this);
    }
    ~EventMarker() override
    {
        qGuiApp->removeNativeEventFilter(this);
        xcb_destroy_window(m_connection, m_window);
    }

    // Also runs the work that those events posted.
    void sync()
    {
        ++m_sent;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_atom, XCB_ATOM_INTEGER, 32, 1, &m_sent);
        xcb_flush(m_connection);
        QTRY_COMPARE(m_seen, m_sent);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            if (notify->window == m_window && notify->atom == m_atom)
                ++m_seen;
        }
        return false;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    xcb_atom_t m_atom = 0;
    uint32_t m_sent = 0;
    uint32_t m_seen = 0;
};

} // namespace X11TestClients
