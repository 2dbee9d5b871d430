/*
 * Drops empty versions and cuts lists to their newest ones, leaving the caller's list unchanged.
 */
#include "ResultVersionList.h"

#include <algorithm>

QStringList ResultVersionList::withoutEmpty(QStringList versions)
{
    versions.removeIf([](const QString& version) { return version.isEmpty(); });
    return versions;
}

QStringList ResultVersionList::newest(const QStringList& versions, qsizetype limit)
{
    // 5 versions with a limit of 3 start at index 2; a shorter list is kept whole.
    return versions.mid(std::max<qsizetype>(0, versions.size() - limit));
}
