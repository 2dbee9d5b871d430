#pragma once

#include "ContentBlock.h"

#include <QString>
#include <vector>

// What a vendor's rewrite starts from: the stored key, the chosen model id and the content blocks.
struct PreparedRequest {
    QString apiKey;
    QString modelId;
    std::vector<ContentBlock> blocks;
};
