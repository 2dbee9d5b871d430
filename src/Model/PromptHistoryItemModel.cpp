/*
 * Builds prompt records with a fresh id and repairs loaded ones in place, reporting whether
 * anything changed.
 */
#include "PromptHistoryItemModel.h"

#include "Platform/Platform.h"

const QStringList& PromptHistoryItemModel::schemaMetadata()
{
    static const QStringList names { QStringLiteral("id"), QStringLiteral("prompt"), QStringLiteral("createdAt") };
    return names;
}

PromptHistoryItemModel::PromptHistoryItemModel(const QString& prompt, TimePoint createdAt)
    : id(QUuid::createUuid())
    , prompt(prompt)
    , createdAt(createdAt)
{
}

PromptHistoryItemModel::Sanitized PromptHistoryItemModel::sanitize()
{
    Sanitized result;
    const QString trimmed = prompt.trimmed();
    if (trimmed != prompt) {
        prompt = trimmed;
        result.changed = true;
    }
    if (!createdAt) {
        createdAt = Platform::clock().now();
        result.changed = true;
    }
    // A prompt of blanks only is stored as empty with `changed` set, and no prompt is returned.
    if (!trimmed.isEmpty())
        result.prompt = trimmed;
    return result;
}

size_t qHash(const PromptHistoryItemModel& item, size_t seed)
{
    // Equal records have equal ids, so hashing the id alone agrees with operator==.
    return qHash(item.id, seed);
}
