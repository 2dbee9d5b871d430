#include "FakeDesktopPortal.h"
#include "Platform/PortalHotkeyRegistrar.h"
#include "Platform/PortalRequest.h"
#include "Platform/PortalShortcut.h"

#include <QDBusObjectPath>

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString shortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString shortcutId = QString::fromLatin1(PortalHotkeyRegistrar::shortcutId);
constexpr QKeyCombination ctrlShiftV(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);

// The session path a call names first.
QString sessionOf(const FakeDesktopPortal::Call& call) { return call.arguments.value(0).value<QDBusObjectPath>().path(); }

} // namespace

Q_DECLARE_METATYPE(HotkeyRegistration)

// The hot key through the portal's GlobalShortcuts, against a fake portal on a private bus.
class tst_PortalHotkeyRegistrar : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeDesktopPortal> m_portal;
    std::unique_ptr<PortalHotkeyRegistrar> m_registrar;
    int m_presses = 0;
    QList<HotkeyRegistration> m_lost;

    void registerCtrlShiftV()
    {
        QCOMPARE(m_registrar->registerHotkey(ctrlShiftV, [this] { ++m_presses; }), HotkeyRegistration::registered);
    }

private Q_SLOTS:
    void init()
    {
        m_portal = std::make_unique<FakeDesktopPortal>(QMap<QString, uint> { { shortcuts, 1 } });
        QVERIFY(m_portal->isRunning());
        m_registrar = std::make_unique<PortalHotkeyRegistrar>(QDBusConnection::sessionBus());
        m_registrar->setLostHandler([this](HotkeyRegistration reason) { m_lost.append(reason); });
        m_presses = 0;
        m_lost.clear();
    }

    void cleanup()
    {
        m_registrar.reset();
        m_portal.reset();
    }

    // The start-up check: the interface's version where the portal offers it, none elsewhere.
    void interfaceVersionTellsWhatThePortalOffers()
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        QCOMPARE(PortalRequest::interfaceVersion(bus, shortcuts, 2s), std::optional<uint>(1));
        QCOMPARE(PortalRequest::interfaceVersion(bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop"), 2s), std::nullopt);
        m_portal.reset();
        QCOMPARE(PortalRequest::interfaceVersion(bus, shortcuts, 2s), std::nullopt);
    }

    void preferredTrigger_data()
    {
        QTest::addColumn<QKeyCombination>("combination");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("ctrl shift letter") << ctrlShiftV << "CTRL+SHIFT+v";
        QTest::newRow("alt super digit") << QKeyCombination(Qt::AltModifier | Qt::MetaModifier, Qt::Key_7) << "ALT+LOGO+7";
        QTest::newRow("every modifier") << QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, Qt::Key_A)
                                        << "CTRL+ALT+SHIFT+LOGO+a";
    }
    void preferredTrigger()
    {
        QFETCH(QKeyCombination, combination);
        QFETCH(QString, trigger);
        QCOMPARE(PortalHotkeyRegistrar::preferredTrigger(combination), trigger);
    }

    // A session is created, our shortcut bound in it with the chord as preferred trigger, and
    // each Activated of that shortcut in that session runs the road once.
    void boundShortcutRunsTheRoadWhenActivated()
    {
        registerCtrlShiftV();
        QTRY_VERIFY(!m_registrar->desktopBinding().isEmpty());
        QCOMPARE(m_registrar->desktopBinding(), QStringLiteral("CTRL+SHIFT+v"));
        const auto created = m_portal->calls(QStringLiteral("CreateSession"));
        QCOMPARE(created.size(), 1);
        // The shortcut goes with the session too, where KDE 5.27 takes it.
        const QVariantMap createOptions = created.constFirst().arguments.constLast().toMap();
        const auto offered = qdbus_cast<QList<PortalShortcut>>(createOptions.value(QStringLiteral("shortcuts")).value<QDBusArgument>());
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.constFirst().id, shortcutId);
        QCOMPARE(offered.constFirst().properties.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+SHIFT+v"));
        const auto binds = m_portal->calls(QStringLiteral("BindShortcuts"));
        QCOMPARE(binds.size(), 1);
        const QString session = sessionOf(binds.constFirst());
        QVERIFY(session.endsWith(created.constFirst().arguments.constLast().toMap().value(QStringLiteral("session_handle_token")).toString()));

        m_portal->activate(session, QStringLiteral("another-shortcut"));
        m_portal->activate(QStringLiteral("/org/freedesktop/portal/desktop/session/x/other"), shortcutId);
        m_portal->activate(session, shortcutId);
        QTRY_COMPARE(m_presses, 1);
        m_portal->activate(session, shortcutId);
        QTRY_COMPARE(m_presses, 2);
        QVERIFY(m_lost.isEmpty());

        // Unregistered: the session is closed, and a late Activated does nothing.
        m_registrar->unregisterHotkey();
        QTRY_COMPARE(m_portal->closedSessions(), QStringList { session });
        m_portal->activate(session, shortcutId);
        QTest::qWait(100);
        QCOMPARE(m_presses, 2);
    }

    // A new chord is a new session: the old one is closed first and its callback no longer runs.
    void changedHotkeyReplacesTheSession()
    {
        registerCtrlShiftV();
        QTRY_COMPARE(m_portal->calls(QStringLiteral("BindShortcuts")).size(), 1);
        const QString first = sessionOf(m_portal->calls(QStringLiteral("BindShortcuts")).constFirst());
        QCOMPARE(m_registrar->registerHotkey(QKeyCombination(Qt::AltModifier, Qt::Key_G), [this] { m_presses += 10; }), HotkeyRegistration::registered);
        QTRY_COMPARE(m_portal->calls(QStringLiteral("BindShortcuts")).size(), 2);
        QCOMPARE(m_portal->closedSessions(), QStringList { first });
        QTRY_COMPARE(m_registrar->desktopBinding(), QStringLiteral("ALT+g"));
        m_portal->activate(sessionOf(m_portal->calls(QStringLiteral("BindShortcuts")).constLast()), shortcutId);
        QTRY_COMPARE(m_presses, 10);
        QVERIFY(m_lost.isEmpty());
    }

    // A request the user declines (1) or the portal ends (2) leaves nothing registered and says so
    // once; a session that was made is closed.
    void refusalIsReported_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<uint>("response");
        QTest::newRow("session declined") << "CreateSession" << 1u;
        QTest::newRow("session ended") << "CreateSession" << 2u;
        QTest::newRow("binding declined") << "BindShortcuts" << 1u;
        QTest::newRow("binding ended") << "BindShortcuts" << 2u;
    }
    void refusalIsReported()
    {
        QFETCH(QString, method);
        QFETCH(uint, response);
        m_portal->answer(method, response);
        registerCtrlShiftV();
        QTRY_COMPARE(m_lost, QList<HotkeyRegistration> { HotkeyRegistration::notBoundByDesktop });
        QVERIFY(m_registrar->desktopBinding().isEmpty());
        const bool sessionMade = method == QLatin1String("BindShortcuts");
        QTRY_COMPARE(m_portal->closedSessions().size(), sessionMade ? 1 : 0);
        if (sessionMade)
            m_portal->activate(sessionOf(m_portal->calls(method).constFirst()), shortcutId);
        QTest::qWait(100);
        QCOMPARE(m_presses, 0);
        QCOMPARE(m_lost.size(), 1);
    }

    // A desktop that binds the shortcut to no key, or keeps the key the user set before: the user
    // is told, and the session stays so that the key the desktop's settings give it works. The
    // chord as the desktop writes it is the chord.
    void shortcutBoundElsewhere_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("told");
        QTest::newRow("no key") << QString() << true;
        QTest::newRow("another key") << "Ctrl+Alt+Q" << true;
        QTest::newRow("the chord, written for people") << "Ctrl+Shift+V" << false;
        QTest::newRow("a description that is no chord") << "Strg und Umschalt und V" << false;
    }
    void shortcutBoundElsewhere()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, told);
        m_portal->setBoundTrigger(trigger);
        registerCtrlShiftV();
        QTRY_COMPARE(m_portal->calls(QStringLiteral("BindShortcuts")).size(), 1);
        QTRY_COMPARE(m_lost.size(), told ? 1 : 0);
        if (told)
            QCOMPARE(m_lost.constFirst(), HotkeyRegistration::notBoundByDesktop);
        QVERIFY(m_portal->closedSessions().isEmpty());
        m_portal->activate(sessionOf(m_portal->calls(QStringLiteral("BindShortcuts")).constFirst()), shortcutId);
        QTRY_COMPARE(m_presses, 1);
        QCOMPARE(m_lost.size(), told ? 1 : 0);
    }

    // The user gives our shortcut another key in the desktop's settings, or takes its key away:
    // the binding shown follows, any key counts as the user's choice, and no key is told. Another
    // session's change, or another shortcut's, changes nothing.
    void userRebindsInTheDesktopsSettings()
    {
        registerCtrlShiftV();
        QTRY_COMPARE(m_registrar->desktopBinding(), QStringLiteral("CTRL+SHIFT+v"));
        const QString session = sessionOf(m_portal->calls(QStringLiteral("BindShortcuts")).constFirst());

        m_portal->rebind(QStringLiteral("/org/freedesktop/portal/desktop/session/x/other"), shortcutId, QStringLiteral("Meta+B"));
        m_portal->rebind(session, QStringLiteral("another-shortcut"), QStringLiteral("Meta+B"));
        m_portal->rebind(session, shortcutId, QStringLiteral("Meta+V"));
        QTRY_COMPARE(m_registrar->desktopBinding(), QStringLiteral("Meta+V"));
        QCOMPARE(m_lost, QList<HotkeyRegistration> { HotkeyRegistration::registered });

        m_portal->rebind(session, shortcutId, QString());
        QTRY_COMPARE(m_lost.size(), 2);
        QCOMPARE(m_lost.constLast(), HotkeyRegistration::notBoundByDesktop);
        QVERIFY(m_registrar->desktopBinding().isEmpty());

        // The session stays: a key given later works again.
        m_portal->rebind(session, shortcutId, QStringLiteral("Ctrl+Alt+Q"));
        QTRY_COMPARE(m_registrar->desktopBinding(), QStringLiteral("Ctrl+Alt+Q"));
        m_portal->activate(session, shortcutId);
        QTRY_COMPARE(m_presses, 1);
        QVERIFY(m_portal->closedSessions().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_PortalHotkeyRegistrar)
#include "tst_PortalHotkeyRegistrar.moc"
