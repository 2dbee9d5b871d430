#include "HubError.h"

namespace {

// The message as a sentence of its own: a reason quoted from the network ends without a stop.
QString sentence(const QString& message)
{
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty() || trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char('!'))
        || trimmed.endsWith(QLatin1Char('?')))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

QString withWayOut(HubError::Kind kind, const QString& message)
{
    if (kind != HubError::Kind::transport)
        return message;
    return sentence(message) + QStringLiteral("\nCheck your internet connection, or choose \"Bring your own key\" in Preferences to "
                                              "use an online provider instead.");
}

} // namespace

HubError::HubError(Kind kind, const QString& message, int httpStatus)
    : std::runtime_error(withWayOut(kind, message).toStdString())
    , m_kind(kind)
    , m_httpStatus(httpStatus)
{
}

bool HubError::mayPassOnRetry() const
{
    switch (m_kind) {
    case Kind::transport:
        return true;
    case Kind::http:
        // Too many requests, a time-out, or a fault of the hub's servers.
        return m_httpStatus == 408 || m_httpStatus == 429 || m_httpStatus >= 500;
    case Kind::content:
    case Kind::storage:
    case Kind::stopped:
        break;
    }
    return false;
}
