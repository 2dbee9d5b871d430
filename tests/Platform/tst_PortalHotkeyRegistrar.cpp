#include "FakeDesktopPortal.h"
#include "Platform/Platform.h"
#include "Platform/portal/PortalHotkeyRegistrar.h"
#include "Platform/portal/PortalRequest.h"
#include "Platform/portal/PortalShortcut.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString shortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString shortcutId = QString::fromLatin1(PortalHotkeyRegistrar::shortcutId);
constexpr QKeyCombination ctrlShiftV(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V);

// The session path a call names first.
QString sessionOf(const FakeDesktopPortal::Call& call) { return call.arguments.value(0).value<QDBusObjectPath>().path(); }

// The path of the session the portal makes for our registration.
QString ourSession()
{
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2").arg(sender, QString::fromLatin1(PortalHotkeyRegistrar::sessionToken));
}

QVariant shortcutList(const QVariant& trigger)
{
    return QVariant::fromValue(QList<PortalShortcut> { { shortcutId, { { QStringLiteral("trigger_description"), trigger } } } });
}

using StringMap = QMap<QString, QString>;
using IntMap = QMap<int, int>;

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
    void initTestCase()
    {
        qDBusRegisterMetaType<StringMap>();
        qDBusRegisterMetaType<IntMap>();
    }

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

    // The check at start: a portal that makes no session for shortcuts counts as none. The trial
    // session carries no shortcuts and is closed again.
    void trialSessionTellsWhetherShortcutsAreGiven_data()
    {
        QTest::addColumn<uint>("response");
        QTest::addColumn<bool>("gives");
        QTest::newRow("session made") << 0u << true;
        QTest::newRow("cancelled") << 1u << false;
        QTest::newRow("no such interface behind it") << 2u << false;
    }
    void trialSessionTellsWhetherShortcutsAreGiven()
    {
        QFETCH(uint, response);
        QFETCH(bool, gives);
        m_portal->answer(QStringLiteral("CreateSession"), response);
        QCOMPARE(PortalHotkeyRegistrar::givesShortcuts(2s), gives);
        QCOMPARE(m_portal->calls(QStringLiteral("CreateSession")).size(), 1);
        QCOMPARE(m_portal->calls(QStringLiteral("BindShortcuts")).size(), 0);
        QCOMPARE(m_portal->closedSessions().size(), gives ? 1 : 0);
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

    // Any program may own the portal's name. An answer of another shape than the interface gives
    // fails the registration as a refusal does, and is never read as one of the right shape.
    void malformedAnswerFailsTheRegistration_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("reply");
        QTest::addColumn<QVariantList>("response");
        QTest::addColumn<QVariantMap>("results");
        const QVariantList none;
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/session/x/Quorvel");
        const QString handle = QStringLiteral("session_handle");
        const QString list = QStringLiteral("shortcuts");
        QTest::newRow("request path a string") << "CreateSession" << QVariantList { path } << none << QVariantMap();
        QTest::newRow("response code a string") << "CreateSession" << none << QVariantList { QStringLiteral("0"), QVariantMap { { handle, path } } }
                                                << QVariantMap();
        QTest::newRow("results a{ss}") << "CreateSession" << none << QVariantList { 0u, QVariant::fromValue(StringMap { { handle, path } }) }
                                       << QVariantMap();
        QTest::newRow("results a{ii}") << "CreateSession" << none << QVariantList { 0u, QVariant::fromValue(IntMap { { 1, 2 } }) } << QVariantMap();
        QTest::newRow("results missing") << "CreateSession" << none << QVariantList { 0u } << QVariantMap();
        QTest::newRow("session_handle an int") << "CreateSession" << none << none << QVariantMap { { handle, 5 } };
        QTest::newRow("session_handle a list") << "CreateSession" << none << none << QVariantMap { { handle, QStringList { path } } };
        QTest::newRow("session_handle no path") << "CreateSession" << none << none << QVariantMap { { handle, QStringLiteral("Quorvel") } };
        QTest::newRow("bind's request path an int") << "BindShortcuts" << QVariantList { 7u } << none << QVariantMap();
        QTest::newRow("bind's results a{ss}") << "BindShortcuts" << none << QVariantList { 0u, QVariant::fromValue(StringMap { { list, path } }) }
                                              << QVariantMap();
        QTest::newRow("shortcuts a{sv}") << "BindShortcuts" << none << none
                                         << QVariantMap { { list, QVariantMap { { shortcutId, QStringLiteral("CTRL+SHIFT+v") } } } };
        QTest::newRow("shortcuts a{ss}") << "BindShortcuts" << none << none
                                         << QVariantMap { { list, QVariant::fromValue(StringMap { { shortcutId, QStringLiteral("CTRL+SHIFT+v") } }) } };
        QTest::newRow("shortcuts as") << "BindShortcuts" << none << none << QVariantMap { { list, QStringList { shortcutId } } };
        QTest::newRow("shortcuts a string") << "BindShortcuts" << none << none << QVariantMap { { list, shortcutId } };
        QTest::newRow("trigger_description an int") << "BindShortcuts" << none << none << QVariantMap { { list, shortcutList(5) } };
        QTest::newRow("trigger_description a list") << "BindShortcuts" << none << none
                                                    << QVariantMap { { list, shortcutList(QStringList { QStringLiteral("CTRL+SHIFT+v") }) } };
    }
    void malformedAnswerFailsTheRegistration()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, reply);
        QFETCH(QVariantList, response);
        QFETCH(QVariantMap, results);
        m_portal->answerAs(method, reply, response, results);
        registerCtrlShiftV();
        QTRY_COMPARE(m_lost, QList<HotkeyRegistration> { HotkeyRegistration::notBoundByDesktop });
        QVERIFY(m_registrar->desktopBinding().isEmpty());
        const bool sessionMade = method == QLatin1String("BindShortcuts");
        QTRY_COMPARE(m_portal->closedSessions().size(), sessionMade ? 1 : 0);
        m_portal->activate(ourSession(), shortcutId);
        QTest::qWait(100);
        QCOMPARE(m_presses, 0);
        QCOMPARE(m_lost.size(), 1);
    }

    // Signals of another shape change nothing, whoever sends them; the next one of the right
    // shape is taken.
    void malformedSignalIsIgnored_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("arguments");
        const QVariant session = QVariant::fromValue(QDBusObjectPath(ourSession()));
        const QString activated = QStringLiteral("Activated");
        const QString changed = QStringLiteral("ShortcutsChanged");
        QTest::newRow("activated: session a string") << activated << QVariantList { ourSession(), shortcutId, qulonglong(1), QVariantMap() };
        QTest::newRow("activated: id an int") << activated << QVariantList { session, 1, qulonglong(1), QVariantMap() };
        QTest::newRow("activated: no options") << activated << QVariantList { session, shortcutId, qulonglong(1) };
        QTest::newRow("activated: options a{ss}") << activated << QVariantList { session, shortcutId, qulonglong(1), QVariant::fromValue(StringMap()) };
        QTest::newRow("changed: session a string") << changed << QVariantList { ourSession(), shortcutList(QStringLiteral("Meta+B")) };
        QTest::newRow("changed: shortcuts a{sv}") << changed << QVariantList { session, QVariantMap { { shortcutId, QStringLiteral("Meta+B") } } };
        QTest::newRow("changed: shortcuts as") << changed << QVariantList { session, QStringList { shortcutId } };
        QTest::newRow("changed: shortcuts a{ii}") << changed << QVariantList { session, QVariant::fromValue(IntMap { { 1, 2 } }) };
        QTest::newRow("changed: trigger_description an int") << changed << QVariantList { session, shortcutList(5) };
        QTest::newRow("changed: no shortcuts") << changed << QVariantList { session };
    }
    void malformedSignalIsIgnored()
    {
        QFETCH(QString, member);
        QFETCH(QVariantList, arguments);
        registerCtrlShiftV();
        QTRY_COMPARE(m_registrar->desktopBinding(), QStringLiteral("CTRL+SHIFT+v"));
        QCOMPARE(sessionOf(m_portal->calls(QStringLiteral("BindShortcuts")).constFirst()), ourSession());
        m_portal->emitShortcutsSignal(member, arguments);
        // Signals arrive in order: once the next press is in, the malformed one was handled.
        m_portal->activate(ourSession(), shortcutId);
        QTRY_COMPARE(m_presses, 1);
        QTest::qWait(50);
        QCOMPARE(m_presses, 1);
        QCOMPARE(m_registrar->desktopBinding(), QStringLiteral("CTRL+SHIFT+v"));
        QVERIFY(m_lost.isEmpty());
    }

    // A Wayland session takes the portal's shortcuts only where the portal makes a session for
    // them: a portal that offers the interface but ends every session (KDE's backend outside KDE),
    // refuses the call or gives its version as another type is as no portal, and the desktop's own
    // shortcut runs us. The session the check makes is closed again.
    void portalWithoutShortcutsIsNoPortal_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<uint>("response");
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<bool>("offered");
        QTest::newRow("sessions made") << QString() << 0u << QVariant(1u) << true;
        QTest::newRow("sessions ended") << QString() << 2u << QVariant(1u) << false;
        QTest::newRow("session declined") << QString() << 1u << QVariant(1u) << false;
        QTest::newRow("no backend interface") << "org.freedesktop.DBus.Error.UnknownInterface" << 0u << QVariant(1u) << false;
        QTest::newRow("version a string") << QString() << 0u << QVariant(QStringLiteral("1")) << false;
        QTest::newRow("no interface") << QString() << 0u << QVariant() << false;
    }
    void portalWithoutShortcutsIsNoPortal()
    {
        QFETCH(QString, refusal);
        QFETCH(uint, response);
        QFETCH(QVariant, version);
        QFETCH(bool, offered);
        m_registrar.reset();
        m_portal.reset();
        m_portal = std::make_unique<FakeDesktopPortal>(QMap<QString, uint>());
        QVERIFY(m_portal->isRunning());
        if (version.isValid())
            m_portal->setVersion(shortcuts, version);
        if (!refusal.isEmpty())
            m_portal->refuse(QStringLiteral("CreateSession"), refusal);
        m_portal->answer(QStringLiteral("CreateSession"), response);
        const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", "wayland");
        Platform::setHotkeyRegistrar(nullptr);
        HotkeyRegistrar& registrar = Platform::hotkeyRegistrar();
        qputenv("XDG_SESSION_TYPE", sessionType);

        QCOMPARE(registrar.offersGlobalHotkeys(), offered);
        QCOMPARE(m_portal->closedSessions().size(), offered ? 1 : 0);
        const int probes = m_portal->calls(QStringLiteral("CreateSession")).size();
        const auto registration = registrar.registerHotkey(ctrlShiftV, [this] { ++m_presses; });
        QCOMPARE(registration, offered ? HotkeyRegistration::registered : HotkeyRegistration::unsupported);
        if (offered)
            QTRY_COMPARE(m_portal->calls(QStringLiteral("BindShortcuts")).size(), 1);
        QCOMPARE(m_portal->calls(QStringLiteral("CreateSession")).size(), probes + (offered ? 1 : 0));
        Platform::setHotkeyRegistrar(nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_PortalHotkeyRegistrar)
#include "tst_PortalHotkeyRegistrar.moc"
