#include "PromptBar.h"

#include "AIProviderButton.h"
#include "AIProviderPopover.h"
#include "Views/Components/CapsuleButtonLabel.h"
#include "Views/Components/PasteSplitButton.h"
#include "Views/Components/ProcessingStopButtonLabel.h"
#include "Workflow/AIProviderPopoverModel.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/ContentViewSettings.h"

#include <QHBoxLayout>
#include <QMenu>

using namespace PromptBarPresentation;

PromptBar::PromptBar(ContentViewModel& viewModel, const ContentViewSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_settings(settings)
    , m_primary(PromptBarPresentation::primary(false, {}, false))
    , m_providerChoices(new AIProviderPopoverModel(settings, this))
    , m_providerButton(new AIProviderButton(this))
    // A window of the panel's own: the panel keeps counting as active while the popover is open.
    , m_providerPopover(new AIProviderPopover(this))
    , m_stop(new ProcessingStopButtonLabel(this))
    , m_capsule(new CapsuleButtonLabel(QStringLiteral("Paste"), true, QMargins(12, 6, 12, 6), this))
    , m_pasteOptions(new QMenu(this))
    , m_split(new PasteSplitButton(m_pasteOptions, this))
{
    setFocusPolicy(Qt::NoFocus);
    buildPasteOptionsMenu();
    connectProviderPopover();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(m_providerButton, 0, Qt::AlignVCenter);
    auto* primaryBox = new QHBoxLayout;
    primaryBox->setContentsMargins(primaryPadding, primaryPadding, primaryPadding, primaryPadding);
    primaryBox->addWidget(m_stop, 0, Qt::AlignVCenter);
    primaryBox->addWidget(m_capsule, 0, Qt::AlignVCenter);
    primaryBox->addWidget(m_split, 0, Qt::AlignVCenter);
    layout->addLayout(primaryBox);

    for (QAbstractButton* button : { static_cast<QAbstractButton*>(m_stop), static_cast<QAbstractButton*>(m_capsule),
                                     static_cast<QAbstractButton*>(m_split->mainPart()) })
        connect(button, &QAbstractButton::clicked, this, &PromptBar::performPrimaryAction);
    m_split->mainPart()->setToolTip(tr("Paste with formatting"));

    connect(&m_viewModel.requests(), &RequestRunner::isProcessingChanged, this, &PromptBar::refresh);
    connect(&m_viewModel, &ContentViewModel::inputTextChanged, this, &PromptBar::refresh);
    connect(&m_settings, &ContentViewSettings::changed, this, &PromptBar::refresh);
    refresh();
}

PromptBar::~PromptBar() = default;

void PromptBar::connectProviderPopover()
{
    AIProviderPopoverModel* choices = m_providerChoices;
    AIProviderPopover* popover = m_providerPopover;
    connect(m_providerButton, &QAbstractButton::clicked, this, &PromptBar::openProviderPopover);
    connect(choices, &AIProviderPopoverModel::changed, popover, [choices, popover] {
        if (popover->isVisible())
            popover->setInputs(choices->inputs());
    });
    connect(popover, &AIProviderPopover::providerChosen, choices, &AIProviderPopoverModel::selectAIProvider);
    connect(popover, &AIProviderPopover::customProviderChosen, choices, &AIProviderPopoverModel::selectCustomProvider);
    connect(popover, &AIProviderPopover::customModelChosen, choices, &AIProviderPopoverModel::selectCustomModel);
    connect(popover, &AIProviderPopover::localTextModelChosen, choices, &AIProviderPopoverModel::selectLocalTextModel);
    connect(popover, &AIProviderPopover::localImageModelChosen, choices, &AIProviderPopoverModel::selectLocalImageModel);
    connect(popover, &AIProviderPopover::showAllModelsChosen, choices, &AIProviderPopoverModel::setShowAllCustomProviderModels);
    connect(popover, &AIProviderPopover::refreshRequested, choices, &AIProviderPopoverModel::refreshCustomProviderModels);
    connect(popover, &AIProviderPopover::settingsRequested, this, &PromptBar::openSettingsFromProviderPopover);
    connect(popover, &AIProviderPopover::closeRequested, this, [this] {
        closeProviderPopover();
        Q_EMIT providerPopoverClosed();
    });
    connect(popover, &AIProviderPopover::dismissed, this, [this] { Q_EMIT providerPopoverShownChanged(false); });
}

void PromptBar::openProviderPopover()
{
    m_providerChoices->prepareForOpening();
    m_providerPopover->setInputs(m_providerChoices->inputs());
    m_providerPopover->showBelow(m_providerButton);
    Q_EMIT providerPopoverShownChanged(true);
}

void PromptBar::closeProviderPopover() { m_providerPopover->hide(); }

// The popup goes with the panel.
void PromptBar::hideEvent(QHideEvent* event)
{
    closeProviderPopover();
    QWidget::hideEvent(event);
}

void PromptBar::openSettingsFromProviderPopover()
{
    closeProviderPopover();
    m_viewModel.setShowSettings(true);
}

void PromptBar::buildPasteOptionsMenu()
{
    m_pasteWithFormatting = m_pasteOptions->addAction(QString::fromUtf8(pasteWithFormattingTitle), this,
                                                      [this] { pasteSelection(false); });
    m_pasteAsPlainText = m_pasteOptions->addAction(QString::fromUtf8(pasteAsPlainTextTitle), this,
                                                   [this] { pasteSelection(true); });
    // Read when the menu opens: whether a plain paste applies changes with the selection.
    connect(m_pasteOptions, &QMenu::aboutToShow, this,
            [this] { m_pasteAsPlainText->setEnabled(m_viewModel.canPasteSelectionDirectly()); });
}

QWidget* PromptBar::primaryControl() const
{
    switch (m_primary.control) {
    case Control::stop:
        return m_stop;
    case Control::send:
    case Control::paste:
        return m_capsule;
    case Control::splitPaste:
        return m_split;
    }
    Q_UNREACHABLE();
}

void PromptBar::refresh()
{
    m_primary = PromptBarPresentation::primary(m_viewModel.requests().isProcessing(), m_viewModel.inputText(), m_settings.richTextSupportEnabled());
    m_stop->setToolTip(m_primary.toolTip);
    m_capsule->setTitle(m_primary.title);
    m_capsule->setToolTip(m_primary.toolTip);
    m_providerButton->setEnabled(!m_viewModel.requests().isProcessing());
    QWidget* shown = primaryControl();
    for (QWidget* control : { static_cast<QWidget*>(m_stop), static_cast<QWidget*>(m_capsule), static_cast<QWidget*>(m_split) })
        control->setVisible(control == shown);
}

void PromptBar::performPrimaryAction()
{
    switch (primaryAction(m_viewModel.requests().isProcessing(), m_viewModel.inputText())) {
    case Action::stop:
        m_viewModel.requests().stopProcessing();
        break;
    case Action::submit:
        m_viewModel.requests().submitPrompt();
        break;
    case Action::paste:
        m_viewModel.pasteResult(false, std::nullopt);
        break;
    }
}

void PromptBar::pasteSelection(bool asPlainText)
{
    m_viewModel.pasteResult(asPlainText, std::nullopt);
}
