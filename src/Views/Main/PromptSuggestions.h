#pragma once

#include <QStringList>
#include <optional>

// Which suggestions show as pills and how the highlight walks through them; pure functions.
namespace PromptSuggestions {

inline constexpr int maximumShown = 4;

// The first four suggestions, in order.
QStringList shown(const QStringList& suggestions);
// The highlight after a Tab: the next pill, round to the first; the first when none (or one out of
// range) was highlighted. `shownCount` is above zero.
int nextIndex(std::optional<int> current, int shownCount);
// The highlighted pill's suggestion; none without a highlight or suggestions.
std::optional<QString> highlighted(std::optional<int> index, const QStringList& suggestions);
// The highlight once the highlighted pill at `removed` is gone and `shownCount` pills are left:
// the pill that took its place, the last when it was last, none without pills.
std::optional<int> highlightAfterRemoval(int removed, int shownCount);

} // namespace PromptSuggestions
