/*
 * Keeps the filtered list, the page and the search index in step with the typed query and the
 * changing history. A query goes from setQuery through a cancellable delay to applyTyped, then
 * either on to apply or into m_queryAwaitingIndex until indexArrived tries again. Changes of the
 * history mark the index stale or carry it over and, while a query is applied, filter again. Both
 * paths meet in m_controller, which holds the applied query and the hits, and both move the
 * selection only through the host.
 */
#include "HistorySearch.h"

#include "HistoryPaging.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>

HistorySearch::HistorySearch(Host& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
}

void HistorySearch::setQuery(const QString& value)
{
    if (m_query == value)
        return;
    m_query = value;
    Q_EMIT queryChanged();
    queryDidChange();
}

void HistorySearch::setPage(int value)
{
    if (m_page == value)
        return;
    m_page = value;
    Q_EMIT pageChanged();
}

std::optional<int> HistorySearch::lastVisibleIndex() const
{
    return m_controller.lastVisibleIndex(m_host.searchSnapshot().count());
}

void HistorySearch::postTask(CancellableTask& task, std::chrono::milliseconds delay, std::function<void()> work)
{
    const quint64 token = task.start();
    Platform::mainScheduler().postAfter(delay, [self = QPointer(this), &task, token, work = std::move(work)] {
        // The test of self comes first: task is a member of that object, so the reference dangles
        // once it is gone. A stale token means the task was started again or cancelled meanwhile.
        if (!self || !task.isCurrent(token))
            return;
        work();
        task.finish(token);
    });
}

// The search index.

void HistorySearch::markContentDirty()
{
    m_controller.setContentDirty(true);
    m_controller.setMetadataDirty(false);
    scheduleIndexPreparation();
}

void HistorySearch::scheduleIndexPreparation()
{
    postTask(m_indexPreparationTask, indexPreparationDelay, [this] { prepareIndex(); });
}

void HistorySearch::prepareIndex()
{
    m_indexPreparationTask.cancel();
    // A build already running for the present history is left to finish; one begun for an older
    // history does not hold up a new one.
    if (m_indexInPreparation && m_controller.isPreparedIndexCurrent(*m_indexInPreparation))
        return;
    const auto prepared = m_controller.prepareIndex(m_host.searchSnapshot());
    m_indexInPreparation = prepared;
    if (!prepared)
        return;
    // The worker touches nothing but its copies; the answer comes back through a watcher that
    // goes with this object.
    auto* watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture, so that a build that ends at once is not missed. Both lambdas
    // share ownership of the index, which keeps it alive for the worker even if this object goes
    // first.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, prepared] {
        watcher->deleteLater();
        indexArrived(prepared);
    });
    watcher->setFuture(QtConcurrent::run(&Platform::utilityPool(),
                                         [prepared] { ClipboardHistorySearchController::build(*prepared); }));
}

void HistorySearch::indexArrived(const std::shared_ptr<ClipboardHistorySearchController::PreparedIndex>& prepared)
{
    // An older build may arrive after a newer one has started; it must not clear the newer one's
    // marker.
    if (m_indexInPreparation == prepared)
        m_indexInPreparation.reset();
    // An index of a history that changed meanwhile is dropped; a waiting query has a new one made.
    m_controller.adoptPreparedIndex(*prepared);
    // The query the field holds now: the one that waited may have been typed on since, and applying
    // it would cancel the newer one's turn. A copy, as applying empties what it was read from.
    if (std::exchange(m_queryAwaitingIndex, std::nullopt))
        applyTyped(QString(m_query));
}

// Changes of the history.

void HistorySearch::historyReplaced(const std::deque<ClipboardItem>& previous, const std::deque<QUuid>& previousIDs)
{
    const bool carriedOver = m_controller.refreshIndexIncrementally(previous, previousIDs, m_host.searchSnapshot());
    if (!carriedOver)
        markContentDirty();
    m_controller.dropPendingActiveRefresh();
    if (!isApplied()) {
        m_controller.clearFilter();
        return;
    }
    // The old hits can be translated to the new indices only when the index was carried over;
    // otherwise the query runs over the whole history below.
    if (carriedOver && m_controller.remapFilteredIndices(previous, previousIDs, m_host.searchSnapshot())) {
        if (const std::optional<int> top = lastVisibleIndex())
            m_host.selectHit(*top);
        else
            m_host.selectNone();
        return;
    }
    const auto result = m_controller.applyFilter(m_host.searchSnapshot(), true, std::nullopt);
    reselect(result.topHit, result.noMatch);
}

void HistorySearch::historyListChanged(bool searched)
{
    if (searched) {
        m_controller.setMetadataDirty(true);
        scheduleIndexPreparation();
    }
    // Even a list that is not searched refreshes an applied query; only the index work depends on
    // the flag.
    if (isApplied())
        scheduleRefresh();
}

void HistorySearch::visionMetadataChanged()
{
    // The index holds the text and labels each image had when it was made: one made before the
    // labels arrived would never find them.
    markContentDirty();
    if (isApplied())
        refilter();
}

void HistorySearch::scheduleRefresh()
{
    const std::optional<QUuid> token = m_controller.beginActiveRefresh();
    if (!token)
        return;
    Platform::mainScheduler().post([self = QPointer(this), token = *token] {
        // A later refresh or a query change supersedes this one.
        if (!self || !self->m_controller.isActiveRefreshCurrent(token))
            return;
        // Ended before filtering, so that a change arriving from then on can begin a refresh of
        // its own.
        self->m_controller.endActiveRefresh(token);
        self->refilter();
    });
}

void HistorySearch::refilter()
{
    const auto result = m_controller.applyFilter(m_host.searchSnapshot(), true, std::nullopt);
    reselect(result.topHit, result.noMatch);
    // The result may have shrunk under the stored page: on page 2 with 250 rows left, the page
    // becomes 1.
    setPage(clampedPage(visibleCount()));
    Q_EMIT filterChanged();
}

void HistorySearch::reselect(std::optional<int> topHit, bool nothingMatched)
{
    // With neither a top hit nor an empty result, the selection stays as it is.
    if (topHit)
        m_host.selectHit(*topHit);
    else if (nothingMatched)
        m_host.selectNone();
}

// The query.

void HistorySearch::queryDidChange()
{
    // Clearing the field skips the typing pause, and apply cancels a wait still running.
    if (m_query.isEmpty()) {
        apply(m_query);
        return;
    }
    postTask(m_filterTask, typingPause, [this, query = m_query] { applyTyped(query); });
}

void HistorySearch::applyTyped(const QString& query)
{
    // The query already applied needs no index. Typing "ab", "abc" and "ab" again goes straight to
    // apply, which drops the waiting "abc".
    if (query != m_controller.appliedQuery() && !m_controller.isIndexCurrent(m_host.searchSnapshot())) {
        m_queryAwaitingIndex = query;
        prepareIndex();
        return;
    }
    apply(query);
}

void HistorySearch::apply(const QString& query)
{
    m_filterTask.cancel();
    m_queryAwaitingIndex.reset();
    // A copy, since the old query is still needed after setAppliedQuery replaces it.
    const QString old = m_controller.appliedQuery();
    if (query == old)
        return;
    m_controller.setAppliedQuery(query);
    setPage(0);
    // Saved only on the step from no query to a query. Going from "a" to "ab" keeps the first
    // selection, not the hit that "a" selected.
    if (old.isEmpty() && !query.isEmpty())
        m_savedSelection = m_host.saveSelection();
    const auto candidates = m_controller.narrowingCandidates(old, query);
    m_controller.applyFilter(m_host.searchSnapshot(), false, candidates);
    Q_EMIT filterChanged();
    if (!query.isEmpty()) {
        if (const std::optional<int> hit = lastVisibleIndex()) {
            m_host.selectHit(*hit);
        } else {
            m_host.selectNone();
            m_host.reloadSelection();
        }
        return;
    }
    restoreSavedSelection();
}

void HistorySearch::restoreSavedSelection()
{
    // Emptied before the host is called, so one saved selection is restored at most once.
    if (const std::optional<SavedSelection> saved = std::exchange(m_savedSelection, std::nullopt))
        m_host.restoreSelection(*saved);
}

void HistorySearch::reset()
{
    m_filterTask.cancel();
    m_queryAwaitingIndex.reset();
    // Dropped before setQuery, whose empty query runs apply and would otherwise bring the old
    // selection back.
    m_savedSelection.reset();
    setQuery({});
    // Needed when the field was already empty but apply had been given a query directly: setQuery
    // then returns early and leaves that query applied.
    m_controller.setAppliedQuery({});
    m_controller.clearFilter();
    setPage(0);
}

// Pages.

int HistorySearch::visibleCount() const
{
    return isApplied() ? int(m_controller.filteredIndices().size()) : m_host.searchSnapshot().count();
}

int HistorySearch::clampedPage(int count) const { return HistoryPaging::clampedPage(m_page, count); }

bool HistorySearch::hasNextPage(int count) const { return count > 0 && clampedPage(count) < HistoryPaging::lastPage(count); }

void HistorySearch::goToNextPage(int count) { setPage(std::min(m_page + 1, HistoryPaging::lastPage(count))); }

QString HistorySearch::pageLabel(int count) const { return HistoryPaging::label(m_page, count); }

std::vector<int> HistorySearch::currentPageIndices() const
{
    const HistoryPaging::Range range = HistoryPaging::rows(m_page, visibleCount());
    if (range.start == range.end)
        return {};
    return m_controller.visibleHistoryIndices(range.start, range.end);
}

std::optional<int> HistorySearch::displayNumber(int historyIndex) const
{
    const int length = m_host.searchSnapshot().count();
    if (historyIndex < 0 || historyIndex >= length)
        return std::nullopt;
    // Indices run from oldest to newest: of 10 entries, index 9 gets number 1 and index 0 gets 10.
    if (!isApplied())
        return length - historyIndex;
    const std::optional<int> position = m_controller.position(historyIndex, length);
    // Positions count from the start of the hits, and the best hit is last: of 3 hits, position 2
    // gets number 1.
    return position ? std::optional(visibleCount() - *position) : std::nullopt;
}

void HistorySearch::showPageContaining(int historyIndex)
{
    const std::optional<int> position = m_controller.position(historyIndex, m_host.searchSnapshot().count());
    // Pages count from the end: of 250 rows, position 249 is on page 0 and position 49 on page 1.
    if (position)
        setPage(HistoryPaging::pageOf(*position, visibleCount()));
}
