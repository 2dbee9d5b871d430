// ContentViewModel: the history search (its index made on a worker, the typed query) and the history pages.

#include "ContentViewModel.h"

#include "HistoryPaging.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

void ContentViewModel::markSearchContentDirty()
{
    m_historySearch->setContentDirty(true);
    m_historySearch->setMetadataDirty(false);
    scheduleSearchIndexPreparation();
}

// Calls in quick succession share one task, so a burst of changes leads to one preparation after
// the delay.
void ContentViewModel::scheduleSearchIndexPreparation()
{
    postTask(m_searchIndexPreparationTask, searchIndexPreparationDelay, [this](quint64) { prepareSearchIndex(); });
}

void ContentViewModel::prepareSearchIndex()
{
    // A waiting query calls this directly, without the delay; the scheduled run would then only
    // repeat the work.
    m_searchIndexPreparationTask.cancel();
    // An index already being built for the present history will do, so no second worker is
    // started.
    if (m_searchIndexInPreparation && m_historySearch->isPreparedIndexCurrent(*m_searchIndexInPreparation))
        return;
    // The snapshot is taken here, on this object's side, before the worker starts. An empty result
    // means there is nothing to build, and it also clears the record of an index under way.
    const auto prepared = m_historySearch->prepareIndex(historySearchSnapshot());
    m_searchIndexInPreparation = prepared;
    if (!prepared)
        return;
    // The worker touches nothing but its copies; the answer comes back through a watcher that
    // goes with this object.
    auto* watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture, so that even a build that ends at once is noticed. The shared
    // pointer held by both lambdas keeps the index alive until the worker and the handler are done
    // with it.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, prepared] {
        watcher->deleteLater();
        searchIndexArrived(prepared);
    });
    watcher->setFuture(QtConcurrent::run(&Platform::utilityPool(),
                                         [prepared] { ClipboardHistorySearchController::build(*prepared); }));
}

void ContentViewModel::searchIndexArrived(const std::shared_ptr<ClipboardHistorySearchController::PreparedIndex>& prepared)
{
    // A newer preparation may have taken this place while the worker ran; its record must stay, or
    // prepareSearchIndex would start the same work again.
    if (m_searchIndexInPreparation == prepared)
        m_searchIndexInPreparation.reset();
    // An index of a history that changed meanwhile is dropped; a waiting query has a new one made.
    m_historySearch->adoptPreparedIndex(*prepared);
    if (m_queryAwaitingSearchIndex)
        applyTypedHistorySearch(*m_queryAwaitingSearchIndex);
}

// Built from the mirrors and not from the manager, so the indices a search returns fit the lists
// the rest of this class uses. The values are positional and must stay in the order of the
// Snapshot fields.
ClipboardHistorySearchController::Snapshot ContentViewModel::historySearchSnapshot() const
{
    return { m_clipboardHistorySnapshot, m_clipboardHistoryIDSnapshot, m_clipboardHistoryPinnedSnapshot,
             m_clipboardHistoryNoteSnapshot, m_clipboardHistorySourceContextSnapshot };
}

void ContentViewModel::refreshAfterVisionMetadataChange()
{
    // The index holds the text and labels each image had when it was made: one made before the
    // labels arrived would never find them.
    markSearchContentDirty();
    if (m_historySearch->appliedQuery().isEmpty())
        return;
    // No candidates are passed, so the filter isn't confined to earlier hits: new labels can make
    // an entry match that didn't before.
    const auto result = m_historySearch->applyFilter(historySearchSnapshot(), true, std::nullopt);
    reselectAfterFilterChange(result.topHit, result.noMatch);
    // Clamped after the filter has run, because the count of visible rows comes from its result.
    setClipboardHistoryPage(clampedClipboardHistoryPage(visibleHistoryCount()));
    Q_EMIT historyFilterChanged();
}

int ContentViewModel::visibleHistoryCount() const
{
    return m_historySearch->appliedQuery().isEmpty() ? int(m_clipboardHistorySnapshot.size())
                                                     : int(m_historySearch->filteredIndices().size());
}

int ContentViewModel::clampedClipboardHistoryPage(int count) const
{
    return HistoryPaging::clampedPage(m_clipboardHistoryPage, count);
}

// The saved selection and grab are dropped before the query is emptied. Should emptying it lead to
// restorePreSearchSelection, that finds nothing saved and leaves the present selection alone.
void ContentViewModel::resetHistorySearch()
{
    m_historySearchFilterTask.cancel();
    m_queryAwaitingSearchIndex.reset();
    m_preSearchSelectedClipboardIndices.reset();
    m_preSearchSelectionAnchorIndex.reset();
    m_preSearchGrab.reset();
    setHistorySearchQuery({});
    m_historySearch->setAppliedQuery({});
    m_historySearch->clearFilter();
    setClipboardHistoryPage(0);
}

// History search and paging.

void ContentViewModel::historySearchQueryDidChange()
{
    // An emptied field takes effect at once, with neither the wait nor an index check.
    if (m_historySearchQuery.isEmpty()) {
        applyHistorySearch(m_historySearchQuery);
        return;
    }
    // Only a query that stood for 80 ms is applied: each keystroke starts the wait again.
    postTask(m_historySearchFilterTask, 80ms, [this, query = m_historySearchQuery](quint64) { applyTypedHistorySearch(query); });
}

void ContentViewModel::applyTypedHistorySearch(const QString& query)
{
    // The query is parked when the index is out of date, and is taken up again when a new index
    // arrives. A query equal to the applied one needs no index, as applyHistorySearch returns for
    // it without filtering.
    if (query != m_historySearch->appliedQuery() && !m_historySearch->isIndexCurrent(historySearchSnapshot())) {
        m_queryAwaitingSearchIndex = query;
        prepareSearchIndex();
        return;
    }
    applyHistorySearch(query);
}

void ContentViewModel::applyHistorySearch(const QString& query)
{
    m_historySearchFilterTask.cancel();
    m_queryAwaitingSearchIndex.reset();
    const QString old = m_historySearch->appliedQuery();
    if (query == old)
        return;
    m_historySearch->setAppliedQuery(query);
    setClipboardHistoryPage(0);
    // Saved only on the step from no search to a search. Going from "" to "a" records the user's
    // selection; going from "a" to "ab" doesn't, or the hit selected for "a" would replace it.
    if (old.isEmpty() && !query.isEmpty()) {
        m_preSearchSelectedClipboardIndices = m_selectedClipboardIndicesInOrder;
        m_preSearchSelectionAnchorIndex = m_selectionAnchorIndex;
        m_preSearchGrab = PreSearchGrab { m_grabbedText, m_grabbedRichText, m_grabbedTextOwnsOriginalContext };
    }
    // The old and new query together decide whether the filter can start from a smaller set of
    // candidates; this must be asked before applyFilter replaces the old result.
    const auto candidates = m_historySearch->narrowingCandidates(old, query);
    m_historySearch->applyFilter(historySearchSnapshot(), false, candidates);
    Q_EMIT historyFilterChanged();
    if (!query.isEmpty()) {
        // Of the visible rows the last one is selected, not the first. With no hit the selection
        // is emptied and the content reloaded, so the text of an earlier hit doesn't stay.
        if (const OptionalIndex hit = m_historySearch->lastVisibleIndex(int(m_clipboardHistorySnapshot.size()))) {
            selectClipboardItem(*hit, false, false, true);
        } else {
            setSelectedClipboardIndicesInOrder({});
            reloadSelectionContent();
        }
        return;
    }
    restorePreSearchSelection();
}

// All three saved values are taken out up front, so one search is restored once at most, and the
// next search starts with nothing left over from this one.
void ContentViewModel::restorePreSearchSelection()
{
    const std::optional<HistoryIndices> saved = std::exchange(m_preSearchSelectedClipboardIndices, std::nullopt);
    const OptionalIndex anchor = std::exchange(m_preSearchSelectionAnchorIndex, std::nullopt);
    const std::optional<PreSearchGrab> grab = std::exchange(m_preSearchGrab, std::nullopt);
    if (!saved)
        return;
    // The grab goes back before the content is reloaded, so the reload finds both the grab and the
    // selection in place.
    if (grab)
        restorePreSearchGrab(*grab);
    setSelectedClipboardIndicesInOrder(*saved);
    m_selectionAnchorIndex = anchor;
    reloadSelectionContent();
    // The search may have started with no row selected, for example on a grabbed text; then there
    // is no row to scroll to or page to show.
    if (saved->empty())
        return;
    setScrollToClipboardIndex(saved->back());
    // The filter is already lifted at this point, so the page is worked out from the position in
    // the whole history.
    showPageContaining(saved->back());
}

// Ending the search goes back to where it started, the grab included; a grab that came during
// the search stays.
void ContentViewModel::restorePreSearchGrab(const PreSearchGrab& grab)
{
    if (!m_grabbedText.isEmpty() || grab.text.isEmpty())
        return;
    setGrabbedText(grab.text);
    setGrabbedRichText(grab.richText);
    m_grabbedTextOwnsOriginalContext = grab.ownsOriginalContext;
}

void ContentViewModel::scheduleHistorySearchRefresh()
{
    // No token means no refresh is to be posted. Otherwise the token ties the posted work to this
    // request, and only the request that is still current filters again.
    const std::optional<QUuid> token = m_historySearch->beginActiveRefresh();
    if (!token)
        return;
    Platform::mainScheduler().post([self = QPointer(this), token = *token] {
        // A later refresh or a query change supersedes this one.
        if (!self || !self->m_historySearch->isActiveRefreshCurrent(token))
            return;
        self->m_historySearch->endActiveRefresh(token);
        const auto result = self->m_historySearch->applyFilter(self->historySearchSnapshot(), true, std::nullopt);
        self->reselectAfterFilterChange(result.topHit, result.noMatch);
        self->setClipboardHistoryPage(self->clampedClipboardHistoryPage(self->visibleHistoryCount()));
        Q_EMIT self->historyFilterChanged();
    });
}

// There are three outcomes: a top hit is selected, no match empties the selection, and with
// neither the selection stays as it is.
void ContentViewModel::reselectAfterFilterChange(OptionalIndex topHit, bool nothingMatched)
{
    if (topHit)
        selectClipboardItem(*topHit, false, false, true);
    else if (nothingMatched)
        setSelectedClipboardIndicesInOrder({});
}

bool ContentViewModel::hasNextClipboardHistoryPage(int count) const
{
    // The page is clamped first, so a page number left over from a longer list doesn't give a
    // wrong answer. An empty list has no next page.
    return count > 0 && clampedClipboardHistoryPage(count) < HistoryPaging::lastPage(count);
}

void ContentViewModel::goToNextClipboardHistoryPage(int count)
{
    // On the last page this sets the same page again and doesn't run past the end.
    setClipboardHistoryPage(std::min(m_clipboardHistoryPage + 1, HistoryPaging::lastPage(count)));
}

QString ContentViewModel::clipboardHistoryPageLabel(int count) const
{
    return HistoryPaging::label(m_clipboardHistoryPage, count);
}

// The page gives a range of visible positions, which the search then turns into history indices;
// during a search the two differ.
HistoryIndices ContentViewModel::currentPageHistoryIndices() const
{
    const int count = visibleHistoryCount();
    const HistoryPaging::Range range = HistoryPaging::rows(m_clipboardHistoryPage, count);
    if (range.start == range.end)
        return {};
    return m_historySearch->visibleHistoryIndices(range.start, range.end);
}

// Numbers run backwards, so the last row is 1. In a history of 10, index 0 shows 10 and index 9
// shows 1. During a search only the hits are numbered: with 3 hits the one at position 0 shows 3,
// and an entry that isn't a hit has no number.
OptionalIndex ContentViewModel::displayNumber(int historyIndex) const
{
    const int length = int(m_clipboardHistorySnapshot.size());
    if (historyIndex < 0 || historyIndex >= length)
        return std::nullopt;
    if (m_historySearch->appliedQuery().isEmpty())
        return length - historyIndex;
    const std::optional<int> position = m_historySearch->position(historyIndex, length);
    return position ? OptionalIndex(visibleHistoryCount() - *position) : std::nullopt;
}

void ContentViewModel::showPageContaining(int historyIndex)
{
    // An entry hidden by the filter has no position, and the page then stays where it is.
    const std::optional<int> position = m_historySearch->position(historyIndex, int(m_clipboardHistorySnapshot.size()));
    if (position)
        setClipboardHistoryPage(HistoryPaging::pageOf(*position, visibleHistoryCount()));
}
