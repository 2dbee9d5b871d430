#pragma once

#include <QString>

#include <array>
#include <set>

// The text model's shape as config.json gives it: the hybrid stack of gated DeltaNet and gated
// full-attention layers, and how its linear layers are quantised.
struct TextModelConfig {
    int hiddenSize = 0;
    int intermediateSize = 0;
    int layerCount = 0;
    int fullAttentionInterval = 4;
    int attentionHeads = 0;
    int keyValueHeads = 0;
    int headDim = 0;
    int linearKeyHeads = 0;
    int linearValueHeads = 0;
    int linearKeyHeadDim = 0;
    int linearValueHeadDim = 0;
    int convKernel = 4;
    int vocabularySize = 0;
    float rmsNormEps = 1e-6f;
    float ropeTheta = 10000.0f;
    float partialRotaryFactor = 0.25f;
    // How many rotary frequencies follow the time, row and column positions of a token.
    std::array<int, 3> mropeSection { 11, 11, 10 };
    bool tieWordEmbeddings = true;
    int groupSize = 64;
    int bits = 6;
    std::set<int> eosTokenIds;

    static constexpr const char* modelType = "qwen3_5";

    // Reads config.json; throws ModelLoadError naming it when it is missing, damaged, of another
    // model type, or describes a model this runtime cannot build.
    static TextModelConfig read(const QString& directory);

    bool isLinearLayer(int layer) const { return (layer + 1) % fullAttentionInterval != 0; }
    int rotaryDims() const { return int(float(headDim) * partialRotaryFactor); }
    int linearKeyDim() const { return linearKeyHeads * linearKeyHeadDim; }
    int linearValueDim() const { return linearValueHeads * linearValueHeadDim; }
    int convChannels() const { return 2 * linearKeyDim() + linearValueDim(); }
};
