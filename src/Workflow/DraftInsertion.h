#pragma once

#include "TextRange.h"

#include <QString>
#include <QStringList>
#include <optional>

// Puts a text into a side editor's draft at a UTF-16 range. The range is clamped to the draft;
// appending at the end of a non-empty draft starts a new line; a range that would cut a character
// (a surrogate pair, a combining mark, an emoji sequence) appends at the end instead.
struct DraftInsertion {
    QString draft;
    // The caret after the inserted text.
    TextRange caret;

    static DraftInsertion insert(const QString& draft, const QString& text, TextRange range);
    // The texts of history entries as one inserted text, a line each; none without any.
    static std::optional<QString> joined(const QStringList& texts);
};
