#pragma once

#include <QStringList>

// A selection's list of result versions as the caches keep it, oldest first.
namespace ResultVersionList {

// The versions without the empty ones.
QStringList withoutEmpty(QStringList versions);
// The newest `limit` versions.
QStringList newest(const QStringList& versions, qsizetype limit);

} // namespace ResultVersionList
