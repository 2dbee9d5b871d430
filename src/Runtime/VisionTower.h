#pragma once

#include "VisionConfig.h"
#include "VisionImage.h"

#include <mlx/array.h>

#include <memory>
#include <vector>

class ModelWeights;

// The vision tower of the hybrid model family: the image cut into patches (a linear map of each
// patch, the frame counted twice as the model's temporal patch asks), a learned position table
// resampled to the image's grid, transformer blocks with rotary positions over rows and
// columns, and the merger that turns each 2 × 2 window of patches into one feature for the
// text model. Weights are converted to float32 at load.
class VisionTower {
public:
    VisionTower(const VisionConfig& config, ModelWeights& weights);
    ~VisionTower();
    VisionTower(const VisionTower&) = delete;
    VisionTower& operator=(const VisionTower&) = delete;

    const VisionConfig& config() const { return m_config; }
    // The image's features in reading order of the merge windows: [tokens, text hidden size].
    mlx::core::array operator()(const VisionImage& image) const;

    struct Block;

private:
    mlx::core::array patches(const VisionImage& image) const;
    mlx::core::array positionEmbedding(int rows, int columns) const;

    VisionConfig m_config;
    mlx::core::array m_patchWeight;
    mlx::core::array m_patchBias;
    std::vector<float> m_positionTable;
    std::vector<std::unique_ptr<Block>> m_blocks;
    mlx::core::array m_mergerNormWeight, m_mergerNormBias;
    mlx::core::array m_mergerFc1, m_mergerFc1Bias, m_mergerFc2, m_mergerFc2Bias;
};
