/*
 * Each path is worked out anew on every call and comes back cleaned; nothing is cached here and no
 * folder is created.
 */
#include "Directories.h"

#include "BuildInfo.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString fromEnvironment(const char* variable, const QString& fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // A relative value counts as unset: XDG_CACHE_HOME=cache gives the same folder as no value,
    // `.cache` below home.
    if (!value.isEmpty() && QFileInfo(value).isAbsolute())
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}

QString below(const QString& base)
{
    return base + QLatin1Char('/') + QLatin1String(Directories::appFolderName);
}

} // namespace

QString Directories::dataHome() { return fromEnvironment("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString Directories::cacheHome() { return fromEnvironment("XDG_CACHE_HOME", QStringLiteral(".cache")); }
QString Directories::configHome() { return fromEnvironment("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString Directories::tempFolder() { return QDir::cleanPath(QDir::tempPath()); }

QString Directories::appDataFolder() { return below(dataHome()); }
QString Directories::appCacheFolder() { return below(cacheHome()); }
QString Directories::appConfigFolder() { return below(configHome()); }

QString Directories::installedDataFolder()
{
    // The canonical path follows the /proc link to the real binary, and the section drops its last
    // part: /opt/q/bin/quorvel becomes /opt/q/bin.
    const QString binaryFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    return QDir::cleanPath(binaryFolder + QLatin1Char('/') + QLatin1String(BuildInfo::dataFolderFromBinary));
}
