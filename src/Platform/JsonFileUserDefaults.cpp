/*
 * Serves settings from memory and mirrors them to disk: load fills the values once, at
 * construction, and setValue, remove and clear change them in memory, call write, then announce
 * what changed. Raw data has no such memory copy: data and setData go straight to one file per key
 * and announce nothing. Once sealed, changes to values still show in memory and are announced, but
 * no file is written or removed any more.
 */
#include "JsonFileUserDefaults.h"

#include "Directories.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

JsonFileUserDefaults::JsonFileUserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

QString JsonFileUserDefaults::defaultFilePath()
{
    return Directories::appConfigFolder() + QStringLiteral("/settings.json");
}

void JsonFileUserDefaults::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_startedUnreadable = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        m_values = document.object();
        return;
    }
    // An empty or blank file holds nothing worth keeping, so it counts as a fresh start. Content
    // such as `[1]` or a cut-off `{"a":` sets both flags, and the next write copies it aside.
    m_keepUnreadableFile = !bytes.trimmed().isEmpty();
    m_startedUnreadable = m_keepUnreadableFile;
}

void JsonFileUserDefaults::write()
{
    if (m_sealed)
        return;
    makeFolder();
    // This has to happen before writeFile below, which replaces the only copy of the unreadable
    // content. The flag is cleared so that later writes, when the file is ours again, do not
    // overwrite that copy.
    if (m_keepUnreadableFile) {
        const QString aside = unreadableCopyPath(m_filePath);
        // QFile::copy refuses to overwrite, so an older copy has to go first.
        QFile::remove(aside);
        QFile::copy(m_filePath, aside);
        PrivateFiles::restrictPath(aside);
        m_keepUnreadableFile = false;
    }
    writeFile(m_filePath, QJsonDocument(m_values).toJson(QJsonDocument::Indented));
}

void JsonFileUserDefaults::makeFolder() const
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    PrivateFiles::makeFolder(folder, folder);
}

// The file is the user's alone before anything is written into it.
void JsonFileUserDefaults::writeFile(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // When a step fails or the write comes up short, commit is skipped and QSaveFile discards its
    // temporary file, so the file at `path` stays as it was.
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(PrivateFiles::fileMode) && file.write(data) == data.size())
        file.commit();
}

QString JsonFileUserDefaults::unreadableCopyPath(const QString& filePath)
{
    return filePath + QStringLiteral(".unreadable");
}

std::optional<QJsonValue> JsonFileUserDefaults::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void JsonFileUserDefaults::setValue(const QString& key, const QJsonValue& value)
{
    // Compared before the insert. A missing key reads as undefined, which differs from null, so
    // storing null under a new key is still announced.
    const bool changed = m_values.value(key) != value;
    m_values.insert(key, value);
    write();
    if (changed)
        announceChange(key);
}

void JsonFileUserDefaults::remove(const QString& key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    write();
    announceChange(key);
}

QStringList JsonFileUserDefaults::keys() const { return m_values.keys(); }

void JsonFileUserDefaults::clear()
{
    // The keys are noted before the values go, because observers are told last, when the store is
    // already empty.
    const QStringList removed = m_values.keys();
    m_values = {};
    write();
    const QDir folder = QFileInfo(m_filePath).absoluteDir();
    const QString settingsName = QFileInfo(m_filePath).fileName();
    // Each other .json file in the folder is taken for raw data. The ".unreadable" copy does not
    // match the pattern and survives.
    for (const QString& name : folder.entryList({ QStringLiteral("*.json") }, QDir::Files)) {
        if (name != settingsName && !m_sealed)
            QFile::remove(folder.filePath(name));
    }
    for (const QString& key : removed)
        announceChange(key);
}

QString JsonFileUserDefaults::dataFilePath(const QString& key) const
{
    // The key becomes a file name, so separators and a leading dot are ruled out: "history.v2"
    // maps to "history.v2.json", while "../x" gives an empty path.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    if (!plainName.match(key).hasMatch())
        return {};
    return QFileInfo(m_filePath).absoluteDir().filePath(key + QStringLiteral(".json"));
}

QByteArray JsonFileUserDefaults::data(const QString& key) const
{
    QFile file(dataFilePath(key));
    // A rejected key, a missing file and an empty file all read as empty data, which agrees with
    // setData removing the file when given none.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void JsonFileUserDefaults::setData(const QString& key, const QByteArray& data)
{
    const QString path = dataFilePath(key);
    if (path.isEmpty() || m_sealed)
        return;
    if (data.isEmpty()) {
        QFile::remove(path);
        return;
    }
    makeFolder();
    writeFile(path, data);
}
