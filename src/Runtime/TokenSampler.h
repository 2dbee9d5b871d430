#pragma once

#include "GenerateParameters.h"

#include <mlx/array.h>

#include <deque>
#include <random>
#include <vector>

// Picks the next token from the logits: greedy at temperature 0, otherwise from the softmax at
// the temperature, cut to the smallest set of tokens whose probability reaches top-p. The
// repetition penalty, when set, lowers tokens among the recent ones.
class TokenSampler {
public:
    explicit TokenSampler(const GenerateParameters& parameters);

    int next(const mlx::core::array& logits);
    // The same where a draft proposes `draft`: the draft with its probability, otherwise a token
    // drawn from the others, renormalised. Each token comes as often as from next().
    int check(const mlx::core::array& logits, int draft);
    void remember(int token);

private:
    std::vector<float> penalised(const mlx::core::array& logits) const;
    bool greedy() const { return m_parameters.temperature <= 0.0f; }

    GenerateParameters m_parameters;
    std::mt19937_64 m_random;
    std::deque<int> m_recent;
};
