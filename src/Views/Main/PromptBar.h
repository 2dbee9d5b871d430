#pragma once

#include "PromptBarPresentation.h"

#include <QWidget>
#include <memory>

class AIProviderButton;
class AIProviderPopover;
class AIProviderPopoverModel;
class CapsuleButtonLabel;
class ContentViewModel;
class ContentViewSettings;
class PasteSplitButton;
class ProcessingStopButtonLabel;
class QAction;
class QMenu;

// The trailing controls of the prompt row: the provider button with its popover, then the primary
// button that stops a running request, sends the prompt, or pastes (a split button with
// formatting choices while rich text is on). It follows the view model and the settings; Tab
// reaches each control, a click leaves the focus where it was.
class PromptBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int primaryPadding = 8;

    PromptBar(ContentViewModel& viewModel, const ContentViewSettings& settings, QWidget* parent = nullptr);
    ~PromptBar() override;

    PromptBarPresentation::Primary primary() const { return m_primary; }
    // The control of the current state.
    QWidget* primaryControl() const;
    ProcessingStopButtonLabel* stopButton() const { return m_stop; }
    CapsuleButtonLabel* capsule() const { return m_capsule; }
    PasteSplitButton* splitButton() const { return m_split; }
    QMenu* pasteOptionsMenu() const { return m_pasteOptions; }
    QAction* pasteWithFormattingAction() const { return m_pasteWithFormatting; }
    QAction* pasteAsPlainTextAction() const { return m_pasteAsPlainText; }
    AIProviderButton* providerButton() const { return m_providerButton; }
    AIProviderPopover* providerPopover() const { return m_providerPopover; }
    AIProviderPopoverModel& providerChoices() const { return *m_providerChoices; }

    // Stops, submits or pastes, as the view model's state at this moment asks.
    void performPrimaryAction();
    void pasteSelection(bool asPlainText);

    // The provider button's action: the popover opens with "Show all models" off.
    void openProviderPopover();
    void closeProviderPopover();
    // Closes the popover first, then asks for the settings window.
    void openSettingsFromProviderPopover();

Q_SIGNALS:
    void providerPopoverShownChanged(bool shown);
    // Closed by its close button or Escape: the keyboard goes back to the prompt.
    void providerPopoverClosed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void connectProviderPopover();
    void buildPasteOptionsMenu();
    void refresh();

    ContentViewModel& m_viewModel;
    const ContentViewSettings& m_settings;
    PromptBarPresentation::Primary m_primary;
    AIProviderPopoverModel* m_providerChoices;
    AIProviderButton* m_providerButton;
    // A window of its own, as menus are: its controls take the keyboard, the bar's never do.
    AIProviderPopover* m_providerPopover;
    ProcessingStopButtonLabel* m_stop;
    CapsuleButtonLabel* m_capsule;
    QMenu* m_pasteOptions;
    QAction* m_pasteWithFormatting = nullptr;
    QAction* m_pasteAsPlainText = nullptr;
    PasteSplitButton* m_split;
};
