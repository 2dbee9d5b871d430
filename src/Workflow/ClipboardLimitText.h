#pragma once

#include <QString>
#include <optional>

// The text of the "Max items:" field and the history limit it gives. Only ASCII decimal digits
// parse; other numerals stay in the field and give no limit.
namespace ClipboardLimitText {

constexpr qint64 minimumLimit = 1;
constexpr qint64 maximumLimit = 10000;

// The numerals of `text` (Unicode numeric code points), nothing else.
QString numerals(const QString& text);
// What the field shows after the user typed `text`: its numerals, a value below 1 as "1" and one
// above 10000 as "10000". Stable: the result gives itself again.
QString typed(const QString& text);

struct Limit {
    qint64 value;
    QString text;  // the decimal text of the value, without leading zeros
};
// The limit the field's text gives on closing, clamped to 1...10000; none when it has no
// decimal digits to parse.
std::optional<Limit> clamped(const QString& text);

} // namespace ClipboardLimitText
