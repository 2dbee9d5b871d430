#pragma once

#include "Workflow/SideEditorDrafts.h"

#include <QString>
#include <optional>

// What the detail column shows for each side panel; pure functions the column and its tests share.
namespace SidePanelPresentation {

using Mode = SideEditorDrafts::Mode;

// The texts of one text side editor.
struct Editor {
    QString title;
    // "#n" after the title; none for the result editor or an entry the list does not show.
    std::optional<int> number;
    // The orange notice of the header; empty for none.
    QString notice;
    QString revertToolTip;
    QString saveToolTip;

    friend bool operator==(const Editor&, const Editor&) = default;
};

// The editor of `mode` (not `detail`), its number and whether saving drops the entry's formatting.
Editor editor(Mode mode, std::optional<int> displayNumber, bool removesFormatting);
// The history index whose row number the editor shows; none for the result editor.
std::optional<int> numberedIndex(Mode mode, std::optional<int> noteIndex, std::optional<int> clipboardEditorIndex);

// The page of the detail column's stack: the result and prompt, then the three editors.
int page(Mode mode);

// The key hints on the Revert and Save buttons.
QString revertKeyHint();
QString saveKeyHint();
// The Save button's blue is dimmed while the draft cannot be saved.
double saveFillOpacity(bool canSave);

} // namespace SidePanelPresentation
