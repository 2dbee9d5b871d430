/*
 * Builds a new draft and caret from a requested edit without changing its inputs; the caller
 * stores the result.
 */
#include "DraftInsertion.h"

#include "Text/Graphemes.h"

#include <algorithm>

DraftInsertion DraftInsertion::insert(const QString& draft, const QString& text, TextRange range)
{
    const qsizetype size = draft.size();
    qsizetype location = std::clamp<qsizetype>(range.location, 0, size);
    // Limited by what follows the location: in a draft of 10, location 8 with length 5 becomes
    // length 2.
    qsizetype length = std::clamp<qsizetype>(range.length, 0, size - location);
    QString inserted = text;
    if (length == 0 && location == size && !draft.isEmpty())
        inserted.prepend(QLatin1Char('\n'));
    if (!Graphemes::isBoundary(draft, location) || !Graphemes::isBoundary(draft, location + length)) {
        location = size;
        length = 0;
    }
    QString result = draft;
    result.replace(location, length, inserted);
    // Inserting three units at 4 puts the caret at 7.
    return { result, { location + inserted.size(), 0 } };
}

std::optional<QString> DraftInsertion::joined(const QStringList& texts)
{
    return texts.isEmpty() ? std::nullopt : std::optional<QString>(texts.join(QLatin1Char('\n')));
}
