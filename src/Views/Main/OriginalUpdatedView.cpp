/*
 * Shows the input and the result of the current work, switching between a difference view and a
 * pair of cards. apply() is the single entry for state: it stores the configuration, picks the
 * layout and refreshes only that one. The widgets are built once in the constructor, apart from
 * the entries of the original list and the glow, which come and go with the state. Button
 * callbacks read m_configuration when clicked, so a new configuration needs no rewiring. For the
 * text layout a finished background join calls apply() again to bring in the rich text.
 */
#include "OriginalUpdatedView.h"

#include "ClipboardMediumImageView.h"
#include "KeyPress.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "OriginalUpdatedPresentation.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"
#include "Views/Components/EmptyStateButton.h"
#include "Views/Components/GradientGlow.h"
#include "Views/Components/LargeTextPreview.h"
#include "Views/Components/LiquidGlassCard.h"
#include "Views/Components/PaneHeader.h"
#include "Views/Components/ProcessingPlaceholder.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ToolTipName.h"
#include "Workflow/PanelCopy.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace OriginalUpdatedPresentation;

namespace {

// Acts on the release, not the press. The widget that was pressed keeps receiving the mouse until
// the button is up, so the position test lets the user cancel by moving off the picture before
// letting go.
bool isClickOn(const QWidget& widget, const QEvent& event)
{
    if (event.type() != QEvent::MouseButtonRelease)
        return false;
    const auto& mouse = static_cast<const QMouseEvent&>(event);
    return mouse.button() == Qt::LeftButton && widget.rect().contains(mouse.position().toPoint());
}

// Requires that no modifier is held, so shortcuts built on Space or Return are not taken for
// opening.
bool isOpenKey(const QEvent& event)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    const KeyPress press = KeyPress::fromEvent(static_cast<const QKeyEvent&>(event));
    return press.modifiers == Qt::NoModifier && (press.key == Qt::Key_Space || press.isReturn());
}

// Shared by the original's previews and the updated text, so both cards have the same upper limit.
constexpr double previewMaximumFontSize = 40;

} // namespace

OriginalUpdatedView::OriginalUpdatedView(QWidget* parent)
    : QWidget(parent)
    , m_layouts(new QStackedLayout(this))
    , m_diffView(new DiffView(this))
{
    // The image layout is built in the body, not in the initializer list: the button and card
    // pointers are declared after m_imageLayout, and their nullptr initializers would run later
    // and wipe what makeImageLayout() had stored. The closing apply() with the default
    // configuration, which has no items, selects the difference view.
    m_layouts->addWidget(m_diffView);
    m_imageLayout = makeImageLayout();
    m_layouts->addWidget(m_imageLayout);
    apply(m_configuration);
}

// Pure mapping without access to the view's state, which is why the joined rich text comes in as
// an argument. The same rich text serves display and copying. The "clear" flags of the two sides
// are taken over under DiffView's names, and the display limit is the one the image layout's
// previews use.
DiffView::Configuration OriginalUpdatedView::diffConfiguration(const Configuration& c,
                                                               const std::optional<ClipboardRichText>& originalRichText)
{
    DiffView::Configuration diff;
    diff.original = c.originalText;
    diff.updated = c.updatedText;
    diff.onCopied = c.onCopied;
    diff.onEditOriginal = c.onEditOriginal;
    diff.isEditOriginalEnabled = c.isEditOriginalEnabled;
    diff.onEditUpdated = c.onEditUpdated;
    diff.isEditUpdatedEnabled = c.isEditUpdatedEnabled;
    diff.isClearOriginalEnabled = c.canClearOriginal;
    diff.isClearUpdatedEnabled = c.canClearUpdated;
    diff.onRegenerate = c.onRegenerate;
    diff.isRegenerateEnabled = c.canRegenerate;
    diff.updatedVersionLabel = c.updatedTextVersionLabel;
    diff.canGoToPreviousVersion = c.canGoToPreviousVersion;
    diff.canGoToNextVersion = c.canGoToNextVersion;
    diff.onGoToPreviousVersion = c.onGoToPreviousVersion;
    diff.onGoToNextVersion = c.onGoToNextVersion;
    diff.isUpdatedHistoryDeferred = c.isDeferredUpdatedHistoryDisplay;
    diff.originalDisplayCharacterLimit = originalDisplayCharacterLimit;
    diff.originalCopyText = c.originalText;
    diff.originalCopyRichText = originalRichText;
    diff.originalDisplayRichText = originalRichText;
    diff.contentSpacing = c.contentSpacing;
    diff.runningPrompt = c.runningPrompt;
    return diff;
}

bool OriginalUpdatedView::showsImageLayout() const
{
    return m_layouts->currentWidget() == m_imageLayout;
}

void OriginalUpdatedView::apply(const Configuration& configuration)
{
    // Must be compared before m_configuration is overwritten. When the join's callback passes
    // m_configuration itself, nothing differs and the original list is left alone.
    const bool selectionChanged = configuration.grabbedText != m_configuration.grabbedText
        || configuration.grabbedRichText != m_configuration.grabbedRichText
        || configuration.multiSelectionItems != m_configuration.multiSelectionItems;
    m_configuration = configuration;
    // The namespace has to be spelled out, because inside a widget a plain layout() means
    // QWidget::layout().
    if (OriginalUpdatedPresentation::layout(configuration.multiSelectionItems) == Layout::Text) {
        m_diffView->apply(diffConfiguration(configuration, originalRichText()));
        m_layouts->setCurrentWidget(m_diffView);
        return;
    }
    // The list is not updated while the difference view shows, so coming back to the image layout
    // rebuilds it even if the selection is the same as in the last call. This test must precede
    // setCurrentWidget(), after which showsImageLayout() is true.
    refreshImageLayout(selectionChanged || !showsImageLayout());
    m_layouts->setCurrentWidget(m_imageLayout);
}

// Never waits for the join. It answers from m_joinedRichText if that was made from exactly these
// items, and otherwise returns none and leaves it to the callback to apply the configuration
// again. Items are compared by content, so applying an unchanged input starts no second join.
std::optional<ClipboardRichText> OriginalUpdatedView::originalRichText()
{
    const Configuration& c = m_configuration;
    ClipboardRichText::Items items = richTextItems(c.grabbedText, c.grabbedRichText, c.multiSelectionItems);
    // With no rich entry the plain text already says everything, so neither the setting is read
    // nor a join started.
    const bool anyRich = std::any_of(items.begin(), items.end(), [](const auto& item) { return item.second.has_value(); });
    if (!anyRich || !AppSettingsStore::shared().richTextSupportEnabled())
        return std::nullopt;
    // The stored result may itself be empty. It still counts as the answer for these items, so a
    // join that yields nothing is not repeated.
    if (m_joinedRichText && m_joinedRichText->items == items)
        return m_joinedRichText->richText;
    if (m_joiningItems == items)
        return std::nullopt;
    // Noted before the start, so that further apply() calls with the same input return above while
    // the work is under way. The work gets its own copy of the items and touches no member of the
    // view.
    m_joiningItems = items;
    m_joining.start([items] { return ClipboardRichText::joined(items, richTextSeparator()); },
                    [this, items](const std::optional<ClipboardRichText>& richText) {
                        // Cleared so that the same input can be joined again after another one has
                        // replaced the stored result; otherwise the check above would turn it
                        // away.
                        m_joiningItems.reset();
                        // Stored before apply(), which asks originalRichText() again and must find
                        // the result. Without it each finished join would start the next.
                        m_joinedRichText = JoinedRichText { items, richText };
                        apply(m_configuration);
                    });
    return std::nullopt;
}

// Takes a header row without a parent. Setting it on headerWidget hands over the layout and moves
// its buttons and captions into that widget. The content gets the stretch and so all the height
// the header leaves.
QWidget* OriginalUpdatedView::card(QHBoxLayout* header, QWidget* content)
{
    auto* card = new LiquidGlassCard(8, this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* headerWidget = new QWidget(card);
    headerWidget->setLayout(header);
    m_windowDrag.add(headerWidget);
    column->addWidget(headerWidget);
    column->addWidget(content, 1);
    return card;
}

QWidget* OriginalUpdatedView::makeImageLayout()
{
    auto* layout = new QWidget(this);
    auto* row = new QHBoxLayout(layout);
    row->setContentsMargins(0, 0, 0, 0);
    // Equal stretch factors share the width evenly between the two cards.
    row->addWidget(makeOriginalCard(), 1);
    row->addWidget(makeUpdatedCard(), 1);
    return layout;
}

QWidget* OriginalUpdatedView::makeOriginalCard()
{
    QHBoxLayout* header = PaneHeader::row();
    header->addWidget(PaneHeader::caption(QStringLiteral("Original"), true));
    header->addStretch(1);
    // The tooltips and enabled states given here are placeholders; refreshImageLayout() sets the
    // note and copy buttons from the configuration before the card is shown.
    m_note = PaneHeader::button(QStringLiteral("note.text"), noteTooltip(false, false, false), this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onNoteOriginal); }));
    m_editOriginal = PaneHeader::button(QStringLiteral("square.and.pencil"), editOriginalTooltip(), this,
                                        m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onEditOriginal); }));
    m_copyOriginal = PaneHeader::button(QStringLiteral("doc.on.doc"), copyOriginalTooltip(false), this, m_windowDrag.unlessDragging([this] { copyOriginalImage(); }));
    for (QToolButton* button : { m_note, m_editOriginal, m_copyOriginal })
        header->addWidget(button);

    // Scrolls without visible bars. The resizable content follows the viewport's width, so entries
    // never need sideways scrolling for a wider pane, and the area itself stays out of the focus
    // chain.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("originalList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_originalList = new QWidget;
    m_originalEntries = new QVBoxLayout(m_originalList);
    m_originalEntries->setContentsMargins(0, 0, 0, 0);
    m_originalEntries->setSpacing(8);
    // The list has its layout by now, as QScrollArea expects. setWidget() also turns on the list's
    // background filling, so switching that off has to come after this call.
    scroll->setWidget(m_originalList);
    // The scroll area paints its content's background; the card shows through instead.
    m_originalList->setAutoFillBackground(false);
    auto* inset = new QWidget;
    auto* insetLayout = new QVBoxLayout(inset);
    insetLayout->setContentsMargins(8, 0, 8, 8);
    insetLayout->addWidget(scroll);
    QWidget* original = card(header, inset);
    original->setObjectName(QStringLiteral("originalCard"));
    return original;
}

QWidget* OriginalUpdatedView::makeUpdatedCard()
{
    QHBoxLayout* header = PaneHeader::row();
    header->addWidget(PaneHeader::caption(QStringLiteral("Updated"), true));
    m_versionLabel = PaneHeader::caption(QString(), false);
    header->addWidget(m_versionLabel);
    header->addStretch(1);
    m_previous = PaneHeader::button(QStringLiteral("chevron.left"), QStringLiteral("Previous version"), this,
                                    m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onGoToPreviousVersion); }));
    // Stays invisible while the button shows only its icon; refreshImageLayout() switches to the
    // text in the deferred state.
    m_previous->setText(QStringLiteral("Show History"));
    m_next = PaneHeader::button(QStringLiteral("chevron.right"), QStringLiteral("Next version"), this,
                                m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onGoToNextVersion); }));
    m_editUpdated = PaneHeader::button(QStringLiteral("square.and.pencil"), QStringLiteral("Edit updated result"), this,
                                       m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onEditUpdated); }));
    m_copyUpdated = PaneHeader::button(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), this, m_windowDrag.unlessDragging([this] { copyUpdatedText(); }));
    m_regenerate = PaneHeader::button(QStringLiteral("arrow.clockwise"), QStringLiteral("Regenerate"), this,
                                      m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onRegenerate); }));
    for (QToolButton* button : { m_previous, m_next, m_editUpdated, m_copyUpdated, m_regenerate })
        header->addWidget(button);

    // Three pages share the space below the header: the result, an empty pane that starts editing
    // when clicked, and the placeholder of a running request. refreshImageLayout() chooses among
    // them.
    auto* content = new QWidget;
    m_updatedStack = new QStackedLayout(content);
    m_updatedStack->setContentsMargins(4, 0, 4, 4);
    m_updatedPreview = new LargeTextPreview(LargeTextPreview::Content {});
    m_updatedPreview->setEditorName(QStringLiteral("Updated"));
    m_updatedEmpty = new EmptyStateButton;
    connect(m_updatedEmpty, &QPushButton::clicked, this, m_windowDrag.unlessDragging([this] { PaneHeader::run(m_configuration.onEditUpdated); }));
    m_updatedRunning = new ProcessingPlaceholder;
    m_updatedStack->addWidget(m_updatedPreview);
    m_updatedStack->addWidget(m_updatedEmpty);
    m_updatedStack->addWidget(m_updatedRunning);
    m_windowDrag.add(m_updatedEmpty);
    // Kept in a member because the glow of a running request is attached to the whole card.
    m_updatedCard = card(header, content);
    return m_updatedCard;
}

// Brings every control of both cards in line with m_configuration, which apply() has already
// stored. The original list is the exception: it is rebuilt only on request, since that destroys
// its widgets and with them the keyboard focus. The glow exists only while runningPrompt is set;
// its QPointer turns null on deletion, so a repeated call without a request deletes nothing and
// the next request creates a new one.
void OriginalUpdatedView::refreshImageLayout(bool selectionChanged)
{
    const Configuration& c = m_configuration;
    // The first call sets the outer stack's spacing, the second the gap between the two cards. The
    // cast holds because makeImageLayout() gives m_imageLayout a QHBoxLayout. Layouts take whole
    // pixels, so 6.5 becomes 7.
    layout()->setSpacing(qRound(c.contentSpacing));
    static_cast<QHBoxLayout*>(m_imageLayout->layout())->setSpacing(qRound(c.contentSpacing));
    const bool mixed = isMixedSelection(c.multiSelectionItems, c.grabbedText);
    m_note->setEnabled(c.isNoteOriginalEnabled);
    m_note->setToolTip(noteTooltip(c.isNoteOriginalActive, c.hasOriginalNote, c.isNoteOriginalEnabled));
    m_editOriginal->setEnabled(c.isEditOriginalEnabled);
    m_copyOriginal->setEnabled(isCopyOriginalEnabled(c.canClearOriginal, mixed));
    m_copyOriginal->setToolTip(copyOriginalTooltip(mixed));
    if (selectionChanged)
        rebuildOriginalList();

    // While the history is deferred the header shrinks to its caption and one button: m_previous
    // turns into "Show History", and the version label and the other buttons are hidden.
    const bool deferred = c.isDeferredUpdatedHistoryDisplay;
    m_versionLabel->setText(c.updatedTextVersionLabel);
    m_versionLabel->setVisible(!deferred && !c.updatedTextVersionLabel.isEmpty());
    m_previous->setEnabled(c.canGoToPreviousVersion);
    m_previous->setToolTip(deferred ? QStringLiteral("Show update history") : QStringLiteral("Previous version"));
    m_previous->setToolButtonStyle(deferred ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    m_next->setEnabled(c.canGoToNextVersion);
    m_editUpdated->setEnabled(c.isEditUpdatedEnabled);
    m_copyUpdated->setEnabled(c.canClearUpdated);
    m_regenerate->setEnabled(c.canRegenerate);
    for (QToolButton* button : { m_next, m_editUpdated, m_copyUpdated, m_regenerate })
        button->setVisible(!deferred);
    m_updatedEmpty->setEnabled(c.isEditUpdatedEnabled);
    // A running request comes first, even when an older result exists. The optional itself is
    // tested, not its text, so a request with an empty instruction shows the placeholder too.
    if (c.runningPrompt) {
        m_updatedRunning->setPrompt(*c.runningPrompt);
        m_updatedStack->setCurrentWidget(m_updatedRunning);
    } else if (deferred || !c.updatedText.isEmpty()) {
        // Also reached with an empty text in the deferred state, so that the empty pane does not
        // suggest there is no result while history can still be shown. No character limit is
        // passed here.
        m_updatedPreview->show({ c.updatedText, std::nullopt, std::nullopt, previewMaximumFontSize });
        m_updatedStack->setCurrentWidget(m_updatedPreview);
    } else {
        m_updatedStack->setCurrentWidget(m_updatedEmpty);
    }
    // The card the answer will fill glows like the prompt field while the request runs.
    if (c.runningPrompt && !m_runningGlow)
        m_runningGlow = new GradientGlow(m_updatedCard, 8);
    else if (!c.runningPrompt)
        delete m_runningGlow;
}

void OriginalUpdatedView::rebuildOriginalList()
{
    // takeAt() only detaches an item, so the widget and the item are both deleted here. The
    // closing stretch has no widget, and deleting its null pointer does nothing.
    while (QLayoutItem* item = m_originalEntries->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Configuration& c = m_configuration;
    // The grabbed text comes first, then the items in selection order, the same order
    // richTextItems() uses.
    if (!c.grabbedText.isEmpty())
        addTextPreview(c.grabbedText, c.grabbedRichText);
    for (const ClipboardItem& item : c.multiSelectionItems) {
        if (item.isImage())
            addImageEntry(item.image());
        else
            addTextPreview(item.text(), item.richText());
    }
    // Takes up the spare height, so that a few entries stay at the top.
    m_originalEntries->addStretch(1);
}

void OriginalUpdatedView::addTextPreview(const QString& text, const std::optional<ClipboardRichText>& richText)
{
    // Receives the whole text together with the limit. The notice below is decided separately from
    // the same text and the same limit, so the two must keep using one constant.
    auto* preview = new LargeTextPreview({ text, richText, originalDisplayCharacterLimit, previewMaximumFontSize });
    preview->setEditorName(QStringLiteral("Original"));
    // The bounds keep a short text usable and stop a long one from pushing the other entries far
    // down.
    preview->setMinimumHeight(160);
    preview->setMaximumHeight(260);
    m_originalEntries->addWidget(preview);
    if (const std::optional<QString> notice = truncationNotice(text)) {
        QLabel* label = PaneHeader::caption(*notice, false);
        label->setObjectName(QStringLiteral("truncationNotice"));
        m_originalEntries->addWidget(label);
    }
}

void OriginalUpdatedView::addImageEntry(const std::shared_ptr<ClipboardImage>& image)
{
    auto* picture = new ClipboardMediumImageView(image);
    // Reachable with Tab but not focused by a click, so that Space and Return in eventFilter()
    // work without the mouse.
    picture->setFocusPolicy(Qt::TabFocus);
    ToolTipName::follow(picture);
    picture->setToolTip(QStringLiteral("Open image"));
    picture->setCursor(Qt::PointingHandCursor);
    picture->setContextMenuPolicy(Qt::CustomContextMenu);
    picture->installEventFilter(this);
    m_windowDrag.add(picture);
    connect(picture, &QWidget::customContextMenuRequested, this, [this, picture](const QPoint& position) {
        QMenu menu;
        // The actions hold their own shared pointer. The menu runs a nested event loop in which a
        // new configuration may delete the picture, and the image has to outlive that.
        const std::shared_ptr<ClipboardImage> shown = picture->image();
        menu.addAction(SymbolIcons::buttonIcon(QStringLiteral("photo.on.rectangle")), QStringLiteral("Copy image"), this,
                       [this, shown] { copyImage(*shown); });
        QAction* copyText = menu.addAction(SymbolIcons::buttonIcon(QStringLiteral("text.viewfinder")), QStringLiteral("Copy all text from image"),
                                           this, [this, shown] { copyRecognizedText(*shown); });
        // Checked each time the menu opens, so text recognized after the entry was built counts.
        // Text of blanks alone leaves the action disabled.
        copyText->setEnabled(isCopyRecognizedTextEnabled(shown->recognizedText()));
        menu.exec(picture->mapToGlobal(position));
    });
    m_originalEntries->addWidget(picture);
}

// A left click on a picture, or Space or Return while it has the keyboard, opens it.
bool OriginalUpdatedView::eventFilter(QObject* watched, QEvent* event)
{
    auto* picture = qobject_cast<ClipboardMediumImageView*>(watched);
    if (picture && (isClickOn(*picture, *event) || isOpenKey(*event))) {
        // While the window is being dragged the event is still consumed, but nothing opens: the
        // release that ends a drag is not a click.
        if (!m_windowDrag.isDragging())
            openImage(*picture->image());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void OriginalUpdatedView::copyOriginalImage()
{
    const std::vector<ClipboardItem>& items = m_configuration.multiSelectionItems;
    // Needs exactly one item, an image, and a copy that succeeded; in any other case onCopied does
    // not run. The size test also guards front(), which must not be called on an empty vector.
    if (items.size() != 1 || !items.front().isImage() || !copyImage(*items.front().image()))
        return;
    PaneHeader::run(m_configuration.onCopied);
}

void OriginalUpdatedView::copyUpdatedText()
{
    // Writes the text as plain text and then runs onCopied without asking for a result, unlike the
    // image copy above.
    PanelCopy::writePlainText(m_configuration.updatedText);
    PaneHeader::run(m_configuration.onCopied);
}

void OriginalUpdatedView::openImage(const ClipboardImage& image)
{
    // The file may have gone since the image was captured, so its existence is checked at the
    // moment of opening. An image without a file on disk opens nothing.
    if (image.diskURL() && QFileInfo::exists(image.diskURL()->toLocalFile()))
        Platform::workspace().openURL(*image.diskURL());
}

bool OriginalUpdatedView::copyImage(const ClipboardImage& image)
{
    // The result matters to copyOriginalImage(), which reports a copy only on true; the context
    // menu ignores it.
    return PanelCopy::writeImage(image);
}

void OriginalUpdatedView::copyRecognizedText(const ClipboardImage& image)
{
    // Like the menu's image copy, this does not run onCopied.
    PanelCopy::writePlainText(image.recognizedText());
}
