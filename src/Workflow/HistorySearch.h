#pragma once

#include "CancellableTask.h"
#include "History/ClipboardHistorySearchController.h"
#include "Model/ClipboardRichText.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The search of the clipboard history and the history's pages: the typed query, applied once
// typing pauses; the search index, made on a worker a moment after the history changes; the rows
// it leaves and the page shown. The selection that a search moves belongs to its host. Main
// thread only.
class HistorySearch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)

public:
    using Snapshot = ClipboardHistorySearchController::Snapshot;

    // The selection and the grab of the moment a search starts; they come back once, when it ends.
    struct SavedSelection {
        std::vector<int> indices;
        std::optional<int> anchor;
        QString grabbedText;
        std::optional<ClipboardRichText> grabbedRichText;
        bool grabOwnsOriginalContext = false;
    };

    // What the search reads of the history mirror and does to the selection.
    class Host {
    public:
        virtual ~Host() = default;
        virtual Snapshot searchSnapshot() const = 0;
        // Selects the entry alone, scrolled into view.
        virtual void selectHit(int index) = 0;
        virtual void selectNone() = 0;
        // Makes the selection the working state.
        virtual void reloadSelection() = 0;
        virtual SavedSelection saveSelection() const = 0;
        virtual void restoreSelection(const SavedSelection& saved) = 0;
    };

    static constexpr std::chrono::milliseconds indexPreparationDelay { 200 };
    // Only a query that stood this long is applied: each keystroke starts the wait again.
    static constexpr std::chrono::milliseconds typingPause { 80 };

    explicit HistorySearch(Host& host, QObject* parent = nullptr);

    const QString& query() const { return m_query; }
    void setQuery(const QString& value);
    int page() const { return m_page; }
    void setPage(int value);
    const ClipboardHistorySearchController& filter() const { return m_controller; }
    ClipboardHistorySearchController& filter() { return m_controller; }
    // A query is applied to the list.
    bool isApplied() const { return !m_controller.appliedQuery().isEmpty(); }
    std::optional<int> lastVisibleIndex() const;

    // Rows of the history list: the hits while a search is applied, else the whole history.
    int visibleCount() const;
    // The stored page, kept inside the pages that `count` rows fill.
    int clampedPage(int count) const;
    bool hasNextPage(int count) const;
    void goToNextPage(int count);
    // "1-200 of 250" for the shown page; "0 of 0" without rows.
    QString pageLabel(int count) const;
    // The history indices of the shown page, oldest first (the column lists them newest first).
    std::vector<int> currentPageIndices() const;
    // The number before a row: 1 for the newest entry, or for the best hit of a search; none for
    // an entry outside the history or the hits.
    std::optional<int> displayNumber(int historyIndex) const;
    // Shows the page of a visible entry; nothing for an entry that is not visible.
    void showPageContaining(int historyIndex);
    // Applies a query to the list: at once, without the typing pause, making the search index
    // first when it is not current. The selection of the moment a search starts comes back once,
    // when it ends.
    void apply(const QString& query);
    void reset();

    // Changes of the history mirror, from the host.
    // The next filter rebuilds the whole search index, notes and sources included.
    void markContentDirty();
    // The mirror replaced its entries: the index follows them, and an applied search filters again.
    void historyReplaced(const std::deque<ClipboardItem>& previous, const std::deque<QUuid>& previousIDs);
    // One of the parallel lists changed (stars, notes, sources); an applied search refreshes.
    void historyListChanged(bool searched);
    // Images got labels or text: the index is made anew, and an applied search filters again.
    void visionMetadataChanged();

Q_SIGNALS:
    void queryChanged();
    void pageChanged();
    // The rows of the list changed with the history unchanged: a query was applied, or its
    // result refreshed.
    void filterChanged();

private:
    // Posts `work` to run after `delay` unless `task` has been started again or cancelled by then.
    void postTask(CancellableTask& task, std::chrono::milliseconds delay, std::function<void()> work);
    // Makes the search index on a worker a moment after the last change, so that a keystroke
    // finds it ready.
    void scheduleIndexPreparation();
    // Starts making the search index on a worker now, unless it is current or already being made
    // from the history as it is.
    void prepareIndex();
    void indexArrived(const std::shared_ptr<ClipboardHistorySearchController::PreparedIndex>& prepared);
    void queryDidChange();
    // A typed query never waits for the whole index to be made on this thread: without a current
    // index it applies when the worker's arrives, and the list stays as it was until then.
    void applyTyped(const QString& query);
    void scheduleRefresh();
    // Filters the whole history again and selects what the new result asks for.
    void refilter();
    void reselect(std::optional<int> topHit, bool nothingMatched);
    void restoreSavedSelection();

    Host& m_host;
    ClipboardHistorySearchController m_controller;
    QString m_query;
    int m_page = 0;
    CancellableTask m_filterTask;
    CancellableTask m_indexPreparationTask;
    // The search index being made on a worker; null when none is.
    std::shared_ptr<ClipboardHistorySearchController::PreparedIndex> m_indexInPreparation;
    // A typed query waiting for the search index.
    std::optional<QString> m_queryAwaitingIndex;
    std::optional<SavedSelection> m_savedSelection;
};
