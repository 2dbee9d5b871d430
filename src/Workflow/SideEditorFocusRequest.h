#pragma once

#include "TextRange.h"

#include <optional>

// How a side editor takes the keyboard: whether the caret goes to the end, and the selection to
// apply first.
struct SideEditorFocusRequest {
    bool moveCursorToEnd = true;
    std::optional<TextRange> selection;
};
