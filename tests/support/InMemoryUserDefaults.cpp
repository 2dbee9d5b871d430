/*
 * Stores values and tells listeners about real changes only: setting an equal value or removing an
 * absent key announces nothing, and neither does `setData`.
 */
#include "InMemoryUserDefaults.h"

std::optional<QJsonValue> InMemoryUserDefaults::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void InMemoryUserDefaults::setValue(const QString& key, const QJsonValue& value)
{
    // An absent key reads as undefined, which is not equal to null, so storing null for the first
    // time is announced.
    const bool changed = m_values.value(key) != value;
    m_values.insert(key, value);
    if (changed)
        announceChange(key);
}

void InMemoryUserDefaults::remove(const QString& key)
{
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    announceChange(key);
}

QStringList InMemoryUserDefaults::keys() const { return m_values.keys(); }

void InMemoryUserDefaults::clear()
{
    // The keys are copied first and announced last, so a listener finds the store already empty.
    const QStringList removed = m_values.keys();
    m_values = {};
    m_data.clear();
    for (const QString& key : removed)
        announceChange(key);
}

void InMemoryUserDefaults::setData(const QString& key, const QByteArray& data)
{
    if (data.isEmpty())
        m_data.remove(key);
    else
        m_data.insert(key, data);
}
