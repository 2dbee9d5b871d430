#include "JsonFileUserDefaults.h"

#include "Directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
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
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        m_values = document.object();
        return;
    }
    m_keepUnreadableFile = !bytes.trimmed().isEmpty();
}

void JsonFileUserDefaults::write()
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    if (m_keepUnreadableFile) {
        const QString aside = m_filePath + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::copy(m_filePath, aside);
        m_keepUnreadableFile = false;
    }
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    file.commit();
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
    const QStringList removed = m_values.keys();
    m_values = {};
    write();
    for (const QString& key : removed)
        announceChange(key);
}
