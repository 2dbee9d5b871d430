#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

// The application's key-value settings. Values keep their JSON types; typed reads give nothing
// when the key is absent or holds a value of another type, so callers can fall back to a default.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<QJsonValue> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QJsonValue& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;

    // Removes every key of the domain, raw data included.
    virtual void clear() = 0;
    // From now on changes stay in memory and nothing is written to disk (after the clean-up
    // before uninstalling, nothing may bring the settings back).
    virtual void seal() {}
    // True when stored settings existed but could not be read at start, so every key not written
    // since reads as its default rather than as what the user chose.
    virtual bool startedUnreadable() const { return false; }

    // Large raw values, kept apart from the typed ones so that a typed change never rewrites them.
    // Empty data when the key holds none; writing empty data removes it. Keys are plain names
    // (letters, digits, '.', '_', '-').
    virtual QByteArray data(const QString& key) const = 0;
    virtual void setData(const QString& key, const QByteArray& data) = 0;

    bool contains(const QString& key) const { return value(key).has_value(); }
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> real(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QString> string(const QString& key) const;

protected:
    static void announceChange(const QString& key);
};
