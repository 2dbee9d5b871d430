/*
 * Reduces a clipboard entry to a small comparable value that can be written to JSON, read back and
 * used as a hash key. of() builds it from a live entry and fromJson() from stored data. Both can
 * yield incomplete values, which normalized() filters out.
 */
#include "ClipboardItemFingerprint.h"

#include "Model/ClipboardImage.h"

#include <QHashFunctions>
#include <QUrl>

namespace {
// Lower case is required, as normalized() compares these with a lower-cased type.
const QString textType = QStringLiteral("text");
const QString imageType = QStringLiteral("image");
}

ClipboardItemFingerprint ClipboardItemFingerprint::of(const ClipboardItem& item)
{
    if (item.isText())
        return { textType, item.text(), std::nullopt };
    // Stays empty when the image is absent or has neither a hash nor a file. The result then holds
    // an empty imageHash rather than none, and normalized() rejects it.
    QString hash;
    if (const auto& image = item.image()) {
        if (!image->sha256().isEmpty())
            hash = image->sha256();
        else if (image->diskURL())
            hash = image->diskURL()->toLocalFile();
    }
    return { imageType, std::nullopt, hash };
}

std::optional<ClipboardItemFingerprint> ClipboardItemFingerprint::normalized() const
{
    const QString kind = type.trimmed().toLower();
    // The text itself is neither trimmed nor checked for content: " Text " as type with "  a" as
    // text gives "text" and "  a". An empty text passes too, an absent one does not.
    if (kind == textType && text)
        return ClipboardItemFingerprint { textType, text, std::nullopt };
    if (kind == imageType && imageHash && !imageHash->trimmed().isEmpty())
        return ClipboardItemFingerprint { imageType, std::nullopt, imageHash->trimmed() };
    return std::nullopt;
}

QJsonObject ClipboardItemFingerprint::toJson() const
{
    QJsonObject object { { QStringLiteral("type"), type } };
    if (text)
        object.insert(QStringLiteral("text"), *text);
    if (imageHash)
        object.insert(QStringLiteral("imageHash"), *imageHash);
    return object;
}

ClipboardItemFingerprint ClipboardItemFingerprint::fromJson(const QJsonObject& object)
{
    const auto string = [&object](const QString& name) -> std::optional<QString> {
        const QJsonValue value = object.value(name);
        // A number or null under the name reads as absent instead of being converted to text.
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    return { string(QStringLiteral("type")).value_or(QString()), string(QStringLiteral("text")),
             string(QStringLiteral("imageHash")) };
}

size_t qHash(const ClipboardItemFingerprint& fingerprint, size_t seed)
{
    // The has_value flags keep an absent member and an empty one apart in the hash input, as
    // equality does; value_or alone would feed in the same text for both.
    return qHashMulti(seed, fingerprint.type, fingerprint.text.value_or(QString()), fingerprint.text.has_value(),
                      fingerprint.imageHash.value_or(QString()), fingerprint.imageHash.has_value());
}
