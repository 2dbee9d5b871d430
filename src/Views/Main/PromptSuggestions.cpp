/*
 * Turns the suggestion list and a highlight index into what the prompt's pills show, keeping no
 * state between calls.
 */
#include "PromptSuggestions.h"

#include <algorithm>

namespace PromptSuggestions {

QStringList shown(const QStringList& suggestions)
{
    return suggestions.mid(0, maximumShown);
}

int nextIndex(std::optional<int> current, int shownCount)
{
    if (!current || *current < 0 || *current >= shownCount)
        return 0;
    // With four pills, index 3 goes to (3 + 1) % 4 = 0.
    return (*current + 1) % shownCount;
}

std::optional<QString> highlighted(std::optional<int> index, const QStringList& suggestions)
{
    if (!index || suggestions.isEmpty())
        return std::nullopt;
    const int count = int(std::min<qsizetype>(suggestions.size(), maximumShown));
    // The clamp covers the shown pills only: with six suggestions, index 5 gives index 3.
    return suggestions[std::clamp(*index, 0, count - 1)];
}

std::optional<int> highlightAfterRemoval(int removed, int shownCount)
{
    if (shownCount <= 0)
        return std::nullopt;
    return std::clamp(removed, 0, shownCount - 1);
}

} // namespace PromptSuggestions
