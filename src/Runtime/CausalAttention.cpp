#include "CausalAttention.h"

#include "CpuPrimitive.h"
#include "WorkerPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace mx = mlx::core;

namespace {

struct Problem {
    const float* queries;
    const float* keys;
    const float* values;
    float* out;
    int heads;
    int keyHeads;
    int t;
    int l;
    // Positions between the starts of two key heads' rows: l, or more in a cache with room.
    int capacity;
    int d;
    float scale;
    bool causal;
};

float dotScalar(const float* a, const float* b, int n)
{
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// Four sums a step of 32 values: one would wait on its own additions.
__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, int n)
{
    __m256 sums[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int j = 0; j < 4; ++j)
            sums[j] = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8 * j), _mm256_loadu_ps(b + i + 8 * j), sums[j]);
    }
    for (; i < n; i += 8)
        sums[0] = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), sums[0]);
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), _mm256_add_ps(sums[2], sums[3]));
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    const __m128 quarter = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1)));
}

__attribute__((target("avx2,fma"))) void addScaledAvx2(float* out, const float* v, float weight, int n)
{
    const __m256 w = _mm256_set1_ps(weight);
    for (int i = 0; i < n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_fmadd_ps(w, _mm256_loadu_ps(v + i), _mm256_loadu_ps(out + i)));
}

void addScaledScalar(float* out, const float* v, float weight, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] += weight * v[i];
}

float dot(const float* a, const float* b, int n, bool vectorised) { return vectorised ? dotAvx2(a, b, n) : dotScalar(a, b, n); }

void addScaled(float* out, const float* v, float weight, int n, bool vectorised)
{
    if (vectorised)
        addScaledAvx2(out, v, weight, n);
    else
        addScaledScalar(out, v, weight, n);
}

// One position of one head, without vectors (a size that is no multiple of 8, or no AVX2).
void attendRow(const Problem& p, int row, std::vector<float>& scores)
{
    const int head = row / p.t;
    const int position = row % p.t;
    const int keyHead = head / (p.heads / p.keyHeads);
    const int visible = p.causal ? p.l - p.t + position + 1 : p.l;
    const float* query = p.queries + size_t(row) * p.d;
    const float* keys = p.keys + size_t(keyHead) * p.capacity * p.d;
    const float* values = p.values + size_t(keyHead) * p.capacity * p.d;
    float* out = p.out + size_t(row) * p.d;
    float top = -INFINITY;
    for (int j = 0; j < visible; ++j) {
        const float* key = keys + size_t(j) * p.d;
        scores[size_t(j)] = p.scale * dotScalar(query, key, p.d);
        top = std::max(top, scores[size_t(j)]);
    }
    float total = 0;
    for (int j = 0; j < visible; ++j) {
        scores[size_t(j)] = std::exp(scores[size_t(j)] - top);
        total += scores[size_t(j)];
    }
    std::fill(out, out + p.d, 0.0f);
    for (int j = 0; j < visible; ++j)
        addScaledScalar(out, values + size_t(j) * p.d, scores[size_t(j)] / total, p.d);
}

constexpr int blockRows = 4;

// The dot products of four queries with one key.
__attribute__((target("avx2,fma"))) void dotFour(const float* const* queries, const float* key, int n, float* sums)
{
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (int i = 0; i < n; i += 8) {
        const __m256 k = _mm256_loadu_ps(key + i);
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(queries[0] + i), k, a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(queries[1] + i), k, a1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(queries[2] + i), k, a2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(queries[3] + i), k, a3);
    }
    // The four sums' halves side by side, then added pairwise: lane i of the result is sum i.
    const __m256 pairs = _mm256_hadd_ps(_mm256_hadd_ps(a0, a1), _mm256_hadd_ps(a2, a3));
    _mm_storeu_ps(sums, _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1)));
}

// outs[i] = Σ_j weights[j · 4 + i] · values[j] for four rows of out, 16 dimensions at a time (8
// at the end) held in registers over all keys: adding to out key by key stored every row for
// every key.
__attribute__((target("avx2,fma"))) void weightedSumFour(float* const* outs, const float* values, const float* weights, int keys, int n)
{
    int c = 0;
    for (; c + 16 <= n; c += 16) {
        __m256 a0 = _mm256_setzero_ps(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0;
        for (int j = 0; j < keys; ++j) {
            const float* value = values + size_t(j) * size_t(n) + c;
            const float* w = weights + size_t(j) * blockRows;
            const __m256 low = _mm256_loadu_ps(value);
            const __m256 high = _mm256_loadu_ps(value + 8);
            __m256 weight = _mm256_broadcast_ss(w);
            a0 = _mm256_fmadd_ps(weight, low, a0);
            b0 = _mm256_fmadd_ps(weight, high, b0);
            weight = _mm256_broadcast_ss(w + 1);
            a1 = _mm256_fmadd_ps(weight, low, a1);
            b1 = _mm256_fmadd_ps(weight, high, b1);
            weight = _mm256_broadcast_ss(w + 2);
            a2 = _mm256_fmadd_ps(weight, low, a2);
            b2 = _mm256_fmadd_ps(weight, high, b2);
            weight = _mm256_broadcast_ss(w + 3);
            a3 = _mm256_fmadd_ps(weight, low, a3);
            b3 = _mm256_fmadd_ps(weight, high, b3);
        }
        const __m256 sums[blockRows][2] = { { a0, b0 }, { a1, b1 }, { a2, b2 }, { a3, b3 } };
        for (int i = 0; i < blockRows; ++i) {
            _mm256_storeu_ps(outs[i] + c, sums[i][0]);
            _mm256_storeu_ps(outs[i] + c + 8, sums[i][1]);
        }
    }
    for (; c < n; c += 8) {
        __m256 sums[blockRows] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
        for (int j = 0; j < keys; ++j) {
            const __m256 value = _mm256_loadu_ps(values + size_t(j) * size_t(n) + c);
            for (int i = 0; i < blockRows; ++i)
                sums[i] = _mm256_fmadd_ps(_mm256_broadcast_ss(weights + size_t(j) * blockRows + i), value, sums[i]);
        }
        for (int i = 0; i < blockRows; ++i)
            _mm256_storeu_ps(outs[i] + c, sums[i]);
    }
}

// Four consecutive positions of one head (fewer at the end), each key and value read once for
// all four: read row by row, the keys and values of a long prompt came from the core's second
// cache for every position. A short block repeats its last position and keeps only the real ones.
void attendBlock(const Problem& p, int head, int position, int count, std::vector<float>& scores)
{
    const int keyHead = head / (p.heads / p.keyHeads);
    const float* keys = p.keys + size_t(keyHead) * p.capacity * p.d;
    const float* values = p.values + size_t(keyHead) * p.capacity * p.d;
    const float* queries[blockRows];
    float* outs[blockRows];
    float* rowOut = scores.data() + size_t(blockRows) * size_t(p.l);
    int visible[blockRows];
    for (int i = 0; i < blockRows; ++i) {
        const int row = head * p.t + position + std::min(i, count - 1);
        queries[i] = p.queries + size_t(row) * p.d;
        outs[i] = i < count ? p.out + size_t(row) * p.d : rowOut;
        visible[i] = p.causal ? p.l - p.t + position + std::min(i, count - 1) + 1 : p.l;
    }
    // Scores [key][row]: the last row sees the most keys; the others' extra scores go unused.
    const int keysSeen = visible[blockRows - 1];
    float tops[blockRows];
    std::fill(tops, tops + blockRows, -INFINITY);
    for (int j = 0; j < keysSeen; ++j) {
        float* sums = scores.data() + size_t(j) * blockRows;
        dotFour(queries, keys + size_t(j) * p.d, p.d, sums);
        for (int i = 0; i < blockRows; ++i) {
            sums[i] = j < visible[i] ? p.scale * sums[i] : -INFINITY;
            tops[i] = std::max(tops[i], sums[i]);
        }
    }
    float totals[blockRows] = {};
    for (int j = 0; j < keysSeen; ++j) {
        for (int i = 0; i < blockRows; ++i) {
            float& score = scores[size_t(j) * blockRows + size_t(i)];
            score = std::exp(score - tops[i]);
            totals[i] += score;
        }
    }
    for (int j = 0; j < keysSeen; ++j)
        for (int i = 0; i < blockRows; ++i)
            scores[size_t(j) * blockRows + size_t(i)] /= totals[i];
    weightedSumFour(outs, values, scores.data(), keysSeen, p.d);
}

void run(const Problem& p)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool vectorised = avx2 && p.d % 8 == 0;
    // Enough keys × dimensions per piece to pay for a thread.
    const int grain = std::max(1, 65536 / std::max(1, p.l * p.d));
    if (!vectorised) {
        WorkerPool::shared().parallelFor(p.heads * p.t, grain, [&](int begin, int end) {
            std::vector<float> scores(size_t(p.l));
            for (int row = begin; row < end; ++row)
                attendRow(p, row, scores);
        });
        return;
    }
    const int blocks = (p.t + blockRows - 1) / blockRows;
    WorkerPool::shared().parallelFor(p.heads * blocks, std::max(1, grain / blockRows), [&](int begin, int end) {
        // Four rows of scores, then one row of out for a short block's repeated position.
        std::vector<float> scores(size_t(blockRows) * size_t(p.l) + size_t(p.d));
        for (int unit = begin; unit < end; ++unit) {
            const int position = unit % blocks * blockRows;
            attendBlock(p, unit / blocks, position, std::min(blockRows, p.t - position), scores);
        }
    });
}

} // namespace

mx::array causalAttention(const mx::array& queries, const mx::array& keys, const mx::array& values, float scale, bool causal)
{
    const bool fits = queries.ndim() == 3 && keys.ndim() == 3 && values.shape() == keys.shape()
        && queries.shape(2) == keys.shape(2) && keys.shape(0) > 0 && queries.shape(0) % keys.shape(0) == 0
        && queries.shape(1) <= keys.shape(1) && queries.dtype() == mx::float32 && keys.dtype() == mx::float32
        && values.dtype() == mx::float32;
    if (!fits)
        throw std::invalid_argument("causalAttention: shapes or types do not fit");
    return CpuPrimitive::apply("QuorvelCausalAttention", { queries.shape() }, { queries, keys, values },
        [scale, causal](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
            run({ in[0].data<float>(), in[1].data<float>(), in[2].data<float>(), out[0].data<float>(), int(in[0].shape(0)),
                int(in[1].shape(0)), int(in[0].shape(1)), int(in[1].shape(1)), int(in[1].shape(1)), int(in[0].shape(2)), scale, causal });
        })[0];
}

namespace {

// One query per head over all positions, the positions shared out: one head's keys and values
// are too few for the cores to read them at the memory's pace one head a core. A piece takes a
// key head's range of positions for all the queries of its group, keeping each query's softmax
// over the range apart (its largest score, its sum, its weighted values); the ranges are merged
// after.
void attendLastInRanges(const Problem& p)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool vectorised = avx2 && p.d % 8 == 0;
    const int group = p.heads / p.keyHeads;
    // Enough positions per range to pay for a piece.
    const int ranges = std::clamp(p.l / 64, 1, std::max(1, 2 * WorkerPool::shared().threadCount() / p.keyHeads));
    std::vector<float> tops(size_t(p.heads) * ranges);
    std::vector<float> totals(tops.size());
    std::vector<float> weighted(tops.size() * size_t(p.d));
    WorkerPool::shared().parallelFor(p.keyHeads * ranges, 1, [&](int begin, int end) {
        std::vector<float> scores(size_t(p.l / ranges + 1));
        for (int unit = begin; unit < end; ++unit) {
            const int keyHead = unit / ranges;
            const int range = unit % ranges;
            const int from = int(int64_t(p.l) * range / ranges);
            const int to = int(int64_t(p.l) * (range + 1) / ranges);
            const float* keys = p.keys + size_t(keyHead) * p.capacity * p.d;
            const float* values = p.values + size_t(keyHead) * p.capacity * p.d;
            for (int head = keyHead * group; head < (keyHead + 1) * group; ++head) {
                const float* query = p.queries + size_t(head) * p.d;
                const size_t at = size_t(head) * ranges + size_t(range);
                float top = -INFINITY;
                for (int j = from; j < to; ++j) {
                    scores[size_t(j - from)] = p.scale * dot(query, keys + size_t(j) * p.d, p.d, vectorised);
                    top = std::max(top, scores[size_t(j - from)]);
                }
                float* out = weighted.data() + at * size_t(p.d);
                std::fill(out, out + p.d, 0.0f);
                float total = 0;
                for (int j = from; j < to; ++j) {
                    const float weight = std::exp(scores[size_t(j - from)] - top);
                    total += weight;
                    addScaled(out, values + size_t(j) * p.d, weight, p.d, vectorised);
                }
                tops[at] = top;
                totals[at] = total;
            }
        }
    });
    for (int head = 0; head < p.heads; ++head) {
        const size_t first = size_t(head) * ranges;
        const float top = *std::max_element(tops.begin() + ptrdiff_t(first), tops.begin() + ptrdiff_t(first) + ranges);
        float total = 0;
        for (int range = 0; range < ranges; ++range)
            total += std::exp(tops[first + size_t(range)] - top) * totals[first + size_t(range)];
        float* out = p.out + size_t(head) * p.d;
        std::fill(out, out + p.d, 0.0f);
        for (int range = 0; range < ranges; ++range)
            addScaled(out, weighted.data() + (first + size_t(range)) * size_t(p.d), std::exp(tops[first + size_t(range)] - top) / total, p.d,
                vectorised);
    }
}

} // namespace

void attendLast(const float* queries, const float* keys, const float* values, float* out, int heads, int keyHeads,
    int length, int capacity, int d, float scale)
{
    attendLastInRanges({ queries, keys, values, out, heads, keyHeads, 1, length, capacity, d, scale, false });
}
