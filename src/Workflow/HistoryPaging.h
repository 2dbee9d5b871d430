#pragma once

#include <QString>

// The history column's pages: 200 rows each, counted back from the end of the visible list, so
// page 0 holds the newest rows (or the best hits). Pure functions of the page and the visible count.
namespace HistoryPaging {

inline constexpr int pageSize = 200;

// The last page for `count` visible rows; 0 when there are none.
int lastPage(int count);
// `page` kept inside the pages of `count` rows; 0 when there are none.
int clampedPage(int page, int count);
// "1-200 of 250"; "0 of 0" without rows.
QString label(int page, int count);

// Visible positions start … end − 1 shown on `page` (clamped); empty when start equals end.
struct Range {
    int start = 0;
    int end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};
Range rows(int page, int count);
// The page showing visible position `position`.
int pageOf(int position, int count);

} // namespace HistoryPaging
