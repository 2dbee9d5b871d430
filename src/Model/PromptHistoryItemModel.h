#pragma once

#include "Platform/Clock.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// The stored form of one prompt the user submitted. A plain value: the model store keeps it under
// the same attribute names (schemaMetadata).
struct PromptHistoryItemModel {
    QUuid id;
    QString prompt;
    // Absent when the store holds a value that is not a finite time; `sanitize` repairs it.
    std::optional<TimePoint> createdAt;

    // The attribute names in declaration order, as the store names them.
    static const QStringList& schemaMetadata();

    PromptHistoryItemModel() = default;
    PromptHistoryItemModel(const QString& prompt, TimePoint createdAt);

    struct Sanitized {
        std::optional<QString> prompt;
        bool changed = false;
    };
    // Trims the prompt and repairs the date in place. The prompt is absent when it is empty: the
    // caller deletes such a record.
    Sanitized sanitize();

    bool operator==(const PromptHistoryItemModel&) const = default;
};

size_t qHash(const PromptHistoryItemModel& item, size_t seed = 0);
