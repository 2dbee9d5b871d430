/*
 * Opens the model store through a chain of fallbacks in which each ModelStoreError leads to the
 * next stage: the file, a fresh file after the damaged one was moved aside, memory, and at last
 * null. makeContainer() drives the chain, and m_outcome records which stage served. The kind of
 * the first error decides whether files are moved at all. Listing, moving and opening in memory
 * are virtual, so a subclass can replace each of them.
 */
#include "ModelStoreLoader.h"

#include "ModelContainer.h"
#include "ModelStoreError.h"
#include "Platform/Platform.h"
#include "Platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

namespace {

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

ModelStoreError unavailable(const std::string& why)
{
    return ModelStoreError(ModelStoreError::Kind::Unavailable, why);
}

} // namespace

ModelStoreLoader::ModelStoreLoader(ModelSchema schema, QString appFolder)
    : m_schema(std::move(schema))
    , m_appFolder(std::move(appFolder))
{
}

ModelStoreLoader::~ModelStoreLoader() = default;

std::shared_ptr<ModelContainer> ModelStoreLoader::makeContainer()
{
    try {
        auto container = openPersistentContainer();
        m_outcome = Outcome::Opened;
        return container;
    } catch (const ModelStoreError& error) {
        // Only a store that can never be read is set aside; one out of reach for now stays put.
        if (!error.isDamaged())
            return fallBackToMemory();
    }
    // Reached only with a damaged store. Its files must be out of the way before the second open,
    // or that open would meet the same damage.
    if (!recoverStoreFiles())
        return fallBackToMemory();
    try {
        auto container = openPersistentContainer();
        m_outcome = Outcome::Recovered;
        return container;
    } catch (const ModelStoreError&) {
        // The kind of a second failure no longer matters, so a recovery is tried at most once per
        // call.
        return fallBackToMemory();
    }
}

std::shared_ptr<ModelContainer> ModelStoreLoader::fallBackToMemory()
{
    try {
        auto container = openInMemory();
        m_outcome = Outcome::InMemory;
        return container;
    } catch (const ModelStoreError&) {
        m_outcome = Outcome::Unavailable;
        return nullptr;
    }
}

QString ModelStoreLoader::storePath() const
{
    if (m_appFolder.isEmpty())
        throw unavailable("there is no data folder");
    // The folder is the user's alone, whoever made it first, since the store holds everything they copied.
    if (!PrivateFiles::makeFolder(m_appFolder, m_appFolder))
        throw unavailable("the application folder cannot be created");
    return m_appFolder + QLatin1Char('/') + QLatin1String(storeName);
}

std::shared_ptr<ModelContainer> ModelStoreLoader::openPersistentContainer() const
{
    return ModelContainer::openFile(m_schema, storePath());
}

// Takes every entry whose name starts with the store's name, so default.store-wal and
// default.store-shm go along with default.store and the fresh database does not meet an old log.
// True means that a second open may be tried, also when there was nothing to move; false sends
// makeContainer() to memory.
bool ModelStoreLoader::recoverStoreFiles()
{
    QString folder;
    try {
        folder = QFileInfo(storePath()).path();
    } catch (const ModelStoreError&) {
        return false;
    }
    const std::optional<QStringList> names = listFolder(folder);
    if (!names)
        return true;
    QStringList selected;
    for (const QString& name : *names) {
        if (name.startsWith(QLatin1String(storeName)))
            selected.append(name);
    }
    if (selected.isEmpty())
        return true;

    const QString target = folder + QLatin1Char('/') + QLatin1String(recoveryFolderName) + QLatin1Char('/')
        + recoveryStamp(Platform::clock().now());
    if (!PrivateFiles::makeFolder(target, folder))
        return false;
    for (const QString& name : selected) {
        const QString destination = target + QLatin1Char('/') + name;
        // Only a second recovery within the same second finds something here.
        std::error_code ignored;
        std::filesystem::remove_all(nativePath(destination), ignored);
        if (!moveItem(folder + QLatin1Char('/') + name, destination))
            return false;
    }
    // A damaged store may never have been opened by us, so nothing gave its files their mode.
    PrivateFiles::restrictTree(target);
    // Set only once every selected entry has moved, so a recovery that stops halfway does not
    // report a folder.
    m_recoveryFolder = target;
    return true;
}

QString ModelStoreLoader::recoveryStamp(TimePoint time)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    // Qt::ISODate leaves out fractions of a second, and the colons go because Windows does not
    // allow them in file names: 07:08:09.250 UTC on 6 May 2024 gives 2024-05-06T07-08-09Z.
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count(), Qt::UTC)
        .toString(Qt::ISODate)
        .replace(QLatin1Char(':'), QLatin1Char('-'));
}

std::optional<QStringList> ModelStoreLoader::listFolder(const QString& folder) const
{
    const QDir dir(folder);
    // entryList() gives an empty list for an unreadable folder too, so that case is told apart
    // from an empty folder here.
    if (!dir.exists() || !QFileInfo(folder).isReadable())
        return std::nullopt;
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool ModelStoreLoader::moveItem(const QString& from, const QString& to) const
{
    std::error_code error;
    // The overload with an error code reports a failed rename without throwing; makeContainer()
    // catches nothing but ModelStoreError.
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    return !error;
}

std::shared_ptr<ModelContainer> ModelStoreLoader::openInMemory() const
{
    return ModelContainer::openInMemory(m_schema);
}
