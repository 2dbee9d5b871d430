#pragma once

#include "Model/ClipboardItem.h"
#include "Model/ClipboardSourceContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// Filters the clipboard history for the query of the history column's search field. It keeps one
// entry of lower-cased texts per history entry and lists the matching history indices in three
// groups: entries matching only in their source details, unpinned content or note matches, pinned
// content or note matches. The list is read from its end: the last element is the top hit and the
// top row. It never reads the clipboard manager: the owner hands it its copies of the manager's
// parallel arrays. Operations that cannot do their part answer none or false and change nothing;
// the owner then takes its fallback. Main thread only, except `PreparedIndex::build`.
class ClipboardHistorySearchController {
public:
    // The owner's copies of the history's parallel arrays, index 0 the oldest entry. Only viewed
    // for the length of one call, never kept.
    struct Snapshot {
        const std::deque<ClipboardItem>& items;
        const std::deque<QUuid>& ids;
        const std::vector<bool>& pinned;
        const QStringList& notes;
        const std::deque<SharedSourceContext>& sourceContexts;

        int count() const { return int(items.size()); }
    };

    struct FilterResult {
        std::optional<int> topHit;
        bool noMatch = false;
        bool operator==(const FilterResult&) const = default;
    };

    // The query the result belongs to, exactly as typed; empty when no query is applied.
    const QString& appliedQuery() const { return m_appliedQuery; }
    void setAppliedQuery(const QString& query) { m_appliedQuery = query; }
    // The matching history indices in group order; empty while no query is applied.
    const std::vector<int>& filteredIndices() const { return m_filteredIndices; }

    // Entries may have changed since the index was built: the next filter rebuilds it.
    bool isContentDirty() const { return m_isContentDirty; }
    void setContentDirty(bool dirty);
    // Notes or source details may have changed: the next filter rebuilds the index and a longer
    // query is not narrowed from the current result.
    bool isMetadataDirty() const { return m_isMetadataDirty; }
    void setMetadataDirty(bool dirty);

    // Whether a filter of `snapshot` can run without making the index first.
    bool isIndexCurrent(const Snapshot& snapshot) const;

    // An index made ahead of need on another thread, from copies of the history's arrays.
    class PreparedIndex;
    // Copies what the index is made of (image texts are read here; the rest is shared, not
    // read); none while the index is current.
    std::shared_ptr<PreparedIndex> prepareIndex(const Snapshot& snapshot) const;
    // Makes the index; any thread, one call per prepared index.
    static void build(PreparedIndex& prepared);
    // Whether nothing changed since `prepared` was prepared, so that it can still be adopted.
    bool isPreparedIndexCurrent(const PreparedIndex& prepared) const;
    // Makes the built index the current one in one step, when nothing changed since it was
    // prepared; false (and nothing changes) otherwise.
    bool adoptPreparedIndex(PreparedIndex& prepared);

    // The token of the one scheduled refresh that may still run.
    const std::optional<QUuid>& pendingActiveRefreshID() const { return m_pendingActiveRefreshID; }
    void dropPendingActiveRefresh() { m_pendingActiveRefreshID.reset(); }

    // Filters `snapshot` for the applied query, testing only `candidates` (history indices, in
    // their order) when given. The top hit is reported only when `selectTopHit` is set.
    FilterResult applyFilter(const Snapshot& snapshot, bool selectTopHit, const std::optional<std::vector<int>>& candidates);
    // The current result when `newQuery` only narrows `previousQuery` and the result was made from
    // the index as it is.
    std::optional<std::vector<int>> narrowingCandidates(const QString& previousQuery, const QString& newQuery) const;
    void clearFilter();

    // Carries the index over to `snapshot` by record id, reusing the entries' content texts;
    // false when the entries or ids differ from those the index was built for.
    bool refreshIndexIncrementally(const std::deque<ClipboardItem>& previousItems, const std::deque<QUuid>& previousIDs,
                                   const Snapshot& snapshot);
    // Carries the current result over to `snapshot`, right after a successful
    // `refreshIndexIncrementally` for the same snapshots; false when the owner must filter again.
    bool remapFilteredIndices(const std::deque<ClipboardItem>& previousItems, const std::deque<QUuid>& previousIDs,
                              const Snapshot& snapshot);

    // A new token for a scheduled refresh while a query is applied; it replaces any earlier one.
    std::optional<QUuid> beginActiveRefresh();
    bool isActiveRefreshCurrent(const QUuid& token) const;
    void endActiveRefresh(const QUuid& token);

    // Reading the visible list (the plain history without a query), positions counted from its start.
    std::optional<int> lastVisibleIndex(int count) const;
    std::optional<int> position(int ofHistoryIndex, int count) const;
    std::optional<int> historyIndex(int atPosition, int count) const;
    // The rows at positions `from` up to but excluding `to`, 0 ≤ from ≤ to ≤ the visible count.
    std::vector<int> visibleHistoryIndices(int from, int to) const;

private:
    // What the search reads of one history entry, in the search form (SearchText), with what it was
    // made of where that tells whether it must be made again.
    struct SearchIndexEntry {
        // The item's own UTF-8 text, shared with it; null for an image.
        QByteArray text;
        // The content in the search form where the ASCII lower case of `text` is not it (and for an
        // image, its searchable text); null otherwise, and `text` is searched ignoring ASCII case.
        QByteArray foldedContent;
        // The note; empty for none (a note of blanks still counts).
        QByteArray note;
        QByteArray secondaryText;
        // What `secondaryText` was made of: the history's own, shared; null for none.
        SharedSourceContext sourceContext;
        QUuid id;
        // An image's text can change when its analysis arrives, so it is always read again.
        bool isImage = false;
    };
    // An entry of a prepared index whose content or source details are still to be made.
    struct PendingEntry {
        std::size_t index = 0;
        bool content = false;
        bool secondaryText = false;
        // The entry of the same source context whose secondary text this one shares once made.
        std::optional<std::size_t> secondaryTextOf;
    };
    enum class Group { None, SourceOnly, Unpinned, Pinned };
    struct Groups {
        explicit Groups(std::size_t capacity);
        void add(Group group, int index);
        std::vector<int> pinned;
        std::vector<int> unpinned;
        std::vector<int> sourceOnly;
    };

    void storeFilterResults(const std::vector<int>& pinned, const std::vector<int>& unpinned,
                            const std::vector<int>& sourceOnly);
    void rebuildIndexIfNeeded(const Snapshot& snapshot);
    // Makes `entries` the current index; the old entries go.
    void replaceSearchIndex(std::vector<SearchIndexEntry>&& entries);
    void takePreparedIndex(PreparedIndex& prepared);
    // Lays out the entries of the prepared copies, carrying over by record id the texts of the
    // index being replaced whose inputs did not change, and lists what is left to make.
    static void stageEntries(PreparedIndex& prepared);
    static void makeContent(SearchIndexEntry& entry, const QString& imageText);
    static void makeSecondaryText(SearchIndexEntry& entry);
    // Bring the note or the source details of `entry` up to those of history index `index`; true
    // when they changed (the secondary text is then to be made again).
    static bool updateNote(SearchIndexEntry& entry, int index, const QStringList& notes);
    static bool updateSourceContext(SearchIndexEntry& entry, int index,
                                    const std::deque<SharedSourceContext>& sourceContexts);
    static bool primaryContains(const SearchIndexEntry& entry, const QByteArray& query);
    static Group group(const SearchIndexEntry& entry, const QByteArray& query, bool isPinned);
    static bool isPinned(const Snapshot& snapshot, int index);

    QString m_appliedQuery;
    std::vector<int> m_filteredIndices;
    // Position in `m_filteredIndices` by history index; -1 for indices not listed.
    std::vector<int> m_filteredPositionByHistoryIndex;
    // Shared with the preparations under way, which read the texts to carry over.
    std::shared_ptr<std::vector<SearchIndexEntry>> m_searchIndex = std::make_shared<std::vector<SearchIndexEntry>>();
    bool m_isContentDirty = true;
    bool m_isMetadataDirty = false;
    std::optional<QUuid> m_pendingActiveRefreshID;
    // Positions whose note or source details changed in the last carry-over of the index.
    std::vector<int> m_changedByCarryOver;
    // Moves whenever the index or what it is made of changes: a prepared index of an older
    // generation is stale.
    quint64 m_generation = 0;
    // The generation the current result was made from.
    quint64 m_filterGeneration = 0;
};

class ClipboardHistorySearchController::PreparedIndex {
    friend class ClipboardHistorySearchController;

    quint64 generation = 0;
    // Copies of what the index is made of: the worker reads nothing of its owner's.
    std::deque<ClipboardItem> items;
    std::deque<QUuid> ids;
    QStringList notes;
    std::deque<SharedSourceContext> sourceContexts;
    // The searchable texts of the image entries by history index (an image's text changes on the
    // main thread); null for text entries.
    std::vector<QString> imageTexts;
    // The index being replaced, whose texts carry over; let go once the entries are laid out.
    std::shared_ptr<const std::vector<SearchIndexEntry>> previous;
    // The new index, with the texts carried over from the current one in place.
    std::vector<SearchIndexEntry> entries;
    std::vector<PendingEntry> pending;
    bool built = false;
};
