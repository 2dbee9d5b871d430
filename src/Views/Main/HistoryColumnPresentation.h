#pragma once

#include <QString>

// The history column's own texts and states, apart from its rows: pure functions that the column
// shows and the tests check.
namespace HistoryColumnPresentation {

// The page bars' buttons: Previous (false) and Next (true).
QString buttonTitle(bool next);
QString buttonToolTip(bool next);
bool isButtonEnabled(bool next, int clampedPage, bool hasNextPage);

// What the list area shows without rows: "No matches" for a search, else the empty history.
enum class EmptyState { none, noMatches, emptyHistory };
EmptyState emptyState(int visibleCount, const QString& query);
QString emptyHistoryTitle();
QString emptyHistoryMessage();
QString noMatchesText();

// The header's pin button and the search row's close button.
QString pinSymbol(bool pinned);
QString pinToolTip(bool pinned);
QString searchCloseToolTip(const QString& query);

} // namespace HistoryColumnPresentation
