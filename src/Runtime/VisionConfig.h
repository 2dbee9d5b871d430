#pragma once

#include <QString>

#include <array>

// The vision tower's shape (config.json's vision block), the image token ids, and how images
// are prepared (preprocessor_config.json).
struct VisionConfig {
    int depth = 0;
    int hiddenSize = 0;
    int heads = 0;
    int intermediateSize = 0;
    int outHiddenSize = 0;
    int patchSize = 16;
    int temporalPatchSize = 2;
    int spatialMergeSize = 2;
    int inChannels = 3;
    int positionEmbeddings = 0;
    int imageTokenId = -1;
    int visionStartTokenId = -1;
    int visionEndTokenId = -1;
    std::array<float, 3> imageMean { 0.5f, 0.5f, 0.5f };
    std::array<float, 3> imageStd { 0.5f, 0.5f, 0.5f };
    float rescaleFactor = 1.0f / 255.0f;
    qint64 minPixels = 65536;
    qint64 maxPixels = 16777216;

    // Reads both files; throws ModelLoadError naming the file when one is damaged or describes
    // no vision tower this runtime can build.
    static VisionConfig read(const QString& directory);

    int headDim() const { return hiddenSize / heads; }
    // Pixels per side of one image token: a merge window of patches.
    int tokenSide() const { return patchSize * spatialMergeSize; }
    int gridSide() const;
};
