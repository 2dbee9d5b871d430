#pragma once

#include "TextModelCache.h"
#include "TextModelConfig.h"

#include <mlx/array.h>

#include <memory>
#include <optional>
#include <vector>

class ModelWeights;

// The text stack of the hybrid model: token embedding, layers of gated DeltaNet or gated full
// attention each followed by a SwiGLU MLP, the final norm and the tied output head. Activations
// are float32; the linear layers stay 6-bit.
class TextModel {
public:
    // One decoder layer; its kinds live in the source file.
    struct Layer;

    // Takes the language model's weights, checking every name, shape and type.
    TextModel(const TextModelConfig& config, ModelWeights& weights);
    ~TextModel();
    TextModel(const TextModel&) = delete;
    TextModel& operator=(const TextModel&) = delete;

    const TextModelConfig& config() const { return m_config; }
    TextModelCache makeCache() const;

    // Runs the tokens after those the cache holds and advances it. The logits [V] of the last
    // token, or [T, V] of every token when asked.
    mlx::core::array forward(const std::vector<int>& tokens, TextModelCache& cache, bool everyToken = false) const;
    // The same from the tokens' embeddings [T, hidden], which may hold image features. Text
    // tokens sit at the cache's rotary position; `positions` [3, T] (int32) gives each token's
    // time, row and column positions instead (the tokens of an image prompt).
    mlx::core::array forward(const mlx::core::array& embeddings, TextModelCache& cache,
        const std::optional<mlx::core::array>& positions, bool everyToken = false) const;
    // Runs a few tokens after those the cache holds as that many one-token steps would, reading
    // the weights once for up to 16 of them: the logits [T, V] are those steps' bit for bit.
    mlx::core::array decode(const std::vector<int>& tokens, TextModelCache& cache) const;
    // Takes the last `count` tokens of the last decode() back out of the cache, which is then as
    // it would be had they never run.
    void dropLast(TextModelCache& cache, int count) const;
    // The embeddings of the tokens: [T, hidden].
    mlx::core::array embed(const std::vector<int>& tokens) const;

private:
    // Tokens outside mlx's graph, straight through our kernels on raw buffers: a decoded
    // token would otherwise cost hundreds of small mlx operations, each handed to mlx's stream
    // thread and back.
    mlx::core::array step(const std::vector<int>& tokens, TextModelCache& cache, const mlx::core::Shape& logitsShape) const;

    TextModelConfig m_config;
    std::vector<std::unique_ptr<Layer>> m_layers;
    std::unique_ptr<struct QuantizedLinear> m_embedding;
    mlx::core::array m_norm;
};
