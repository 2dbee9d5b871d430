#pragma once

#include "ClipboardItemFingerprint.h"

#include <QStringList>
#include <optional>
#include <vector>

// One selection's results as the persisted result cache keeps them across restarts.
struct PersistedSelectionContent {
    QStringList history;
    int currentIndex = 0;
    QString prompt;
    std::optional<std::vector<ClipboardItemFingerprint>> itemFingerprints;
    // When the entry was last stored, in seconds since the reference date; none counts as oldest.
    std::optional<double> storedAt;

    // The entry within the limits: empty versions dropped and at most `maxVersions` of the newest
    // kept, the prompt trimmed, fingerprints normalised, the index inside the versions. None when
    // neither a version nor a prompt remains.
    std::optional<PersistedSelectionContent> sanitized(int maxVersions) const;

    QJsonObject toJson() const;
    // Missing or mistyped members read as their defaults; a fingerprint list with an element that is
    // not an object reads as absent.
    static PersistedSelectionContent fromJson(const QJsonObject& object);
};
