#include "HubError.h"

namespace {

QString withWayOut(HubError::Kind kind, const QString& message)
{
    if (kind != HubError::Kind::transport)
        return message;
    return message + QStringLiteral("\nCheck your internet connection, or choose \"Bring your own key\" in Preferences to "
                                    "use an online provider instead.");
}

} // namespace

HubError::HubError(Kind kind, const QString& message)
    : std::runtime_error(withWayOut(kind, message).toStdString())
    , m_kind(kind)
{
}
