/*
 * Maps the column's page, query and pin states to texts, symbols and flags, keeping no state of
 * its own.
 */
#include "HistoryColumnPresentation.h"

namespace HistoryColumnPresentation {

QString buttonTitle(bool next) { return next ? QStringLiteral("Next") : QStringLiteral("Previous"); }

QString buttonToolTip(bool next) { return next ? QStringLiteral("Show next page") : QStringLiteral("Show previous page"); }

// Each button looks at one argument: Previous is off on page 0 and on from page 1, whatever
// hasNextPage says.
bool isButtonEnabled(bool next, int clampedPage, bool hasNextPage) { return next ? hasNextPage : clampedPage >= 1; }

// Visible entries win over the query. With none visible, the query "abc" gives noMatches and an
// empty one emptyHistory; a query of spaces is not empty, so it gives noMatches.
EmptyState emptyState(int visibleCount, const QString& query)
{
    if (visibleCount > 0)
        return EmptyState::none;
    return query.isEmpty() ? EmptyState::emptyHistory : EmptyState::noMatches;
}

QString emptyHistoryTitle() { return QStringLiteral("Your clipboard history is empty"); }

QString emptyHistoryMessage()
{
    return QStringLiteral("Keep Quorvel running and copy text or images in any app. New clipboard items will appear "
                          "here automatically.");
}

QString noMatchesText() { return QStringLiteral("No matches"); }

QString pinSymbol(bool pinned) { return pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"); }

QString pinToolTip(bool pinned) { return pinned ? QStringLiteral("Unpin window") : QStringLiteral("Pin window"); }

QString searchCloseToolTip(const QString& query)
{
    return query.isEmpty() ? QStringLiteral("Hide search") : QStringLiteral("Clear search");
}

} // namespace HistoryColumnPresentation
