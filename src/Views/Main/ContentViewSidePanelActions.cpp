// ContentView: the side panels' actions and the "Save Changes?" alert.

#include "ContentView.h"

#include "ApplicationKeyMonitor.h"
#include "SidePanelEditor.h"
#include "Views/Components/CustomTextEditor.h"
#include "Workflow/ContentViewModel.h"

#include <QPointer>
#include <QKeyEvent>

// Does nothing while the draft cannot be saved. A clipboard draft that matches another item goes
// through saveClipboardEditorDraft instead of the usual commit. Both checks are made at once, but
// finishSidePanel reads the mode again when the deferred work runs.
void ContentView::commitSidePanelIfPossible()
{
    using Mode = ContentViewModel::SidePanelMode;
    if (!m_viewModel.sideEditors().canSave())
        return;
    if (m_viewModel.sideEditors().mode() == Mode::clipboardEditor && m_viewModel.clipboardEditorDraftMatchesOtherItem()) {
        later([this] {
            m_viewModel.saveClipboardEditorDraft();
            requestFocus(PanelFocus::Target::promptInput);
        });
        return;
    }
    later([this] {
        finishSidePanel([this] { m_viewModel.commitNoteDraft(); }, [this] { m_viewModel.commitClipboardEditorDraft(); },
                        [this] { m_viewModel.commitUpdatedResultDraft(); });
    });
}

void ContentView::revertSidePanel()
{
    later([this] { cancelSidePanel(); });
}

void ContentView::cancelSidePanel()
{
    finishSidePanel([this] { m_viewModel.cancelNoteDraft(); }, [this] { m_viewModel.cancelClipboardEditorDraft(); },
                    [this] { m_viewModel.closeUpdatedResultEditor(); });
}

void ContentView::closeSidePanelOrConfirm()
{
    // The test for unsaved changes sits inside the deferred work, so it sees the drafts as they
    // are then. With changes the panel stays open and only the flag behind the alert is set.
    later([this] {
        if (m_viewModel.hasUnsavedSidePanelChanges())
            setSaveChangesConfirmationShown(true);
        else
            cancelSidePanel();
    });
}

// Runs the one callback that fits the mode at the moment of the call, so a caller can pass all
// three without knowing which editor is open. The detail mode runs none, yet the focus still moves
// to the prompt.
void ContentView::finishSidePanel(const std::function<void()>& note, const std::function<void()>& clipboardEditor,
                                  const std::function<void()>& updatedResult)
{
    switch (m_viewModel.sideEditors().mode()) {
    case ContentViewModel::SidePanelMode::note:
        note();
        break;
    case ContentViewModel::SidePanelMode::clipboardEditor:
        clipboardEditor();
        break;
    case ContentViewModel::SidePanelMode::updatedResult:
        updatedResult();
        break;
    case ContentViewModel::SidePanelMode::detail:
        break;
    }
    requestFocus(PanelFocus::Target::promptInput);
}

// Works as a toggle for the one selected item: a note already open for it is committed, or stays
// open if it cannot be saved; otherwise the note editor opens.
void ContentView::noteOriginalAction()
{
    if (!m_viewModel.singleSelectedIndex())
        return;
    if (m_viewModel.isEditingNoteForSelection()) {
        commitSidePanelIfPossible();
        return;
    }
    later([this] { openNoteForSelection(); });
}

void ContentView::openNoteForSelection()
{
    // Asked for again, since the selection may have changed before the deferred call ran.
    const OptionalIndex index = m_viewModel.singleSelectedIndex();
    if (!index)
        return;
    m_viewModel.openNoteEditor(*index);
    requestFocus(PanelFocus::Target::noteInput);
}

void ContentView::editSelectedItem()
{
    if (!m_viewModel.singleSelectedTextIndex())
        return;
    later([this] {
        m_viewModel.openClipboardEditorForSelection();
        requestFocus(PanelFocus::Target::clipboardEditorInput);
    });
}

void ContentView::editUpdatedAction()
{
    later([this] {
        m_viewModel.openUpdatedResultEditor();
        requestFocus(PanelFocus::Target::updatedResultInput);
    });
}

// Sets the flag only; refreshSaveChangesConfirmation turns it into an alert on screen.
void ContentView::setSaveChangesConfirmationShown(bool shown)
{
    m_viewModel.setShowTextSideEditorEscapeConfirmation(shown);
}

void ContentView::refreshSaveChangesConfirmation()
{
    if (!m_viewModel.showTextSideEditorEscapeConfirmation()) {
        dismissSaveChangesConfirmation();
        return;
    }
    // The monitor doubles as the sign that the alert is up, so a second refresh does not present
    // another.
    if (m_textSideEditorConfirmationKeyMonitor)
        return;
    m_textSideEditorConfirmationKeyMonitor = std::make_unique<ApplicationKeyMonitor>(
        [this](QKeyEvent* event) { return handleSaveChangesConfirmationKey(event); });
    DialogRequest request;
    request.style = DialogRequest::Style::warning;
    request.message = QStringLiteral("Save Changes?");
    request.informativeText = QStringLiteral("Save your changes before closing this panel, or revert to discard them.");
    request.buttons = { { QStringLiteral("Save  \u21A9"), DialogRequest::ButtonRole::defaultAction, m_viewModel.sideEditors().canSave() },
                        { QStringLiteral("Revert  Esc"), DialogRequest::ButtonRole::destructive } };
    m_saveChangesTicket = m_dialogs->present(request, [self = QPointer(this)](const DialogAnswer& answer) {
        // Button 0 is Save; every other answer counts as Revert.
        if (self && answer.buttonIndex == 0)
            self->saveChangesAnswerSave();
        else if (self)
            self->saveChangesAnswerRevert();
    });
}

void ContentView::dismissSaveChangesConfirmation()
{
    // The key monitor lives exactly as long as the question is up.
    if (!m_textSideEditorConfirmationKeyMonitor)
        return;
    // Reset before the dialog is dismissed, so a nested call would return at the check above.
    m_textSideEditorConfirmationKeyMonitor.reset();
    m_dialogs->dismiss(std::exchange(m_saveChangesTicket, 0));
}

// The flag clears first and commitSidePanelIfPossible defers its own work, so the save runs one
// deferral after the flag is cleared.
void ContentView::saveChangesAnswerSave()
{
    later([this] {
        setSaveChangesConfirmationShown(false);
        commitSidePanelIfPossible();
    });
}

void ContentView::saveChangesAnswerRevert()
{
    later([this] {
        setSaveChangesConfirmationShown(false);
        // cancelSidePanel does not defer by itself, so this second deferral gives Revert the same
        // order as Save: first the flag, then the draft.
        later([this] { cancelSidePanel(); });
    });
}

bool ContentView::handleSaveChangesConfirmationKey(QKeyEvent* event)
{
    if (!m_viewModel.showTextSideEditorEscapeConfirmation())
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return counts as handled even when nothing can be saved; the question then stays up.
        if (m_viewModel.sideEditors().canSave())
            saveChangesAnswerSave();
        return true;
    case Qt::Key_Escape:
        saveChangesAnswerRevert();
        return true;
    default:
        return false;
    }
}
