/*
 * Holds settings and raw data in two separate in-memory stores, so nothing outlives the object;
 * clear empties both.
 */
#include "InMemoryUserDefaults.h"

std::optional<QJsonValue> InMemoryUserDefaults::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void InMemoryUserDefaults::setValue(const QString& key, const QJsonValue& value) { m_values.insert(key, value); }
void InMemoryUserDefaults::remove(const QString& key) { m_values.remove(key); }
QStringList InMemoryUserDefaults::keys() const { return m_values.keys(); }
void InMemoryUserDefaults::clear()
{
    m_values = {};
    m_data.clear();
}

void InMemoryUserDefaults::setData(const QString& key, const QByteArray& data)
{
    // Empty data erases the key's entry, so an empty array is never stored.
    if (data.isEmpty())
        m_data.remove(key);
    else
        m_data.insert(key, data);
}
