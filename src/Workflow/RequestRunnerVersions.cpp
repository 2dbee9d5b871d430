// RequestRunner: the result versions of the loaded selection.

#include "RequestRunner.h"

#include "ResultVersionList.h"

#include <algorithm>

// An index one past the end means that versions exist but none is shown; restoreUpdatedHistory
// sets it so.
bool RequestRunner::isDeferredUpdatedHistoryDisplay() const
{
    return !m_updatedTextHistory.isEmpty() && m_updatedTextHistoryIndex >= m_updatedTextHistory.size();
}

int RequestRunner::clampedUpdatedTextHistoryIndex() const
{
    if (m_updatedTextHistory.isEmpty())
        return 0;
    return std::clamp(m_updatedTextHistoryIndex, 0, int(m_updatedTextHistory.size()) - 1);
}

void RequestRunner::restoreUpdatedHistory(const QStringList& versions)
{
    const QStringList kept = ResultVersionList::withoutEmpty(versions);
    setUpdatedTextHistory(kept);
    setUpdatedTextHistoryIndex(int(kept.size()));
    setUpdatedContent({});
}

void RequestRunner::normalizeUpdatedTextHistoryIndex()
{
    // Read before the list is replaced, since it compares the index with the list's size.
    const bool deferred = isDeferredUpdatedHistoryDisplay();
    const QStringList cleaned = ResultVersionList::withoutEmpty(m_updatedTextHistory);
    if (cleaned == m_updatedTextHistory)
        return;
    const int index = m_updatedTextHistoryIndex;
    setUpdatedTextHistory(cleaned);
    // A deferred index stays deferred: index 3 of 3 versions, one of them empty, becomes index 2
    // of 2.
    if (cleaned.isEmpty())
        setUpdatedTextHistoryIndex(0);
    else
        setUpdatedTextHistoryIndex(deferred ? int(cleaned.size()) : std::min(int(cleaned.size()) - 1, index));
}

// Writes an edited text back into the slot of the version on show. An empty text is not written,
// so clearing the text does not blank a version; in the deferred state there is no slot and
// nothing happens.
void RequestRunner::syncUpdatedContentIntoHistory()
{
    const int index = m_updatedTextHistoryIndex;
    if (index < 0 || index >= m_updatedTextHistory.size() || m_updatedContent.isEmpty()
        || m_updatedTextHistory[index] == m_updatedContent)
        return;
    QStringList versions = m_updatedTextHistory;
    versions[index] = m_updatedContent;
    setUpdatedTextHistory(versions);
}

void RequestRunner::goToPreviousVersion()
{
    if (!canGoToPreviousVersion())
        return;
    const int count = int(m_updatedTextHistory.size());
    const int index = m_updatedTextHistoryIndex;
    // Must come before the index moves, or the edit would land in the wrong version.
    syncUpdatedContentIntoHistory();
    // From a shown version it steps back by one, from the deferred state to the newest: of 3
    // versions, index 2 gives 1 and index 3 gives 2.
    const int shown = index >= 0 && index < count ? index - 1 : count - 1;
    setUpdatedTextHistoryIndex(shown);
    setUpdatedContent(m_updatedTextHistory[shown]);
    cacheUpdatedContentForSelection();
}

void RequestRunner::goToNextVersion()
{
    if (!canGoToNextVersion())
        return;
    syncUpdatedContentIntoHistory();
    // canGoToNextVersion has ensured that this index is still inside the list.
    const int shown = m_updatedTextHistoryIndex + 1;
    setUpdatedTextHistoryIndex(shown);
    setUpdatedContent(m_updatedTextHistory[shown]);
    cacheUpdatedContentForSelection();
}

// From the deferred state even a single version can be gone back to, since it is not on show yet.
bool RequestRunner::canGoToPreviousVersion() const
{
    return !m_isProcessing && !m_updatedTextHistory.isEmpty()
        && (isDeferredUpdatedHistoryDisplay() || m_updatedTextHistoryIndex > 0);
}

bool RequestRunner::canGoToNextVersion() const
{
    return !m_isProcessing && m_updatedTextHistory.size() >= 2
        && m_updatedTextHistoryIndex < m_updatedTextHistory.size() - 1;
}

// Counts from one: index 0 of 3 versions gives "1 of 3". Empty while no version is on show.
QString RequestRunner::updatedTextVersionLabel() const
{
    const int count = int(m_updatedTextHistory.size());
    if (count == 0 || m_updatedTextHistoryIndex < 0 || m_updatedTextHistoryIndex >= count)
        return {};
    return QStringLiteral("%L1 of %L2").arg(m_updatedTextHistoryIndex + 1).arg(count);
}

bool RequestRunner::canClearUpdated() const
{
    return !m_isProcessing && (!m_updatedContent.isEmpty() || !m_updatedTextHistory.isEmpty());
}

void RequestRunner::clearVersions()
{
    setUpdatedTextHistory({});
    setUpdatedTextHistoryIndex(0);
    setUpdatedContent({});
}

void RequestRunner::storeEditedVersion(const std::optional<ClipboardSelectionKey>& owner, const QStringList& versions,
                                       int index, const QString& draft)
{
    if (owner) {
        // Cached first, because storePersistedSelection builds the record from the cached list.
        m_updatedTextCache.insert(*owner, { versions, index });
        storePersistedSelection(*owner);
        // An edit made for a selection that is no longer loaded goes to the caches only.
        if (owner == m_host.loadedSelection()) {
            setUpdatedTextHistory(versions);
            setUpdatedTextHistoryIndex(index);
            setUpdatedContent(draft);
        }
        return;
    }
    // Without an owner the live state is set first and then cached for the loaded selection, if
    // there is one.
    setUpdatedTextHistory(versions);
    setUpdatedTextHistoryIndex(index);
    setUpdatedContent(draft);
    cacheUpdatedContentForSelection();
}
