#pragma once

#include "PromptBarPresentation.h"

#include <QWidget>

class CapsuleButtonLabel;
class ContentViewModel;
class ContentViewSettings;
class PasteSplitButton;
class ProcessingStopButtonLabel;
class QAction;
class QHBoxLayout;
class QMenu;

// The trailing controls of the prompt row: room for the provider button, then the primary button
// that stops a running request, sends the prompt, or pastes (a split button with formatting
// choices while rich text is on). It follows the view model and the settings; no control takes
// keyboard focus.
class PromptBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int primaryPadding = 8;

    PromptBar(ContentViewModel& viewModel, const ContentViewSettings& settings, QWidget* parent = nullptr);

    PromptBarPresentation::Primary primary() const { return m_primary; }
    // The control of the current state.
    QWidget* primaryControl() const;
    ProcessingStopButtonLabel* stopButton() const { return m_stop; }
    CapsuleButtonLabel* capsule() const { return m_capsule; }
    PasteSplitButton* splitButton() const { return m_split; }
    QMenu* pasteOptionsMenu() const { return m_pasteOptions; }
    QAction* pasteWithFormattingAction() const { return m_pasteWithFormatting; }
    QAction* pasteAsPlainTextAction() const { return m_pasteAsPlainText; }
    // Where the provider button goes, before the primary button.
    QHBoxLayout* providerSlot() const { return m_providerSlot; }

    // Stops, submits or pastes, as the view model's state at this moment asks.
    void performPrimaryAction();
    void pasteSelection(bool asPlainText);

private:
    void buildPasteOptionsMenu();
    void refresh();

    ContentViewModel& m_viewModel;
    const ContentViewSettings& m_settings;
    PromptBarPresentation::Primary m_primary;
    QHBoxLayout* m_providerSlot;
    ProcessingStopButtonLabel* m_stop;
    CapsuleButtonLabel* m_capsule;
    QMenu* m_pasteOptions;
    QAction* m_pasteWithFormatting = nullptr;
    QAction* m_pasteAsPlainText = nullptr;
    PasteSplitButton* m_split;
};
