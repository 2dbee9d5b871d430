/*
 * Narrows folders to mode 0700 and regular files to 0600, for one path, a chain of folders or a
 * whole tree. Each route ends in applyMode, fed with a status taken without following links.
 * Failed mode changes are dropped silently, and only makeFolder reports anything: whether the
 * folder exists.
 */
#include "PrivateFiles.h"

#include "Directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

namespace PrivateFiles {

namespace {

namespace fs = std::filesystem;

constexpr fs::perms folderPerms = fs::perms::owner_all;
constexpr fs::perms filePerms = fs::perms::owner_read | fs::perms::owner_write;

fs::path nativePath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// Gives a folder or a regular file its mode; links and anything else are left alone.
void applyMode(const fs::path& path, const fs::file_status& status)
{
    fs::perms wanted;
    if (status.type() == fs::file_type::directory)
        wanted = folderPerms;
    else if (status.type() == fs::file_type::regular)
        wanted = filePerms;
    else
        return;
    // The mask covers the set-id and sticky bits too, so a folder at 02700 is not taken for 0700.
    if ((status.permissions() & fs::perms::mask) == wanted)
        return;
    std::error_code ignored; // another user's file stays as it is: we cannot change it anyway
    fs::permissions(path, wanted, fs::perm_options::replace, ignored);
}

} // namespace

void restrictPath(const QString& path)
{
    const fs::path native = nativePath(path);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(native, error);
    if (!error)
        applyMode(native, status);
}

bool makeFolder(const QString& path, const QString& top)
{
    if (!QDir().mkpath(path))
        return false;
    QString folder = QDir::cleanPath(path);
    const QString topFolder = QDir::cleanPath(top);
    restrictPath(folder);
    // Climbs up to and including top: for /h/a/b under /h it does /h/a, then /h, and stops. The
    // added slash keeps /home2 from counting as below /home.
    while (folder.startsWith(topFolder + QLatin1Char('/'))) {
        folder = QFileInfo(folder).path();
        restrictPath(folder);
    }
    return true;
}

void restrictTree(const QString& top)
{
    const fs::path root = nativePath(top);
    std::error_code error;
    if (!fs::is_directory(root, error))
        return;
    // The walk below visits only what is inside, so top itself is done here.
    restrictPath(top);
    // The iterator does not descend through links to folders.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        // Kept apart from error, which ends the walk: an entry whose status cannot be read is just
        // skipped.
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (!statusError)
            applyMode(it->path(), status);
    }
}

void restrictAppFolders()
{
    for (const QString& folder : { Directories::appDataFolder(), Directories::appCacheFolder(), Directories::appConfigFolder() })
        restrictTree(folder);
}

} // namespace PrivateFiles
