/*
 * Answers the bundle keys from values fixed at build time and finds the running executable through
 * /proc.
 */
#include "BuildBundleInfo.h"

#include "BuildInfo.h"

#include <QFileInfo>

QVariant BuildBundleInfo::value(const QString& key) const
{
    if (key == QLatin1String(displayNameKey) || key == QLatin1String(nameKey))
        return QStringLiteral("Quorvel");
    if (key == QLatin1String(shortVersionKey))
        return QString::fromUtf8(BuildInfo::version);
    if (key == QLatin1String(buildDateKey))
        return QString::fromUtf8(BuildInfo::buildDate);
    // Text rather than a bool, so that BundleInfo::string() returns it too.
    if (key == QLatin1String(isDevKey))
        return BuildInfo::isDev ? QStringLiteral("YES") : QStringLiteral("NO");
    return {};
}

std::optional<QString> BuildBundleInfo::identifier() const
{
    return QString::fromLatin1(desktopFileId);
}

QString BuildBundleInfo::bundlePath() const
{
    // The link is resolved to the real path; empty when that fails.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
