#pragma once

#include "UserDefaults.h"

#include <QJsonObject>

// Settings kept in one JSON object on disk. Every change rewrites the whole file through a
// temporary file and a rename, so a crash mid-write leaves the previous file intact.
// A file that cannot be read as a JSON object is kept beside it with ".unreadable" appended
// before the first write replaces it; reading then starts from no values. Raw data lives in files
// of their own beside it, "<key>.json", each replaced whole and atomically.
class JsonFileUserDefaults : public UserDefaults {
public:
    explicit JsonFileUserDefaults(QString filePath);

    std::optional<QJsonValue> value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    void clear() override;
    QByteArray data(const QString& key) const override;
    void setData(const QString& key, const QByteArray& data) override;

    bool startedUnreadable() const override { return m_startedUnreadable; }
    // Where the settings file at `filePath` is kept when it could not be read.
    static QString unreadableCopyPath(const QString& filePath);
    void seal() override { m_sealed = true; }

    QString filePath() const { return m_filePath; }

    // The settings file of the application: "<config home>/Quorvel/settings.json".
    static QString defaultFilePath();

private:
    void load();
    void write();
    void makeFolder() const;
    static void writeFile(const QString& path, const QByteArray& data);
    // The file of a raw-data key; empty for a key that is not a plain name.
    QString dataFilePath(const QString& key) const;

    QString m_filePath;
    QJsonObject m_values;
    bool m_keepUnreadableFile = false;
    bool m_startedUnreadable = false;
    bool m_sealed = false;
};
