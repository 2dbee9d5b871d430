/*
 * Builds the clipboard history's column and keeps it in step with the view model. Signals that
 * change the rows go to scheduleRefresh, which merges them into one posted refresh; refresh then
 * reads the page, query and history together. Scrolling needs rows that are up to date, so it
 * calls refreshIfNeeded first. Changes that alter just a row's look repaint the list's viewport
 * without a rebuild. Row clicks leave as signals, while page steps go straight to the search
 * object and return through its change signals.
 */
#include "HistoryColumn.h"

#include "HistoryColumnPresentation.h"
#include "HistoryHeader.h"
#include "HistoryListModel.h"
#include "HistoryListView.h"
#include "HistoryRowDelegate.h"
#include "HistoryRowPresentation.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Views/Components/FocusFrame.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Components/HistorySearchTextField.h"
#include "Views/Components/IconButtonLabel.h"
#include "Views/Components/PanelFont.h"
#include "Views/Components/ScrollbarStyleReporter.h"
#include "Views/Components/SymbolColor.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ToolTipName.h"
#include "Workflow/ContentViewModel.h"
#include "Workflow/ContentViewSettings.h"
#include "Workflow/HistoryPaging.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QLabel* label(const QString& text, double points, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    PanelFont::keepSystem(label, points, weight);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Sets one role on a copy of the label's palette, so the other roles stay as they were. The label
// no longer inherits that role afterwards, which is why applyColours has to run again on a palette
// change.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

} // namespace

// Members are built in the order the header declares them: the model and the delegate come before
// the list, which takes both in its constructor.
HistoryColumn::HistoryColumn(ContentViewModel& viewModel, const ContentViewSettings& settings,
                             std::function<bool()> isListFocused, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_settings(settings)
    , m_header(new HistoryHeader(this))
    , m_model(new HistoryListModel(this))
    , m_delegate(new HistoryRowDelegate(viewModel, [this] { return m_settings.richTextSupportEnabled(); },
                                        std::move(isListFocused)))
    , m_list(new HistoryListView(m_model, m_delegate, this))
{
    setObjectName(QStringLiteral("historyColumnContent"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_header);
    layout->addWidget(makeSearchRow());
    layout->addWidget(m_list, 1);
    layout->addWidget(makeEmptyState());
    m_noMatches = label(HistoryColumnPresentation::noMatchesText(), 10, QFont::Normal, this);
    m_noMatches->setObjectName(QStringLiteral("historyNoMatches"));
    m_noMatches->setContentsMargins(8, 16, 8, 16);
    layout->addWidget(m_noMatches);
    // While the list is hidden, this spacer takes the spare height, so the header and the texts
    // stay at the top. A visible list has stretch 1 and takes it instead.
    layout->addStretch(0);
    m_header->setPinned(m_settings.isMainWindowPinned());
    // The signal covers later changes only, hence the direct setPinned above. A switch of rich
    // text needs a refresh, not just a repaint, so that the rows are laid out again.
    connect(&m_settings, &ContentViewSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(AppSettings::mainWindowPinnedKey))
            m_header->setPinned(m_settings.isMainWindowPinned());
        else if (key == QLatin1String("richTextSupportEnabled"))
            scheduleRefresh();
    });
    connect(m_list, &HistoryListView::rowClicked, this, &HistoryColumn::rowClicked);
    connect(m_list, &HistoryListView::rowDoubleClicked, this, &HistoryColumn::rowDoubleClicked);
    connect(m_delegate, &HistoryRowDelegate::buttonPressed, this, &HistoryColumn::rowButtonPressed);
    connect(m_delegate, &HistoryRowDelegate::pageButtonPressed, this, [this](bool next) {
        if (next)
            showNextPage();
        else
            showPreviousPage();
    });
    // Overlay scroll bars lie on top of the rows, so the rows keep a gutter free for them; with
    // other styles it goes back to 0.
    auto* reporter = new ScrollbarStyleReporter(m_list->viewport());
    connect(reporter, &ScrollbarStyleReporter::overlayStyleChanged, this, [this](bool overlay) {
        m_list->setTrailingGutter(overlay ? qRound(ScrollbarStyleReporter::gutterWidth(style())) : 0);
    });
    // The model keeps no names: its data() calls this at each read, so a name comes from the
    // history as it is at that moment.
    m_model->setRowName([this](const HistoryListModel::Row& row) { return rowName(row); });
    observeViewModel();
    // Needs the labels and buttons made above, since it writes to them without null checks.
    applyColours();
    setSearchRowVisible(false);
    refresh();
}

// A palette change may arrive before makeSearchRow has created m_searchClose, which applyColours
// dereferences. The colours set there go to child widgets, so they do not bring another palette
// change here.
void HistoryColumn::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_searchClose)
        applyColours();
}

// Paints before the row handles its own paint event and lets that event go on; the row's children
// are drawn later, on top. Alpha 26 of 255 is about 10% white.
bool HistoryColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchRow && event->type() == QEvent::Paint) {
        QPainter painter(m_searchRow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 26));
        painter.drawRoundedRect(QRectF(m_searchRow->rect()), 6, 6);
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryColumn::applyColours()
{
    const QPalette& colours = palette();
    setTextColour(m_noMatches, GlassStyle::secondaryColor(colours));
    setTextColour(m_emptyTitle, colours.color(QPalette::WindowText));
    setTextColour(m_emptyMessage, GlassStyle::secondaryColor(colours));
    const int side = IconButtonLabel::glyphSide(10);
    // The glyph is a pixmap with its colour already in it, so a new palette needs a new pixmap.
    m_searchGlass->setPixmap(SymbolIcons::tintedPixmap(QStringLiteral("magnifyingglass"), side,
                                                       SymbolColor::secondary(colours), devicePixelRatioF()));
    m_searchClose->setColor(SymbolColor::secondary(colours, 0.7));
}

QWidget* HistoryColumn::makeSearchRow()
{
    m_searchRow = new QWidget(this);
    m_searchRow->setObjectName(QStringLiteral("historySearchRow"));
    m_searchRow->installEventFilter(this);
    auto* row = new QHBoxLayout(m_searchRow);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(4);
    m_searchGlass = new QLabel(m_searchRow);
    row->addWidget(m_searchGlass);
    m_searchField = new HistorySearchTextField(QStringLiteral("Search history"), m_searchRow);
    m_searchField->setAccessibleName(QStringLiteral("Search history"));
    FocusFrame::frameAround(m_searchField, m_searchRow);
    // Taller only where the desktop's font needs it.
    const auto fitField = [field = m_searchField] { field->setFixedHeight(std::max(16, field->fontMetrics().height())); };
    // Sets the first height; later font changes run it again. A font height of 13 gives 16, one of
    // 22 gives 22.
    fitField();
    PanelFont::onChange(m_searchField, fitField);
    row->addWidget(m_searchField, 1);
    m_searchClose = new IconButtonLabel(QStringLiteral("xmark.circle.fill"), 10, SymbolColor::secondary(palette(), 0.7), 18,
                                        m_searchRow);
    m_searchClose->setObjectName(QStringLiteral("historySearchClose"));
    m_searchClose->setFocusPolicy(Qt::TabFocus);
    ToolTipName::follow(m_searchClose);
    m_searchClose->setToolTip(HistoryColumnPresentation::searchCloseToolTip({}));
    // The request leaves from a posted task, not from inside the button's click, so a receiver may
    // hide the row or change the focus once the click is done. The QPointer drops the request if
    // the column has been destroyed by then.
    connect(m_searchClose, &QAbstractButton::clicked, this, [this] {
        Platform::mainScheduler().post([self = QPointer(this)] {
            if (self)
                Q_EMIT self->closeSearchRequested();
        });
    });
    row->addWidget(m_searchClose);
    // Every change reaches the view model's filter; its text comes back when it changes there.
    connect(m_searchField, &HistorySearchTextField::textEditedByUser, &m_viewModel.historySearch(), &HistorySearch::setQuery);
    return m_searchRow;
}

QWidget* HistoryColumn::makeEmptyState()
{
    m_emptyState = new QWidget(this);
    m_emptyState->setObjectName(QStringLiteral("historyEmptyState"));
    auto* stack = new QVBoxLayout(m_emptyState);
    stack->setContentsMargins(18, 28, 18, 28);
    stack->setSpacing(8);
    m_emptyTitle = label(HistoryColumnPresentation::emptyHistoryTitle(), 12, QFont::DemiBold, m_emptyState);
    m_emptyMessage = label(HistoryColumnPresentation::emptyHistoryMessage(), 11, QFont::Normal, m_emptyState);
    stack->addWidget(m_emptyTitle);
    stack->addWidget(m_emptyMessage);
    return m_emptyState;
}

void HistoryColumn::observeViewModel()
{
    ContentViewModel* model = &m_viewModel;
    for (auto changed : { &ContentViewModel::clipboardHistorySnapshotChanged, &ContentViewModel::clipboardHistoryDateSnapshotChanged })
        connect(model, changed, this, &HistoryColumn::scheduleRefresh);
    HistorySearch* search = &m_viewModel.historySearch();
    for (auto changed : { &HistorySearch::pageChanged, &HistorySearch::filterChanged, &HistorySearch::queryChanged })
        connect(search, changed, this, &HistoryColumn::scheduleRefresh);
    // What only repaints the rows: selection, stars, notes, sources, open editors, the grab.
    for (auto changed : { &ContentViewModel::selectedClipboardIndicesInOrderChanged, &ContentViewModel::clipboardHistoryPinnedSnapshotChanged,
                          &ContentViewModel::clipboardHistoryNoteSnapshotChanged, &ContentViewModel::clipboardHistorySourceContextSnapshotChanged,
                          &ContentViewModel::grabbedTextChanged })
        connect(model, changed, m_list->viewport(), qOverload<>(&QWidget::update));
    for (auto changed : { &SideEditorDrafts::modeChanged, &SideEditorDrafts::noteDraftIndexChanged, &SideEditorDrafts::clipboardEditorIndexChanged })
        connect(&m_viewModel.sideEditors(), changed, m_list->viewport(), qOverload<>(&QWidget::update));
    // The query decides the field's text, whether it was typed here or set elsewhere. The tooltip
    // follows it, because the button's offer changes between hiding and clearing the search.
    connect(search, &HistorySearch::queryChanged, this, [this] {
        m_searchField->setBoundText(m_viewModel.historySearch().query());
        m_searchClose->setToolTip(HistoryColumnPresentation::searchCloseToolTip(m_viewModel.historySearch().query()));
    });
    connect(model, &ContentViewModel::scrollToClipboardIndexChanged, this, &HistoryColumn::followScrollRequest);
    connect(model, &ContentViewModel::selectedClipboardIndicesInOrderChanged, this, &HistoryColumn::followSelectionWithCurrentRow);
    // Names are made on demand, so the model just has to announce that they may differ; the rows
    // themselves stay.
    for (auto changed : { &ContentViewModel::clipboardHistoryPinnedSnapshotChanged, &ContentViewModel::clipboardHistoryNoteSnapshotChanged })
        connect(model, changed, m_model, &HistoryListModel::rowNamesChanged);
}

// Shows or hides the row and nothing more: the query is not cleared here.
void HistoryColumn::setSearchRowVisible(bool visible)
{
    m_searchRow->setVisible(visible);
}

void HistoryColumn::setSearchFocusBinding(bool focused)
{
    m_searchField->setFocusBinding(focused);
}

// Three changes in a row post one task, since the flag stays set until refresh clears it. If
// refreshIfNeeded is called before the task runs, the work is done there and the task finds the
// flag cleared and does nothing.
void HistoryColumn::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    Platform::mainScheduler().post([self = QPointer(this)] {
        if (self)
            self->refreshIfNeeded();
    });
}

void HistoryColumn::refreshIfNeeded()
{
    if (m_refreshPending)
        refresh();
}

void HistoryColumn::refresh()
{
    // Cleared first, so a change signalled during the refresh can schedule another one.
    m_refreshPending = false;
    const int count = m_viewModel.historySearch().visibleCount();
    const int page = m_viewModel.historySearch().clampedPage(count);
    QSet<QUuid> shownIDs;
    const auto& ids = m_viewModel.clipboardHistoryIDSnapshot();
    for (const int index : m_viewModel.historySearch().currentPageIndices()) {
        // Guards against a page index that the ID snapshot does not hold; it is skipped, not read.
        if (index >= 0 && index < int(ids.size()))
            shownIDs.insert(ids[std::size_t(index)]);
    }
    m_delegate->forgetRichPreviews(shownIDs);
    // Row numbers run on across the pages: with a page size of 50, say, page 0 starts at 1 and
    // page 2 at 101. setRows does nothing when the rows are equal, so the layout below is asked
    // for separately.
    m_model->setRows(HistoryListModel::pageRows(m_viewModel.historySearch().currentPageIndices(),
                                                int(m_viewModel.clipboardHistorySnapshot().size()),
                                                page * HistoryPaging::pageSize + 1, page >= 1,
                                                m_viewModel.historySearch().hasNextPage(count)));
    // Heights follow the entries' texts even where the rows name the same entries.
    m_list->doItemsLayout();
    // A model reset drops the current index, so it is set again once the new rows are in.
    followSelectionWithCurrentRow();
    // One state drives all three widgets, so exactly one of them is set visible.
    const auto empty = HistoryColumnPresentation::emptyState(count, m_viewModel.historySearch().query());
    m_list->setVisible(empty == HistoryColumnPresentation::EmptyState::none);
    m_emptyState->setVisible(empty == HistoryColumnPresentation::EmptyState::emptyHistory);
    m_noMatches->setVisible(empty == HistoryColumnPresentation::EmptyState::noMatches);
}

QString HistoryColumn::rowName(const HistoryListModel::Row& row) const
{
    // Both page bars share the page label as their name.
    if (row.kind != HistoryListModel::Kind::entry)
        return m_viewModel.historySearch().pageLabel(m_viewModel.historySearch().visibleCount());
    const HistoryItems& history = m_viewModel.clipboardHistorySnapshot();
    // The rows may lag behind the history until the pending refresh runs, so the index is checked
    // against the history as it is now.
    if (row.historyIndex < 0 || row.historyIndex >= int(history.size()))
        return {};
    const int index = row.historyIndex;
    return HistoryRowPresentation::accessibleName(history[std::size_t(index)],
                                                  HistoryRowPresentation::rowState(m_viewModel, index, m_viewModel.isPinned(index)));
}

// The row that has the keyboard is the newest selected one; a screen reader follows it.
void HistoryColumn::followSelectionWithCurrentRow()
{
    const HistoryIndices& selected = m_viewModel.selectedClipboardIndicesInOrder();
    const int row = selected.empty() ? -1 : m_model->rowOfHistoryIndex(selected.back());
    // NoUpdate moves the current index and leaves the view's selection alone. With entries 4 and
    // then 9 selected, the row of 9 becomes current; if 9 is not on the shown page, no row is
    // current, even if 4 is shown.
    m_list->selectionModel()->setCurrentIndex(row >= 0 ? m_model->index(row) : QModelIndex(), QItemSelectionModel::NoUpdate);
}

void HistoryColumn::showPreviousPage()
{
    m_viewModel.historySearch().setPage(std::max(m_viewModel.historySearch().page() - 1, 0));
    scrollAfterPageChange(false);
}

void HistoryColumn::showNextPage()
{
    m_viewModel.historySearch().goToNextPage(m_viewModel.historySearch().visibleCount());
    scrollAfterPageChange(true);
}

// The newer page lands at its end, next to the page one came from; the older page at its start.
void HistoryColumn::scrollAfterPageChange(bool toTop)
{
    // The new page's rows may not be in the list yet. The task brings them in itself if a refresh
    // is still due, so the scroll does not act on the old page.
    Platform::mainScheduler().post([self = QPointer(this), toTop] {
        if (!self)
            return;
        self->refreshIfNeeded();
        if (toTop)
            self->m_list->scrollToTop();
        else
            self->m_list->scrollToBottom();
    });
}

void HistoryColumn::followScrollRequest()
{
    const OptionalIndex index = m_viewModel.scrollToClipboardIndex();
    // The signal also comes when the request is cleared, and then there is nothing to follow.
    if (!index)
        return;
    // The requested entry may have a row only after the pending refresh.
    refreshIfNeeded();
    m_list->scrollToHistoryIndex(*index);
}

void HistoryColumn::scrollToHistoryIndexAtTop(int historyIndex)
{
    refreshIfNeeded();
    m_list->scrollToHistoryIndex(historyIndex, QAbstractItemView::PositionAtTop);
}
