/*
 * Converts one selection's results to and from JSON and brings them within limits. Reading checks
 * types but not ranges: an index of 99 or an empty version passes through fromJson unchanged, and
 * sanitized is the step that corrects it or rejects the entry.
 */
#include "PersistedSelectionContent.h"

#include <QJsonArray>
#include <algorithm>

std::optional<PersistedSelectionContent> PersistedSelectionContent::sanitized(int maxVersions) const
{
    PersistedSelectionContent entry = *this;
    entry.history.removeIf([](const QString& version) { return version.isEmpty(); });
    // New versions are at the end, so the tail is kept: 23 versions with a limit of 20 give
    // mid(3), which drops the first three.
    if (entry.history.size() > maxVersions)
        entry.history = entry.history.mid(entry.history.size() - maxVersions);
    entry.prompt = prompt.trimmed();
    if (itemFingerprints) {
        std::vector<ClipboardItemFingerprint> kept;
        for (const ClipboardItemFingerprint& fingerprint : *itemFingerprints) {
            if (const auto normalized = fingerprint.normalized())
                kept.push_back(*normalized);
        }
        entry.itemFingerprints = kept.empty() ? std::nullopt : std::optional(kept);
    }
    if (entry.history.isEmpty() && entry.prompt.isEmpty())
        return std::nullopt;
    // Done last, against the shortened list. With 20 versions left, an index of 22 becomes 19.
    // With none left, the inner max lifts the upper bound from -1 to 0, since clamp requires a
    // bound that is not below the lower one.
    entry.currentIndex = std::clamp(currentIndex, 0, std::max(int(entry.history.size()) - 1, 0));
    return entry;
}

QJsonObject PersistedSelectionContent::toJson() const
{
    QJsonObject object { { QStringLiteral("history"), QJsonArray::fromStringList(history) },
                         { QStringLiteral("currentIndex"), currentIndex },
                         { QStringLiteral("prompt"), prompt } };
    if (itemFingerprints) {
        QJsonArray fingerprints;
        for (const ClipboardItemFingerprint& fingerprint : *itemFingerprints)
            fingerprints.append(fingerprint.toJson());
        object.insert(QStringLiteral("itemFingerprints"), fingerprints);
    }
    // An unset time adds no member, so it reads back as unset.
    if (storedAt)
        object.insert(QStringLiteral("storedAt"), *storedAt);
    return object;
}

PersistedSelectionContent PersistedSelectionContent::fromJson(const QJsonObject& object)
{
    PersistedSelectionContent entry;
    const QJsonValue history = object.value(QStringLiteral("history"));
    const QJsonArray versions = history.toArray();
    // One element that is not a string discards the whole history. A missing or mistyped member
    // converts to an empty array, for which all_of holds, and the history stays empty.
    if (std::all_of(versions.begin(), versions.end(), [](const QJsonValue& version) { return version.isString(); })) {
        for (const QJsonValue& version : versions)
            entry.history << version.toString();
    }
    const QJsonValue index = object.value(QStringLiteral("currentIndex"));
    // A number with a fraction passes this check, but toInt then gives 0.
    if (index.isDouble())
        entry.currentIndex = index.toInt();
    entry.prompt = object.value(QStringLiteral("prompt")).toString();
    const QJsonValue fingerprints = object.value(QStringLiteral("itemFingerprints"));
    if (fingerprints.isArray()) {
        std::vector<ClipboardItemFingerprint> list;
        bool allObjects = true;
        for (const QJsonValue& fingerprint : fingerprints.toArray()) {
            allObjects = allObjects && fingerprint.isObject();
            list.push_back(ClipboardItemFingerprint::fromJson(fingerprint.toObject()));
        }
        if (allObjects)
            entry.itemFingerprints = list;
    }
    const QJsonValue storedAt = object.value(QStringLiteral("storedAt"));
    if (storedAt.isDouble())
        entry.storedAt = storedAt.toDouble();
    return entry;
}
