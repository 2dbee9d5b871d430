#pragma once

#include <QString>

#include <cstdint>

// Writes a random model of the hybrid text family in the layout of the hub's mlx repositories:
// config.json with its text, vision and quantisation blocks, 6-bit weights under their real
// names in model.safetensors (or two shards) with model.safetensors.index.json, the small test
// tokenizer, tokenizer_config.json and generation_config.json. Weights come from a seeded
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
    uint64_t seed = 1;
    // Scales, biases and norms in bfloat16, as the hub's files have them; float32 otherwise.
    bool bfloat16 = false;
    bool sharded = false;

    // The built-in model's dimensions (about 1.9 billion parameters).
    static GeneratedModel builtInShape();

    void write(const QString& directory) const;
};
