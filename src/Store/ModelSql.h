#pragma once

#include <QByteArray>
#include <QtGlobal>

class ModelEntityBase;

// The SQL texts of a stored record type. Table and column names come from the type's
// description (plain names checked when it is built); values are always bound parameters.
namespace ModelSql {

// Bit i set: attribute i takes part.
using AttributeMask = quint64;

QByteArray createTable(const ModelEntityBase& entity);
// All attributes in order; with a filter attribute, one parameter it must equal (IS, so NULL matches NULL).
QByteArray select(const ModelEntityBase& entity, int filterAttribute = -1);
QByteArray selectIds(const ModelEntityBase& entity);
// All attributes as parameters; an existing record of the same id takes them all.
QByteArray upsert(const ModelEntityBase& entity);
// The attributes of the mask as parameters in order, then the id.
QByteArray update(const ModelEntityBase& entity, AttributeMask attributes);
QByteArray remove(const ModelEntityBase& entity);

} // namespace ModelSql
