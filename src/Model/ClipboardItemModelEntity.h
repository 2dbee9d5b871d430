#pragma once

#include "ClipboardItemModel.h"
#include "Store/ModelEntity.h"

// How clipboard-history records are stored: table "ClipboardItemModel", one column per attribute
// under the attribute's name.
template<>
struct ModelEntity<ClipboardItemModel> {
    static const ModelEntityDescription<ClipboardItemModel>& entity();
};
