/*
 * Forwards the panels' questions and commands to the shared view model. It is looked up anew on
 * each call and not kept, so one published later is used from the next call on.
 */
#include "ContentPanelContent.h"

#include "QuorvelApp.h"
#include "Workflow/ContentViewModel.h"

namespace {

void withViewModel(void (ContentViewModel::*action)())
{
    if (ContentViewModel* viewModel = QuorvelApp::sharedViewModel())
        (viewModel->*action)();
}

} // namespace

std::optional<PanelContent::State> ContentPanelContent::state() const
{
    const ContentViewModel* viewModel = QuorvelApp::sharedViewModel();
    // An empty optional means there is no view model, which callers can tell apart from a state
    // whose texts are empty and that has no selection.
    if (!viewModel)
        return std::nullopt;
    // Both enumerations list the modes in the same order.
    return State { !viewModel->selectedClipboardIndicesInOrder().empty(), viewModel->grabbedText(),
                   viewModel->originalText(), SidePanelMode(int(viewModel->sideEditors().mode())) };
}

void ContentPanelContent::commitNoteDraft() { withViewModel(&ContentViewModel::commitNoteDraft); }
void ContentPanelContent::commitClipboardEditorDraft() { withViewModel(&ContentViewModel::commitClipboardEditorDraft); }
void ContentPanelContent::commitUpdatedResultDraft() { withViewModel(&ContentViewModel::commitUpdatedResultDraft); }
void ContentPanelContent::clearCurrentContext() { withViewModel(&ContentViewModel::clearCurrentContext); }

void ContentPanelContent::discardEmptyClipboardDraft()
{
    if (ContentViewModel* viewModel = QuorvelApp::sharedViewModel())
        viewModel->discardEmptyClipboardDraft();
}
