#pragma once

#include <cstdint>
#include <optional>

// The sampling and cache settings of one reply.
struct GenerateParameters {
    int maxTokens = 32000;
    float temperature = 0.2f;
    float topP = 1.0f;
    int kvGroupSize = 64;
    int quantizedKVStart = 0;
    int repetitionContextSize = 20;
    int prefillStepSize = 512;
    std::optional<int> maxKVSize;
    std::optional<int> kvBits;
    std::optional<float> repetitionPenalty;
    // Makes sampling repeatable (tests); a random seed otherwise.
    std::optional<uint64_t> seed;

    bool operator==(const GenerateParameters&) const = default;
};
