#include "App/HotkeyManager.h"
#include "Platform/X11HotkeyRegistrar.h"
#include "Platform/X11KeyboardMap.h"
#include "Platform/Xcb.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <xcb/xcb.h>

namespace {

const QKeyCombination ctrlShiftV(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);
const GlobalHotkey ctrlShiftB { 11, 0x300 };
const GlobalHotkey ctrlShiftQ { 12, 0x300 };

void xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QVERIFY(process.waitForStarted());
    // The event loop keeps running while xdotool types, as it would for a real user.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 20000);
    QCOMPARE(process.exitCode(), 0);
}

void roundTrip(xcb_connection_t* connection)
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

} // namespace

// The global hot key on a real X server, pressed by another client as a user would.
class tst_HotkeyManagerX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<X11HotkeyRegistrar> m_registrar;
    std::unique_ptr<HotkeyManager> m_manager;
    std::unique_ptr<EventMarker> m_marker;
    int m_presses = 0;

    bool registerHotkey(const GlobalHotkey& hotkey)
    {
        return m_manager->registerHotkey(hotkey, [this] { ++m_presses; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
        m_marker = std::make_unique<EventMarker>();
    }

    void init()
    {
        m_registrar = std::make_unique<X11HotkeyRegistrar>();
        m_manager = std::make_unique<HotkeyManager>(*m_registrar);
        m_presses = 0;
    }

    void cleanup()
    {
        m_manager.reset();
        m_registrar.reset();
    }

    void onePressWhateverTheLocks_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("no lock") << QString();
        QTest::newRow("Num Lock") << "Num_Lock";
        QTest::newRow("Caps Lock") << "Caps_Lock";
    }

    void onePressWhateverTheLocks()
    {
        QFETCH(QString, lock);
        QVERIFY(registerHotkey({}));
        if (!lock.isEmpty())
            xdotool({ "key", lock });
        const auto unlock = qScopeGuard([&] {
            if (!lock.isEmpty())
                QProcess::execute(QStringLiteral("xdotool"), { "key", lock });
        });
        xdotool({ "key", "ctrl+shift+v" });
        QTRY_COMPARE(m_presses, 1);
        m_marker->sync();
        QCOMPARE(m_presses, 1);
    }

    void heldChordIsOnePress()
    {
        QVERIFY(registerHotkey({}));
        xdotool({ "keydown", "ctrl+shift+v", "sleep", "1.2", "keyup", "ctrl+shift+v" });
        m_marker->sync();
        QCOMPARE(m_presses, 1);
        // Once the key is up, the next press counts again.
        QTRY_VERIFY(!m_registrar->isChordHeld());
        xdotool({ "key", "ctrl+shift+v" });
        QTRY_COMPARE(m_presses, 2);
    }

    void chordHeldByAnotherProgram()
    {
        auto holder = std::make_unique<OtherClient>();
        const X11KeyboardMap map = holder->map();
        const auto chord = map.grabFor(ctrlShiftV);
        const std::vector<quint16> variants = map.ignoredModifierVariants();
        // It holds only the last variant, so our first ones succeed before the refusal.
        QVERIFY(holder->grab(*chord, variants.back()));

        QVERIFY(!registerHotkey({}));
        QCOMPARE(m_manager->failureMessage(),
                 QString("Ctrl + Shift + V is already used by another program. Choose another one in Preferences."));
        roundTrip(Xcb::qtConnection());
        {
            OtherClient third;
            for (size_t i = 0; i + 1 < variants.size(); ++i)
                QVERIFY2(third.grab(*chord, variants[i]), "a variant taken before the refusal was kept");
        }

        holder.reset(); // the program exits, and its grab goes with it once the server notices
        QTRY_VERIFY(registerHotkey({}));
        QCOMPARE(m_manager->failureMessage(), QString());
        xdotool({ "key", "ctrl+shift+v" });
        QTRY_COMPARE(m_presses, 1);
    }

    void newChordReleasesTheOldOne()
    {
        QVERIFY(registerHotkey({}));
        QVERIFY(registerHotkey(ctrlShiftB));
        xdotool({ "key", "ctrl+shift+v" });
        m_marker->sync();
        QCOMPARE(m_presses, 0);
        roundTrip(Xcb::qtConnection());
        QVERIFY(OtherClient().grabAllVariants(ctrlShiftV));
        xdotool({ "key", "ctrl+shift+b" });
        QTRY_COMPARE(m_presses, 1);
    }

    void layoutChangeOntoAKeyAnotherProgramHolds()
    {
        // On AZERTY, Q sits where QWERTY has A: another program holding Ctrl+Shift+A there takes
        // the key our Ctrl+Shift+Q must move to.
        OtherClient holder;
        QVERIFY(holder.grabAllVariants(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A)));
        QVERIFY(registerHotkey(ctrlShiftQ));
        QSignalSpy failures(m_manager.get(), &HotkeyManager::registrationFailed);
        if (QProcess::execute(QStringLiteral("setxkbmap"), { "fr" }) != 0)
            QSKIP("setxkbmap cannot switch layouts here");
        const auto restore = qScopeGuard([] { QProcess::execute(QStringLiteral("setxkbmap"), { "us" }); });
        QTRY_COMPARE(failures.size(), 1);
        QVERIFY(!m_manager->isRegistered());
        QCOMPARE(m_manager->failureMessage(),
                 QString("Ctrl + Shift + Q is already used by another program. Choose another one in Preferences."));
    }

    void layoutChangeMovesTheGrab()
    {
        if (QProcess::execute(QStringLiteral("setxkbmap"), { "fr" }) != 0)
            QSKIP("setxkbmap cannot switch layouts here");
        const auto restore = qScopeGuard([] { QProcess::execute(QStringLiteral("setxkbmap"), { "us" }); });
        m_marker->sync();
        // Registered on AZERTY, where Q sits on QWERTY's A key; then back to QWERTY.
        QVERIFY(registerHotkey(ctrlShiftQ));
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), { "us" }), 0);
        m_marker->sync();
        xdotool({ "key", "ctrl+shift+q" });
        QTRY_COMPARE(m_presses, 1);
    }
};

QTEST_MAIN(tst_HotkeyManagerX11)
#include "tst_HotkeyManagerX11.moc"
