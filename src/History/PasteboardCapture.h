#pragma once

#include "CapturedCopy.h"

#include <QSet>
#include <QString>
#include <optional>

class Pasteboard;

// Turns the contents of a pasteboard into the one history entry they stand for.
namespace PasteboardCapture {

// The 11 lower-case file extensions of image files.
const QSet<QString>& imageFileExtensions();

// A password manager marked the contents secret ("x-kde-passwordManagerHint" = "secret"), or
// offered that hint and did not give it.
bool isConcealed(const Pasteboard& pasteboard);

// The most plain text a copy may hold: 8 Mi UTF-16 characters (16 MiB in memory, 8 to 24 MiB as
// UTF-8). A longer copy is not recorded.
inline constexpr qsizetype maxTextCharacters = 8 * 1024 * 1024;

struct Reading {
    // The first rule that applies: an image file, a non-empty plain string (with its rich text),
    // an image. None when the contents give neither, or a text above `maxTextCharacters`.
    std::optional<CapturedCopy> copy;
    // The length of a text that was not taken for being above `maxTextCharacters`; 0 otherwise.
    qsizetype oversizedTextLength = 0;
};

// Reads the text and the headers of image files: reading and decoding image data, writing the PNG
// file and reading the rich text are the copy's preparation.
Reading read(const Pasteboard& pasteboard);

} // namespace PasteboardCapture
