/*
 * Builds the record's store description once, on first use; its attribute names must stay equal to
 * those in schemaMetadata().
 */
#include "PromptHistoryItemModelEntity.h"

const ModelEntityDescription<PromptHistoryItemModel>& ModelEntity<PromptHistoryItemModel>::entity()
{
    using M = PromptHistoryItemModel;
    static const auto description = ModelEntityDescription<M>("PromptHistoryItemModel", &M::id)
                                        .attribute("prompt", &M::prompt)
                                        .attribute("createdAt", &M::createdAt);
    return description;
}
