/*
 * Keeps results by selection key in a vector, newest first, and converts them to and from one JSON
 * object. The object does not preserve the vector's order, so decoding sorts by time stamp before
 * it applies the limits. Storing does not apply them; sanitize does.
 */
#include "PersistedSelectionCache.h"

#include "Platform/Clock.h"
#include "Platform/Platform.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

QString PersistedSelectionCache::key(const std::vector<ClipboardItem>& items)
{
    // The array keeps the order of the items, so the same items selected in another order get a
    // different key.
    QJsonArray fingerprints;
    for (const ClipboardItem& item : items)
        fingerprints.append(ClipboardItemFingerprint::of(item).toJson());
    const QByteArray json = QJsonDocument(fingerprints).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}

std::optional<PersistedSelectionCache::Decoded> PersistedSelectionCache::decode(const QByteArray& data)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    Decoded decoded;
    const QJsonObject object = document.object();
    // Counted before anything is dropped, so it can exceed the number of entries kept.
    decoded.decodedCount = int(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isObject())
            continue;
        decoded.cache.m_entries.emplace_back(it.key(), PersistedSelectionContent::fromJson(it->toObject()));
    }
    // Newest first; unstamped entries count as the oldest.
    std::stable_sort(decoded.cache.m_entries.begin(), decoded.cache.m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.second.storedAt.value_or(-1e300) > b.second.storedAt.value_or(-1e300); });
    // Has to follow the sort, since sanitize keeps the first entries it meets.
    decoded.cache.sanitize();
    return decoded;
}

QByteArray PersistedSelectionCache::encode() const
{
    QJsonObject object;
    for (const auto& [key, content] : m_entries)
        object.insert(key, content.toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const PersistedSelectionContent* PersistedSelectionCache::find(const QString& key) const
{
    // The returned pointer leads into the vector, so a later store, removal or sanitize can
    // invalidate it.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&key](const Entry& entry) { return entry.first == key; });
    return it == m_entries.end() ? nullptr : &it->second;
}

void PersistedSelectionCache::store(const QString& key, PersistedSelectionContent content)
{
    // Keeps keys unique, and moves a selection that is stored again to the front.
    remove(key);
    content.storedAt = Clock::secondsSinceReferenceDate(Platform::clock().now());
    m_entries.emplace(m_entries.begin(), key, std::move(content));
}

bool PersistedSelectionCache::remove(const QString& key)
{
    return std::erase_if(m_entries, [&key](const Entry& entry) { return entry.first == key; }) > 0;
}

bool PersistedSelectionCache::removeIf(const std::function<bool(const PersistedSelectionContent&)>& predicate)
{
    return std::erase_if(m_entries, [&predicate](const Entry& entry) { return predicate(entry.second); }) > 0;
}

void PersistedSelectionCache::sanitize()
{
    std::vector<Entry> kept;
    QSet<QString> keys;
    for (const auto& [key, content] : m_entries) {
        // Counts kept entries, so dropped ones take up no place.
        if (int(kept.size()) == maxEntries)
            break;
        const QString trimmed = key.trimmed();
        if (trimmed.isEmpty() || trimmed.size() > maxKeyLength || keys.contains(trimmed))
            continue;
        // The key is recorded only when its entry survives; an unusable newer entry therefore does
        // not block an older one whose key trims to the same text.
        if (auto entry = content.sanitized(maxVersions)) {
            keys.insert(trimmed);
            kept.emplace_back(trimmed, std::move(*entry));
        }
    }
    m_entries = std::move(kept);
}
