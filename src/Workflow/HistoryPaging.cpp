/*
 * Divides the history into pages counted from its end, so page 0 holds the highest indices.
 */
#include "HistoryPaging.h"

#include <algorithm>
#include <cmath>

namespace HistoryPaging {

int lastPage(int count)
{
    if (count < 1)
        return 0;
    return int(std::ceil(double(count) / pageSize)) - 1;
}

int clampedPage(int page, int count)
{
    return count < 1 ? 0 : std::clamp(page, 0, lastPage(count));
}

QString label(int page, int count)
{
    if (count < 1)
        return QStringLiteral("0 of 0");
    const int first = clampedPage(page, count) * pageSize;
    return QStringLiteral("%L1-%L2 of %L3").arg(first + 1).arg(std::min(first + pageSize, count)).arg(count);
}

Range rows(int page, int count)
{
    if (count <= 0)
        return {};
    // If pageSize were 10, 25 entries would give rows 15 to 25 on page 0 and 0 to 5 on page 2, the
    // end excluded.
    const int remaining = count - clampedPage(page, count) * pageSize;
    const int end = std::max(remaining, 0);
    return { remaining < pageSize ? 0 : end - pageSize, end };
}

int pageOf(int position, int count)
{
    // Position 24 of those 25 is on page 0.
    return (count - position - 1) / pageSize;
}

} // namespace HistoryPaging
