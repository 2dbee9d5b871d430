#pragma once

#include "GenerateParameters.h"

#include <mlx/array.h>

#include <deque>
#include <random>

// Picks the next token from the logits: greedy at temperature 0, otherwise from the softmax at
// the temperature, cut to the smallest set of tokens whose probability reaches top-p. The
// repetition penalty, when set, lowers tokens among the recent ones.
class TokenSampler {
public:
    explicit TokenSampler(const GenerateParameters& parameters);

    int next(const mlx::core::array& logits);
    void remember(int token);

private:
    GenerateParameters m_parameters;
    std::mt19937_64 m_random;
    std::deque<int> m_recent;
};
