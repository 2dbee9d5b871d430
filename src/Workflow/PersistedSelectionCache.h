#pragma once

#include "PersistedSelectionContent.h"
#include "Model/ClipboardItem.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The persisted result cache: entries by the key of a selection, the most recently stored first,
// so that the limit keeps the newest. Each store stamps the entry with the clock's time, and
// loading orders by that stamp, so the order survives restarts.
class PersistedSelectionCache {
public:
    static constexpr int maxEntries = 500;
    static constexpr int maxVersions = 20;
    static constexpr int maxKeyLength = 512;

    using Entry = std::pair<QString, PersistedSelectionContent>;

    // The lowercase hexadecimal SHA-256 of the selection's fingerprints as a compact JSON array.
    static QString key(const std::vector<ClipboardItem>& items);

    // The stored document, newest first and within the limits; none when it is not a JSON object.
    // `decodedCount` tells how many members the document held.
    struct Decoded;
    static std::optional<Decoded> decode(const QByteArray& data);
    QByteArray encode() const;

    const std::vector<Entry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    const PersistedSelectionContent* find(const QString& key) const;
    // Stores the entry under `key` as the most recent one, stamped now.
    void store(const QString& key, PersistedSelectionContent content);
    bool remove(const QString& key);
    // Removes the entries the predicate holds for; true when any went.
    bool removeIf(const std::function<bool(const PersistedSelectionContent&)>& predicate);
    void clear() { m_entries.clear(); }
    // Applies the limits: trimmed keys of 1 to 512 characters, each entry sanitised, the first 500.
    void sanitize();

private:
    std::vector<Entry> m_entries;
};

struct PersistedSelectionCache::Decoded {
    PersistedSelectionCache cache;
    int decodedCount = 0;
};
