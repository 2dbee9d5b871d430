#pragma once

#include <QString>
#include <optional>

// What the panels need of the workflow's view model: whether there is something to show in the
// detail panel, and the side editor's drafts to commit before the panels hide.
class PanelContent {
public:
    enum class SidePanelMode { detail, note, clipboardEditor, updatedResult };

    struct State {
        bool hasSelectedClipboardItems = false;
        QString grabbedText;
        QString originalText;
        SidePanelMode sidePanelMode = SidePanelMode::detail;
    };

    virtual ~PanelContent() = default;

    // None while there is no view model.
    virtual std::optional<State> state() const = 0;
    virtual void commitNoteDraft() = 0;
    virtual void commitClipboardEditorDraft() = 0;
    virtual void commitUpdatedResultDraft() = 0;
    virtual void discardEmptyClipboardDraft() = 0;
    // Commits the side editor and clears the grabbed text or the selection.
    virtual void clearCurrentContext() = 0;
};
