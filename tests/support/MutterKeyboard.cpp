/*
 * Presses keys by D-Bus calls to a remote-desktop session of the compositor. The constructor
 * creates and starts the session, key() sends one press or release to it, and the destructor stops
 * it. The session's object path doubles as the state: empty means not ready.
 */
#include "MutterKeyboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace {

const QString mutter = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

} // namespace

MutterKeyboard::MutterKeyboard()
{
    const QDBusReply<QDBusObjectPath> created = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(mutter, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), mutter, QStringLiteral("CreateSession")));
    if (!created.isValid()) {
        qWarning("MutterKeyboard: no remote-desktop session: %s", qPrintable(created.error().message()));
        return;
    }
    m_session = created.value().path();
    // With the path cleared, key() returns false and the destructor sends no Stop for a session
    // that did not start.
    if (!call(QStringLiteral("Start")))
        m_session.clear();
}

MutterKeyboard::~MutterKeyboard()
{
    if (isReady())
        call(QStringLiteral("Stop"));
}

bool MutterKeyboard::key(quint32 code, bool down)
{
    return isReady() && call(QStringLiteral("NotifyKeyboardKeycode"), { code, down });
}

bool MutterKeyboard::call(const QString& method, const QVariantList& arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(mutter, m_session, sessionInterface, method);
    message.setArguments(arguments);
    // Blocks until the reply or an error arrives, so keys reach the compositor in the order of the
    // calls.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning("MutterKeyboard: %s failed: %s", qPrintable(method), qPrintable(reply.errorMessage()));
    return reply.type() == QDBusMessage::ReplyMessage;
}
