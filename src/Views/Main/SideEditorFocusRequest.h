#pragma once

#include "Workflow/TextRange.h"

#include <QVariantMap>
#include <optional>

// What a side editor's focus notification asks for: whether the caret goes to the end, and the
// selection to apply first. A missing or non-Boolean "moveCursorToEnd" reads as true; the
// selection exists only when "selectionLocation" and "selectionLength" are both integers.
struct SideEditorFocusRequest {
    bool moveCursorToEnd = true;
    std::optional<TextRange> selection;

    static SideEditorFocusRequest fromUserInfo(const QVariantMap& userInfo);
    QVariantMap toUserInfo() const;
};
