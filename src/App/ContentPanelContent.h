#pragma once

#include "PanelContent.h"

// The published view model as the panels see it. It has no side editors yet: the detail mode is
// the only one, and there are no drafts to commit. Main thread only.
class ContentPanelContent : public PanelContent {
public:
    std::optional<State> state() const override;
    void commitNoteDraft() override { }
    void commitClipboardEditorDraft() override { }
    void commitUpdatedResultDraft() override { }
    void discardEmptyClipboardDraft() override { }
    void clearCurrentContext() override;
};
