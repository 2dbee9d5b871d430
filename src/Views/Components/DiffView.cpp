/*
 * Shows an original and an updated text side by side and keeps both panes in step with the
 * configuration last applied. The constructor builds the panes once; from then on apply() stores
 * the state, refreshes the headers and either compares the texts anew or only picks which widget
 * of each stack is on top. A comparison ends in refreshPanes(), which reads m_segments, at once or
 * when a pool thread delivers its result. The rich original follows a second asynchronous path:
 * showRichOriginal() asks for it, and its arrival draws the original again. Both paths check that
 * a result still belongs to the current state before showing it.
 */
#include "DiffView.h"

#include "DiffPaneTextEdit.h"
#include "EmptyStateButton.h"
#include "GradientGlow.h"
#include "LargeTextPreview.h"
#include "LiquidGlassCard.h"
#include "Model/AppSettingsStore.h"
#include "Model/Plurals.h"
#include "PaneHeader.h"
#include "PanelFont.h"
#include "ProcessingPlaceholder.h"
#include "PlainTextDocumentMap.h"
#include "Platform/Platform.h"
#include "Workflow/PanelCopy.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTextCursor>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Longer pairs (in UTF-16 units) are compared on the utility pool: the worst case at the
// 10,000-character cap takes most of a second.
constexpr qsizetype synchronousComparisonLimit = 4000;
// Used by both previews and by the background rendering of the original, so rich text has one size
// cap wherever it is drawn here.
constexpr double richTextMaximumFontSize = 40;

QFont segmentFont()
{
    return LargeTextPreview::defaultFont();
}

struct PaneParts {
    QWidget* header; // drags the window
    QStackedLayout* contents;
};

// Lays out a pane: the header above a stack of contents. The stack is placed before anything is
// added to it: a widget added to a stack without a widget of its own shows as a window (which
// the window manager gives the keyboard) until the stack is placed.
PaneParts layOutPane(QWidget* pane, QHBoxLayout* header)
{
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* headerWidget = new QWidget(pane);
    headerWidget->setLayout(header);
    column->addWidget(headerWidget);
    auto* contents = new QWidget(pane);
    auto* stack = new QStackedLayout(contents);
    stack->setContentsMargins(4, 0, 4, 4);
    column->addWidget(contents, 1);
    return { headerWidget, stack };
}

} // namespace

DiffView::DiffView(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeOriginalPane(), 1);
    row->addWidget(makeUpdatedPane(), 1);
    // The panes must exist first, because apply() writes to their widgets. This call sets their
    // initial state from the default configuration.
    apply(m_configuration);
}

bool DiffView::showsDifference(const QString& original, const QString& updated, qint64 originalDisplayCharacterLimit)
{
    return CharacterDifference::showsDifference(original, updated, originalDisplayCharacterLimit);
}

CharacterDifference::Segments DiffView::makeSegments(const QString& original, const QString& updated)
{
    return CharacterDifference::makeSegments(original, updated);
}

QStringList DiffView::characters(const QString& text)
{
    return CharacterDifference::characters(text);
}

QString DiffView::displayedOriginal(const QString& original, qint64 limit)
{
    return TextKitTextView::limitedText(original, limit);
}

std::optional<QString> DiffView::truncationCaption(const QString& original, qint64 limit)
{
    if (!CharacterDifference::exceedsCharacterCount(original, limit))
        return std::nullopt;
    return Plurals::counted("Showing first %L1 of %Ln char(s)", CharacterDifference::characters(original).size()).arg(limit);
}

// An original longer than the limit is shown only in part and can't be edited from the header,
// even when the owner enables editing.
bool DiffView::isEditOriginalButtonEnabled(const Configuration& configuration)
{
    return configuration.isEditOriginalEnabled
        && !CharacterDifference::exceedsCharacterCount(configuration.original, configuration.originalDisplayCharacterLimit);
}

DiffView::OriginalContent DiffView::originalContent(const Configuration& configuration, bool hasSegments)
{
    if (configuration.original.isEmpty())
        return OriginalContent::EmptyState;
    return hasSegments ? OriginalContent::Segments : OriginalContent::Preview;
}

DiffView::UpdatedContent DiffView::updatedContent(const Configuration& configuration, bool hasSegments)
{
    // The order sets the priority: a running request hides the rest, then deferred history, then
    // an empty text. An empty prompt still counts as running, since only the optional's presence
    // is tested.
    if (configuration.runningPrompt)
        return UpdatedContent::Running;
    if (configuration.isUpdatedHistoryDeferred)
        return UpdatedContent::Blank;
    if (configuration.updated.isEmpty())
        return UpdatedContent::EmptyState;
    return hasSegments ? UpdatedContent::Segments : UpdatedContent::Preview;
}

void DiffView::apply(const Configuration& configuration)
{
    // Worked out before m_configuration is overwritten, as it compares old with new. The limit
    // counts as a text change because it cuts the original that is compared; m_hasCompared makes
    // the first call compare even though the texts equal the defaults.
    const bool textsChanged = !m_hasCompared || configuration.original != m_configuration.original
        || configuration.updated != m_configuration.updated
        || configuration.originalDisplayCharacterLimit != m_configuration.originalDisplayCharacterLimit;
    m_configuration = configuration;
    layout()->setSpacing(qRound(configuration.contentSpacing));
    refreshHeaders();
    if (textsChanged)
        compare();
    else
        refreshPanes();
}

// Each call takes a new generation and drops the old segments, even when no comparison follows.
// Suppose generation 5 is still running when a new text starts generation 6: the late result finds
// that 5 is not 6 and is discarded, whichever path 6 took.
void DiffView::compare()
{
    m_hasCompared = true;
    const quint64 generation = ++m_generation;
    m_segments.reset();
    const QString original = displayedOriginal(m_configuration.original, m_configuration.originalDisplayCharacterLimit);
    const QString updated = m_configuration.updated;
    if (!showsDifference(m_configuration.original, updated, m_configuration.originalDisplayCharacterLimit)) {
        refreshPanes();
        return;
    }
    // The sizes are added after the original is cut to the limit: 2,500 + 1,500 units are still
    // compared here, one more unit goes to the pool.
    if (original.size() + updated.size() <= synchronousComparisonLimit) {
        showComparison(makeSegments(original, updated));
        return;
    }
    refreshPanes();
    // As a child of the view the watcher is destroyed with it, so the handler can't run on a view
    // that is gone.
    auto* watcher = new QFutureWatcher<CharacterDifference::Segments>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation == m_generation)
            showComparison(watcher->result());
    });
    // Set after connecting, so that finished() can't be missed. The lambda holds copies of both
    // strings and doesn't touch the view, which may change or go while it runs.
    watcher->setFuture(QtConcurrent::run(&Platform::utilityPool(), [original, updated] { return makeSegments(original, updated); }));
}

void DiffView::showComparison(const CharacterDifference::Segments& segments)
{
    m_segments = segments;
    refreshPanes();
}

QWidget* DiffView::makeOriginalPane()
{
    auto* pane = new LiquidGlassCard(8, this);
    pane->setObjectName(QStringLiteral("originalPane"));
    QHBoxLayout* header = PaneHeader::row();
    header->addWidget(PaneHeader::caption(QStringLiteral("Original"), true));
    m_caption = PaneHeader::caption(QString(), false);
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 149, 0));
    m_caption->setPalette(palette);
    header->addWidget(m_caption);
    header->addStretch(1);
    // The handlers look the callback up in m_configuration at the time of the click, so apply()
    // can replace callbacks without reconnecting. copyOriginal() checks for a drag itself, hence
    // no wrapper on the copy button.
    m_editOriginal = PaneHeader::button(QStringLiteral("square.and.pencil"), QStringLiteral("Edit clipboard item"), this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onEditOriginal); }));
    m_copyOriginal = PaneHeader::button(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), this, [this] { copyOriginal(); });
    header->addWidget(m_editOriginal);
    header->addWidget(m_copyOriginal);

    const PaneParts parts = layOutPane(pane, header);
    m_originalStack = parts.contents;
    m_originalEmpty = new EmptyStateButton;
    connect(m_originalEmpty, &QPushButton::clicked, this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onEditOriginal); }));
    m_originalText = new DiffPaneTextEdit;
    m_originalText->setObjectName(QStringLiteral("originalText"));
    m_originalText->setAccessibleName(QStringLiteral("Original"));
    PanelFont::keep(m_originalText, segmentFont);
    m_originalPreview = new LargeTextPreview(LargeTextPreview::Content {});
    m_originalPreview->setEditorName(QStringLiteral("Original"));
    m_originalStack->addWidget(m_originalEmpty);
    m_originalStack->addWidget(m_originalText);
    m_originalStack->addWidget(m_originalPreview);
    // The text widgets are left out, since a drag in them selects text.
    for (QWidget* region : { parts.header, static_cast<QWidget*>(m_originalEmpty) })
        m_windowDrag.add(region);
    return pane;
}

// Built like the original pane, with version and regenerate buttons, a blank page for deferred
// history and a placeholder for a running request. The pane is kept in m_updatedPane because
// refreshPanes() puts the glow on it.
QWidget* DiffView::makeUpdatedPane()
{
    auto* pane = new LiquidGlassCard(8, this);
    pane->setObjectName(QStringLiteral("updatedPane"));
    m_updatedPane = pane;
    QHBoxLayout* header = PaneHeader::row();
    header->addWidget(PaneHeader::caption(QStringLiteral("Updated"), true));
    m_versionLabel = PaneHeader::caption(QString(), false);
    header->addWidget(m_versionLabel);
    header->addStretch(1);
    m_previous = PaneHeader::button(QStringLiteral("chevron.left"), QStringLiteral("Previous version"), this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onGoToPreviousVersion); }));
    m_next = PaneHeader::button(QStringLiteral("chevron.right"), QStringLiteral("Next version"), this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onGoToNextVersion); }));
    m_editUpdated = PaneHeader::button(QStringLiteral("square.and.pencil"), QStringLiteral("Edit updated result"), this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onEditUpdated); }));
    m_copyUpdated = PaneHeader::button(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), this, [this] { copyUpdated(); });
    m_regenerate = PaneHeader::button(QStringLiteral("arrow.clockwise"), QStringLiteral("Regenerate"), this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onRegenerate); }));
    for (QToolButton* button : { m_previous, m_next, m_editUpdated, m_copyUpdated, m_regenerate })
        header->addWidget(button);

    const PaneParts parts = layOutPane(pane, header);
    m_updatedStack = parts.contents;
    m_updatedBlank = new QWidget;
    m_updatedEmpty = new EmptyStateButton;
    connect(m_updatedEmpty, &QPushButton::clicked, this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onEditUpdated); }));
    m_updatedText = new DiffPaneTextEdit;
    m_updatedText->setObjectName(QStringLiteral("updatedText"));
    m_updatedText->setAccessibleName(QStringLiteral("Updated"));
    PanelFont::keep(m_updatedText, segmentFont);
    m_updatedPreview = new LargeTextPreview(LargeTextPreview::Content {});
    m_updatedPreview->setEditorName(QStringLiteral("Updated"));
    m_updatedRunning = new ProcessingPlaceholder;
    for (QWidget* content : { m_updatedBlank, static_cast<QWidget*>(m_updatedEmpty), static_cast<QWidget*>(m_updatedText),
                              static_cast<QWidget*>(m_updatedPreview), static_cast<QWidget*>(m_updatedRunning) })
        m_updatedStack->addWidget(content);
    for (QWidget* region : { parts.header, m_updatedBlank, static_cast<QWidget*>(m_updatedEmpty) })
        m_windowDrag.add(region);
    return pane;
}

void DiffView::refreshHeaders()
{
    const Configuration& c = m_configuration;
    const std::optional<QString> caption = truncationCaption(c.original, c.originalDisplayCharacterLimit);
    m_caption->setText(caption.value_or(QString()));
    m_caption->setVisible(caption.has_value());
    m_editOriginal->setEnabled(isEditOriginalButtonEnabled(c));
    m_copyOriginal->setEnabled(c.isClearOriginalEnabled);

    // While the history is deferred, m_previous is the one button left in this header: it turns
    // into a text button that offers the history.
    const bool deferred = c.isUpdatedHistoryDeferred;
    m_versionLabel->setText(c.updatedVersionLabel);
    m_versionLabel->setVisible(!deferred && !c.updatedVersionLabel.isEmpty());
    m_previous->setEnabled(c.canGoToPreviousVersion);
    m_previous->setToolTip(deferred ? QStringLiteral("Show update history") : QStringLiteral("Previous version"));
    m_previous->setText(QStringLiteral("Show History"));
    m_previous->setToolButtonStyle(deferred ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    m_next->setEnabled(c.canGoToNextVersion);
    m_editUpdated->setEnabled(c.isEditUpdatedEnabled);
    m_copyUpdated->setEnabled(c.isClearUpdatedEnabled);
    m_regenerate->setEnabled(c.isRegenerateEnabled);
    for (QToolButton* button : { m_next, m_editUpdated, m_copyUpdated, m_regenerate })
        button->setVisible(!deferred);
    m_originalEmpty->setEnabled(c.isEditOriginalEnabled);
    m_updatedEmpty->setEnabled(c.isEditUpdatedEnabled);
}

// Fills the page that is due in each pane, then raises it; the other pages keep their old
// contents. The glow is made once per run and deleted afterwards: m_runningGlow is a QPointer, so
// it turns null on deletion and a later run creates a new one.
void DiffView::refreshPanes()
{
    const Configuration& c = m_configuration;
    const bool hasSegments = m_segments.has_value();
    switch (originalContent(c, hasSegments)) {
    case OriginalContent::EmptyState:
        m_originalStack->setCurrentWidget(m_originalEmpty);
        break;
    case OriginalContent::Segments:
        // Segments is returned only when m_segments has a value, which showOriginalSegments()
        // relies on.
        showOriginalSegments();
        m_originalStack->setCurrentWidget(m_originalText);
        break;
    case OriginalContent::Preview:
        m_originalPreview->show({ c.original, c.originalDisplayRichText, c.originalDisplayCharacterLimit,
                                  richTextMaximumFontSize });
        m_originalStack->setCurrentWidget(m_originalPreview);
        break;
    }
    switch (updatedContent(c, hasSegments)) {
    case UpdatedContent::Blank:
        m_updatedStack->setCurrentWidget(m_updatedBlank);
        break;
    case UpdatedContent::EmptyState:
        m_updatedStack->setCurrentWidget(m_updatedEmpty);
        break;
    case UpdatedContent::Segments:
        m_updatedText->showSegments(DiffSegmentText(m_segments->right, false));
        m_updatedStack->setCurrentWidget(m_updatedText);
        break;
    case UpdatedContent::Preview:
        m_updatedPreview->show({ c.updated, std::nullopt, std::nullopt, richTextMaximumFontSize });
        m_updatedStack->setCurrentWidget(m_updatedPreview);
        break;
    case UpdatedContent::Running:
        m_updatedRunning->setPrompt(*c.runningPrompt);
        m_updatedStack->setCurrentWidget(m_updatedRunning);
        break;
    }
    // The pane the answer will fill glows like the prompt field while the request runs.
    if (c.runningPrompt && !m_runningGlow)
        m_runningGlow = new GradientGlow(m_updatedPane, 8);
    else if (!c.runningPrompt)
        delete m_runningGlow;
}

// Needs m_segments to be set. The plain segments are the fallback whenever the rich form can't be
// shown, including the time it is still being rendered.
void DiffView::showOriginalSegments()
{
    if (showRichOriginal())
        return;
    m_originalText->showSegments(DiffSegmentText(m_segments->left, true));
}

// The original's own rich rendering with the removals marked, when rich text is on and it renders
// exactly the displayed original; its plain text, unmarked, when it renders another text; false
// when it renders nothing or its rendering is not ready yet.
bool DiffView::showRichOriginal()
{
    const Configuration& c = m_configuration;
    if (!AppSettingsStore::shared().richTextSupportEnabled() || !c.originalDisplayRichText)
        return false;
    // The source is the key of the cached rendering: if the rich text, the original or the limit
    // differs, the cached one is passed over and a new one requested.
    const RichOriginalSource source { *c.originalDisplayRichText, c.original, c.originalDisplayCharacterLimit };
    if (!m_richOriginal || !(m_richOriginal->source == source)) {
        requestRichOriginal(source);
        return false;
    }
    const std::optional<AttributedString>& rendering = m_richOriginal->rendering;
    // That the rich text renders nothing is cached as well, so it isn't rendered again on each
    // refresh.
    if (!m_richOriginal->renders)
        return false;
    const QString displayed = displayedOriginal(c.original, c.originalDisplayCharacterLimit);
    // The segments' offsets count in the displayed text, so marks laid over a different text would
    // hit the wrong characters.
    if (!rendering || rendering->string() != displayed) {
        m_originalText->showDocument(std::make_unique<QTextDocument>(displayed));
        return true;
    }
    std::unique_ptr<QTextDocument> document = rendering->toDocument();
    const PlainTextDocumentMap positions(displayed);
    QTextCharFormat removed;
    QColor red(255, 59, 48);
    red.setAlphaF(0.2f);
    removed.setBackground(red);
    removed.setFontStrikeOut(true);
    QTextCursor cursor(document.get());
    // Counts UTF-16 units of the displayed text, unmarked segments included; the map turns it into
    // a document position.
    qsizetype offset = 0;
    for (const DiffSegment& segment : m_segments->left) {
        if (segment.isChanged && segment.isRemoved && offset < displayed.size()) {
            // Clamped to the text: with 5 units displayed, offset 3 and a segment of 4, end is 3 +
            // min(4, 2) = 5.
            const qsizetype end = offset + std::min(segment.text.size(), displayed.size() - offset);
            cursor.setPosition(int(positions.documentPosition(offset)));
            cursor.setPosition(int(positions.documentPosition(end)), QTextCursor::KeepAnchor);
            // Merging adds the red and the strike and keeps the fonts and colours of the rich
            // text.
            cursor.mergeCharFormat(removed);
        }
        offset += segment.text.size();
    }
    m_originalText->showDocument(std::move(document));
    return true;
}

void DiffView::requestRichOriginal(const RichOriginalSource& source)
{
    // Several refreshes can ask for the same source while its rendering is under way; without this
    // test each would start it again.
    if (m_requestedRichOriginal == source)
        return;
    m_requestedRichOriginal = source;
    m_richOriginalRendering.start(
        [source] {
            auto rendering = source.richText.rendered(source.original, source.characterLimit, richTextMaximumFontSize);
            // The rendering is also missing when the rich text gives another text than the
            // original; renders tells that case from rich text that gives nothing.
            const bool renders = rendering.has_value() || source.richText.renders();
            return RichOriginal { source, std::move(rendering), renders };
        },
        [this](const RichOriginal& richOriginal) {
            m_requestedRichOriginal.reset();
            m_richOriginal = richOriginal;
            // The texts may have changed meanwhile: m_segments can be unset again, and
            // showOriginalSegments() dereferences it. A result for an outdated source is caught by
            // the comparison in showRichOriginal(), which then requests the right one.
            if (originalContent(m_configuration, m_segments.has_value()) == OriginalContent::Segments)
                showOriginalSegments();
        });
}

// Copies the whole original, not the part cut to the display limit, unless the owner supplies
// originalCopyText. The drag test is here because the button calls this directly.
void DiffView::copyOriginal()
{
    if (m_windowDrag.isDragging())
        return;
    const Configuration& c = m_configuration;
    PanelCopy::writeText(c.originalCopyText.value_or(c.original), c.originalCopyRichText);
    PaneHeader::run(c.onCopied);
}

// Writes plain text only; the drag test is here for the same reason as in copyOriginal().
void DiffView::copyUpdated()
{
    if (m_windowDrag.isDragging())
        return;
    PanelCopy::writePlainText(m_configuration.updated);
    PaneHeader::run(m_configuration.onCopied);
}
