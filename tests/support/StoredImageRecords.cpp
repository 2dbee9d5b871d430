/*
 * Builds two records in one context and saves them together.
 */
#include "StoredImageRecords.h"

#include "Model/ClipboardItemModel.h"
#include "Model/ClipboardItemModelEntity.h"
#include "Store/ModelContext.h"

void storeImageRecords(const std::shared_ptr<ModelContainer>& container, const QString& path, TimePoint date)
{
    ModelContext context(container);
    for (const bool pinned : { false, true }) {
        // The record starts from a plain string and its fields are then overwritten, so the path
        // is stored as given, whether or not a file is there.
        auto record = std::make_shared<ClipboardItemModel>(ClipboardItem(QStringLiteral("x")), std::nullopt, date);
        record->type = QLatin1String(ClipboardItemModel::imageType);
        record->textContent = std::nullopt;
        record->imageDiskPath = path;
        record->isPinned = pinned;
        context.insert(record);
    }
    context.save();
}
