#pragma once

#include <QString>

#include <cstdint>

// Writes a random model of the hybrid text family in the layout of the hub's mlx repositories:
// config.json with its text, vision and quantisation blocks, 6-bit weights under their real
// names in model.safetensors (or two shards) with model.safetensors.index.json, the vision
// tower unquantised, the small test tokenizer, tokenizer_config.json, generation_config.json and
// preprocessor_config.json (which lets images as small as 32 × 32 pixels through unscaled). Weights come from a seeded
// generator of our own, so the same options always give the same model.
struct GeneratedModel {
    int hiddenSize = 64;
    int intermediateSize = 128;
    int layerCount = 4;
    int attentionHeads = 2;
    int keyValueHeads = 1;
    int headDim = 64;
    int linearKeyHeads = 2;
    int linearValueHeads = 2;
    int linearKeyHeadDim = 32;
    int linearValueHeadDim = 32;
    int vocabularySize = 640;
    int visionDepth = 2;
    int visionHiddenSize = 64;
    int visionHeads = 2;
    int visionIntermediateSize = 128;
    // A square grid of learned positions: 4 × 4.
    int visionPositions = 16;
    uint64_t seed = 1;
    // Scales, biases and norms in bfloat16, as the hub's files have them; float32 otherwise.
    bool bfloat16 = false;
    bool sharded = false;

    // The built-in model's dimensions (about 1.9 billion parameters).
    static GeneratedModel builtInShape();

    void write(const QString& directory) const;
};
