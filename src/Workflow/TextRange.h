#pragma once

#include <QtGlobal>

// A range of a text in UTF-16 units, as text views report their selection.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;

    friend bool operator==(const TextRange&, const TextRange&) = default;
};
