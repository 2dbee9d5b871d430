#pragma once

#include <QString>

// One cell of the side-by-side comparison. Removed text is a changed and removed cell on the
// original side, inserted text a changed cell on the updated side; a cell with empty text stands
// opposite a cell that has no counterpart.
struct DiffSegment {
    qint64 id = 0;
    QString text;
    bool isChanged = false;
    bool isRemoved = false;

    bool operator==(const DiffSegment&) const = default;
};
