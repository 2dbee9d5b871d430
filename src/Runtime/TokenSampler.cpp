#include "TokenSampler.h"

#include "WorkerPool.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

namespace mx = mlx::core;

namespace {

// Tokens per block of the weights: each block's exponentials and sum take one piece of work.
constexpr size_t blockSize = 16384;

// The softmax's weights, not yet divided by their total, and their sum per block of tokens.
struct Weights {
    std::vector<double> values;
    std::vector<double> sums;

    std::pair<size_t, size_t> block(size_t index) const
    {
        return { index * blockSize, std::min(values.size(), (index + 1) * blockSize) };
    }
    double total() const { return std::accumulate(sums.begin(), sums.end(), 0.0); }
    // Adds each block's weights in order, as pick() does.
    void sumBlocks()
    {
        for (size_t index = 0; index < sums.size(); ++index) {
            const auto [first, last] = block(index);
            sums[index] = std::accumulate(values.begin() + std::ptrdiff_t(first), values.begin() + std::ptrdiff_t(last), 0.0);
        }
    }
};

// A quarter of a million exponentials and their sums: worth the cores, a block at a time.
Weights softmaxWeights(const std::vector<float>& logits, float temperature)
{
    Weights weights { std::vector<double>(logits.size()), std::vector<double>((logits.size() + blockSize - 1) / blockSize) };
    std::vector<float> tops(weights.sums.size());
    WorkerPool::shared().parallelFor(int(tops.size()), 1, [&](int begin, int end) {
        for (int index = begin; index < end; ++index) {
            const auto [first, last] = weights.block(size_t(index));
            tops[size_t(index)] = *std::max_element(logits.begin() + std::ptrdiff_t(first), logits.begin() + std::ptrdiff_t(last));
        }
    });
    const float top = *std::max_element(tops.begin(), tops.end());
    WorkerPool::shared().parallelFor(int(tops.size()), 1, [&](int begin, int end) {
        for (int index = begin; index < end; ++index) {
            const auto [first, last] = weights.block(size_t(index));
            double sum = 0;
            for (size_t i = first; i < last; ++i) {
                weights.values[i] = std::exp(double(logits[i] - top) / temperature);
                sum += weights.values[i];
            }
            weights.sums[size_t(index)] = sum;
        }
    });
    return weights;
}

// Zeroes every weight outside the smallest set of the largest ones whose sum reaches `share`
// of the total. The largest weights are sorted a few at a time, as the set is mostly small
// next to the vocabulary.
void keepTop(Weights& weights, double share)
{
    std::vector<double>& values = weights.values;
    const double target = share * weights.total();
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    const auto heavier = [&](int a, int b) { return values[size_t(a)] > values[size_t(b)]; };
    double kept = 0;
    size_t sorted = 0;
    for (size_t count = 64; kept < target && sorted < order.size(); count *= 4) {
        const auto end = order.begin() + std::ptrdiff_t(std::min(count, order.size()));
        std::partial_sort(order.begin() + std::ptrdiff_t(sorted), end, order.end(), heavier);
        for (; order.begin() + std::ptrdiff_t(sorted) < end && kept < target; ++sorted)
            kept += values[size_t(order[sorted])];
    }
    std::vector<double> cut(values.size(), 0.0);
    for (size_t i = 0; i < sorted; ++i)
        cut[size_t(order[i])] = values[size_t(order[i])];
    values.swap(cut);
    weights.sumBlocks();
}

// The token where the running sum of the weights passes `point` (below their total): first the
// block, then the token in it. A block's running sum ends at its sum exactly, as both add the
// same weights in the same order.
int pick(const Weights& weights, double point)
{
    size_t lastDrawable = weights.sums.size() - 1;
    for (size_t index = 0; index < weights.sums.size(); ++index) {
        if (weights.sums[index] <= 0)
            continue;
        lastDrawable = index;
        if (point >= weights.sums[index]) {
            point -= weights.sums[index];
            continue;
        }
        const auto [first, last] = weights.block(index);
        double running = 0;
        for (size_t i = first; i < last; ++i) {
            running += weights.values[i];
            if (point < running)
                return int(i);
        }
    }
    // Rounding left the point past the end: the last token that may be drawn.
    const auto [first, last] = weights.block(lastDrawable);
    for (size_t i = last; i-- > first;)
        if (weights.values[i] > 0)
            return int(i);
    return int(first);
}

int largest(const std::vector<float>& logits) { return int(std::max_element(logits.begin(), logits.end()) - logits.begin()); }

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

std::vector<float> TokenSampler::penalised(const mx::array& logitsArray) const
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
    return logits;
}

int TokenSampler::next(const mx::array& logitsArray)
{
    const std::vector<float> logits = penalised(logitsArray);
    if (greedy())
        return largest(logits);
    Weights weights = softmaxWeights(logits, m_parameters.temperature);
    if (m_parameters.topP < 1.0f)
        keepTop(weights, m_parameters.topP);
    return pick(weights, std::uniform_real_distribution<double>(0.0, weights.total())(m_random));
}

int TokenSampler::check(const mx::array& logitsArray, int draft)
{
    const std::vector<float> logits = penalised(logitsArray);
    if (greedy())
        return largest(logits);
    if (draft < 0 || size_t(draft) >= logits.size())
        return next(logitsArray);
    Weights weights = softmaxWeights(logits, m_parameters.temperature);
    if (m_parameters.topP < 1.0f)
        keepTop(weights, m_parameters.topP);
    if (std::uniform_real_distribution<double>(0.0, weights.total())(m_random) < weights.values[size_t(draft)])
        return draft;
    weights.values[size_t(draft)] = 0;
    weights.sumBlocks();
    return pick(weights, std::uniform_real_distribution<double>(0.0, weights.total())(m_random));
}
