/*
 * Keeps a newest-first list of prompts, backed by stored records or held purely in memory,
 * depending on whether the constructor was given a container. With a context, add(), remove() and
 * clearAll() change the records, save, and then call load() to rebuild the list; without one they
 * publish an edited list directly. Both paths end in publish(), the one place that assigns
 * m_history. suggestions() works on that list and does not query the store.
 */
#include "PromptHistoryManager.h"

#include "Model/AppModelStore.h"
#include "Model/PromptHistoryItemModel.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreError.h"
#include "Platform/Platform.h"

#include <QSet>
#include <algorithm>

namespace {

// One slot serves both shared() and setShared(), and is created when either first needs it.
std::unique_ptr<PromptHistoryManager>& sharedSlot()
{
    static std::unique_ptr<PromptHistoryManager> instance;
    return instance;
}

} // namespace

PromptHistoryManager& PromptHistoryManager::shared()
{
    auto& instance = sharedSlot();
    if (!instance)
        instance = std::make_unique<PromptHistoryManager>(AppModelStore::shared().container());
    return *instance;
}

void PromptHistoryManager::setShared(std::unique_ptr<PromptHistoryManager> manager)
{
    // The previous manager is destroyed here, so a reference obtained earlier from shared() must
    // not be used afterwards.
    sharedSlot() = std::move(manager);
}

PromptHistoryManager::PromptHistoryManager(const std::shared_ptr<ModelContainer>& container)
{
    if (container)
        m_modelContext = std::make_unique<ModelContext>(container);
    load();
}

// Defaulted here because the header only forward-declares ModelContext, and unique_ptr needs the
// complete type to delete it.
PromptHistoryManager::~PromptHistoryManager() = default;

void PromptHistoryManager::load()
{
    if (!m_modelContext) {
        publish({});
        return;
    }
    std::vector<std::shared_ptr<PromptHistoryItemModel>> records;
    try {
        records = fetchNewestFirst();
    } catch (const ModelStoreError&) {
        publish({});
        return;
    }
    QStringList prompts;
    QSet<QString> seen;
    bool needsSave = false;
    for (const auto& record : records) {
        const auto sanitized = record->sanitize();
        // Records arrive newest first, so of several equal prompts the latest is kept and the
        // older ones are deleted. Comparison uses the sanitized text. With 101 distinct prompts,
        // the last one finds the list at 100 and is deleted.
        if (sanitized.prompt && !seen.contains(*sanitized.prompt) && prompts.size() < maxHistoryCount) {
            seen.insert(*sanitized.prompt);
            prompts.append(*sanitized.prompt);
            // A kept record asks for a save only if sanitizing changed it, so loading a list
            // already in order writes nothing.
            needsSave = needsSave || sanitized.changed;
        } else {
            m_modelContext->remove(record);
            needsSave = true;
        }
    }
    if (needsSave) {
        // The repairs stay pending for the next save that succeeds.
        try {
            m_modelContext->save(ModelContext::LogTruncation::soon);
        } catch (const ModelStoreError&) {
        }
    }
    publish(std::move(prompts));
}

void PromptHistoryManager::add(const QString& prompt)
{
    const QString trimmed = prompt.trimmed();
    if (trimmed.isEmpty())
        return;
    if (!m_modelContext) {
        addInMemory(trimmed);
        return;
    }
    try {
        // Older records of the same prompt go first, so submitting it again moves it to the front
        // instead of duplicating it.
        for (const auto& record : fetchRows(trimmed))
            m_modelContext->remove(record);
        m_modelContext->insert(std::make_shared<PromptHistoryItemModel>(trimmed, Platform::clock().now()));
        // The prompt stays; what went is an older copy of it, or the oldest prompts over the limit.
        m_modelContext->save(ModelContext::LogTruncation::whenQuiet);
        // Pruning follows the first save, so the new prompt is already stored if a later step
        // fails.
        pruneToLimit();
        m_modelContext->save(ModelContext::LogTruncation::whenQuiet);
    } catch (const ModelStoreError&) {
        return;
    }
    load();
}

void PromptHistoryManager::remove(const QString& prompt)
{
    if (!m_modelContext) {
        QStringList remaining = m_history;
        remaining.removeAll(prompt);
        publish(std::move(remaining));
        return;
    }
    try {
        for (const auto& record : fetchRows(prompt))
            m_modelContext->remove(record);
        m_modelContext->save(ModelContext::LogTruncation::soon);
    } catch (const ModelStoreError&) {
        return;
    }
    load();
}

void PromptHistoryManager::clearAll()
{
    if (!m_modelContext) {
        publish({});
        return;
    }
    try {
        m_modelContext->removeAll<PromptHistoryItemModel>();
        m_modelContext->save(ModelContext::LogTruncation::soon);
    } catch (const ModelStoreError&) {
        return;
    }
    load();
}

QStringList PromptHistoryManager::suggestions(const QString& query, qsizetype limit) const
{
    // A negative limit asks for nothing.
    limit = std::max<qsizetype>(limit, 0);
    const QString trimmed = query.trimmed();
    // first() requires a count within the list, hence the min() here and below.
    if (trimmed.isEmpty())
        return m_history.first(std::min(limit, m_history.size()));
    QStringList candidates;
    for (const QString& prompt : m_history) {
        // The exclusion is case-sensitive while the search is not: for the query "fix", the prompt
        // "fix" is left out but "Fix" is still offered.
        if (prompt != trimmed && prompt.contains(trimmed, Qt::CaseInsensitive))
            candidates.append(prompt);
    }
    sortPrefixMatchesFirst(candidates, trimmed);
    return candidates.first(std::min(limit, candidates.size()));
}

std::vector<std::shared_ptr<PromptHistoryItemModel>> PromptHistoryManager::fetchRows(const QString& prompt)
{
    return m_modelContext->fetch(FetchDescriptor<PromptHistoryItemModel>().where(&PromptHistoryItemModel::prompt, prompt));
}

std::vector<std::shared_ptr<PromptHistoryItemModel>> PromptHistoryManager::fetchNewestFirst()
{
    return m_modelContext->fetch(
        FetchDescriptor<PromptHistoryItemModel>().sortedBy(&PromptHistoryItemModel::createdAt, SortOrder::Reverse));
}

void PromptHistoryManager::pruneToLimit()
{
    const auto records = fetchNewestFirst();
    // Indexes start at 0, so the newest 100 records are 0 to 99 and removal begins at 100.
    for (std::size_t i = maxHistoryCount; i < records.size(); ++i)
        m_modelContext->remove(records[i]);
}

void PromptHistoryManager::addInMemory(const QString& prompt)
{
    QStringList prompts = m_history;
    // Removing before prepending keeps the list distinct. A new prompt on a full list makes 101
    // entries, and the resize drops the last, which is the oldest.
    prompts.removeAll(prompt);
    prompts.prepend(prompt);
    if (prompts.size() > maxHistoryCount)
        prompts.resize(maxHistoryCount);
    publish(std::move(prompts));
}

void PromptHistoryManager::publish(QStringList history)
{
    // Assigned before the signal, so that a slot reading history() sees the new list. The signal
    // is sent even when the list is unchanged.
    m_history = std::move(history);
    Q_EMIT historyChanged();
}

void PromptHistoryManager::sortPrefixMatchesFirst(QStringList& candidates, const QString& query)
{
    const QString lowerQuery = query.toLower();
    // A stable partition keeps each group newest first: for "fix", the list "Prefix code", "Fix
    // tests", "fix typo" becomes "Fix tests", "fix typo", "Prefix code".
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const QString& candidate) { return candidate.toLower().startsWith(lowerQuery); });
}
