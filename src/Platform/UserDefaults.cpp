/*
 * Narrows a stored JSON value to the type asked for, giving nothing on a mismatch, and passes
 * change announcements on to the shared notifier.
 */
#include "UserDefaults.h"

#include "UserDefaultsChanges.h"

#include <cmath>
#include <limits>

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    // Integers beyond 2^53 arrive as exact 64-bit values; doubles count only when integral.
    const QVariant variant = v->toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return variant.toLongLong();
    const double d = v->toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Tested before the cast, because casting a double outside the 64-bit range is undefined.
    // -2^63 itself fits and is let through, while 2^63 is one too many. So 3.0 gives 3, and 3.5 or
    // 1e19 gives nothing.
    if (!std::isfinite(d) || std::trunc(d) != d || d >= limit || d < -limit)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> UserDefaults::real(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    return v->toDouble();
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isBool())
        return std::nullopt;
    return v->toBool();
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

void UserDefaults::announceChange(const QString& key)
{
    UserDefaultsChanges::shared().announce(key);
}
