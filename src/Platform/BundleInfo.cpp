/*
 * Reads a key as text without converting: a number or a missing key gives none.
 */
#include "BundleInfo.h"

std::optional<QString> BundleInfo::string(const char* key) const
{
    const QVariant stored = value(QLatin1String(key));
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}
