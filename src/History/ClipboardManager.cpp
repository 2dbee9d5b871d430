/*
 * Keeps the clipboard history as rows in memory, oldest first, and saves it to a store when there
 * is one. A pasteboard change queues a poll, which reads the contents at once or hands them to a
 * worker; captures that went to workers are recorded in the order they were queued, as a new entry
 * or as a bump of an equal one. Edits save the record first and touch the rows only once that
 * succeeded; a new copy the store refuses stays in memory for a retry. Removals and moves shift
 * row indices, so work that spans them holds on to an entry's id.
 */
#include "ClipboardManager.h"

#include "CapturedCopy.h"
#include "PasteboardCapture.h"

#include "Model/AppModelStore.h"
#include "Model/AppSettings.h"
#include "Model/AppSettingsStore.h"
#include "Model/ClipboardImage.h"
#include "Model/ClipboardItemModel.h"
#include "Model/FocusManager.h"
#include "Model/ImageCacheFile.h"
#include "Model/SHA256Digest.h"
#include "Platform/Directories.h"
#include "Platform/Logging.h"
#include "Store/ModelContext.h"
#include "Store/ModelStoreError.h"
#include "Store/ModelValue.h"
#include "Platform/Pasteboard.h"
#include "Platform/PasteboardType.h"
#include "Platform/Platform.h"
#include "Platform/PrivateFiles.h"
#include "Platform/Scheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QSet>
#include <algorithm>
#include <future>
#include <set>

namespace {

std::unique_ptr<ClipboardManager>& sharedSlot()
{
    static std::unique_ptr<ClipboardManager> instance;
    return instance;
}

TimePoint now() { return Platform::clock().now(); }

bool richTextDiffers(const std::optional<ClipboardRichText>& left, const std::optional<ClipboardRichText>& right)
{
    return left != right;
}

// Equal contexts of one load share one value.
using SourceContextPool = QHash<ClipboardSourceContext, SharedSourceContext>;

SharedSourceContext pooled(const std::optional<ClipboardSourceContext>& context, SourceContextPool& pool)
{
    if (!context)
        return nullptr;
    auto found = pool.constFind(*context);
    if (found == pool.constEnd())
        found = pool.insert(*context, std::make_shared<const ClipboardSourceContext>(*context));
    return *found;
}

// The store and its history, opened and read by a worker.
struct SharedLoad {
    std::unique_ptr<AppModelStore> store;
    std::unique_ptr<ModelContext> context;
    // Empty when there was no container or the read threw; shared() then lets the manager read the
    // history itself.
    std::optional<ClipboardManager::Loaded> history;
};

// Valid from startLoadingShared() until shared() takes the result with get(), which leaves the
// future invalid. That is how shared() tells a started load from none.
std::future<SharedLoad>& sharedLoadSlot()
{
    static std::future<SharedLoad> load;
    return load;
}

} // namespace

void ClipboardManager::startLoadingShared()
{
    // Made here, so that the worker never races the main thread to make it.
    Platform::clock();
    // The async policy starts the work at once on another thread; the default policy could put it
    // off until get(). A future made this way waits for its thread when it is replaced or
    // destroyed.
    sharedLoadSlot() = std::async(std::launch::async, [] {
        SharedLoad load { std::make_unique<AppModelStore>(), nullptr, std::nullopt };
        // Without a container context and history stay empty, and the manager will keep its
        // history in memory alone.
        if (const std::shared_ptr<ModelContainer>& container = load.store->container()) {
            load.context = std::make_unique<ModelContext>(container);
            try {
                load.history = read(*load.context);
            } catch (const ModelStoreError&) {
                // The manager reads it again and meets the failure itself.
            }
        }
        return load;
    });
}

// The zero wait makes this return at once. It is false before a load is started and after shared()
// has taken the result, not just when a load has finished.
bool ClipboardManager::isLoadingShared()
{
    const std::future<SharedLoad>& load = sharedLoadSlot();
    return load.valid() && load.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// Builds the manager on first use. If a load was started, get() blocks until the worker is
// through; otherwise the store is opened and read right here.
ClipboardManager& ClipboardManager::shared()
{
    auto& instance = sharedSlot();
    if (instance)
        return *instance;
    if (sharedLoadSlot().valid()) {
        SharedLoad load = sharedLoadSlot().get();
        // Both values are taken before the store moves into setShared(), which leaves load.store
        // null.
        const bool sweep = load.store->openedNormally();
        const std::shared_ptr<ModelContainer> container = load.store->container();
        AppModelStore::setShared(std::move(load.store));
        // A finished read hands over its context and rows. Without one the manager gets only the
        // container, possibly null, and makes its own context.
        instance = load.history ? std::make_unique<ClipboardManager>(std::move(load.context), std::move(*load.history), sweep)
                                : std::make_unique<ClipboardManager>(container, sweep);
    } else {
        const AppModelStore& store = AppModelStore::shared();
        instance = std::make_unique<ClipboardManager>(store.container(), store.openedNormally());
    }
    return *instance;
}

// Destroys the manager held before. A null argument empties the slot, so the next shared() builds
// a new one.
void ClipboardManager::setShared(std::unique_ptr<ClipboardManager> manager) { sharedSlot() = std::move(manager); }

// A null container gives a manager without a context: loadHistory() returns at once and the
// history lives only in memory.
ClipboardManager::ClipboardManager(const std::shared_ptr<ModelContainer>& container, bool sweepOrphanedImages)
{
    if (container)
        m_context = std::make_unique<ModelContext>(container);
    loadHistory();
    // Comes after the load, because the files to keep are gathered from the rows.
    if (sweepOrphanedImages)
        cleanupOrphanImageFiles();
}

// Takes rows a worker has already read. What remains are the steps loadHistory() takes after its
// own read: save what the read altered, publish, hash.
ClipboardManager::ClipboardManager(std::unique_ptr<ModelContext> context, Loaded loaded, bool sweepOrphanedImages)
    : m_rows(std::move(loaded.rows))
    , m_context(std::move(context))
{
    if (loaded.changed)
        save();
    publishAll();
    hashUnhashedImages();
    if (sweepOrphanedImages)
        cleanupOrphanImageFiles();
}

ClipboardManager::~ClipboardManager() = default;

// MARK: store access

bool ClipboardManager::save(ModelContext::LogTruncation truncation)
{
    // Each save carries the refused copies along, so any successful one, not just the timed retry,
    // empties m_unsaved. Callers must have checked that m_context is set.
    stageUnsavedCopies();
    try {
        m_context->save(truncation);
    } catch (const ModelStoreError& error) {
        qCWarning(lcHistory) << "The clipboard history could not be saved:" << error.what();
        // The failed save took the staged records back out of the context.
        m_unsavedStaged = false;
        scheduleUnsavedRetry();
        // Edits stop on false before they touch the rows, so the rows do not run ahead of the
        // store; addNewEntry() keeps its copy in memory instead.
        return false;
    }
    m_unsavedStaged = false;
    if (!m_unsaved.empty()) {
        m_unsaved.clear();
        qCInfo(lcHistory) << "The copies the store had refused are saved now";
        Q_EMIT unsavedCopyCountChanged();
    }
    return true;
}

// Inserts records for the copies listed in m_unsaved, rebuilt from their rows. The flag keeps them
// from being inserted twice while they wait in the context for a save.
void ClipboardManager::stageUnsavedCopies()
{
    if (m_unsavedStaged || m_unsaved.empty() || !m_context)
        return;
    for (const QUuid& id : m_unsaved) {
        // A copy whose row has been removed meanwhile has nothing left to save. Its id leaves
        // m_unsaved with the next successful save.
        const auto index = m_rows.indexOfID(id);
        if (!index)
            continue;
        const auto i = std::size_t(*index);
        const SharedSourceContext& source = m_rows.sourceContexts()[i];
        auto record = std::make_shared<ClipboardItemModel>(m_rows.items()[i], source ? std::optional(*source) : std::nullopt,
                                                           m_rows.dates()[i]);
        // The row's id replaces the one the new record came with, so that fetchModel() finds the
        // record by its row.
        record->id = id;
        record->isPinned = m_rows.pinnedStates()[i];
        if (!m_rows.notes()[i].isEmpty())
            record->noteText = m_rows.notes()[i];
        m_context->insert(record);
    }
    m_unsavedStaged = true;
}

// Must go with appendRow(), since the copy is later rebuilt from its row. For the first refused
// copy, save() ran while m_unsaved was still empty and scheduled nothing, so the retry is started
// here.
void ClipboardManager::keepUnsaved(const QUuid& id)
{
    m_unsaved.push_back(id);
    qCWarning(lcHistory) << "A copy is kept in memory until the store takes it";
    Q_EMIT unsavedCopyCountChanged();
    scheduleUnsavedRetry();
}

// One timer at a time: further failures while a retry is waiting add no second one. The flag is
// lowered before the retry runs, so a retry that fails can schedule the next.
void ClipboardManager::scheduleUnsavedRetry()
{
    if (m_unsaved.empty() || m_retryScheduled)
        return;
    m_retryScheduled = true;
    Platform::mainScheduler().postAfter(unsavedRetryInterval, [self = QPointer<ClipboardManager>(this)] {
        if (!self)
            return;
        self->m_retryScheduled = false;
        self->saveUnsavedCopies();
    });
}

// True when nothing is left to save or there is no store to save to; otherwise the result of one
// save, which stages the copies itself.
bool ClipboardManager::saveUnsavedCopies()
{
    return m_unsaved.empty() || !m_context || save();
}

// Null stands for three cases a caller cannot tell apart: no context, no record with this id, or a
// fetch that threw. The refused copies are staged first so that their records are found too.
std::shared_ptr<ClipboardItemModel> ClipboardManager::fetchModel(const QUuid& id)
{
    if (!m_context)
        return nullptr;
    stageUnsavedCopies();
    try {
        return m_context->fetchFirst(FetchDescriptor<ClipboardItemModel>().where(&ClipboardItemModel::id, id));
    } catch (const ModelStoreError&) {
        return nullptr;
    }
}

// MARK: arrays

void ClipboardManager::publishAll()
{
    // The rows must be complete before this is called. historyChanged comes last, after the
    // signals for the single columns.
    Q_EMIT historyPinnedStatesChanged();
    Q_EMIT historyNotesChanged();
    Q_EMIT historySourceContextsChanged();
    Q_EMIT historyChanged();
}

void ClipboardManager::appendRow(HistoryRows::Row row)
{
    m_rows.append(std::move(row));
    publishAll();
}

// Replaces all rows at once and leaves the store alone; an empty list clears the history in
// memory.
void ClipboardManager::applyMirrorRecords(std::vector<HistoryRows::Row> records)
{
    m_rows.assign(std::move(records));
    publishAll();
}

void ClipboardManager::clearArrays() { applyMirrorRecords({}); }

// Brings the rows back in line with the store. Edits call it when a record they need is missing;
// an index taken before the call may name another entry afterwards.
void ClipboardManager::loadHistory()
{
    if (!m_context)
        return;
    // Copies the store refused are not lost by a reload.
    stageUnsavedCopies();
    Loaded loaded;
    try {
        loaded = read(*m_context);
    } catch (const ModelStoreError&) {
        clearArrays();
        return;
    }
    m_rows = std::move(loaded.rows);
    // The read changes records only in the context; this save makes that lasting.
    if (loaded.changed)
        save();
    publishAll();
    hashUnhashedImages();
}

// Uses only the store passed in and no manager, so the worker of startLoadingShared() can run it
// before a manager exists. It does not save: when changed is set, that is left to the caller.
ClipboardManager::Loaded ClipboardManager::read(ModelContext& store)
{
    // Record by record, each let go once it is a row: the records of a whole history at once
    // (their text as UTF-16) would take twice the memory the rows do.
    struct Record {
        // The stored date, kept apart from the one in the row: a record without a date gets the
        // current time in its row but is still sorted as undated.
        std::optional<TimePoint> date;
        HistoryRows::Row row;
    };
    std::vector<Record> records;
    SourceContextPool sources;
    Loaded loaded;
    store.fetchEach(FetchDescriptor<ClipboardItemModel>(), [&](std::shared_ptr<ClipboardItemModel> record) {
        ClipboardItemModel::Restored restored = record->toClipboardItem();
        loaded.changed = loaded.changed || restored.changed;
        // A record that yields no item cannot become a row, so it is removed from the store as
        // well.
        if (!restored.item) {
            store.remove(record);
            loaded.changed = true;
            return;
        }
        records.push_back({ record->date,
                            { record->id, record->date.value_or(now()), record->isPinned, record->noteText.value_or(QString()),
                              pooled(record->sourceContext(), sources), std::move(*restored.item) } });
    });
    // Oldest first, as a fetch sorted by date gives them.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        // The sort is stable, so records with equal dates stay in the order the fetch gave them.
        return ModelValue<std::optional<TimePoint>>::less(a.date, b.date);
    });
    std::vector<HistoryRows::Row> rows;
    rows.reserve(records.size());
    for (Record& record : records)
        rows.push_back(std::move(record.row));
    records = {};
    loaded.rows.assign(std::move(rows));
    return loaded;
}

// Hashes image files on the utility pool, for entries that have a file but no hash yet. Results
// return through the main scheduler, so the workers do not touch the rows or the context. An
// unreadable file posts nothing and its entry stays unhashed.
void ClipboardManager::hashUnhashedImages()
{
    Scheduler* main = &Platform::mainScheduler();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const ClipboardItem& item = m_rows.items()[i];
        if (!item.isImage() || !item.image()->sha256().isEmpty() || !item.image()->diskURL())
            continue;
        Platform::utilityPool().start([main, self = QPointer(this), id = m_rows.ids()[i], file = *item.image()->diskURL()] {
            const std::optional<QByteArray> png = ImageCacheFile::read(file.toLocalFile());
            if (!png)
                return;
            const QString sha256 = SHA256Digest::of(*png).hexString();
            main->post([self, id, file, sha256] {
                if (self)
                    self->storeImageHash(id, file, sha256);
            });
        });
    }
}

// Time has passed since the hash was asked for, so the entry is looked up by id and checked again:
// it must still be an image with the same file and no hash.
void ClipboardManager::storeImageHash(const QUuid& id, const QUrl& file, const QString& sha256)
{
    const std::optional<int> index = m_rows.indexOfID(id);
    if (!index)
        return;
    const ClipboardItem& item = m_rows.items()[std::size_t(*index)];
    if (!item.isImage() || item.image()->diskURL() != file || !item.image()->sha256().isEmpty())
        return;
    if (m_context) {
        const auto record = fetchModel(id);
        if (!record)
            return;
        record->imageSHA256 = sha256;
        if (!save())
            return;
    }
    m_rows.setItem(std::size_t(*index), ClipboardItem(item.image()->withSHA256(sha256)));
    Q_EMIT historyChanged();
}

void ClipboardManager::cleanupOrphanImageFiles()
{
    QSet<QUrl> keeping;
    for (const ClipboardItem& item : m_rows.items()) {
        if (item.isImage() && item.image()->diskURL())
            keeping.insert(*item.image()->diskURL());
    }
    ClipboardImage::removeOrphanedFiles(keeping);
}

// MARK: capture

std::optional<int> ClipboardManager::addOrBump(const ClipboardItem& item,
                                               const std::optional<ClipboardSourceContext>& sourceContext,
                                               bool preserveExistingSource, bool forceInsert)
{
    // forceInsert skips the search, so a second entry with equal content can arise.
    const std::optional<int> equal = forceInsert ? std::nullopt : m_rows.indexOfEqual(item);
    if (!equal)
        return addNewEntry(item, sourceContext);
    // A missing source tells bumpEntry() to leave the stored one alone. A new entry takes its
    // source whatever the flag says.
    return bumpEntry(*equal, item, preserveExistingSource ? std::nullopt : sourceContext);
}

// Returns the index of the new row, or nothing when the history limit pushed out the new entry
// itself. The row is found again by id, since trimming shifts the indices.
std::optional<int> ClipboardManager::addNewEntry(const ClipboardItem& item,
                                                 const std::optional<ClipboardSourceContext>& sourceContext)
{
    QUuid id;
    if (m_context) {
        auto record = std::make_shared<ClipboardItemModel>(item, sourceContext, now());
        m_context->insert(record);
        // The entry and the trim it causes are one save: one commit per capture. The entries the
        // trim pushes out are erased from the files once copies stop for a while, not after each.
        const std::vector<int> trimmed = indicesOverLimit(1);
        // Takes out records only; the rows follow after the save. The new entry has no row yet, so
        // its index, m_rows.size(), is skipped here and needs the check that follows.
        removeRecords(trimmed, MissingRecord::Skip);
        // With limit 3 and three pinned rows the trimmed index is 3, the place of the new entry.
        // Its record is then taken out again before the save.
        if (std::find(trimmed.begin(), trimmed.end(), int(m_rows.size())) != trimmed.end())
            m_context->remove(record);
        id = record->id;
        if (!save(ModelContext::LogTruncation::whenQuiet)) {
            // The store refused the copy for now: it stays in memory and goes with a later save.
            appendRow({ id, record->date.value_or(now()), false, QString(), sharedSourceContext(sourceContext), item });
            keepUnsaved(id);
            syncTopItemToPasteboard();
            ClipboardImage::scheduleAnalysisIfNeeded(item, id);
            return m_rows.indexOfID(id);
        }
        // The trimmed indices count this row as present, so it has to be appended before they are
        // applied to the rows.
        appendRow({ id, record->date.value_or(now()), record->isPinned, record->noteText.value_or(QString()),
                    sharedSourceContext(record->sourceContext()), item });
        syncTopItemToPasteboard();
        ClipboardImage::scheduleAnalysisIfNeeded(item, id);
        if (!trimmed.empty()) {
            // The files are listed while the rows still exist but deleted after the rows are gone,
            // because deleteImageFiles() spares a file that a row still names.
            const std::vector<QUrl> files = imageFiles(trimmed);
            removeRows(trimmed);
            deleteImageFiles(files);
        }
    } else {
        id = QUuid::createUuid();
        appendRow({ id, now(), false, QString(), sharedSourceContext(sourceContext), item });
        syncTopItemToPasteboard();
        enforceHistoryLimit();
    }
    return m_rows.indexOfID(id);
}

// Gives an equal entry a new date and moves it to the newest end instead of adding a second one.
// Returns its new index, or nothing when the save failed, in which case the rows are unchanged.
std::optional<int> ClipboardManager::bumpEntry(int index, const ClipboardItem& capture,
                                               const std::optional<ClipboardSourceContext>& sourceContext)
{
    const std::optional<ClipboardItem> replacement = mergedRichTextItem(m_rows.items()[std::size_t(index)], capture);
    TimePoint date = now();
    if (m_context) {
        const auto record = fetchModel(m_rows.ids()[std::size_t(index)]);
        if (!record) {
            // The entry was gone from the store: the copy is recorded anew, not dropped.
            loadHistory();
            // The reload has renumbered the rows, so the old index is void and the entry is
            // searched for again.
            const auto reloaded = m_rows.indexOfEqual(capture);
            return reloaded ? bumpEntry(*reloaded, capture, sourceContext) : addNewEntry(capture, sourceContext);
        }
        record->date = date;
        // All three formats are overwritten together, so one that the capture lacks is cleared
        // rather than left over from the older copy.
        if (replacement) {
            const auto& rich = replacement->richText();
            record->textRTFData = rich ? rich->rtfData() : std::nullopt;
            record->textRTFDData = rich ? rich->rtfdData() : std::nullopt;
            record->textHTMLData = rich ? rich->htmlData() : std::nullopt;
        }
        if (sourceContext)
            record->applySourceContext(sourceContext);
        if (!save(ModelContext::LogTruncation::whenQuiet))
            return std::nullopt;
        date = record->date.value_or(date);
    }
    // Done while index still names the stored entry; moveToNewest() changes the positions.
    discardDuplicateImageFile(capture, m_rows.items()[std::size_t(index)]);
    m_rows.setDate(std::size_t(index), date);
    moveToNewest(index, replacement, sharedSourceContext(sourceContext, index));
    return int(m_rows.size()) - 1;
}

// Returns the item to store in place of the old one, or nothing to keep it. The capture's rich
// text wins as a whole: if the capture has none, the stored rich text goes.
std::optional<ClipboardItem> ClipboardManager::mergedRichTextItem(const ClipboardItem& stored,
                                                                  const ClipboardItem& capture) const
{
    if (!AppSettingsStore::shared().richTextSupportEnabled() || !stored.isText() || !capture.isText()
        || stored.textUtf8() != capture.textUtf8() || !richTextDiffers(stored.richText(), capture.richText()))
        return std::nullopt;
    return ClipboardItem(stored.text(), capture.richText());
}

// A bump keeps the stored image item, so a different file that came with the capture is no longer
// needed.
void ClipboardManager::discardDuplicateImageFile(const ClipboardItem& capture, const ClipboardItem& stored) const
{
    if (!capture.isImage() || !stored.isImage() || !capture.image()->diskURL())
        return;
    if (stored.image()->diskURL() != capture.image()->diskURL())
        deleteImageFiles({ *capture.image()->diskURL() });
}

// A null source or a missing item leaves that part of the row as it was. Both are set before the
// move, while index still names the row.
void ClipboardManager::moveToNewest(int index, const std::optional<ClipboardItem>& item,
                                    const SharedSourceContext& sourceContext)
{
    if (index < 0 || std::size_t(index) >= m_rows.size())
        return;
    const auto i = std::size_t(index);
    if (sourceContext)
        m_rows.setSourceContext(i, sourceContext);
    if (item)
        m_rows.setItem(i, *item);
    m_rows.moveToNewest(i);
    publishAll();
    syncTopItemToPasteboard();
}

// Looks for an equal context to share before making a new one. Only the given entry and the newest
// row are compared, so the cost does not grow with the history.
SharedSourceContext ClipboardManager::sharedSourceContext(const std::optional<ClipboardSourceContext>& context,
                                                          std::optional<int> entry) const
{
    if (!context)
        return nullptr;
    const auto& contexts = m_rows.sourceContexts();
    // An index is -1 when no entry is given or the history is empty, and is then passed over.
    for (const int i : { entry.value_or(-1), int(contexts.size()) - 1 }) {
        const SharedSourceContext candidate = i >= 0 ? contexts[std::size_t(i)] : nullptr;
        if (candidate && *candidate == *context)
            return candidate;
    }
    return std::make_shared<const ClipboardSourceContext>(*context);
}

// MARK: limit and removal

std::vector<int> ClipboardManager::indicesOverLimit(std::size_t added) const
{
    // No value means no trimming at all, not a default limit.
    const auto trusted = AppSettings::trustedMaxClipboardHistory();
    if (!trusted)
        return {};
    const auto limit = std::size_t(*trusted);
    const std::size_t count = m_rows.size() + added;
    std::vector<int> collected;
    // Walks from the oldest row and collects unpinned entries until the rest fits. Pinned ones
    // count toward the limit but are passed over. With limit 3, three rows of which row 0 is
    // pinned, and one added, count is 4: row 0 is passed over, row 1 is collected, and 4 - 1 = 3
    // ends the loop.
    for (std::size_t i = 0; i < count && count - collected.size() > limit; ++i) {
        if (i >= m_rows.size() || !m_rows.pinnedStates()[i])
            collected.push_back(int(i));
    }
    return collected;
}

void ClipboardManager::enforceHistoryLimit()
{
    const std::vector<int> collected = indicesOverLimit(0);
    if (!collected.empty())
        removeEntries(collected, MissingRecord::Skip);
}

std::vector<QUrl> ClipboardManager::imageFiles(const std::vector<int>& indices) const
{
    std::vector<QUrl> files;
    for (int index : indices) {
        if (index >= 0 && std::size_t(index) < m_rows.size() && m_rows.items()[std::size_t(index)].isImage()) {
            if (const auto& url = m_rows.items()[std::size_t(index)].image()->diskURL())
                files.push_back(*url);
        }
    }
    return files;
}

// Removes records from the context without saving, which is left to the caller. Indices outside
// the rows are skipped. False means that a missing record led to a reload, so the caller's indices
// no longer hold.
bool ClipboardManager::removeRecords(const std::vector<int>& indices, MissingRecord missing)
{
    for (int index : indices) {
        if (index < 0 || std::size_t(index) >= m_rows.size())
            continue;
        const auto record = fetchModel(m_rows.ids()[std::size_t(index)]);
        if (record) {
            m_context->remove(record);
        } else if (missing == MissingRecord::Reload) {
            loadHistory();
            return false;
        }
    }
    return true;
}

// The order matters: files are listed while the rows exist, the store is saved before the rows go,
// and files are deleted last. A failed save thus leaves rows and files in place.
bool ClipboardManager::removeEntries(const std::vector<int>& indices, MissingRecord missing)
{
    const std::vector<QUrl> files = imageFiles(indices);
    if (m_context) {
        // The reload has already replaced the rows, so the old indices must not be applied to
        // them. This counts as done.
        if (!removeRecords(indices, missing))
            return true;
        if (!save())
            return false;
    }
    removeRows(indices);
    deleteImageFiles(files);
    return true;
}

void ClipboardManager::removeRows(const std::vector<int>& indices)
{
    m_rows.remove(indices);
    publishAll();
    // The newest row may have been among those removed, so the pasteboard gets whichever is newest
    // now.
    syncTopItemToPasteboard();
}

void ClipboardManager::deleteImageFiles(const std::vector<QUrl>& urls) const
{
    // A file goes with the last entry that names it, and only from our own image cache: a path
    // read from a record is never trusted to lie there.
    if (urls.empty())
        return;
    QSet<QString> named;
    for (const ClipboardItem& item : m_rows.items()) {
        if (item.isImage() && item.image()->diskURL())
            named.insert(QDir::cleanPath(item.image()->diskURL()->toLocalFile()));
    }
    for (const QUrl& url : urls) {
        // Cleaned like the paths in named, so that different spellings compare equal:
        // /a/b/../c.png becomes /a/c.png.
        const QString path = QDir::cleanPath(url.toLocalFile());
        // A URL that is not a local file gives an empty path and is passed over.
        if (!path.isEmpty() && !named.contains(path) && ImageCacheFile::isInCache(path))
            QFile::remove(path);
    }
}

bool ClipboardManager::removeItem(int index)
{
    if (index < 0 || std::size_t(index) >= m_rows.size())
        return true;
    // A missing record makes a single removal reload the rows, while the bulk removals skip it and
    // still drop its row.
    return removeEntries({ index }, MissingRecord::Reload);
}

bool ClipboardManager::clearUnpinned()
{
    std::vector<int> unpinned;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (!m_rows.pinnedStates()[i])
            unpinned.push_back(int(i));
    }
    const bool removed = unpinned.empty() || removeEntries(unpinned, MissingRecord::Skip);
    // The call stands first in the condition so that the recovered stores are removed even when
    // removing the entries failed.
    return AppModelStore::removeRecoveredStores() && removed;
}

void ClipboardManager::deleteRows(const std::vector<int>& indices) { removeEntries(indices, MissingRecord::Skip); }

// Removes pinned entries too, in one step instead of record by record. If the store fails, the
// rows and the image files stay.
bool ClipboardManager::clearAll()
{
    if (m_context) {
        try {
            m_context->removeAll<ClipboardItemModel>();
            m_context->save(ModelContext::LogTruncation::soon);
        } catch (const ModelStoreError&) {
            // Lowered so that the next save or fetch stages the refused copies again.
            m_unsavedStaged = false;
            return false;
        }
        // The unsaved copies went with the rest.
        m_unsavedStaged = false;
        if (!m_unsaved.empty()) {
            m_unsaved.clear();
            Q_EMIT unsavedCopyCountChanged();
        }
        // m_unsaved has to be empty by now: loadHistory() stages what it lists, and since the old
        // rows are still there, the cleared copies would be inserted again.
        loadHistory();
    } else {
        clearArrays();
    }
    ClipboardImage::removeOrphanedFiles({});
    return AppModelStore::removeRecoveredStores();
}

// MARK: edits and ordering

const QString& ClipboardManager::noteSeparator()
{
    // Eight U+2500 line characters go on each side of the words, and a blank line above and below
    // sets them off from the notes.
    static const QString rule(8, QChar(0x2500));
    static const QString separator = QStringLiteral("\n\n") + rule + QStringLiteral(" previous note ") + rule + QStringLiteral("\n\n");
    return separator;
}

// Returns false when a record is missing, after a reload, or when the save fails. Having nothing
// to change counts as success.
bool ClipboardManager::setPinned(bool pinned, const std::vector<int>& indices)
{
    // Repeated indices and those outside the rows fall away here.
    std::set<int> valid;
    for (int index : indices) {
        if (index >= 0 && std::size_t(index) < m_rows.size())
            valid.insert(index);
    }
    if (valid.empty())
        return true;
    bool unpinnedAny = false;
    if (m_context) {
        std::vector<int> changed;
        for (int index : valid) {
            const auto record = fetchModel(m_rows.ids()[std::size_t(index)]);
            if (!record) {
                loadHistory();
                return false;
            }
            if (record->isPinned == pinned)
                continue;
            record->isPinned = pinned;
            changed.push_back(index);
        }
        if (changed.empty())
            return true;
        if (!save())
            return false;
        for (int index : changed)
            m_rows.setPinned(std::size_t(index), pinned);
        // changed is not empty at this point, so when unpinning at least one entry has really lost
        // its pin.
        unpinnedAny = !pinned;
    } else {
        for (int index : valid) {
            unpinnedAny = unpinnedAny || (m_rows.pinnedStates()[std::size_t(index)] && !pinned);
            m_rows.setPinned(std::size_t(index), pinned);
        }
    }
    Q_EMIT historyPinnedStatesChanged();
    // Pinned entries are exempt from trimming, so unpinning can expose them to it. With limit 2
    // and three pinned rows, unpinning row 0 removes it at once.
    if (unpinnedAny)
        enforceHistoryLimit();
    return true;
}

bool ClipboardManager::setNote(const QString& note, int index)
{
    if (index < 0 || std::size_t(index) >= m_rows.size())
        return true;
    // A note of nothing but whitespace is stored as no note; any other keeps its outer whitespace.
    const std::optional<QString> stored = note.trimmed().isEmpty() ? std::nullopt : std::optional(note);
    if (m_context) {
        const auto record = fetchModel(m_rows.ids()[std::size_t(index)]);
        if (!record) {
            loadHistory();
            return false;
        }
        record->noteText = stored;
        if (!save())
            return false;
    }
    m_rows.setNote(std::size_t(index), stored.value_or(QString()));
    Q_EMIT historyNotesChanged();
    return true;
}

// Appends the sources' notes to the target's in the given order and leaves out blank ones. Target
// "a" with sources "b" and "" becomes "a", separator, "b"; an empty target starts with "b" and has
// no separator before it.
void ClipboardManager::mergeNotes(int target, const std::vector<int>& sources)
{
    const QStringList& notes = m_rows.notes();
    if (target < 0 || target >= notes.size())
        return;
    QStringList kept;
    for (int source : sources) {
        if (source < 0 || source >= notes.size())
            continue;
        const QString note = notes[source].trimmed();
        if (!note.isEmpty())
            kept << note;
    }
    if (kept.isEmpty())
        return;
    QString merged = notes[target].trimmed();
    for (const QString& note : std::as_const(kept))
        merged = merged.isEmpty() ? note : merged + noteSeparator() + note;
    if (merged != notes[target])
        setNote(merged, target);
}

// Makes the entry plain text: its rich text goes, and images are refused. Returns where the entry
// ends up, which can be another index once duplicates are merged into it.
std::optional<int> ClipboardManager::updateItemText(int index, const QString& text)
{
    if (index < 0 || std::size_t(index) >= m_rows.size() || m_rows.items()[std::size_t(index)].isImage())
        return std::nullopt;
    const QUuid id = m_rows.ids()[std::size_t(index)];
    if (m_context) {
        const auto record = fetchModel(id);
        if (!record) {
            loadHistory();
            return std::nullopt;
        }
        record->type = QLatin1String(ClipboardItemModel::textType);
        record->textContent = text;
        record->clearRichTextData();
        record->clearImageAttributes();
        if (!save())
            return std::nullopt;
    }
    const ClipboardItem edited(text);
    m_rows.setItem(std::size_t(index), edited);
    Q_EMIT historyChanged();
    // Only the newest row is mirrored on the pasteboard, so an edit to an older one leaves it
    // alone.
    if (std::size_t(index) + 1 == m_rows.size())
        syncTopItemToPasteboard();

    // The new text may equal other entries. With rows A, B, C, changing A to C finds row 2: its
    // note joins row 0, row 2 is deleted, and the edited entry moves to the end, giving B, C and
    // the returned index 1.
    std::vector<int> equal = m_rows.indicesOfEqual(edited);
    std::erase(equal, index);
    if (!equal.empty()) {
        // The notes are merged before the deletion, which takes the duplicates' notes with it.
        mergeNotes(index, equal);
        deleteRows(equal);
        reorderHistory({ edited }, true);
    }
    return m_rows.indexOfID(id);
}

std::optional<int> ClipboardManager::indexOfText(const QString& text, int excluding)
{
    for (int index : m_rows.indicesOfEqual(ClipboardItem(text))) {
        if (index != excluding)
            return index;
    }
    return std::nullopt;
}

// Moves the rows equal to items to the newest end, the last item becoming the newest. Items
// without a matching row are ignored. If a record is missing or the save fails, nothing is moved.
void ClipboardManager::reorderHistory(const std::vector<ClipboardItem>& items, bool syncPasteboard)
{
    if (items.empty() || m_rows.empty())
        return;
    const TimePoint start = now();
    // Marks the rows already claimed, so that two equal items take two different rows; if there is
    // only one, the second item is ignored.
    std::vector<bool> taken(m_rows.size(), false);
    std::vector<std::pair<std::size_t, TimePoint>> matches;
    for (const ClipboardItem& item : items) {
        for (int i : m_rows.indicesOfEqual(item)) {
            if (!taken[std::size_t(i)]) {
                taken[std::size_t(i)] = true;
                // Each match gets one microsecond more, so the dates rise in the given order:
                // start, start + 1, start + 2.
                matches.emplace_back(std::size_t(i), start + std::chrono::microseconds(matches.size()));
                break;
            }
        }
    }
    if (matches.empty())
        return;
    if (m_context) {
        for (const auto& [index, date] : matches) {
            const auto record = fetchModel(m_rows.ids()[index]);
            if (!record) {
                loadHistory();
                return;
            }
            record->date = date;
        }
        if (!save())
            return;
    }
    // Moving the matches to the newest end one after another leaves them in the given order.
    std::vector<QUuid> moving;
    for (const auto& [index, date] : matches) {
        m_rows.setDate(index, date);
        // Ids are gathered before the first move, because each move can shift the positions of the
        // others.
        moving.push_back(m_rows.ids()[index]);
    }
    for (const QUuid& id : moving)
        m_rows.moveToNewest(std::size_t(*m_rows.indexOfID(id)));
    publishAll();
    if (syncPasteboard)
        syncTopItemToPasteboard();
}

// MARK: pasteboard

void ClipboardManager::writeToPasteboard(const ClipboardItem& item)
{
    Pasteboard& pasteboard = Platform::pasteboard();
    if (item.isImage()) {
        const auto png = item.image()->pasteboardPNGData();
        // Without PNG data the pasteboard keeps its contents and m_lastChangeCount its value.
        if (!png)
            return;
        PasteboardItem pasteboardItem;
        pasteboardItem.setData(PasteboardType::png, *png);
        pasteboard.writeItem(pasteboardItem);
    } else {
        ClipboardRichText::write(item.text(), item.richText(), pasteboard);
    }
    // Taking over the count after an own write makes checkForChanges() see no change, so the
    // history does not capture what it wrote itself.
    m_lastChangeCount = pasteboard.changeCount();
}

void ClipboardManager::syncTopItemToPasteboard()
{
    if (m_shouldSuppressTopItemClipboardSync || m_rows.empty())
        return;
    writeToPasteboard(m_rows.items().back());
}

// MARK: watcher

void ClipboardManager::startMonitoring()
{
    Pasteboard& pasteboard = Platform::pasteboard();
    // What lies on the pasteboard at the start counts as seen and is not recorded, unless the
    // marker below is found.
    m_lastChangeCount = pasteboard.changeCount();
    // Drops an earlier connection, so that starting twice does not leave two.
    stopMonitoring();
    m_monitoring = true;
    m_pasteboardChanges = connect(&pasteboard.changeNotifier(), &ChangeNotifier::changed, this, &ClipboardManager::queuePoll);
    // The marker is removed once the pending captures are recorded, so finding one means some were
    // not. Whatever the pasteboard holds now is then read as if it were new.
    if (QFile::exists(pendingCaptureMarker())) {
        m_lastChangeCount = -1; // no count: the first poll records the contents
        QFile::remove(pendingCaptureMarker());
        queuePoll();
    }
}

void ClipboardManager::stopMonitoring()
{
    disconnect(m_pasteboardChanges);
    m_monitoring = false;
}

// The connection stays, but no poll is queued or carried out. The last count is kept, so the poll
// that resumeMonitoring() queues notices a change made meanwhile.
void ClipboardManager::suspendMonitoring() { m_suspended = true; }

void ClipboardManager::resumeMonitoring()
{
    m_suspended = false;
    queuePoll();
}

void ClipboardManager::queuePoll()
{
    if (!m_monitoring || m_suspended || m_pollQueued)
        return;
    // Several change signals that arrive before the poll runs lead to a single poll.
    m_pollQueued = true;
    // A later turn of the event loop: a write that is undone before the loop runs again is never
    // seen, and the writer of an own write has set the count it made by then.
    Platform::mainScheduler().post([self = QPointer<ClipboardManager>(this)] {
        if (!self)
            return;
        self->m_pollQueued = false;
        if (self->m_monitoring)
            self->checkForChanges();
    });
}

void ClipboardManager::checkForChanges()
{
    // A read under way, or waiting for the focus, holds the polls back: the one after it takes in
    // the changes made meanwhile.
    if (m_suspended || isReadingAnotherProgram() || m_copyAwaitingFocus)
        return;
    const Pasteboard& pasteboard = Platform::pasteboard();
    const qint64 changeCount = pasteboard.changeCount();
    if (changeCount == m_lastChangeCount)
        return;
    // Taken over before the contents are looked at, so contents that are refused or yield no copy
    // are not read again at the next poll.
    m_lastChangeCount = changeCount;
    // The flag holds for one change and is used up even if that change is not recorded.
    const bool preserveExistingSource = m_shouldPreserveExistingSourceOnNextChange;
    m_shouldPreserveExistingSourceOnNextChange = false;

    std::shared_ptr<const PasteboardContents> contents = pasteboard.contents();
    // These contents are not read on this thread: the copy first waits for pending focus changes,
    // then readCapture() reads it on the reading pool.
    if (contents->waitsOnAnotherProgram()) {
        awaitFocus({ std::move(contents), preserveExistingSource });
        return;
    }
    // Secrets that a password manager put there stay pasteable but are never kept.
    if (PasteboardCapture::isConcealed(*contents))
        return;
    const PasteboardCapture::Reading reading = PasteboardCapture::read(*contents, PasteboardCapture::Settings::current());
    if (reading.oversizedTextLength > 0)
        Q_EMIT copyTooLong(reading.oversizedTextLength);
    const std::optional<CapturedCopy>& copy = reading.copy;
    if (!copy)
        return;
    auto sourceContext = FocusManager::shared().makeSourceContext(*contents);
    // Even a copy that needs no preparation joins the queue while others are pending, or it would
    // be recorded ahead of copies made before it.
    if (copy->needsPreparation() || !m_pendingCaptures.empty())
        prepareCapture(*copy, std::move(sourceContext), preserveExistingSource);
    else
        recordCapture(copy->item(), sourceContext, preserveExistingSource);
}

// A finished read no longer counts, even while it waits in the queue behind an older capture.
bool ClipboardManager::isReadingAnotherProgram() const
{
    return std::any_of(m_pendingCaptures.begin(), m_pendingCaptures.end(),
                       [](const PendingCapture& capture) { return capture.readsAnotherProgram && !capture.done; });
}

void ClipboardManager::awaitFocus(OtherProgramsCopy copy)
{
    m_copyAwaitingFocus = std::move(copy);
    // The copy comes from the program that had the focus when it was made; word that the focus
    // moved there just before may reach this program after the copy.
    FocusManager::shared().afterPendingFocusChanges([self = QPointer<ClipboardManager>(this)] {
        if (self)
            self->readCopyAwaitingFocus();
    });
}

// Called by the focus callback and by finishPendingCaptures(). Whichever comes first takes the
// copy out, and the other finds nothing to do.
void ClipboardManager::readCopyAwaitingFocus()
{
    if (!m_copyAwaitingFocus)
        return;
    OtherProgramsCopy copy = std::move(*m_copyAwaitingFocus);
    m_copyAwaitingFocus.reset();
    readCapture(std::move(copy.contents), copy.preserveExistingSource);
}

void ClipboardManager::recordCapture(const std::optional<ClipboardItem>& item,
                                     const std::optional<ClipboardSourceContext>& sourceContext, bool preserveExistingSource)
{
    if (!item)
        return;
    const auto program = sourceContext ? sourceContext->bundleIdentifier : std::nullopt;
    qCDebug(lcHistory) << "A copy from" << program.value_or(QStringLiteral("no known program"));
    // Recording makes this copy the newest entry, which would write it back to the pasteboard it
    // came from. The flag holds that back through all the steps of addOrBump().
    m_shouldSuppressTopItemClipboardSync = true;
    addOrBump(*item, sourceContext, preserveExistingSource, false);
    m_shouldSuppressTopItemClipboardSync = false;
}

void ClipboardManager::prepareCapture(const CapturedCopy& copy, std::optional<ClipboardSourceContext> sourceContext,
                                      bool preserveExistingSource)
{
    queueCapture(Platform::utilityPool(), [copy, sourceContext = std::move(sourceContext)] {
        return PreparedCapture { copy.prepared(), sourceContext };
    }, preserveExistingSource, false);
}

void ClipboardManager::readCapture(std::shared_ptr<const PasteboardContents> contents, bool preserveExistingSource)
{
    // Settings and focus source are taken here, so the worker uses those of the moment the read
    // was queued, whatever changes before it runs.
    const PasteboardCapture::Settings settings = PasteboardCapture::Settings::current();
    const FocusManager::CopySource source = FocusManager::shared().copySource();
    // A concealed or unusable copy still returns a result, so that its place in the queue is
    // cleared and later captures can be recorded.
    queueCapture(Platform::readingPool(), [contents = std::move(contents), settings, source]() -> PreparedCapture {
        // Secrets that a password manager put there stay pasteable but are never kept.
        if (PasteboardCapture::isConcealed(*contents))
            return {};
        const PasteboardCapture::Reading reading = PasteboardCapture::read(*contents, settings);
        if (!reading.copy)
            return { std::nullopt, std::nullopt, reading.oversizedTextLength };
        return { reading.copy->prepared(), FocusManager::sourceContext(source, *contents) };
    }, preserveExistingSource, true);
}

void ClipboardManager::queueCapture(QThreadPool& pool, std::function<PreparedCapture()> work, bool preserveExistingSource,
                                    bool readsAnotherProgram)
{
    // Identifies the capture when its worker reports back, as its position in the queue may have
    // changed by then.
    const quint64 serial = m_nextCaptureSerial++;
    Scheduler* main = &Platform::mainScheduler();
    QPointer<ClipboardManager> self(this);
    // The pool says when it is done through the main scheduler; the result is taken from the
    // future, which is finished by then or a moment later.
    QFuture<PreparedCapture> capture = QtConcurrent::run(&pool, [work = std::move(work), main, self, serial] {
        PreparedCapture result = work();
        main->post([self, serial] {
            if (self)
                self->capturePrepared(serial);
        });
        return result;
    });
    if (m_pendingCaptures.empty())
        markPendingCaptures(true);
    // The worker may have posted its message already, but that runs in a later turn of the event
    // loop, when this entry is in the queue.
    m_pendingCaptures.push_back({ serial, std::move(capture), preserveExistingSource, readsAnotherProgram, false });
}

// A serial no longer in the queue belongs to a capture that finishPendingCaptures() recorded
// before this message arrived; nothing is marked for it.
void ClipboardManager::capturePrepared(quint64 serial)
{
    bool readAnotherProgram = false;
    for (PendingCapture& capture : m_pendingCaptures) {
        if (capture.serial == serial) {
            capture.done = true;
            readAnotherProgram = capture.readsAnotherProgram;
        }
    }
    recordPreparedCaptures();
    if (readAnotherProgram)
        queuePoll();
}

void ClipboardManager::recordPreparedCaptures()
{
    bool recorded = false;
    // Records from the front only, which keeps the order of copying. If the second of three
    // captures finishes first, it waits; once the first is done both are recorded, and the third
    // stays queued.
    while (!m_pendingCaptures.empty() && m_pendingCaptures.front().done) {
        // Taken off the queue before it is recorded, so that code run by the signals does not find
        // it there again.
        const PendingCapture pending = std::move(m_pendingCaptures.front());
        m_pendingCaptures.pop_front();
        const PreparedCapture capture = pending.capture.result();
        if (capture.oversizedTextLength > 0)
            Q_EMIT copyTooLong(capture.oversizedTextLength);
        if (capture.copy)
            recordCapture(capture.copy->item(), capture.sourceContext, pending.preserveExistingSource);
        recorded = true;
    }
    if (!m_pendingCaptures.empty())
        return;
    // Reached only when the queue is empty, so a run that ends earlier leaves the marker for the
    // next startMonitoring().
    markPendingCaptures(false);
    // A prepared copy (a decoded image, its encoding) passed through far more memory than it keeps.
    if (recorded)
        Platform::releaseFreeMemoryWhenQuiet();
}

// Blocks until the pending captures are recorded. A copy still waiting for the focus is queued
// first, so that the loop waits for it as well.
void ClipboardManager::finishPendingCaptures()
{
    readCopyAwaitingFocus();
    for (PendingCapture& capture : m_pendingCaptures) {
        capture.capture.waitForFinished();
        capture.done = true;
    }
    recordPreparedCaptures();
}

QString ClipboardManager::pendingCaptureMarker()
{
    return Directories::appDataFolder() + QLatin1String("/capture-pending");
}

void ClipboardManager::markPendingCaptures(bool pending)
{
    // Only a history that outlives the run has something to come back to.
    if (!m_context)
        return;
    if (!pending) {
        QFile::remove(pendingCaptureMarker());
        return;
    }
    // Only the existence of the file counts, so nothing is written into it. If it cannot be
    // created, the capture goes on without it.
    QFile marker(pendingCaptureMarker());
    if (!marker.open(QIODevice::WriteOnly, PrivateFiles::fileMode))
        qCWarning(lcHistory) << "The mark of a copy being prepared could not be written:" << marker.errorString();
}
