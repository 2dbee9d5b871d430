// RequestRunner: the caches of prompts and results, in memory and kept across restarts.

#include "RequestRunner.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "ResultVersionList.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <utility>

// Loaded and stored records are matched through this one key, so it must be used for writing and
// for looking up alike.
QString RequestRunner::persistedSelectionKey(const ClipboardItems& items) { return PersistedSelectionCache::key(items); }

// Takes the loaded selection's live versions into both caches; with nothing loaded it does
// nothing.
void RequestRunner::cacheUpdatedContentForSelection()
{
    const std::optional<ClipboardSelectionKey> loaded = m_host.loadedSelection();
    if (!loaded)
        return;
    const ClipboardSelectionKey owner = *loaded;
    // The shown text goes into its slot first, while the index still fits the list: the
    // normalizing may drop versions and move the index.
    syncUpdatedContentIntoHistory();
    normalizeUpdatedTextHistoryIndex();
    // A deferred index is cached as the newest version: 3 versions at index 3 are cached at index
    // 2.
    m_updatedTextCache.insert(owner, { m_updatedTextHistory, clampedUpdatedTextHistoryIndex() });
    storePersistedSelection(owner);
}

void RequestRunner::storeLoadedState(const QString& prompt)
{
    if (const std::optional<ClipboardSelectionKey> owner = m_host.loadedSelection()) {
        // The prompt must be cached first, because storePersistedSelection reads it from
        // m_promptTextCache.
        m_promptTextCache.insert(*owner, prompt);
        cacheUpdatedContentForSelection();
    }
}

// Unlike storeLoadedState, takes the owner from the caller and does not touch the persisted
// records. The versions still come from the live list, so it must run before another selection's
// versions replace them.
void RequestRunner::cacheInMemory(const ClipboardSelectionKey& owner, const QString& prompt)
{
    m_promptTextCache.insert(owner, prompt);
    syncUpdatedContentIntoHistory();
    m_updatedTextCache.insert(owner, { m_updatedTextHistory, clampedUpdatedTextHistoryIndex() });
}

// Looks in memory first, then in the persisted records, and clears the versions when neither knows
// the selection. A hit with versions leaves the display deferred: they are there but none is
// shown.
void RequestRunner::restoreCachedVersions(const ClipboardItems& items)
{
    const ClipboardSelectionKey key { items };
    if (const auto cached = m_updatedTextCache.constFind(key); cached != m_updatedTextCache.constEnd()) {
        const QStringList versions = ResultVersionList::withoutEmpty(cached->history);
        restoreUpdatedHistory(versions);
        // Rewritten only when empty versions were dropped, since the cached index may no longer
        // fit; it then points at the newest version, or at 0 for an empty list.
        if (versions.size() != cached->history.size())
            m_updatedTextCache.insert(key, { versions, versions.isEmpty() ? 0 : int(versions.size()) - 1 });
        return;
    }
    if (const PersistedSelectionContent* persisted = m_persistedSelectionCache.find(persistedSelectionKey(items))) {
        // Empty versions go before the cut, so that they take no place among the newest ones kept.
        restoreUpdatedHistory(
            ResultVersionList::newest(ResultVersionList::withoutEmpty(persisted->history), maxUpdatedTextHistoryPerSelection));
        m_updatedTextCache.insert(key, { m_updatedTextHistory, clampedUpdatedTextHistoryIndex() });
        m_promptTextCache.insert(key, persisted->prompt);
        return;
    }
    clearVersions();
}

// Writes one selection's record from the in-memory caches, so callers update those first; the live
// list serves only when no versions are cached under the key.
void RequestRunner::storePersistedSelection(const ClipboardSelectionKey& key)
{
    // A selection left just before its entries were deleted must not bring their texts back.
    if (holdsGoneEntry(key)) {
        m_updatedTextCache.remove(key);
        m_promptTextCache.remove(key);
        if (m_persistedSelectionCache.remove(persistedSelectionKey(key.items)))
            savePersistedSelectionCache();
        return;
    }
    normalizeUpdatedTextHistoryIndex();
    PersistedSelectionContent entry;
    if (const auto cached = m_updatedTextCache.constFind(key); cached != m_updatedTextCache.constEnd()) {
        entry.history = cached->history;
        // An empty list needs its own branch: std::clamp with an upper bound of -1 is undefined.
        entry.currentIndex = cached->history.isEmpty()
            ? clampedUpdatedTextHistoryIndex()
            : std::clamp(cached->currentIndex, 0, int(cached->history.size()) - 1);
    } else {
        entry.history = m_updatedTextHistory;
        entry.currentIndex = clampedUpdatedTextHistoryIndex();
    }
    entry.prompt = m_promptTextCache.value(key);
    // The fingerprints let reconcilePersistedSelectionsWithHistory drop the record once one of
    // these items has left the history.
    std::vector<ClipboardItemFingerprint> fingerprints;
    for (const ClipboardItem& item : key.items)
        fingerprints.push_back(ClipboardItemFingerprint::of(item));
    entry.itemFingerprints = fingerprints;
    const QString persistedKey = persistedSelectionKey(key.items);
    // Content that sanitizes to nothing also removes the older record under this key.
    if (const auto sanitized = entry.sanitized(maxUpdatedTextHistoryPerSelection))
        m_persistedSelectionCache.store(persistedKey, *sanitized);
    else
        m_persistedSelectionCache.remove(persistedKey);
    savePersistedSelectionCache();
}

// Encodes at once but writes later: several saves before the posted task runs end in one write of
// the newest data.
void RequestRunner::savePersistedSelectionCache()
{
    m_persistedSelectionCache.sanitize();
    // Read before the new data is assigned; afterwards the optional would hold a value in any case
    // and no task would be posted.
    const bool writePosted = m_pendingPersistedSelectionCacheData.has_value();
    m_pendingPersistedSelectionCacheData = m_persistedSelectionCache.encode();
    if (writePosted)
        return;
    Platform::mainScheduler().post([self = QPointer(this)] {
        if (self)
            self->writePendingPersistedSelectionCache();
    });
}

void RequestRunner::writePendingPersistedSelectionCache()
{
    // Nothing is pending when purgeCachesOfGoneEntries already wrote it or forgetAllCaches dropped
    // it.
    if (!m_pendingPersistedSelectionCacheData)
        return;
    Platform::userDefaults().setData(QString::fromLatin1(persistedSelectionCacheKey), *m_pendingPersistedSelectionCacheData);
    m_pendingPersistedSelectionCacheData.reset();
}

void RequestRunner::loadPersistedSelectionCache()
{
    const QString key = QString::fromLatin1(persistedSelectionCacheKey);
    const QByteArray data = Platform::userDefaults().data(key);
    m_persistedSelectionCache.clear();
    if (data.isEmpty())
        return;
    auto decoded = PersistedSelectionCache::decode(data);
    if (!decoded) {
        Platform::userDefaults().setData(key, {});
        return;
    }
    m_persistedSelectionCache = std::move(decoded->cache);
    if (int(m_persistedSelectionCache.entries().size()) < decoded->decodedCount)
        savePersistedSelectionCache();
    restoreCachesFromPersistedSelections();
}

// Computes the key of each history item as a selection of its own and looks the records up among
// these. Selections of several items are left to restoreCachedVersions.
void RequestRunner::restoreCachesFromPersistedSelections()
{
    const HistoryItems& history = m_host.history();
    if (history.empty() || m_persistedSelectionCache.isEmpty())
        return;
    QHash<QString, ClipboardItem> entryByKey;
    for (const ClipboardItem& item : history)
        entryByKey.insert(persistedSelectionKey({ item }), item);
    for (const auto& [key, content] : m_persistedSelectionCache.entries()) {
        const auto entry = entryByKey.constFind(key);
        if (entry == entryByKey.constEnd())
            continue;
        const ClipboardSelectionKey selection { { *entry } };
        if (!m_updatedTextCache.contains(selection)) {
            const QStringList versions = ResultVersionList::newest(content.history, maxUpdatedTextHistoryPerSelection);
            const int index = versions.isEmpty() ? 0 : std::min(content.currentIndex, int(versions.size()) - 1);
            m_updatedTextCache.insert(selection, { versions, index });
        }
        if (!m_promptTextCache.contains(selection) && !content.prompt.isEmpty())
            m_promptTextCache.insert(selection, content.prompt);
    }
}

// Must run while the item is still in the history, because the index is looked up there.
// Selections that hold it together with other items are left to
// reconcilePersistedSelectionsWithHistory.
void RequestRunner::forgetPersistedSelection(int index)
{
    if (index < 0 || index >= int(m_host.history().size()))
        return;
    const ClipboardItem& item = m_host.history()[std::size_t(index)];
    const ClipboardSelectionKey selection { { item } };
    m_updatedTextCache.remove(selection);
    m_promptTextCache.remove(selection);
    m_persistedSelectionCache.remove(persistedSelectionKey(selection.items));
    savePersistedSelectionCache();
}

// Drops what was cached for a selection once one of its items has left the history: a result for
// items A and B goes when B is deleted.
void RequestRunner::reconcilePersistedSelectionsWithHistory()
{
    const HistoryItems& history = m_host.history();
    // Both sets cover the whole history: each is made only when something cached needs it.
    if (!m_updatedTextCache.isEmpty() || !m_promptTextCache.isEmpty()) {
        const QSet<ClipboardItem> present(history.begin(), history.end());
        const auto holdsGoneEntry = [&present](const ClipboardSelectionKey& selection) {
            return std::any_of(selection.items.begin(), selection.items.end(),
                               [&present](const ClipboardItem& item) { return !present.contains(item); });
        };
        for (auto it = m_updatedTextCache.begin(); it != m_updatedTextCache.end();) {
            if (holdsGoneEntry(it.key())) {
                m_promptTextCache.remove(it.key());
                it = m_updatedTextCache.erase(it);
            } else {
                ++it;
            }
        }
        // Catches prompts cached without any versions, which the loop above does not visit.
        m_promptTextCache.removeIf([&holdsGoneEntry](const auto& entry) { return holdsGoneEntry(entry.key()); });
    }
    const auto& entries = m_persistedSelectionCache.entries();
    // Records without fingerprints cannot be matched and are kept; if none has any, the history
    // need not be fingerprinted.
    const bool fingerprinted = std::any_of(entries.begin(), entries.end(), [](const PersistedSelectionCache::Entry& entry) {
        return entry.second.itemFingerprints.has_value();
    });
    if (!fingerprinted)
        return;
    QSet<ClipboardItemFingerprint> fingerprints;
    for (const ClipboardItem& item : history)
        fingerprints.insert(ClipboardItemFingerprint::of(item));
    const bool removed = m_persistedSelectionCache.removeIf([&fingerprints](const PersistedSelectionContent& content) {
        return content.itemFingerprints
            && std::any_of(content.itemFingerprints->begin(), content.itemFingerprints->end(),
                           [&fingerprints](const ClipboardItemFingerprint& fingerprint) { return !fingerprints.contains(fingerprint); });
    });
    if (removed)
        savePersistedSelectionCache();
}

// A plain scan per item, enough for one key. A key without items counts as still present.
bool RequestRunner::holdsGoneEntry(const ClipboardSelectionKey& key) const
{
    const HistoryItems& history = m_host.history();
    return std::any_of(key.items.begin(), key.items.end(), [&history](const ClipboardItem& item) {
        return std::find(history.begin(), history.end(), item) == history.end();
    });
}

// Writes at once instead of waiting for the posted task, which then finds nothing pending.
void RequestRunner::purgeCachesOfGoneEntries()
{
    reconcilePersistedSelectionsWithHistory();
    writePendingPersistedSelectionCache();
}

void RequestRunner::forgetAllCaches()
{
    m_updatedTextCache.clear();
    m_promptTextCache.clear();
    m_persistedSelectionCache.clear();
    // Without this, a write already posted would put the erased records back.
    m_pendingPersistedSelectionCacheData.reset();
    Platform::userDefaults().setData(QString::fromLatin1(persistedSelectionCacheKey), {});
}
