#include "ClipboardLimitText.h"

#include <QList>
#include <algorithm>

namespace ClipboardLimitText {

namespace {

// Like a decimal integer parse of ASCII digits only: "٣" or "𝟓" are numerals but give nothing.
std::optional<qint64> parsedDecimal(const QString& text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

QString numerals(const QString& text)
{
    // Per code point: a numeral outside the BMP is two UTF-16 units that QChar alone would split.
    QString result;
    for (const uint value : text.toUcs4()) {
        const char32_t codePoint = value;
        if (QChar::isNumber(codePoint))
            result.append(QString::fromUcs4(&codePoint, 1));
    }
    return result;
}

QString typed(const QString& text)
{
    const QString filtered = numerals(text);
    const std::optional<qint64> value = parsedDecimal(filtered);
    if (!value)
        return filtered;
    if (*value < minimumLimit)
        return QString::number(minimumLimit);
    if (*value > maximumLimit)
        return QString::number(maximumLimit);
    return filtered;
}

std::optional<Limit> clamped(const QString& text)
{
    const std::optional<qint64> value = parsedDecimal(numerals(text));
    if (!value)
        return std::nullopt;
    const qint64 limit = std::clamp(*value, minimumLimit, maximumLimit);
    return Limit { limit, QString::number(limit) };
}

} // namespace ClipboardLimitText
