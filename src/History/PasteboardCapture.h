#pragma once

#include "Model/ClipboardItem.h"

#include <QSet>
#include <QString>
#include <optional>

class Pasteboard;

// Turns the contents of a pasteboard into the one history entry they stand for.
namespace PasteboardCapture {

// The 11 lower-case file extensions of image files.
const QSet<QString>& imageFileExtensions();

// A password manager marked the contents secret ("x-kde-passwordManagerHint" = "secret").
bool isConcealed(const Pasteboard& pasteboard);

// The image of an image file named by the pasteboard's file URL, else the image data on it.
std::optional<QImage> image(const Pasteboard& pasteboard);

// The most plain text a copy may hold: 16 MB (8 Mi UTF-16 characters). A longer copy is not recorded.
inline constexpr qsizetype maxTextCharacters = 8 * 1024 * 1024;

// The first rule that applies: an image file, a non-empty plain string (with its rich text), an
// image. None when the contents give neither, or a text above `maxTextCharacters`. Writes the PNG
// file of an image entry.
std::optional<ClipboardItem> item(const Pasteboard& pasteboard);

} // namespace PasteboardCapture
