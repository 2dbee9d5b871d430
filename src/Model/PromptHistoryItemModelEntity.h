#pragma once

#include "Store/ModelEntity.h"
#include "PromptHistoryItemModel.h"

// How prompt-history records are stored: table "PromptHistoryItemModel", one column per attribute
// under the attribute's name.
template<>
struct ModelEntity<PromptHistoryItemModel> {
    static const ModelEntityDescription<PromptHistoryItemModel>& entity();
};
