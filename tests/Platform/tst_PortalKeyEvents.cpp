#include "FakeDesktopPortal.h"
#include "InMemoryUserDefaults.h"
#include "Platform/portal/PortalKeyEvents.h"

#include <QDBusObjectPath>
#include <QTest>

namespace {

const QString remoteDesktop = QString::fromLatin1(PortalKeyEvents::interface);
const QString tokenKey = QString::fromLatin1(PortalKeyEvents::restoreTokenKey);

using Keysym = QPair<int, uint>;

QVariantMap optionsOf(const FakeDesktopPortal::Call& call) { return call.arguments.constLast().toMap(); }

} // namespace

Q_DECLARE_METATYPE(PortalKeyEvents::State)

// Copy and paste keys through the portal's RemoteDesktop keyboard, against a fake portal on a
// private bus.
class tst_PortalKeyEvents : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeDesktopPortal> m_portal;
    InMemoryUserDefaults m_defaults;

    std::unique_ptr<PortalKeyEvents> keys(uint version)
    {
        return std::make_unique<PortalKeyEvents>(QDBusConnection::sessionBus(), version, m_defaults);
    }

    QList<Keysym> sentKeysyms() const
    {
        QList<Keysym> sent;
        for (const auto& call : m_portal->calls(QStringLiteral("NotifyKeyboardKeysym")))
            sent.append({ call.arguments.value(2).toInt(), call.arguments.value(3).toUInt() });
        return sent;
    }

private Q_SLOTS:
    void init()
    {
        m_portal = std::make_unique<FakeDesktopPortal>(QMap<QString, uint> { { remoteDesktop, 1 } });
        QVERIFY(m_portal->isRunning());
        m_defaults.clear();
    }

    void cleanup() { m_portal.reset(); }

    // Nothing is sent before the user allowed it; once the session started, each chord is its
    // keys pressed and released in order, in our session, each after the portal took the last.
    void startedSessionSendsTheChords()
    {
        auto events = keys(1);
        QVERIFY(!events->post({ KeyEvents::Key::C, true, false }, 0));
        QCOMPARE(events->state(), PortalKeyEvents::State::notAsked);
        QVERIFY(m_portal->calls().isEmpty());

        events->ask();
        QTRY_COMPARE(events->state(), PortalKeyEvents::State::started);
        QVERIFY(events->isAvailable());
        const auto selected = m_portal->calls(QStringLiteral("SelectDevices"));
        QCOMPARE(selected.size(), 1);
        QCOMPARE(optionsOf(selected.constFirst()).value(QStringLiteral("types")).toUInt(), 1u);
        QVERIFY(!optionsOf(selected.constFirst()).contains(QStringLiteral("persist_mode")));
        const QString session = selected.constFirst().arguments.value(0).value<QDBusObjectPath>().path();
        QCOMPARE(m_portal->calls(QStringLiteral("Start")).constFirst().arguments.value(0).value<QDBusObjectPath>().path(), session);

        QVERIFY(events->post({ KeyEvents::Key::C, true, false }, 0));
        QVERIFY(events->post({ KeyEvents::Key::Insert, false, true }, 0));
        // Modifiers the user may still hold from the hot key are let go first.
        QList<Keysym> letGo;
        for (int modifier : { 0xffe1, 0xffe2, 0xffe3, 0xffe4, 0xffe9, 0xffea, 0xffeb, 0xffec })
            letGo.append({ modifier, 0 });
        const QList<Keysym> expected = letGo + QList<Keysym> { { 0xffe3, 1 }, { 0x63, 1 }, { 0x63, 0 }, { 0xffe3, 0 } } + letGo
            + QList<Keysym> { { 0xffe1, 1 }, { 0xff63, 1 }, { 0xff63, 0 }, { 0xffe1, 0 } };
        QTRY_COMPARE(sentKeysyms(), expected);
        QCOMPARE(m_portal->overtakingKeys(), 0);
        for (const auto& call : m_portal->calls(QStringLiteral("NotifyKeyboardKeysym")))
            QCOMPARE(call.arguments.value(0).value<QDBusObjectPath>().path(), session);
        // A second request while started asks nothing more.
        events->ask();
        QTest::qWait(50);
        QCOMPARE(m_portal->calls(QStringLiteral("CreateSession")).size(), 1);
    }

    // The user's no (1) and an ended request (2), at each step, leave a clear state and no keys;
    // so does a start that grants no keyboard. A new request asks again.
    void refusal_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<uint>("response");
        QTest::addColumn<QVariantMap>("results");
        QTest::addColumn<PortalKeyEvents::State>("state");
        QTest::newRow("session declined") << "CreateSession" << 1u << QVariantMap() << PortalKeyEvents::State::declined;
        QTest::newRow("devices ended") << "SelectDevices" << 2u << QVariantMap() << PortalKeyEvents::State::failed;
        QTest::newRow("start declined") << "Start" << 1u << QVariantMap() << PortalKeyEvents::State::declined;
        QTest::newRow("start ended") << "Start" << 2u << QVariantMap() << PortalKeyEvents::State::failed;
        QTest::newRow("no keyboard granted") << "Start" << 0u << QVariantMap { { QStringLiteral("devices"), 2u } }
                                             << PortalKeyEvents::State::failed;
    }
    void refusal()
    {
        QFETCH(QString, method);
        QFETCH(uint, response);
        QFETCH(QVariantMap, results);
        QFETCH(PortalKeyEvents::State, state);
        m_portal->answer(method, response, results);
        auto events = keys(1);
        events->ask();
        QTRY_COMPARE(events->state(), state);
        QVERIFY(!events->isAvailable());
        QVERIFY(!events->post({ KeyEvents::Key::V, true, false }, 0));
        // A session the portal made is closed again.
        QTRY_COMPARE(m_portal->closedSessions().size(), method == QLatin1String("CreateSession") ? 0 : 1);

        m_portal->answer(method, 0, {});
        events->ask();
        QTRY_COMPARE(events->state(), PortalKeyEvents::State::started);
        QCOMPARE(m_portal->calls(QStringLiteral("CreateSession")).size(), 2);
    }

    // An answer of another shape than the interface gives (any program may own the portal's
    // name) ends the request as a refusal does: no keys, the session made closed again.
    void malformedAnswerEndsTheRequest_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("reply");
        QTest::addColumn<QVariantList>("response");
        QTest::addColumn<QVariantMap>("results");
        const QVariantList none;
        const QString devices = QStringLiteral("devices");
        QTest::newRow("session's request path a string") << "CreateSession" << QVariantList { QStringLiteral("/x") } << none << QVariantMap();
        QTest::newRow("session_handle a list") << "CreateSession" << none << none
                                               << QVariantMap { { QStringLiteral("session_handle"), QStringList { QStringLiteral("/x") } } };
        QTest::newRow("devices' response code a string") << "SelectDevices" << none << QVariantList { QStringLiteral("0"), QVariantMap() }
                                                         << QVariantMap();
        QTest::newRow("start's results a list") << "Start" << none << QVariantList { 0u, QStringList { devices } } << QVariantMap();
        QTest::newRow("devices a string") << "Start" << none << none << QVariantMap { { devices, QStringLiteral("1") } };
        QTest::newRow("devices a map") << "Start" << none << none << QVariantMap { { devices, QVariantMap { { devices, 1u } } } };
    }
    void malformedAnswerEndsTheRequest()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, reply);
        QFETCH(QVariantList, response);
        QFETCH(QVariantMap, results);
        m_portal->answerAs(method, reply, response, results);
        auto events = keys(1);
        events->ask();
        QTRY_COMPARE(events->state(), PortalKeyEvents::State::failed);
        QVERIFY(!events->post({ KeyEvents::Key::V, true, false }, 0));
        QTRY_COMPARE(m_portal->closedSessions().size(), method == QLatin1String("CreateSession") ? 0 : 1);
        QVERIFY(m_portal->calls(QStringLiteral("NotifyKeyboardKeysym")).isEmpty());
    }

    // The desktop ends the session (KDE's "stop remote control"): no keys until asked again.
    void sessionEndedByTheDesktop()
    {
        auto events = keys(1);
        events->ask();
        QTRY_VERIFY(events->isAvailable());
        m_portal->closeFromDesktop(m_portal->calls(QStringLiteral("Start")).constFirst().arguments.value(0).value<QDBusObjectPath>().path());
        QTRY_COMPARE(events->state(), PortalKeyEvents::State::failed);
        QVERIFY(!events->post({ KeyEvents::Key::C, true, false }, 0));
    }

    // From version 2 the answer is kept: the token the start gives is stored, and the next
    // launch starts with it at once, without a request of the user's, and stores the new one.
    void restoreTokenIsStoredAndReused()
    {
        m_portal.reset();
        m_portal = std::make_unique<FakeDesktopPortal>(QMap<QString, uint> { { remoteDesktop, 2 } });
        auto first = keys(2);
        QCOMPARE(first->state(), PortalKeyEvents::State::notAsked);
        first->ask();
        QTRY_VERIFY(first->isAvailable());
        const QVariantMap firstOptions = optionsOf(m_portal->calls(QStringLiteral("SelectDevices")).constFirst());
        QCOMPARE(firstOptions.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        QVERIFY(!firstOptions.contains(QStringLiteral("restore_token")));
        QCOMPARE(m_defaults.string(tokenKey), std::optional<QString>(QStringLiteral("token-1")));
        first.reset();

        auto next = keys(2);
        QTRY_VERIFY(next->isAvailable());
        const QVariantMap nextOptions = optionsOf(m_portal->calls(QStringLiteral("SelectDevices")).constLast());
        QCOMPARE(nextOptions.value(QStringLiteral("restore_token")).toString(), QStringLiteral("token-1"));
        QCOMPARE(m_defaults.string(tokenKey), std::optional<QString>(QStringLiteral("token-2")));
    }

    // Once allowed, the next launch starts the session itself (a portal without kept answers asks
    // again if the desktop asks at all); after the user's no it waits for the user's request.
    void nextLaunchAfterTheAnswer_data()
    {
        QTest::addColumn<uint>("response");
        QTest::addColumn<bool>("startsAtLaunch");
        QTest::newRow("allowed") << 0u << true;
        QTest::newRow("declined") << 1u << false;
    }
    void nextLaunchAfterTheAnswer()
    {
        QFETCH(uint, response);
        QFETCH(bool, startsAtLaunch);
        m_portal->answer(QStringLiteral("Start"), response);
        auto first = keys(1);
        first->ask();
        QTRY_VERIFY(first->state() != PortalKeyEvents::State::asking);
        first.reset();
        m_portal->answer(QStringLiteral("Start"), 0);

        auto next = keys(1);
        if (startsAtLaunch) {
            QTRY_VERIFY(next->isAvailable());
        } else {
            QTest::qWait(50);
            QCOMPARE(next->state(), PortalKeyEvents::State::notAsked);
        }
        QCOMPARE(m_portal->calls(QStringLiteral("CreateSession")).size(), startsAtLaunch ? 2 : 1);
    }

    // A kept token the desktop no longer honours is dropped, so the next request asks the user;
    // a portal that keeps no answers (version 1) neither uses nor asks for one.
    void restoreTokenDroppedOrUnused()
    {
        m_defaults.setValue(tokenKey, QStringLiteral("stale"));
        auto old = keys(1);
        QTest::qWait(50);
        QVERIFY(m_portal->calls().isEmpty());
        old.reset();

        m_portal->answer(QStringLiteral("Start"), 2);
        auto events = keys(2);
        QTRY_COMPARE(events->state(), PortalKeyEvents::State::failed);
        QCOMPARE(optionsOf(m_portal->calls(QStringLiteral("SelectDevices")).constFirst()).value(QStringLiteral("restore_token")).toString(),
                 QStringLiteral("stale"));
        QCOMPARE(m_defaults.string(tokenKey), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(tst_PortalKeyEvents)
#include "tst_PortalKeyEvents.moc"
