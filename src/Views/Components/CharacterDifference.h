#pragma once

#include "Model/DiffSegment.h"

#include <QList>
#include <QString>
#include <QStringList>

// The character-level comparison behind the difference view: two texts become two equally long
// lists of cells, one row per displayed pair. A character is an extended grapheme cluster and two
// characters are equal when canonically equivalent. Pure functions; no widgets.
class CharacterDifference {
public:
    // Texts with more characters than this on either side are not compared.
    static constexpr qsizetype maximumComparedCharacters = 10000;

    struct Segments {
        QList<DiffSegment> left;
        QList<DiffSegment> right;
    };

    // True when the limit is negative or the text has more characters than it; walks at most
    // limit + 1 characters.
    static bool exceedsCharacterCount(const QString& text, qint64 limit);
    static QStringList characters(const QString& text);
    // Whether the two texts are compared at all: the original fits the display limit and both
    // texts fit the comparison cap.
    static bool showsDifference(const QString& original, const QString& updated, qint64 originalDisplayCharacterLimit);
    // Rows numbered from 0: unchanged, replaced, removed-only and inserted-only rows of the
    // shortest edit script; with an empty updated text, the original's characters opposite empty
    // cells, nothing marked. `checkpointSpacing` tunes memory against time (see MyersEditScript).
    static Segments makeSegments(const QString& original, const QString& updated, qsizetype checkpointSpacing = 0);
};
