#include "DesktopWorkspace.h"

#include "DesktopEntry.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace {

constexpr const char* desktopSuffix = ".desktop";

QStringList applicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// Changes whenever an applications folder appears, goes, or gains or loses an entry.
QStringList folderStamp()
{
    QStringList stamp;
    for (const QString& folder : applicationFolders()) {
        const QFileInfo info(folder);
        stamp << QStringLiteral("%1@%2#%3").arg(folder).arg(info.lastModified().toMSecsSinceEpoch()).arg(QDir(folder).count());
    }
    return stamp;
}

QString canonicalProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    const QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

QIcon pixmapsFolderIcon(const QString& name)
{
    for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (const char* suffix : { ".png", ".svg", ".xpm" }) {
            const QString file = base + QStringLiteral("/pixmaps/") + name + QLatin1String(suffix);
            if (QFileInfo::exists(file))
                return QIcon(file);
        }
    }
    return {};
}

QIcon themedIcon(const QString& name)
{
    if (name.isEmpty())
        return {};
    if (QDir::isAbsolutePath(name))
        return QFileInfo::exists(name) ? QIcon(name) : QIcon();
    const QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? pixmapsFolderIcon(name) : icon;
}

bool isThisProgram(const QString& canonicalPath)
{
    return qGuiApp && canonicalPath == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

} // namespace

QIcon DesktopWorkspace::iconForFile(const QString& path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    if (isThisProgram(canonical))
        return QGuiApplication::windowIcon();
    const QString entryPath = canonical.endsWith(QLatin1String(desktopSuffix))
        ? canonical
        : index().entriesByProgram.value(canonical);
    const auto entry = entryPath.isEmpty() ? std::nullopt : DesktopEntry::read(entryPath);
    return entry ? themedIcon(entry->icon) : QIcon();
}

std::optional<QString> DesktopWorkspace::urlForApplicationWithBundleIdentifier(const QString& identifier) const
{
    const QString id = identifier.endsWith(QLatin1String(desktopSuffix)) ? identifier : identifier + QLatin1String(desktopSuffix);
    const auto& entries = index().entriesById;
    const auto found = entries.constFind(id);
    if (found == entries.cend())
        return std::nullopt;
    return *found;
}

const DesktopWorkspace::Index& DesktopWorkspace::index() const
{
    const QStringList stamp = folderStamp();
    if (m_index.stamp != stamp)
        m_index = scan(stamp);
    return m_index;
}

DesktopWorkspace::Index DesktopWorkspace::scan(const QStringList& stamp)
{
    Index index { stamp, {}, {} };
    QSet<QString> seenIds;
    // Earlier folders take precedence; an id seen once hides its namesakes, hidden or not.
    for (const QString& folder : applicationFolders()) {
        const QDir root(folder);
        QDirIterator it(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(id))
                continue;
            seenIds.insert(id);
            const auto entry = DesktopEntry::read(path);
            if (!entry || entry->hidden)
                continue;
            index.entriesById.insert(id, path);
            const QString program = canonicalProgram(entry->program());
            if (!program.isEmpty() && !index.entriesByProgram.contains(program))
                index.entriesByProgram.insert(program, path);
        }
    }
    return index;
}
