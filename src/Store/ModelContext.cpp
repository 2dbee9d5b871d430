#include "ModelContext.h"

#include "Platform/Logging.h"
#include "Platform/Platform.h"
#include "ModelSql.h"
#include "ModelStoreError.h"
#include "SqliteDatabase.h"
#include "SqliteError.h"
#include "SqliteTransaction.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

namespace {

using ModelSql::AttributeMask;

// So many records let go at once, say a whole history after its load, free tens of megabytes in
// small blocks between blocks still in use; the allocator would keep those pages from the system.
constexpr std::size_t manyRecords = 1000;

// A record this context knows, with the values it last read from or wrote to the store.
// `stored` is null while the record is only a pending insert.
struct Tracked {
    std::shared_ptr<void> record;
    std::shared_ptr<void> stored;
};

AttributeMask changedAttributes(const ModelEntityBase& entity, const Tracked& tracked)
{
    AttributeMask mask = 0;
    const auto& attributes = entity.attributes();
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (!attributes[i].equal(tracked.record.get(), tracked.stored.get()))
            mask |= AttributeMask(1) << i;
    }
    return mask;
}

// Takes the stored values of the attributes this context has not changed.
void refresh(const ModelEntityBase& entity, Tracked& tracked, std::shared_ptr<void> fresh)
{
    for (const ModelAttribute& attribute : entity.attributes()) {
        if (attribute.equal(tracked.record.get(), tracked.stored.get()))
            attribute.assign(tracked.record.get(), fresh.get());
    }
    tracked.stored = std::move(fresh);
}

} // namespace

struct ModelContext::EntityState {
    explicit EntityState(const ModelEntityBase& described)
        : entity(&described)
        , blank(described.create())
        , upsertSql(ModelSql::upsert(described))
        , removeSql(ModelSql::remove(described))
    {
    }

    const ModelEntityBase* entity;
    const std::shared_ptr<void> blank;  // every attribute at its initial value
    QHash<QUuid, Tracked> records;
    std::vector<QUuid> inserted;  // pending inserts, in the order they were made
    QSet<QUuid> deleted;          // pending deletes
    // Records handed to a caller since they were last compared: only these can have changed, and
    // only these and the pending inserts are kept. A record the context alone holds is let go once
    // a save has compared it.
    QSet<QUuid> touched;
    const QByteArray upsertSql;
    const QByteArray removeSql;
    QHash<AttributeMask, QByteArray> updateSql;

    struct Update {
        QUuid id;
        AttributeMask attributes;
    };

    std::vector<Update> updates() const
    {
        std::vector<Update> result;
        for (const QUuid& id : touched) {
            const auto it = records.constFind(id);
            if (it == records.cend() || !it->stored)
                continue;
            if (const AttributeMask mask = changedAttributes(*entity, *it))
                result.push_back({ id, mask });
        }
        return result;
    }

    bool hasPendingInsertsOrDeletes() const { return !inserted.empty() || !deleted.isEmpty(); }

    // Whether the save takes text or data out of the store: deleted records, or stored text and
    // data that changes replace.
    bool replacesStoredText(const std::vector<Update>& changes) const
    {
        if (!deleted.isEmpty())
            return true;
        const auto& attributes = entity->attributes();
        for (const Update& change : changes) {
            const void* stored = records.constFind(change.id)->stored.get();
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                if ((change.attributes & (AttributeMask(1) << i)) && holdsText(attributes[i])
                    && !attributes[i].equal(stored, blank.get()))
                    return true;
            }
        }
        return false;
    }

    static bool holdsText(const ModelAttribute& attribute)
    {
        return attribute.sqlType == "TEXT" || attribute.sqlType == "BLOB";
    }

    void write(SqliteDatabase& db, const std::vector<Update>& changes)
    {
        const auto& attributes = entity->attributes();
        for (const QUuid& id : deleted) {
            SqliteStatement& statement = db.statement(removeSql);
            ModelValue<QUuid>::bind(statement, 0, id);
            statement.run();
        }
        for (const QUuid& id : inserted) {
            SqliteStatement& statement = db.statement(upsertSql);
            for (std::size_t i = 0; i < attributes.size(); ++i)
                attributes[i].bind(statement, int(i), records[id].record.get());
            statement.run();
        }
        for (const Update& change : changes) {
            auto sql = updateSql.find(change.attributes);
            if (sql == updateSql.end())
                sql = updateSql.insert(change.attributes, ModelSql::update(*entity, change.attributes));
            SqliteStatement& statement = db.statement(*sql);
            const void* record = records[change.id].record.get();
            int parameter = 0;
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                if (change.attributes & (AttributeMask(1) << i))
                    attributes[i].bind(statement, parameter++, record);
            }
            ModelValue<QUuid>::bind(statement, parameter, change.id);
            statement.run();
        }
    }

    void didWrite(const std::vector<Update>& changes)
    {
        deleted.clear();
        for (const QUuid& id : inserted)
            remember(records[id]);
        inserted.clear();
        for (const Update& change : changes)
            remember(records[change.id]);
    }

    void remember(Tracked& tracked) { tracked.stored = entity->copy(tracked.record.get()); }

    // Once every record holds its stored values again (after a save, or its rollback): what nobody
    // else holds cannot change any more, so the context lets it go; a later fetch reads it anew.
    void releaseUnheld()
    {
        touched.removeIf([this](const QUuid& id) {
            const auto it = records.constFind(id);
            if (it == records.cend())
                return true;
            if (it->record.use_count() != 1)
                return false;
            if (it->stored)
                records.erase(it);
            return true;
        });
        squeeze();
    }

    bool releaseIfUnchanged(const QUuid& id)
    {
        const auto it = records.constFind(id);
        if (it == records.cend() || !it->stored || it->record.use_count() != 1 || changedAttributes(*entity, *it))
            return false;
        records.erase(it);
        touched.remove(id);
        return true;
    }

    // A full history read once must not leave its tables' room behind; small tables keep theirs,
    // or every save would rebuild them.
    void squeeze()
    {
        squeezeIfMostlyEmpty(records);
        squeezeIfMostlyEmpty(touched);
    }

    template<typename Table>
    static void squeezeIfMostlyEmpty(Table& table)
    {
        if (table.capacity() >= qsizetype(manyRecords) && table.size() < table.capacity() / 4)
            table.squeeze();
    }

    // Back to what the store holds: changed records take their stored values again, pending
    // inserts are forgotten and pending deletes dropped (a later fetch reads those records anew).
    void rollback()
    {
        for (auto it = records.begin(); it != records.end();) {
            if (!it->stored) {
                it = records.erase(it);
                continue;
            }
            for (const ModelAttribute& attribute : entity->attributes())
                attribute.assign(it->record.get(), it->stored.get());
            ++it;
        }
        inserted.clear();
        deleted.clear();
    }

    void forgetPendingInsert(const QUuid& id)
    {
        inserted.erase(std::remove(inserted.begin(), inserted.end(), id), inserted.end());
    }
};

ModelContext::ModelContext(std::shared_ptr<ModelContainer> container)
    : m_container(std::move(container))
{
}

ModelContext::~ModelContext() = default;

ModelContext::EntityState& ModelContext::state(const ModelEntityBase& entity)
{
    for (const auto& state : m_states) {
        if (state->entity == &entity)
            return *state;
    }
    if (!m_container->schema().contains(entity))
        throw std::logic_error("the store's schema has no " + entity.name().toStdString());
    m_states.push_back(std::make_unique<EntityState>(entity));
    return *m_states.back();
}

void ModelContext::insertRecord(const ModelEntityBase& entity, std::shared_ptr<void> record)
{
    EntityState& records = state(entity);
    const QUuid id = entity.id(record.get());
    const auto known = records.records.constFind(id);
    if (known != records.records.cend() && known->record == record && !records.deleted.contains(id))
        return;
    records.deleted.remove(id);
    // Written whole at the next save, replacing a stored record of the same id.
    if (known != records.records.cend() && !known->stored)
        records.forgetPendingInsert(id);
    records.records.insert(id, Tracked { std::move(record), nullptr });
    records.inserted.push_back(id);
    records.touched.insert(id);
}

void ModelContext::removeRecord(const ModelEntityBase& entity, const void* record)
{
    EntityState& records = state(entity);
    const QUuid id = entity.id(record);
    const auto known = records.records.constFind(id);
    if (known != records.records.cend() && !known->stored)
        records.forgetPendingInsert(id);
    records.records.remove(id);
    records.touched.remove(id);
    records.deleted.insert(id);
}

void ModelContext::removeAllRecords(const ModelEntityBase& entity)
{
    EntityState& records = state(entity);
    if (m_container->takeInjectedFetchFailure())
        throw ModelStoreError(ModelStoreError::Kind::Unavailable, "the records could not be read");
    QSet<QUuid> stored;
    try {
        SqliteStatement& query = m_container->database().statement(ModelSql::selectIds(entity));
        const auto done = qScopeGuard([&] { query.reset(); });
        while (query.step())
            stored.insert(ModelValue<QUuid>::read(query, 0));
    } catch (const SqliteError& error) {
        throw ModelStoreError::fromSqlite(error);
    }
    for (auto it = records.records.cbegin(); it != records.records.cend(); ++it)
        records.deleted.insert(it.key());
    records.deleted.unite(stored);
    records.records.clear();
    records.inserted.clear();
    records.touched.clear();
}

std::vector<std::shared_ptr<void>> ModelContext::fetchRecords(const ModelEntityBase& entity, const ModelQuery& query)
{
    std::vector<std::shared_ptr<void>> found;
    visitRecords(entity, query.filter, [&](const std::shared_ptr<void>& record) { found.push_back(record); });
    if (query.sort) {
        const ModelAttribute& attribute = entity.attributes()[query.sort->attribute];
        const bool reverse = query.sort->order == SortOrder::Reverse;
        std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
            return reverse ? attribute.less(b.get(), a.get()) : attribute.less(a.get(), b.get());
        });
    }
    return found;
}

void ModelContext::eachRecord(const ModelEntityBase& entity, const ModelQuery& query, const RecordVisitor& visit)
{
    EntityState& records = state(entity);
    std::size_t released = 0;
    visitRecords(entity, query.filter, [&](std::shared_ptr<void> record) {
        const QUuid id = entity.id(record.get());
        visit(record);
        record.reset();
        released += records.releaseIfUnchanged(id) ? 1 : 0;
    });
    records.squeeze();
    if (released >= manyRecords)
        Platform::releaseFreeMemory();
}

void ModelContext::visitRecords(const ModelEntityBase& entity, const std::optional<ModelQuery::Filter>& filter,
                                 const RecordVisitor& visit)
{
    EntityState& records = state(entity);
    if (m_container->takeInjectedFetchFailure())
        throw ModelStoreError(ModelStoreError::Kind::Unavailable, "the records could not be read");

    const auto matches = [&](const std::shared_ptr<void>& record) { return !filter || filter->matches(record.get()); };
    QSet<QUuid> seen;
    try {
        SqliteStatement& rows = m_container->database().statement(ModelSql::select(entity, filter ? filter->attribute : -1));
        const auto done = qScopeGuard([&] { rows.reset(); });
        if (filter)
            filter->bindValue(rows, 0);
        const auto& attributes = entity.attributes();
        while (rows.step()) {
            std::shared_ptr<void> fresh = entity.create();
            for (std::size_t i = 0; i < attributes.size(); ++i)
                attributes[i].read(rows, int(i), fresh.get());
            const QUuid id = entity.id(fresh.get());
            if (id.isNull() || records.deleted.contains(id))
                continue;
            auto known = records.records.find(id);
            if (known == records.records.end()) {
                if (!matches(fresh))
                    continue;
                // Moved in, so a visit's end can let the record go.
                std::shared_ptr<void> stored = entity.copy(fresh.get());
                known = records.records.insert(id, Tracked { std::move(fresh), std::move(stored) });
            } else if (known->stored) {
                refresh(entity, *known, std::move(fresh));
            }
            seen.insert(id);
            if (matches(known->record)) {
                records.touched.insert(id);
                // Last use of `known`: the visit may let the record go.
                visit(std::shared_ptr<void>(known->record));
            }
        }
    } catch (const SqliteError& error) {
        throw ModelStoreError::fromSqlite(error);
    }

    // Pending inserts, and records whose filtered attribute has a pending change, are not in the
    // store as this context sees them. Gathered first: a visit may change the tables.
    std::vector<std::shared_ptr<void>> pending;
    for (const QUuid& id : records.inserted) {
        if (!seen.contains(id) && matches(records.records[id].record))
            pending.push_back(records.records[id].record);
    }
    if (filter && filter->attribute != 0) {
        const ModelAttribute& attribute = entity.attributes()[filter->attribute];
        for (auto it = records.records.cbegin(); it != records.records.cend(); ++it) {
            if (it->stored && !seen.contains(it.key()) && !attribute.equal(it->record.get(), it->stored.get())
                && matches(it->record))
                pending.push_back(it->record);
        }
    }
    for (std::shared_ptr<void>& record : pending)
        visit(std::move(record));
}

ModelContext::PendingChanges ModelContext::pendingChanges() const
{
    PendingChanges changes;
    for (const auto& state : m_states) {
        changes.inserts += int(state->inserted.size());
        changes.updates += int(state->updates().size());
        changes.deletes += int(state->deleted.size());
    }
    return changes;
}

bool ModelContext::hasChanges() const
{
    return std::any_of(m_states.begin(), m_states.end(), [](const auto& state) {
        return state->hasPendingInsertsOrDeletes() || !state->updates().empty();
    });
}

void ModelContext::save(LogTruncation truncation)
{
    if (m_container->takeInjectedSaveFailure()) {
        rollback();
        throw ModelStoreError(ModelStoreError::Kind::Unavailable, "the changes could not be saved");
    }

    std::vector<std::vector<EntityState::Update>> updates;
    bool anything = false;
    bool replacesStoredValues = false;
    for (const auto& state : m_states) {
        updates.push_back(state->updates());
        anything = anything || state->hasPendingInsertsOrDeletes() || !updates.back().empty();
        replacesStoredValues = replacesStoredValues || state->replacesStoredText(updates.back());
    }
    if (!anything) {
        releaseUnheld();
        return;
    }

    try {
        SqliteTransaction transaction(m_container->database());
        for (std::size_t i = 0; i < m_states.size(); ++i)
            m_states[i]->write(m_container->database(), updates[i]);
        transaction.commit();
    } catch (const SqliteError& error) {
        qCWarning(lcPlatform) << "A store save failed and was rolled back:" << error.what();
        rollback();
        throw ModelStoreError::fromSqlite(error);
    }
    for (std::size_t i = 0; i < m_states.size(); ++i)
        m_states[i]->didWrite(updates[i]);
    releaseUnheld();
    if (replacesStoredValues)
        truncateLog(truncation);
}

void ModelContext::truncateLog(LogTruncation truncation)
{
    if (truncation == LogTruncation::soon) {
        m_container->truncateLogSoon();
        return;
    }
    if (truncation == LogTruncation::whenQuiet) {
        m_container->truncateLogWhenQuiet();
        return;
    }
    // The save stands; a log another connection still reads is emptied by a later save.
    try {
        m_container->truncateLog();
    } catch (const SqliteError&) {
    }
}

void ModelContext::rollback()
{
    for (const auto& state : m_states)
        state->rollback();
    releaseUnheld();
}

void ModelContext::releaseUnheld()
{
    for (const auto& state : m_states)
        state->releaseUnheld();
}
