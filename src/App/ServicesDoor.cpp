/*
 * Exports the scriptable slot on the session bus, passes its calls to the handler and turns a
 * returned error into a D-Bus error reply.
 */
#include "ServicesDoor.h"

#include <QDBusConnection>

ServicesDoor::ServicesDoor(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

bool ServicesDoor::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object goes up before the name, so a caller that finds the name finds the object too.
    if (!bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots))
        return false;
    if (bus.registerService(QString::fromLatin1(serviceName)))
        return true;
    bus.unregisterObject(QString::fromLatin1(objectPath));
    return false;
}

void ServicesDoor::FixText(const QString& text, const QString& html)
{
    // An error reply needs a D-Bus message to answer; a direct C++ call drops the error.
    if (const auto error = m_handler(text, html); error && calledFromDBus())
        sendErrorReply(QString::fromLatin1(text.isEmpty() ? noTextErrorName : refusedErrorName), *error);
}
