/*
 * Checks the hot key against a running X server, with xdotool pressing the keys and further client
 * connections competing for the grabs. A press that must arrive is waited for with QTRY_COMPARE;
 * one that must not is checked after m_marker->sync(), since a count that stays put gives nothing
 * to wait for. Lock keys and the keyboard layout belong to the server and outlast a test, so scope
 * guards put them back.
 */
#include "App/HotkeyManager.h"
#include "Platform/x11/X11HotkeyRegistrar.h"
#include "X11TestClients.h"

#include <QSignalSpy>

using namespace X11TestClients;

namespace {

const QKeyCombination ctrlShiftV(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);
const GlobalHotkey ctrlShiftB { 11, 0x300 };
const GlobalHotkey ctrlShiftQ { 12, 0x300 };

} // namespace

// The global hot key on a real X server, pressed by another client as a user would.
class tst_HotkeyManagerX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<X11HotkeyRegistrar> m_registrar;
    std::unique_ptr<HotkeyManager> m_manager;
    std::unique_ptr<EventMarker> m_marker;
    int m_presses = 0;

    // Every registration counts into m_presses, so after a change of chord the count alone does
    // not say which chord was pressed; the tests press one at a time.
    bool registerHotkey(const GlobalHotkey& hotkey)
    {
        return m_manager->registerHotkey(hotkey, [this] { ++m_presses; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class; the tests need Qt's own X connection,
        // which the xcb platform provides.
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
        // The manager is built on the registrar, so it has to go first.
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
        // A lock key toggles, so a second press undoes the first. The guard does it even when a
        // check fails and leaves the function early.
        const auto unlock = qScopeGuard([&] {
            if (!lock.isEmpty())
                QProcess::execute(QStringLiteral("xdotool"), { "key", lock });
        });
        xdotool({ "key", "ctrl+shift+v" });
        QTRY_COMPARE(m_presses, 1);
        // The wait above ends as soon as the count is 1; a second, surplus press could still be on
        // its way, so the count is read again after the sync.
        m_marker->sync();
        QCOMPARE(m_presses, 1);
    }

    void heldChordIsOnePress()
    {
        QVERIFY(registerHotkey({}));
        // Held for 1.2 seconds to give the server's key repeat time to set in; the repeats must
        // not count as presses.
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
        // An X grab matches its modifiers exactly, so a chord takes one grab for every combination
        // of the locks that are to be ignored.
        const std::vector<quint16> variants = map.ignoredModifierVariants();
        // It holds only the last variant, so our first ones succeed before the refusal.
        QVERIFY(holder->grab(*chord, variants.back()));

        QVERIFY(!registerHotkey({}));
        QCOMPARE(m_manager->failureMessage(),
                 QString("Ctrl + Shift + V is already used by another program. Choose another one in Preferences."));
        // The server handles separate connections in no fixed order, so our releases must have
        // reached it before another client tries the same grabs.
        roundTrip(Xcb::qtConnection());
        {
            OtherClient third;
            // Leaves out the last variant, which the holder still has: of four, 0 to 2 are tried.
            // The block then closes this client, so its grabs do not stand in the way of the
            // registration below.
            for (size_t i = 0; i + 1 < variants.size(); ++i)
                QVERIFY2(third.grab(*chord, variants[i]), "a variant taken before the refusal was kept");
        }

        holder.reset(); // the program exits, and its grab goes with it once the server notices
        // QTRY_VERIFY evaluates the call again in each round, so this registers anew until the
        // server has dropped the holder's grabs.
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
        // Another client can take every variant of the old chord only if ours were all released.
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
        // Succeeds because grabs are on physical keys: under the starting layout Q and A are
        // different ones, and the clash comes with the switch.
        QVERIFY(registerHotkey(ctrlShiftQ));
        QSignalSpy failures(m_manager.get(), &HotkeyManager::registrationFailed);
        if (QProcess::execute(QStringLiteral("setxkbmap"), { "fr" }) != 0)
            QSKIP("setxkbmap cannot switch layouts here");
        const auto restore = qScopeGuard([] { QProcess::execute(QStringLiteral("setxkbmap"), { "us" }); });
        // No registration is made here: the failure comes from the registrar following the layout
        // change by itself.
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
        // The new layout has to be taken in before registering, or Q might be looked up where
        // QWERTY has it.
        m_marker->sync();
        // Registered on AZERTY, where Q sits on QWERTY's A key; then back to QWERTY.
        QVERIFY(registerHotkey(ctrlShiftQ));
        QCOMPARE(QProcess::execute(QStringLiteral("setxkbmap"), { "us" }), 0);
        m_marker->sync();
        xdotool({ "key", "ctrl+shift+q" });
        QTRY_COMPARE(m_presses, 1);
        // The key Q left is free again.
        roundTrip(Xcb::qtConnection());
        // Back on QWERTY that key is A, so grabbing Ctrl+Shift+A fails if a grab was left behind.
        QVERIFY(OtherClient().grabAllVariants(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A)));
    }
};

QTEST_MAIN(tst_HotkeyManagerX11)
#include "tst_HotkeyManagerX11.moc"
