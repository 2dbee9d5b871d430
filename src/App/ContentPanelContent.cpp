#include "ContentPanelContent.h"

#include "QuorvelApp.h"
#include "Workflow/ContentViewModel.h"

std::optional<PanelContent::State> ContentPanelContent::state() const
{
    const ContentViewModel* viewModel = QuorvelApp::sharedViewModel();
    if (!viewModel)
        return std::nullopt;
    return State { !viewModel->selectedClipboardIndicesInOrder().empty(), viewModel->grabbedText(),
                   viewModel->originalText(), SidePanelMode::detail };
}

void ContentPanelContent::clearCurrentContext()
{
    ContentViewModel* viewModel = QuorvelApp::sharedViewModel();
    if (!viewModel)
        return;
    if (!viewModel->grabbedText().isEmpty()) {
        viewModel->setGrabbedText({});
        viewModel->setGrabbedRichText(std::nullopt);
    } else {
        viewModel->setSelectedClipboardIndicesInOrder({});
    }
}
