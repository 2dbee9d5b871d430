#pragma once

#include "FetchDescriptor.h"
#include "ModelContainer.h"

#include <functional>
#include <memory>
#include <vector>

// A unit of work on a model store, one per user of the store. Records are shared objects that
// callers change in place. Inserts, changes and deletes collect here and `save()` writes them in
// one transaction; a failed save rolls all of them back, so the context holds what the store
// holds and a later save never writes what the failed one was about. Fetches see the
// pending inserts and changes and hide the pending deletes. A save writes only the attributes that
// differ from what this context last read or wrote, so contexts that change different attributes of
// one record never undo each other; it compares only the records handed out since their last
// comparison, or still held by a caller, so its cost follows the change and not the store's size.
// The context keeps only those records and the pending inserts: a record nobody else holds and with
// nothing unsaved is let go (with its stored values) and read anew by a later fetch, while a record a
// caller holds stays the one every fetch returns.
// A record's id must not change once it is inserted or fetched.
// Failures throw ModelStoreError. Main thread only, but for a first read on a worker that hands
// the context (and its container) over to the main thread.
class ModelContext {
public:
    explicit ModelContext(std::shared_ptr<ModelContainer> container);
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    const std::shared_ptr<ModelContainer>& container() const { return m_container; }

    template<typename Record>
    void insert(const std::shared_ptr<Record>& record)
    {
        insertRecord(entity<Record>(), record);
    }

    template<typename Record>
    void remove(const std::shared_ptr<Record>& record)
    {
        removeRecord(entity<Record>(), record.get());
    }

    // Deletes every record of the type, stored or pending.
    template<typename Record>
    void removeAll()
    {
        removeAllRecords(entity<Record>());
    }

    template<typename Record>
    std::vector<std::shared_ptr<Record>> fetch(const FetchDescriptor<Record>& descriptor = {})
    {
        std::vector<std::shared_ptr<Record>> records;
        for (std::shared_ptr<void>& record : fetchRecords(entity<Record>(), descriptor.query()))
            records.push_back(std::static_pointer_cast<Record>(std::move(record)));
        return records;
    }

    // Reads every record the descriptor finds one at a time, in no set order (its sort is not
    // applied), for a caller that turns a whole table into a form of its own: a record the visit
    // neither keeps nor changes is let go as soon as it returns, so the table is never in memory
    // whole. The visit may change or remove the record, but must not fetch or save.
    template<typename Record>
    void fetchEach(const FetchDescriptor<Record>& descriptor,
                   const std::type_identity_t<std::function<void(std::shared_ptr<Record>)>>& visit)
    {
        eachRecord(entity<Record>(), descriptor.query(),
                   [&](std::shared_ptr<void> record) { visit(std::static_pointer_cast<Record>(std::move(record))); });
    }

    // The first record the descriptor finds, or null.
    template<typename Record>
    std::shared_ptr<Record> fetchFirst(const FetchDescriptor<Record>& descriptor)
    {
        auto records = fetch(descriptor);
        return records.empty() ? nullptr : records.front();
    }

    // How many records the next save inserts, updates and deletes.
    struct PendingChanges {
        int inserts = 0;
        int updates = 0;
        int deletes = 0;
        friend bool operator==(const PendingChanges&, const PendingChanges&) = default;
    };
    PendingChanges pendingChanges() const;
    bool hasChanges() const;
    // Writes every pending change; on failure rolls them back (changed records take their stored
    // values again) and throws.
    // A save that deletes records or replaces stored text or data has them erased from the store's
    // files (ModelContainer::truncateLog): at once, or on a worker soon or once the store is
    // quiet, so the save costs one commit. Replaced dates and flags, and text where there was
    // none, leave nothing to erase.
    enum class LogTruncation { atOnce, soon, whenQuiet };
    void save(LogTruncation truncation = LogTruncation::atOnce);

private:
    struct EntityState;

    template<typename Record>
    const ModelEntityBase& entity() const
    {
        return ModelEntity<Record>::entity();
    }

    EntityState& state(const ModelEntityBase& entity);
    void insertRecord(const ModelEntityBase& entity, std::shared_ptr<void> record);
    void removeRecord(const ModelEntityBase& entity, const void* record);
    void removeAllRecords(const ModelEntityBase& entity);
    using RecordVisitor = std::function<void(std::shared_ptr<void>)>;
    std::vector<std::shared_ptr<void>> fetchRecords(const ModelEntityBase& entity, const ModelQuery& query);
    void eachRecord(const ModelEntityBase& entity, const ModelQuery& query, const RecordVisitor& visit);
    void visitRecords(const ModelEntityBase& entity, const std::optional<ModelQuery::Filter>& filter,
                      const RecordVisitor& visit);
    void rollback();
    void releaseUnheld();
    void truncateLog(LogTruncation truncation);

    std::shared_ptr<ModelContainer> m_container;
    std::vector<std::unique_ptr<EntityState>> m_states;
};
