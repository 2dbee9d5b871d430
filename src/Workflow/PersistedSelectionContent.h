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
};
