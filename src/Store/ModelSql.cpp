/*
 * Builds the SQL text for one entity's table from its attribute list, leaving values as `?` for
 * the caller to bind. Columns follow the order of attributes(), which ModelContext relies on when
 * it binds and reads by index. Quoting escapes nothing; ModelEntityBase checks names beforehand.
 */
#include "ModelSql.h"

#include "ModelEntity.h"

namespace {

QByteArray quoted(const QByteArray& name)
{
    return '"' + name + '"';
}

QByteArray table(const ModelEntityBase& entity)
{
    return quoted(entity.name());
}

QByteArray idName(const ModelEntityBase& entity)
{
    return quoted(entity.attributes().front().name);
}

QByteArray joined(const ModelEntityBase& entity, const char* pattern)
{
    QByteArray list;
    for (const ModelAttribute& attribute : entity.attributes()) {
        if (!list.isEmpty())
            list += ", ";
        list += QByteArray(pattern).replace("%1", quoted(attribute.name));
    }
    return list;
}

} // namespace

namespace ModelSql {

QByteArray createTable(const ModelEntityBase& entity)
{
    QByteArray columns;
    for (const ModelAttribute& attribute : entity.attributes()) {
        // Still empty only for the first attribute, the id.
        const bool isId = columns.isEmpty();
        if (!isId)
            columns += ", ";
        columns += quoted(attribute.name) + ' ' + attribute.sqlType + (isId ? " PRIMARY KEY NOT NULL" : "");
    }
    return "CREATE TABLE " + table(entity) + " (" + columns + ')';
}

QByteArray select(const ModelEntityBase& entity, int filterAttribute)
{
    QByteArray sql = "SELECT " + joined(entity, "%1") + " FROM " + table(entity);
    // A negative index means no filter. IS, unlike =, also finds NULL rows when NULL is bound.
    if (filterAttribute >= 0)
        sql += " WHERE " + quoted(entity.attributes().at(filterAttribute).name) + " IS ?";
    return sql;
}

QByteArray selectIds(const ModelEntityBase& entity)
{
    return "SELECT " + idName(entity) + " FROM " + table(entity);
}

QByteArray upsert(const ModelEntityBase& entity)
{
    QByteArray parameters = "?";
    // Three attributes give "?, ?, ?".
    parameters += QByteArray(", ?").repeated(qsizetype(entity.attributes().size()) - 1);
    // `excluded` is the row that met the conflict, so a stored record with this id takes every new
    // value.
    return "INSERT INTO " + table(entity) + " (" + joined(entity, "%1") + ") VALUES (" + parameters
        + ") ON CONFLICT(" + idName(entity) + ") DO UPDATE SET " + joined(entity, "%1 = excluded.%1");
}

QByteArray update(const ModelEntityBase& entity, AttributeMask attributes)
{
    QByteArray assignments;
    for (std::size_t i = 0; i < entity.attributes().size(); ++i) {
        // Mask 0b110 sets the second and third attributes as parameters 0 and 1, and the id
        // follows as 2. A zero mask would leave SET empty; ModelContext passes only non-zero ones.
        if (!(attributes & (AttributeMask(1) << i)))
            continue;
        if (!assignments.isEmpty())
            assignments += ", ";
        assignments += quoted(entity.attributes()[i].name) + " = ?";
    }
    return "UPDATE " + table(entity) + " SET " + assignments + " WHERE " + idName(entity) + " = ?";
}

QByteArray remove(const ModelEntityBase& entity)
{
    return "DELETE FROM " + table(entity) + " WHERE " + idName(entity) + " = ?";
}

} // namespace ModelSql
