/*
 * Shows, replaces and closes desktop notifications over D-Bus without blocking, with one record
 * per identifier in m_shown. At most one Notify per identifier is in flight: add() and remove()
 * called meanwhile only note their wish in the record, and notifyAnswered() carries it out once
 * the server has answered. The server's id then serves to replace or close the notification and to
 * lead a click back to its identifier. Until requestAuthorization() has learnt whether the server
 * reads markup, bodies go out unescaped.
 */
#include "FreedesktopNotificationCenter.h"

#include "Platform/BuildBundleInfo.h"
#include "Platform/Logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QCoroSignal>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

QDBusMessage call(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection)
    : m_connection(std::move(connection))
{
    // Naming the service makes the bus deliver the signal only from the name's owner.
    m_connection.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                         SLOT(actionInvoked(uint, QString)));
}

QCoro::Task<bool> FreedesktopNotificationCenter::requestAuthorization()
{
    if (!m_connection.isConnected())
        co_return false;
    // This object may be destroyed while the coroutine is suspended, so the member is written only
    // through the guarded pointer.
    QPointer self(this);
    QDBusPendingCallWatcher watcher(m_connection.asyncCall(call(QStringLiteral("GetCapabilities")), callTimeoutMs));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QStringList> reply = watcher;
    if (reply.isError()) {
        qCInfo(lcPlatform) << "No notification server answers:" << reply.error().name();
        co_return false;
    }
    if (self)
        self->m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    co_return true;
}

void FreedesktopNotificationCenter::add(const QString& identifier, const Content& content)
{
    Shown& shown = m_shown[identifier];
    // A new add cancels a removal that still waits for the answer.
    shown.removeWhenAnswered = false;
    // Only the latest content is kept: adding A, B and C in quick succession sends A, then C.
    if (shown.sending) {
        // The replacement needs the id the pending answer brings.
        shown.queued = content;
        return;
    }
    send(identifier, content);
}

void FreedesktopNotificationCenter::send(const QString& identifier, const Content& content)
{
    Shown& shown = m_shown[identifier];
    shown.sending = true;
    // A server that reads markup in bodies must show ours as plain text.
    const QString body = m_bodyMarkup ? content.body.toHtmlEscaped() : content.body;
    const QVariantMap hints { { QStringLiteral("desktop-entry"), QString::fromLatin1(BuildBundleInfo::desktopFileId) } };
    // Id 0 asks the server for a new notification, another id replaces that one. Actions alternate
    // key and label; the final -1 leaves the expiry to the server.
    const QDBusMessage message = call(QStringLiteral("Notify"),
                                      { QStringLiteral("Quorvel"), shown.id, QString::fromLatin1(BuildBundleInfo::desktopFileId),
                                        content.title, body, QStringList { defaultAction, QStringLiteral("Open") }, hints, -1 });
    // Both the watcher's parent and the connection's context are this object, so no answer arrives
    // after its destruction.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        notifyAnswered(identifier, *finished);
    });
}

void FreedesktopNotificationCenter::notifyAnswered(const QString& identifier, const QDBusPendingCall& call)
{
    // The record is still there, since remove() doesn't erase one that is being sent.
    Shown& shown = m_shown[identifier];
    shown.sending = false;
    const QDBusPendingReply<uint> reply = call;
    // After an error the earlier id stays, or 0 when there was none, which close() ignores.
    if (reply.isError())
        qCWarning(lcPlatform) << "The notification server refused a notification:" << reply.error().name();
    else
        shown.id = reply.value();
    if (shown.removeWhenAnswered) {
        // The id is used first: removing the record destroys what `shown` refers to.
        close(shown.id);
        m_shown.remove(identifier);
    } else if (shown.queued) {
        // The queue is emptied before sending, or the next answer would send the same content
        // again.
        const Content next = *std::exchange(shown.queued, std::nullopt);
        send(identifier, next);
    }
}

void FreedesktopNotificationCenter::remove(const QString& identifier)
{
    const auto found = m_shown.find(identifier);
    if (found == m_shown.end())
        return;
    // Without the answer there may be no id to close yet, so the removal waits for it and replaces
    // any queued content.
    if (found->sending) {
        found->queued.reset();
        found->removeWhenAnswered = true;
        return;
    }
    close(found->id);
    m_shown.erase(found);
}

void FreedesktopNotificationCenter::close(uint id)
{
    if (id != 0)
        m_connection.asyncCall(call(QStringLiteral("CloseNotification"), { id }), callTimeoutMs);
}

void FreedesktopNotificationCenter::actionInvoked(uint id, const QString& key)
{
    // A record waiting for its first answer holds id 0, so 0 must not reach the search.
    if (key != defaultAction || id == 0)
        return;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (it->id == id) {
            Q_EMIT activated(it.key());
            // The loop must not go on after the signal: a handler that calls add() or remove()
            // changes the hash and invalidates the iterator.
            return;
        }
    }
}
