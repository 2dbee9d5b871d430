#pragma once

#include "CapturedCopy.h"

#include <QColor>
#include <QSet>
#include <QString>
#include <optional>

class PasteboardContents;

// Turns the contents of a pasteboard into the one history entry they stand for.
namespace PasteboardCapture {

// The 11 lower-case file extensions of image files.
const QSet<QString>& imageFileExtensions();

// A password manager marked the contents secret ("x-kde-passwordManagerHint" = "secret"), or
// offered that hint and did not give it.
bool isConcealed(const PasteboardContents& pasteboard);

// The most plain text a copy may hold: 8 Mi UTF-16 characters (16 MiB in memory, 8 to 24 MiB as
// UTF-8). A longer copy is not recorded.
inline constexpr qsizetype maxTextCharacters = 8 * 1024 * 1024;

// What a read takes of the app's state, which only the main thread may look at.
struct Settings {
    bool richText = false;
    // The colour that rich text without one is frozen to.
    QColor textColour;

    // As they are now. Main thread.
    static Settings current();
};

struct Reading {
    // The first rule that applies: an image file, a non-empty plain string (with its rich text),
    // an image. None when the contents give neither, or a text above `maxTextCharacters`.
    std::optional<CapturedCopy> copy;
    // The length of a text that was not taken for being above `maxTextCharacters`; 0 otherwise.
    qsizetype oversizedTextLength = 0;
};

// Reads the text and the headers of image files: reading and decoding image data, writing the PNG
// file and reading the rich text are the copy's preparation. On the thread that may read the
// contents.
Reading read(const PasteboardContents& pasteboard, const Settings& settings);

} // namespace PasteboardCapture
