#include "TokenSampler.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace mx = mlx::core;

TokenSampler::TokenSampler(const GenerateParameters& parameters)
    : m_parameters(parameters)
    , m_random(parameters.seed ? *parameters.seed : std::random_device {}())
{
}

void TokenSampler::remember(int token)
{
    m_recent.push_back(token);
    while (int(m_recent.size()) > std::max(0, m_parameters.repetitionContextSize))
        m_recent.pop_front();
}

int TokenSampler::next(const mx::array& logitsArray)
{
    mx::array values = mx::astype(logitsArray, mx::float32);
    mx::eval(values);
    std::vector<float> logits(values.data<float>(), values.data<float>() + values.size());
    if (m_parameters.repetitionPenalty) {
        const float penalty = *m_parameters.repetitionPenalty;
        for (int token : m_recent) {
            float& logit = logits[size_t(token)];
            logit = logit > 0 ? logit / penalty : logit * penalty;
        }
    }
    if (m_parameters.temperature <= 0.0f)
        return int(std::max_element(logits.begin(), logits.end()) - logits.begin());

    const float top = *std::max_element(logits.begin(), logits.end());
    std::vector<double> weights(logits.size());
    for (size_t i = 0; i < logits.size(); ++i)
        weights[i] = std::exp(double(logits[i] - top) / m_parameters.temperature);
    if (m_parameters.topP < 1.0f) {
        std::vector<int> order(weights.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return weights[size_t(a)] > weights[size_t(b)]; });
        const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
        double kept = 0;
        size_t i = 0;
        for (; i < order.size() && kept < m_parameters.topP * total; ++i)
            kept += weights[size_t(order[i])];
        for (; i < order.size(); ++i)
            weights[size_t(order[i])] = 0;
    }
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    return pick(m_random);
}
