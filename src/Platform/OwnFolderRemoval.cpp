/*
 * Deletes a folder tree only after a chain of checks, each of which ends in a thrown Refused
 * through refuse. Nothing is deleted until the last check has passed.
 */
#include "OwnFolderRemoval.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace OwnFolderRemoval {

namespace {

[[noreturn]] void refuse(const QString& folder, const QString& reason)
{
    throw Refused(QStringLiteral("Quorvel could not remove \u201C%1\u201D: %2.").arg(folder, reason).toStdString());
}

} // namespace

void remove(const QString& folder, const QString& base)
{
    if (!QDir::isAbsolutePath(base) || !QDir::isAbsolutePath(folder))
        refuse(folder, QStringLiteral("the path is not absolute"));
    const std::filesystem::path path(folder.toStdString());
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a directory is refused below as not
    // being a directory.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    // Tested before `error`, which may be set for a missing path as well; the other order could
    // refuse a folder that is already gone.
    if (status.type() == std::filesystem::file_type::not_found)
        return;
    if (error)
        refuse(folder, QString::fromStdString(error.message()));
    if (status.type() != std::filesystem::file_type::directory)
        refuse(folder, QStringLiteral("it is not a folder of Quorvel's own"));
    // The canonical path is empty when the path does not exist. With base "/a", "/a/b" passes and
    // "/a/b/c" is refused, its parent being "/a/b".
    const QString parent = QFileInfo(QFileInfo(folder).absolutePath()).canonicalFilePath();
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    if (parent.isEmpty() || parent != canonicalBase)
        refuse(folder, QStringLiteral("it lies outside %1").arg(base));
    // remove_all removes links it meets without following them.
    std::filesystem::remove_all(path, error);
    if (error)
        refuse(folder, QString::fromStdString(error.message()));
}

} // namespace OwnFolderRemoval
