/*
 * Makes one portal call whose result comes later as a separate D-Bus signal. send() creates an
 * object that manages its own lifetime, subscribes it to the predicted request path and then calls
 * the method; the method's reply only confirms or corrects that path, and onResponse() brings the
 * result. An error reply, a malformed signal and a proper answer all end in finish(), which hands
 * over the callback once and schedules the deletion. The static helpers check D-Bus types before
 * values are read.
 */
#include "PortalRequest.h"

#include "Platform/Logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRegularExpression>

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The portal names a request's object after the caller's unique bus name and the token.
QString requestPathFor(const QDBusConnection& connection, const QString& token)
{
    // A unique name such as ":1.42" becomes "1_42", so the token "quorvel7" gives the path ending
    // in "/request/1_42/quorvel7".
    QString sender = connection.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace

PortalRequest::PortalRequest(const QDBusConnection& connection, const QString& method, QObject* context, Done done)
    : m_connection(connection)
    , m_method(method)
    , m_context(context)
    , m_done(std::move(done))
{
    // Gone with its context: an answer after that has nobody to tell.
    connect(context, &QObject::destroyed, this, &QObject::deleteLater);
}

void PortalRequest::send(const QDBusConnection& connection, const QString& interface, const QString& method,
                         const QVariantList& arguments, QVariantMap options, QObject* context, Done done)
{
    // No parent and no stored pointer: the object lives until finish() runs or the context is
    // destroyed, whichever comes first.
    auto* request = new PortalRequest(connection, method, context, std::move(done));
    const QString token = newToken();
    // Must be the same token as in the path listened to below, or the prediction misses.
    options.insert(QStringLiteral("handle_token"), token);
    request->listen(requestPathFor(connection, token));

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path), interface, method);
    call.setArguments(QVariantList(arguments) << options);
    // As a child of the request, the watcher goes with it, so a late reply cannot reach a deleted
    // object.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        // A reply of another type than the request's path is an error too.
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            qCInfo(lcPlatform) << "The desktop portal refused" << request->m_method << reply.error().name() << reply.error().message();
            request->finish(ended, {});
            return;
        }
        // Portals older than the token scheme pick the path themselves.
        if (reply.value().path() != request->m_listenedPath)
            request->listen(reply.value().path());
    });
}

// Moves the one subscription to a new path. The old path is dropped first, so m_listenedPath is
// the only one finish() has to disconnect.
void PortalRequest::listen(const QString& requestPath)
{
    if (!m_listenedPath.isEmpty())
        m_connection.disconnect(QString::fromLatin1(service), m_listenedPath, requestInterface, QStringLiteral("Response"), this,
                                SLOT(onResponse(QDBusMessage)));
    m_listenedPath = requestPath;
    m_connection.connect(QString::fromLatin1(service), m_listenedPath, requestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(QDBusMessage)));
}

// Response(u response, a{sv} results).
void PortalRequest::onResponse(const QDBusMessage& message)
{
    if (!hasSignature(message, QLatin1String("ua{sv}"))) {
        finish(ended, {});
        return;
    }
    // The signature check above guarantees both arguments. The nested map may still be in
    // marshalled form, which qdbus_cast unpacks.
    const QVariantList arguments = message.arguments();
    finish(arguments.at(0).toUInt(), qdbus_cast<QVariantMap>(arguments.at(1)));
}

void PortalRequest::finish(uint response, const QVariantMap& results)
{
    // An empty m_done marks the request as answered, so a second Response, or an error reply after
    // one, stops here.
    if (!m_done)
        return;
    // Taken out before it runs, and m_done cleared explicitly, because a moved-from std::function
    // is left in an unspecified state.
    const Done done = std::move(m_done);
    m_done = nullptr;
    m_connection.disconnect(QString::fromLatin1(service), m_listenedPath, requestInterface, QStringLiteral("Response"), this,
                            SLOT(onResponse(QDBusMessage)));
    // Deferred, because this runs inside the object's own slot or watcher callback.
    deleteLater();
    if (m_context)
        done(response, results);
}

std::optional<uint> PortalRequest::interfaceVersion(const QDBusConnection& connection, const QString& interface,
                                                    std::chrono::milliseconds timeout)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // Blocks the calling thread until the reply or the timeout; both an error and a timeout come
    // back as something other than a ReplyMessage.
    const QDBusMessage reply = connection.call(get, QDBus::Block, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || !hasSignature(reply, QLatin1String("v")))
        return std::nullopt;
    const QVariant version = reply.arguments().constFirst().value<QDBusVariant>().variant();
    // A strict type check, since toUInt() would also convert a string or a signed number.
    if (version.metaType() != QMetaType::fromType<uint>()) {
        qCInfo(lcPlatform) << "The desktop portal gave" << interface << "a version of type" << version.metaType().name();
        return std::nullopt;
    }
    return version.toUInt();
}

QString PortalRequest::newToken()
{
    // The first token is "quorvel1". Other processes may use the same one, as the sender's name in
    // the request path keeps them apart.
    static quint64 counter = 0;
    return QStringLiteral("quorvel%1").arg(++counter);
}

QString PortalRequest::sessionPath(const QVariantMap& results)
{
    // A typed object path is taken as it is; a string must match the pattern: "/a/b_1" passes,
    // while "/", "/a/" and "a/b" give an empty result.
    const QString key = QStringLiteral("session_handle");
    if (const auto path = valueOf<QDBusObjectPath>(results, key))
        return path->path();
    // Elements of letters, digits and underscores, each after a slash.
    static const QRegularExpression objectPath(QStringLiteral("^(/[A-Za-z0-9_]+)+$"));
    const QString handle = valueOf<QString>(results, key).value_or(QString());
    if (objectPath.match(handle).hasMatch())
        return handle;
    // A missing handle is not logged: callers may ask before they look at the response code, and a
    // declined request need not carry one.
    if (results.contains(key))
        qCInfo(lcPlatform) << "The desktop portal gave a session handle that is no object path";
    return {};
}

bool PortalRequest::hasSignature(const QDBusMessage& message, QLatin1String signature)
{
    if (message.signature() == signature)
        return true;
    qCInfo(lcPlatform) << "The desktop portal sent" << message.member() << "as" << message.signature() << "instead of" << signature;
    return false;
}
