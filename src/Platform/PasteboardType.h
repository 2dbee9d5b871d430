#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <optional>

// Pasteboard type names as the rest of the system speaks them, and their MIME types on the
// desktop's clipboard. Every pasteboard operation accepts either a name below or a raw MIME type.
namespace PasteboardType {

inline constexpr QLatin1String string { "public.utf8-plain-text" };
inline constexpr QLatin1String plainText { "public.plain-text" };
inline constexpr QLatin1String rtf { "public.rtf" };
inline constexpr QLatin1String rtfd { "com.apple.flat-rtfd" };
inline constexpr QLatin1String html { "public.html" };
inline constexpr QLatin1String png { "public.png" };
inline constexpr QLatin1String tiff { "public.tiff" };
inline constexpr QLatin1String fileURL { "public.file-url" };

// Older names that some programs still use for the same flavours.
inline constexpr QLatin1String legacyRTF { "NeXT Rich Text Format v1.0 pasteboard type" };
inline constexpr QLatin1String legacyRTFD { "NeXT RTFD pasteboard type" };
inline constexpr QLatin1String legacyHTML { "Apple HTML pasteboard type" };
inline constexpr QLatin1String windowsHTML { "HTML Format" };

// The MIME types that carry a type, the one to write first. Any other type stands for itself: a
// MIME type, or a bare X11 target such as "x-kde-passwordManagerHint". RTFD has no flavour on
// Linux: its names give an empty list.
QStringList mimeTypes(const QString& type);
// The MIME type a write uses for a type; empty when the type cannot be written here.
QString preferredMimeType(const QString& type);
// The type name for a MIME type, when the table knows it.
std::optional<QString> typeName(const QString& mimeType);

// Text conversions for the text-like MIME types: UTF-8 (UTF-16 when the bytes carry a byte-order
// mark or look like UTF-16, as some browsers send HTML); a URI list reads as its first URI.
QString decodeString(const QString& mimeType, const QByteArray& bytes);
QByteArray encodeString(const QString& mimeType, const QString& text);

bool isPlainTextMimeType(const QString& mimeType);

} // namespace PasteboardType
