/*
 * Keeps JSON values and raw bytes in two separate stores: `keys`, `value` and `remove` deal with
 * the values alone, while `clear` empties both.
 */
#pragma once

#include "Platform/UserDefaults.h"

#include <QHash>
#include <QJsonObject>

// Settings that live only as long as the object; tests install it.
class InMemoryUserDefaults : public UserDefaults {
public:
    std::optional<QJsonValue> value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    void clear() override;
    // Absent bytes and bytes set to empty read the same.
    QByteArray data(const QString& key) const override { return m_data.value(key); }
    void setData(const QString& key, const QByteArray& data) override;

private:
    QJsonObject m_values;
    QHash<QString, QByteArray> m_data;
};
