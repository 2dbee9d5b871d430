#pragma once

#include "CapturedCopy.h"
#include "HistoryRows.h"
#include "Model/ClipboardItem.h"
#include "Model/ClipboardSourceContext.h"
#include "Platform/Clock.h"
#include "Store/ModelContext.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelContainer;
class PasteboardContents;
class QThreadPool;

struct ClipboardItemModel;

// The one owner of the clipboard history. It keeps the entries as parallel arrays, oldest first,
// and mirrors each entry into one record of the model store, the durable copy: a change reaches
// the arrays only after the store saved it, and a refused save is rolled back, leaving both as
// they were. A new copy is the exception: one the store refuses is kept in the arrays alone and
// written by a later save (`unsavedCopyCount`). Without a store the arrays are the only copy. It
// also watches the general pasteboard and records what other programs copy. Main thread only.
class ClipboardManager : public QObject {
    Q_OBJECT
public:
    static ClipboardManager& shared();
    // Tests install their own manager; null makes the next `shared()` create the real one.
    static void setShared(std::unique_ptr<ClipboardManager> manager);
    // Opens the app's store and reads its history on a worker, so that the rest of the start
    // runs meanwhile; the first `shared()` takes the result, waiting for it if need be. Called
    // once, before anything else opens the store.
    static void startLoadingShared();
    // Whether that read is still under way.
    static bool isLoadingShared();

    // Loads the history of `container` (none: memory only). The sweep of image files that no entry
    // owns runs only when `sweepOrphanedImages` is set: on a store that opened as it was, never on
    // a fresh or stand-in store whose missing entries still own files elsewhere.
    ClipboardManager(const std::shared_ptr<ModelContainer>& container, bool sweepOrphanedImages);
    struct Loaded {
        HistoryRows rows;
        // Records were repaired or removed: the context holds changes to save.
        bool changed = false;
    };
    // Reads the history through `context`, on any thread while no other uses the context.
    // Throws ModelStoreError.
    static Loaded read(ModelContext& context);
    // Takes a history read (on a worker) through `context`.
    ClipboardManager(std::unique_ptr<ModelContext> context, Loaded loaded, bool sweepOrphanedImages);
    ~ClipboardManager() override;

    const std::deque<ClipboardItem>& history() const { return m_rows.items(); }
    const std::deque<TimePoint>& historyDates() const { return m_rows.dates(); }
    const std::vector<bool>& historyPinnedStates() const { return m_rows.pinnedStates(); }
    const QStringList& historyNotes() const { return m_rows.notes(); }
    const std::deque<SharedSourceContext>& historySourceContexts() const { return m_rows.sourceContexts(); }
    const std::deque<QUuid>& modelIDs() const { return m_rows.ids(); }

    // The pasteboard's change count last seen by the watcher or made by a write of our own. Code
    // that writes the pasteboard and does not want the write recorded sets it right after.
    qint64 lastChangeCount() const { return m_lastChangeCount; }
    void setLastChangeCount(qint64 count) { m_lastChangeCount = count; }
    // Set right before a write whose equal entry should keep its source details.
    bool shouldPreserveExistingSourceOnNextChange() const { return m_shouldPreserveExistingSourceOnNextChange; }
    void setShouldPreserveExistingSourceOnNextChange(bool preserve) { m_shouldPreserveExistingSourceOnNextChange = preserve; }

    // Watches the pasteboard: each change queues one poll on the main thread, and changes that
    // come before it runs are taken in by that one poll. Nothing runs while the pasteboard stays
    // as it is. What is on it now is never recorded, unless the last run ended while a copy was
    // still being prepared: that copy may still be there.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return m_monitoring; }
    // Holds the watcher while another part of the program borrows the pasteboard (the capture's
    // synthetic copy): no poll runs, not even one already queued. Resuming keeps the change count
    // last seen and queues a poll, which records what the pasteboard holds then if its count moved.
    void suspendMonitoring();
    void resumeMonitoring();
    // One poll: records the pasteboard's contents when its change count moved; another program's
    // once the moves of the focus told before are known (FocusManager), for its source. A copy whose
    // entry takes work (an image to encode and write, rich text to read, a long text to hash) is
    // prepared in the utility pool and recorded when ready; copies are recorded in their order.
    // Another program's contents are read and prepared in the reading pool, within each flavour's
    // deadline; changes made meanwhile are taken in by one poll when that read ends.
    void checkForChanges();
    // Waits for the copies still being prepared and records them (at quit), one still waiting
    // for the focus with its source as known now.
    void finishPendingCaptures();
    bool hasPendingCaptures() const { return !m_pendingCaptures.empty() || m_copyAwaitingFocus; }

    // Records a capture, or moves its equal entry to the newest end. The index of the entry;
    // none when the history limit removed it at once, or when the store refused to move an
    // equal entry. A new copy the store refuses (busy, locked, full) is kept in memory.
    std::optional<int> addOrBump(const ClipboardItem& item, const std::optional<ClipboardSourceContext>& sourceContext,
                                 bool preserveExistingSource, bool forceInsert);
    void enforceHistoryLimit();
    bool removeItem(int index);
    // Both also remove the damaged stores set aside earlier, which hold the history as it was.
    bool clearUnpinned();
    bool clearAll();
    void deleteRows(const std::vector<int>& indices);

    // Pins or unpins the entries; unpinning trims the history at once.
    bool setPinned(bool pinned, const std::vector<int>& indices);
    // A note of only blanks removes the note; any other is kept as written.
    bool setNote(const QString& note, int index);
    // Appends the sources' notes to the target's, each after `noteSeparator`.
    void mergeNotes(int target, const std::vector<int>& sources);
    // Rewrites a text entry as plain text; equal text entries are absorbed (their notes kept) and
    // the entry then moves to the newest end. The entry's new index; none for an image entry.
    std::optional<int> updateItemText(int index, const QString& text);
    // The oldest text entry with exactly this text, other than `excluding`.
    std::optional<int> indexOfText(const QString& text, int excluding);
    // Moves the entries equal to the given ones to the newest end, in the given order, dated
    // now and a microsecond apart.
    void reorderHistory(const std::vector<ClipboardItem>& items, bool syncPasteboard);

    static const QString& noteSeparator();

    // Copies kept in memory only because the store refused them (busy, locked, disk full). Every
    // later save writes them too, and one is tried every `unsavedRetryInterval` until one succeeds.
    int unsavedCopyCount() const { return int(m_unsaved.size()); }
    // Tries to write the unsaved copies now (at quit); true when none is left.
    bool saveUnsavedCopies();
    static constexpr std::chrono::seconds unsavedRetryInterval { 5 };

    void writeToPasteboard(const ClipboardItem& item);
    void syncTopItemToPasteboard();
    void loadHistory();
    std::shared_ptr<ClipboardItemModel> fetchModel(const QUuid& id);

Q_SIGNALS:
    void historyPinnedStatesChanged();
    void historyNotesChanged();
    void historySourceContextsChanged();
    void historyChanged();
    void unsavedCopyCountChanged();
    // A copied text was not recorded: it has `characters` UTF-16 characters, more than
    // PasteboardCapture::maxTextCharacters. Once per copy.
    void copyTooLong(qsizetype characters);

private:
    // A copy with its work done, and where it came from; no copy when the contents gave none.
    struct PreparedCapture {
        std::optional<CapturedCopy> copy;
        std::optional<ClipboardSourceContext> sourceContext;
        // As PasteboardCapture::Reading has it, told on the main thread.
        qsizetype oversizedTextLength = 0;
    };
    struct PendingCapture {
        quint64 serial = 0;
        QFuture<PreparedCapture> capture;
        bool preserveExistingSource = false;
        // Read from another program, which the next poll waits for.
        bool readsAnotherProgram = false;
        bool done = false;
    };

    // Another program's contents as they stood at a change, to read off the main thread.
    struct OtherProgramsCopy {
        std::shared_ptr<const PasteboardContents> contents;
        bool preserveExistingSource = false;
    };

    // Queues one poll unless one is queued already.
    void queuePoll();
    // Holds the copy until the moves of the focus told before it are known, then reads it.
    void awaitFocus(OtherProgramsCopy copy);
    void readCopyAwaitingFocus();
    // Whether another program's contents are being read.
    bool isReadingAnotherProgram() const;
    void prepareCapture(const CapturedCopy& copy, std::optional<ClipboardSourceContext> sourceContext,
                        bool preserveExistingSource);
    void readCapture(std::shared_ptr<const PasteboardContents> contents, bool preserveExistingSource);
    // Runs `work` in `pool`, and records its copy in order once it is done.
    void queueCapture(QThreadPool& pool, std::function<PreparedCapture()> work, bool preserveExistingSource,
                      bool readsAnotherProgram);
    void capturePrepared(quint64 serial);
    void recordPreparedCaptures();
    void recordCapture(const std::optional<ClipboardItem>& item, const std::optional<ClipboardSourceContext>& sourceContext,
                       bool preserveExistingSource);
    // A file beside the store says that a copy was being prepared: the next start records what
    // the pasteboard then holds.
    static QString pendingCaptureMarker();
    void markPendingCaptures(bool pending);

    std::optional<int> addNewEntry(const ClipboardItem& item, const std::optional<ClipboardSourceContext>& sourceContext);
    std::optional<int> bumpEntry(int index, const ClipboardItem& capture, const std::optional<ClipboardSourceContext>& sourceContext);
    std::optional<ClipboardItem> mergedRichTextItem(const ClipboardItem& stored, const ClipboardItem& capture) const;
    void discardDuplicateImageFile(const ClipboardItem& capture, const ClipboardItem& stored) const;
    // No `item` or a null `sourceContext` keeps the entry's own.
    void moveToNewest(int index, const std::optional<ClipboardItem>& item, const SharedSourceContext& sourceContext);
    // The context as the arrays keep it: an equal one of the newest entry or of the entry at
    // `entry` (a re-copy), so that copies from one place share one value.
    SharedSourceContext sharedSourceContext(const std::optional<ClipboardSourceContext>& context,
                                            std::optional<int> entry = std::nullopt) const;
    void appendRow(HistoryRows::Row row);
    void applyMirrorRecords(std::vector<HistoryRows::Row> records);
    void publishAll();

    enum class MissingRecord { Skip, Reload };
    // The entries that the history limit removes, oldest unpinned first, once `added` unpinned
    // entries are appended (their indices follow the present ones).
    std::vector<int> indicesOverLimit(std::size_t added) const;
    std::vector<QUrl> imageFiles(const std::vector<int>& indices) const;
    // Deletes the entries' records in the context, unsaved. A missing record is skipped, or with
    // Reload reloads the history and gives false.
    bool removeRecords(const std::vector<int>& indices, MissingRecord missing);
    bool removeEntries(const std::vector<int>& indices, MissingRecord missing);
    void removeRows(const std::vector<int>& indices);
    void clearArrays();
    // Images restored without a hash get the hash of their file, read on the utility pool: the
    // load reads no file. The entry then holds an equal image that carries it, and so does its record.
    void hashUnhashedImages();
    void storeImageHash(const QUuid& id, const QUrl& file, const QString& sha256);
    void cleanupOrphanImageFiles();
    void deleteImageFiles(const std::vector<QUrl>& urls) const;
    // A save leaves erasing what it removed to the store's worker: a moment later, or for a
    // capture once copies stop for a while. Writes the unsaved copies too.
    bool save(ModelContext::LogTruncation truncation = ModelContext::LogTruncation::soon);
    // Puts the unsaved copies' records into the context (once after each failed save), so that
    // fetches find them and the next save writes them.
    void stageUnsavedCopies();
    void keepUnsaved(const QUuid& id);
    void scheduleUnsavedRetry();

    HistoryRows m_rows;
    std::unique_ptr<ModelContext> m_context;
    QMetaObject::Connection m_pasteboardChanges;
    bool m_monitoring = false;
    bool m_pollQueued = false;
    qint64 m_lastChangeCount = 0;
    bool m_suspended = false;
    bool m_shouldPreserveExistingSourceOnNextChange = false;
    bool m_shouldSuppressTopItemClipboardSync = false;
    std::optional<OtherProgramsCopy> m_copyAwaitingFocus;
    std::deque<PendingCapture> m_pendingCaptures;
    quint64 m_nextCaptureSerial = 0;
    std::vector<QUuid> m_unsaved;
    bool m_unsavedStaged = false;
    bool m_retryScheduled = false;
};
