#include "PromptInputView.h"

#include "ContentView.h"
#include "ContentViewKeyboard.h"
#include "ContentViewLayout.h"
#include "PromptBar.h"
#include "PromptSuggestions.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/CustomTextEditor.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Components/GradientGlow.h"
#include "Views/Components/LiquidGlassCard.h"
#include "Views/Components/PromptSuggestionPillButton.h"
#include "Views/Components/PanelFont.h"
#include "Workflow/ContentViewModel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// The band at the bottom of the field where the pills and the bar lie, at the usual font.
constexpr int fieldBottomPadding = 36;
constexpr int fieldPadding = 4;
// The field's side padding and the line's own inset, so the text starts where the placeholder does.
constexpr int fieldTextInset = 8;

} // namespace

QString PromptInputView::placeholderText()
{
    return QStringLiteral("Describe what you'd like to change, or leave empty to paste clipboard immediately...\n"
                          "Press Tab to focus this field.");
}

PromptInputView::PromptInputView(ContentView& owner, QWidget* parent)
    : QWidget(parent)
    , m_owner(owner)
    , m_viewModel(owner.viewModel())
    , m_card(new LiquidGlassCard(cornerRadius, this))
    , m_cardLayout(new QVBoxLayout(m_card))
    , m_editor(new CustomTextEditor(m_card))
    , m_placeholder(new QLabel(placeholderText(), this))
    , m_pillRow(new QWidget(this))
    , m_pillLayout(new QHBoxLayout(m_pillRow))
    , m_bar(new PromptBar(m_viewModel, owner.settings(), this))
{
    setObjectName(QStringLiteral("promptInput"));
    m_cardLayout->addWidget(m_editor);
    m_editor->textView()->setEditorName(QStringLiteral("Prompt"));
    FocusFrame::frameAround(m_editor->textView()->editor(), m_card);

    m_placeholder->setTextFormat(Qt::PlainText);
    PanelFont::keepSystem(m_placeholder, 13);
    // Once the hint has taken a new desktop font, the field fits it.
    PanelFont::onChange(m_placeholder, [this] { fitToFont(); });
    m_placeholder->setContentsMargins(fieldTextInset, fieldPadding, fieldTextInset, 0);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = m_placeholder->palette();
    palette.setColor(QPalette::WindowText, GlassStyle::secondaryColor(palette));
    m_placeholder->setPalette(palette);

    m_pillLayout->setContentsMargins(pillPadding, 0, pillPadding, pillPadding);
    m_pillLayout->setSpacing(pillSpacing);

    // One cell for all: the card fills it, the rest lie over it in creation order.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card, 0, 0);
    layout->addWidget(m_placeholder, 0, 0, Qt::AlignTop);
    layout->addWidget(m_pillRow, 0, 0, Qt::AlignBottom | Qt::AlignLeft);
    layout->addWidget(m_bar, 0, 0, Qt::AlignBottom | Qt::AlignRight);

    m_glow = new GradientGlow(this, cornerRadius);
    connectEditor();
    connect(&m_viewModel, &ContentViewModel::inputTextChanged, this, &PromptInputView::inputTextChanged);
    connect(&m_viewModel.requests(), &RequestRunner::isProcessingChanged, this, &PromptInputView::processingChanged);
    connect(&m_viewModel, &ContentViewModel::promptSuggestionsChanged, this, &PromptInputView::rebuildPills);
    connect(&m_owner, &ContentView::stateChanged, this, &PromptInputView::updatePillHighlight);
    // The view state's flag and the popup follow each other; a fresh show of the panel closes it.
    connect(m_bar, &PromptBar::providerPopoverShownChanged, this, [this](bool shown) {
        if (m_owner.state().showAIProviderPopover != shown)
            m_owner.updateState([shown](ContentViewState& state) { state.showAIProviderPopover = shown; });
    });
    connect(&m_owner, &ContentView::stateChanged, this, [this] {
        if (!m_owner.state().showAIProviderPopover)
            m_bar->closeProviderPopover();
    });
    connect(m_bar, &PromptBar::providerPopoverClosed, &m_owner, &ContentView::focusPromptInput);

    m_editor->setText(m_viewModel.inputText());
    m_placeholder->setVisible(m_viewModel.inputText().isEmpty());
    m_wasProcessing = m_viewModel.requests().isProcessing();
    showProcessing(m_wasProcessing);
    rebuildPills();
}

// One line of the prompt above the band of the pills and the bar: a larger font would otherwise
// squeeze the line under the scroll bar's arrows, and the hint would run into the pills.
void PromptInputView::fitToFont()
{
    const QAbstractScrollArea* editor = m_editor->textView()->editor();
    // The text view scrolls once a line is not shorter than its viewport.
    const int line = qCeil(QFontMetricsF(editor->font()).lineSpacing()) + 1 + 2 * editor->frameWidth();
    const int pills = pillBandHeight();
    const int band = std::max({ fieldBottomPadding, m_bar->sizeHint().height(), pills });
    m_cardLayout->setContentsMargins(fieldTextInset, fieldPadding, fieldTextInset, band);
    setFixedHeight(std::max({ fieldHeight, fieldPadding + line + band, heightWithHint(pills) }));
    fitPillRow();
}

// Pills just made are not shown yet, and their row's layout does not count them: their own sizes do.
int PromptInputView::pillBandHeight() const
{
    int height = 0;
    for (const PromptSuggestionPillButton* pill : m_pills)
        height = std::max(height, pill->sizeHint().height() + pillPadding);
    return height;
}

// The hint's two lines end above the pills. Its first line lies where the prompt's does, above the
// bar; its second line must clear the bar too where it reaches as far.
int PromptInputView::heightWithHint(int pills) const
{
    const QString secondLine = placeholderText().section(QLatin1Char('\n'), 1);
    const bool secondLineMeetsBar
        = fieldTextInset + QFontMetrics(m_placeholder->font()).horizontalAdvance(secondLine) > width() - m_bar->sizeHint().width();
    return m_placeholder->sizeHint().height() + std::max(pills, secondLineMeetsBar ? m_bar->sizeHint().height() : 0);
}

// Each line of the placeholder ends in an ellipsis where the field is too narrow for it, rather
// than at the field's edge in the middle of a letter.
void PromptInputView::fitPlaceholder()
{
    const QFontMetrics metrics(m_placeholder->font());
    const int room = width() - fieldTextInset - fieldTextInset;
    QStringList lines = placeholderText().split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, room);
    m_placeholder->setText(lines.join(QLatin1Char('\n')));
}

// The pills share the band with the bar: they narrow, cutting their texts, rather than run under it.
void PromptInputView::fitPillRow()
{
    m_pillRow->setMaximumWidth(std::max(0, width() - m_bar->sizeHint().width()));
}

void PromptInputView::connectEditor()
{
    CustomTextEditor::Callbacks callbacks;
    callbacks.onCommit = [this] { commitPrompt(); };
    callbacks.onUpArrowAtTop = [this] { m_owner.moveSelection(false, false); };
    callbacks.onDownArrowAtBottom = [this] { m_owner.moveSelection(true, false); };
    callbacks.onTab = [this](ulong timestamp) { handlePromptTab(timestamp); };
    callbacks.onEscape = [this] { requestHideFromPrompt(); };
    callbacks.onCommandDelete = [this] { deleteSelectionFromPrompt(); };
    m_editor->setCallbacks(std::move(callbacks));
    connect(m_editor, &CustomTextEditor::textEdited, &m_viewModel, &ContentViewModel::setInputText);
}

GradientGlow* PromptInputView::glow() const
{
    return m_glow;
}

qreal PromptInputView::editorOpacity() const
{
    return m_editor->isEnabled() ? 1.0 : processingOpacity;
}

// The field is disabled and its text dimmed while a request runs.
void PromptInputView::showProcessing(bool processing)
{
    m_editor->setEnabled(!processing);
    QPalette palette = m_editor->palette();
    QColor dimmed = palette.color(QPalette::Active, QPalette::Text);
    dimmed.setAlphaF(dimmed.alphaF() * processingOpacity);
    palette.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    m_editor->setPalette(palette);
}

bool PromptInputView::containsFocus() const
{
    // The focus within this window: another window's activation leaves it where it was.
    const QWidget* focus = window()->focusWidget();
    return focus && m_editor->isAncestorOf(focus);
}

bool PromptInputView::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        showProcessing(m_viewModel.requests().isProcessing());
    // A new width, or a bar that changed its title, changes the room left for the pills and the hint.
    const bool widthChanged = event->type() == QEvent::Resize && static_cast<QResizeEvent*>(event)->oldSize().width() != width();
    if (event->type() == QEvent::FontChange || widthChanged)
        fitToFont();
    if (event->type() == QEvent::LayoutRequest)
        fitPillRow();
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
        fitPlaceholder();
    // The glow lives beside the field, in its parent, so that it can reach beyond the field.
    if (event->type() == QEvent::ParentChange) {
        delete m_glow;
        if (parentWidget())
            m_glow = new GradientGlow(this, cornerRadius);
    }
    return QWidget::event(event);
}

void PromptInputView::commitPrompt()
{
    if (m_owner.applySelectedPromptSuggestion())
        return;
    if (!m_viewModel.inputText().isEmpty())
        m_viewModel.requests().submitPrompt();
    else if (!m_viewModel.showPermissionModal())
        m_viewModel.pasteResult(false, std::nullopt);
}

void PromptInputView::handlePromptTab(ulong eventTimestamp)
{
    m_owner.keyboard().navigation().tabInPrompt(eventTimestamp);
}

void PromptInputView::requestHideFromPrompt()
{
    Q_EMIT PanelEvents::shared().hideMainWindowsRequested();
}

void PromptInputView::deleteSelectionFromPrompt()
{
    if (!m_viewModel.requests().isProcessing() && !m_viewModel.selectedClipboardIndicesInOrder().empty())
        Q_EMIT m_owner.deleteSelectionRequested();
}

void PromptInputView::removeSuggestion(const QString& suggestion)
{
    m_viewModel.removePromptSuggestion(suggestion);
}

void PromptInputView::inputTextChanged()
{
    const QString& text = m_viewModel.inputText();
    m_editor->setText(text);
    m_placeholder->setVisible(text.isEmpty());
    if (m_owner.state().selectedSuggestionIndex)
        m_owner.updateState([](ContentViewState& state) { state.selectedSuggestionIndex.reset(); });
}

void PromptInputView::processingChanged()
{
    const bool processing = m_viewModel.requests().isProcessing();
    showProcessing(processing);
    for (PromptSuggestionPillButton* pill : std::as_const(m_pills))
        pill->setEnabled(!processing);
    const bool wasProcessing = std::exchange(m_wasProcessing, processing);
    if (processing) {
        m_owner.updateState([](ContentViewState& state) { state.isInputFocused = false; });
    } else if (wasProcessing) {
        // The caret comes back to the field a moment after the request ends.
        Platform::mainScheduler().postAfter(std::chrono::milliseconds(refocusDelayMs), [self = QPointer(this)] {
            if (self)
                self->m_owner.updateState([](ContentViewState& state) { state.isInputFocused = true; });
        });
    }
}

void PromptInputView::rebuildPills()
{
    const QStringList shown = PromptSuggestions::shown(m_viewModel.promptSuggestions());
    QStringList current;
    for (const PromptSuggestionPillButton* pill : std::as_const(m_pills))
        current << pill->suggestion();
    if (shown != current) {
        // Later: the pill that asked for this may still be handling its click.
        for (PromptSuggestionPillButton* pill : std::as_const(m_pills)) {
            pill->hide();
            pill->deleteLater();
        }
        m_pills.clear();
        for (const QString& suggestion : shown) {
            auto* pill = new PromptSuggestionPillButton(suggestion, m_pillRow);
            connect(pill, &QAbstractButton::clicked, this, [this, suggestion] { m_owner.useSuggestion(suggestion); });
            connect(pill, &PromptSuggestionPillButton::removeRequested, this, [this, suggestion] { removeSuggestion(suggestion); });
            pill->setEnabled(!m_viewModel.requests().isProcessing());
            m_pillLayout->addWidget(pill);
            m_pills << pill;
        }
    }
    m_pillRow->setVisible(!m_pills.isEmpty());
    updatePillHighlight();
    fitToFont();
}

void PromptInputView::updatePillHighlight()
{
    const std::optional<int> highlighted = m_owner.state().selectedSuggestionIndex;
    for (int position = 0; position < m_pills.size(); ++position)
        m_pills[position]->setSelected(highlighted == position);
}
