/*
 * Decides from file names and types, without opening a file, whether a folder holds a model.
 */
#include "ModelFolder.h"

#include <QDir>
#include <QFileInfo>

bool ModelFolder::isComplete(const QString& path)
{
    const QFileInfo folder(path);
    if (!folder.isDir() || !QFileInfo::exists(path + QStringLiteral("/config.json")))
        return false;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Only the last suffix counts, so "a.safetensors.part" does not pass.
        if (entry.suffix() == QLatin1String("safetensors") && entry.isFile() && !entry.isSymLink())
            return true;
    }
    return false;
}
