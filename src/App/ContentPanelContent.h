#pragma once

#include "PanelContent.h"

// The published view model as the panels see it. Main thread only; every call does nothing while
// there is no view model.
class ContentPanelContent : public PanelContent {
public:
    std::optional<State> state() const override;
    void commitNoteDraft() override;
    void commitClipboardEditorDraft() override;
    void commitUpdatedResultDraft() override;
    void discardEmptyClipboardDraft() override;
    void clearCurrentContext() override;
};
