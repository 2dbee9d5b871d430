/*
 * Plays the desktop portal on the session bus, with a connection and a thread of its own, so a
 * test can block on a call while the answer is prepared. handleMessage() answers version queries
 * first and records the other calls. It then uses an error or reply set by the test, if there is
 * one; otherwise the usual answer is a request path, followed by a Response signal on that path.
 * Tests set answers and read records from another thread, so m_mutex guards the state both sides
 * use.
 */
#include "FakeDesktopPortal.h"

#include "Platform/portal/PortalShortcut.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace {

const QString connectionName = QStringLiteral("fake-desktop-portal");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Containers in a D-Bus message arrive as a still encoded QDBusArgument. A dictionary of type
// a{sv} becomes a map here, so that options can be looked up by key; other signatures, such as a
// list of shortcuts, stay encoded.
QVariant plain(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return value;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() == QLatin1String("a{sv}"))
        return qdbus_cast<QVariantMap>(argument);
    return value;
}

// Turns a caller's unique bus name into the form used in portal paths: the leading colon goes and
// dots become underscores, so :1.42 gives 1_42.
QString senderPart(const QString& sender)
{
    QString part = sender.mid(1);
    return part.replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

FakeDesktopPortal::FakeDesktopPortal(const QMap<QString, uint>& versions)
{
    for (auto it = versions.begin(); it != versions.end(); ++it)
        m_versions.insert(it.key(), it.value());
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Registered before the move: the registration's helper object is a child that moves along.
    m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    // SubPath also routes messages for paths below the portal's here, which is how a Close sent to
    // a session path reaches handleMessage().
    m_running = m_connection.registerVirtualObject(portalPath, this, QDBusConnection::SubPath);
    m_thread.start();
    moveToThread(&m_thread);
    // A real portal the bus started earlier in the session (where one is installed) gives way.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = m_connection.interface()->registerService(
        QStringLiteral("org.freedesktop.portal.Desktop"), QDBusConnectionInterface::ReplaceExistingService,
        QDBusConnectionInterface::DontAllowReplacement);
    // Both the object and the bus name are needed; waiting in the queue for the name counts as
    // failure.
    m_running = m_running && registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered;
}

// The name and the object leave the bus first, so that calls stop coming in before the event loop
// handling them ends. wait() is needed because a QThread must not be destroyed while it runs.
FakeDesktopPortal::~FakeDesktopPortal()
{
    m_connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_connection.unregisterObject(portalPath, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(connectionName);
    m_thread.quit();
    m_thread.wait();
}

void FakeDesktopPortal::answer(const QString& method, uint response, const QVariantMap& results)
{
    const QMutexLocker lock(&m_mutex);
    m_answers.insert(method, { response, results });
}

void FakeDesktopPortal::setVersion(const QString& interface, const QVariant& version)
{
    const QMutexLocker lock(&m_mutex);
    m_versions.insert(interface, version);
}

// The call is still recorded, but gets this error in place of a request path, and no Response
// follows. Close is answered before refusals are looked up, so it cannot be refused.
void FakeDesktopPortal::refuse(const QString& method, const QString& error)
{
    const QMutexLocker lock(&m_mutex);
    m_errors.insert(method, error);
}

// Replaces one stage of the exchange. A non-empty reply is sent instead of the request path and
// ends the matter there; a non-empty response becomes the arguments of the Response signal. If
// both are given, only the reply is kept. The results count only when both are empty, and then go
// through answer() with code 0.
void FakeDesktopPortal::answerAs(const QString& method, const QVariantList& reply, const QVariantList& response, const QVariantMap& results)
{
    if (reply.isEmpty() && response.isEmpty()) {
        answer(method, 0, results);
        return;
    }
    const QMutexLocker lock(&m_mutex);
    if (!reply.isEmpty())
        m_replies.insert(method, reply);
    else
        m_responses.insert(method, response);
}

void FakeDesktopPortal::emitShortcutsSignal(const QString& member, const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), member);
    signal.setArguments(arguments);
    m_connection.send(signal);
}

// With nullopt each shortcut is reported as bound to the trigger it asked for; an empty string
// counts as a set value and is reported as such.
void FakeDesktopPortal::setBoundTrigger(const std::optional<QString>& trigger)
{
    const QMutexLocker lock(&m_mutex);
    m_boundTrigger = trigger;
}

QList<FakeDesktopPortal::Call> FakeDesktopPortal::calls() const
{
    const QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<FakeDesktopPortal::Call> FakeDesktopPortal::calls(const QString& method) const
{
    QList<Call> matching;
    for (const Call& call : calls()) {
        if (call.method == method)
            matching.append(call);
    }
    return matching;
}

int FakeDesktopPortal::overtakingKeys() const
{
    const QMutexLocker lock(&m_mutex);
    return m_overtakingKeys;
}

QStringList FakeDesktopPortal::closedSessions() const
{
    const QMutexLocker lock(&m_mutex);
    return m_closed;
}

void FakeDesktopPortal::activate(const QString& session, const QString& shortcutId)
{
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                     QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << shortcutId << qulonglong(1234) << QVariantMap();
    m_connection.send(signal);
}

void FakeDesktopPortal::rebind(const QString& session, const QString& shortcutId, const QString& trigger)
{
    const QList<PortalShortcut> shortcuts { { shortcutId, { { QStringLiteral("trigger_description"), trigger } } } };
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                     QStringLiteral("ShortcutsChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
    m_connection.send(signal);
}

void FakeDesktopPortal::closeFromDesktop(const QString& session)
{
    m_connection.send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"))
                      << QVariantMap());
}

// Returns true if the message was a property read and has been answered, in which case it is not
// recorded as a call. Only the interface is looked at, not the property's name. An interface
// without a version gets an error.
bool FakeDesktopPortal::answerVersion(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") || message.member() != QLatin1String("Get"))
        return false;
    const QString interface = message.arguments().value(0).toString();
    const QMutexLocker lock(&m_mutex);
    if (!m_versions.contains(interface))
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), interface));
    else
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_versions.value(interface)))));
    return true;
}

// A refusal or a reply in place of the request's path, where told.
bool FakeDesktopPortal::answerAsTold(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QMutexLocker lock(&m_mutex);
    if (m_errors.contains(message.member())) {
        connection.send(message.createErrorReply(m_errors.value(message.member()), QStringLiteral("refused as told")));
        return true;
    }
    if (m_replies.contains(message.member())) {
        connection.send(message.createReply(m_replies.value(message.member())));
        return true;
    }
    return false;
}

bool FakeDesktopPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (answerVersion(message, connection))
        return true;
    Call call { message.member(), {} };
    for (const QVariant& argument : message.arguments())
        call.arguments.append(plain(argument));
    {
        // The scope gives the lock back before answerAsTold() and the later branches take it
        // again.
        const QMutexLocker lock(&m_mutex);
        m_calls.append(call);
        if (message.member() == QLatin1String("Close"))
            m_closed.append(message.path());
    }
    if (message.member() == QLatin1String("Close")) {
        connection.send(message.createReply());
        return true;
    }
    if (answerAsTold(message, connection))
        return true;
    // Answered a little later, as a real portal forwards the key first: a key that comes while one
    // is unanswered may overtake it there.
    if (message.member() == QLatin1String("NotifyKeyboardKeysym")) {
        const QMutexLocker lock(&m_mutex);
        // Still set if the previous key has had no reply: with keys handled at 0 and 2 ms and
        // replies due after 5, the second one is counted.
        if (m_keyUnanswered)
            ++m_overtakingKeys;
        m_keyUnanswered = true;
        message.setDelayedReply(true);
        // The lambda copies the message and the connection, because the references end with this
        // call. Having this as its context makes it run in the portal's thread.
        QTimer::singleShot(5, this, [this, message, connection] {
            const QMutexLocker lock(&m_mutex);
            m_keyUnanswered = false;
            connection.send(message.createReply());
        });
        return true;
    }
    QVariantMap results;
    const QVariantMap options = call.arguments.constLast().toMap();
    if (message.member() == QLatin1String("CreateSession")) {
        // Built from the caller's name and its own token: :1.42 with the token abc gives a path
        // ending in session/1_42/abc.
        results.insert(QStringLiteral("session_handle"),
                       QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                           .arg(senderPart(message.service()), options.value(QStringLiteral("session_handle_token")).toString()));
    } else if (message.member() == QLatin1String("BindShortcuts")) {
        results = shortcutsAnswer(message.arguments().value(1));
    } else if (message.member() == QLatin1String("SelectDevices")) {
        const QMutexLocker lock(&m_mutex);
        // Kept for the Start call that follows, which hands out a restore token only if this was
        // set. A later SelectDevices without the option clears it.
        m_persistAsked = options.contains(QStringLiteral("persist_mode"));
    } else if (message.member() == QLatin1String("Start")) {
        results.insert(QStringLiteral("devices"), uint(1));
        const QMutexLocker lock(&m_mutex);
        if (m_persistAsked)
            results.insert(QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(++m_tokens));
    }
    respond(message, options.value(QStringLiteral("handle_token")).toString(), results);
    return true;
}

// Grants what was asked for, but rebuilds each property map, so preferred_trigger does not come
// back. A preferred CTRL+k is returned as a trigger_description of CTRL+k, unless
// setBoundTrigger() has set another.
QVariantMap FakeDesktopPortal::shortcutsAnswer(const QVariant& requested) const
{
    QList<PortalShortcut> bound = qdbus_cast<QList<PortalShortcut>>(requested.value<QDBusArgument>());
    const QMutexLocker lock(&m_mutex);
    for (PortalShortcut& shortcut : bound) {
        const QString trigger = m_boundTrigger.value_or(shortcut.properties.value(QStringLiteral("preferred_trigger")).toString());
        shortcut.properties = { { QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description")) },
                                { QStringLiteral("trigger_description"), trigger } };
    }
    return { { QStringLiteral("shortcuts"), QVariant::fromValue(bound) } };
}

// The reply goes out before the signal on the same connection, so the caller learns the path
// before the Response arrives. As the path follows from the caller's name and token, a caller can
// also subscribe to it before making the call and not miss a quick Response.
void FakeDesktopPortal::respond(const QDBusMessage& message, const QString& token, QVariantMap results)
{
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderPart(message.service()), token);
    m_connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    signal.setArguments(responseArguments(message.member(), std::move(results)));
    m_connection.send(signal);
}

// (u response, a{sv} results), where not told otherwise.
QVariantList FakeDesktopPortal::responseArguments(const QString& method, QVariantMap results) const
{
    const QMutexLocker lock(&m_mutex);
    // Arguments set through answerAs() are sent whole, whatever their number or types, and
    // anything given to answer() for this method is then ignored.
    if (m_responses.contains(method))
        return m_responses.value(method);
    uint response = 0;
    if (m_answers.contains(method)) {
        response = m_answers.value(method).first;
        const QVariantMap extra = m_answers.value(method).second;
        for (auto it = extra.begin(); it != extra.end(); ++it)
            results.insert(it.key(), it.value());
    }
    // A non-zero code means the request was not granted, so even results given to answer() are
    // dropped.
    if (response != 0)
        results.clear();
    return { response, results };
}
