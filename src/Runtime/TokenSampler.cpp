#include "TokenSampler.h"

#include "WorkerPool.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace mx = mlx::core;

namespace {

// Zeroes every weight outside the smallest set of the largest ones whose sum reaches `share`
// of the total. The largest weights are sorted a few at a time, as the set is mostly small
// next to the vocabulary.
void keepTop(std::vector<double>& weights, double share)
{
    const double target = share * std::accumulate(weights.begin(), weights.end(), 0.0);
    std::vector<int> order(weights.size());
    std::iota(order.begin(), order.end(), 0);
    const auto heavier = [&](int a, int b) { return weights[size_t(a)] > weights[size_t(b)]; };
    double kept = 0;
    size_t sorted = 0;
    for (size_t count = 64; kept < target && sorted < order.size(); count *= 4) {
        const auto end = order.begin() + std::ptrdiff_t(std::min(count, order.size()));
        std::partial_sort(order.begin() + std::ptrdiff_t(sorted), end, order.end(), heavier);
        for (; order.begin() + std::ptrdiff_t(sorted) < end && kept < target; ++sorted)
            kept += weights[size_t(order[sorted])];
    }
    std::vector<double> cut(weights.size(), 0.0);
    for (size_t i = 0; i < sorted; ++i)
        cut[size_t(order[i])] = weights[size_t(order[i])];
    weights.swap(cut);
}

} // namespace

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
    // A quarter of a million exponentials: worth the cores.
    WorkerPool::shared().parallelFor(int(logits.size()), 16384, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            weights[size_t(i)] = std::exp(double(logits[size_t(i)] - top) / m_parameters.temperature);
    });
    if (m_parameters.topP < 1.0f)
        keepTop(weights, m_parameters.topP);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    return pick(m_random);
}
