#include "WordMatmul.h"

#include "PanelWalk.h"
#include "RoundedGroup.h"
#include "WorkerPool.h"

#include <immintrin.h>

#include <cstring>
#include <memory>

namespace WordMatmul {

namespace {

constexpr int sumCount = 2 * tileRows;

// One tile of x at the current block of inputs: `words` at its first input, `scales` and `sums`
// at its first group.
struct Tile {
    const int16_t* words;
    const float* scales;
    const float* sums;
};

__attribute__((target("avx2"), always_inline)) inline __m256i broadcastPair(const int16_t* words)
{
    int32_t pair;
    std::memcpy(&pair, words, sizeof pair);
    return _mm256_set1_epi32(pair);
}

// One pair of inputs of a row of x met by the panel's line of that pair (its rows 0-7 in
// `first`, 8-15 in `second`).
__attribute__((target("avx2"), always_inline)) inline void addPair(
    __m256i& low, __m256i& high, __m256i first, __m256i second, const int16_t* words)
{
    const __m256i pair = broadcastPair(words);
    low = _mm256_add_epi32(low, _mm256_madd_epi16(first, pair));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(second, pair));
}

// The end of a group: per row t of the tile and half h of the panel, totals[2t + h] (set when
// `first`, else added to) += the group's sums · scale · x's scale + bias · x's sum. Each group's
// sum is exact, below 2³¹ (64 · 63 · 32767).
__attribute__((target("avx2,fma"))) void addGroup(
    const __m256i (&sums)[sumCount], const float* scales, const float* biases, const Tile& x, int g, __m256 (&totals)[sumCount], bool first)
{
    const __m256 weightScales[2] = { _mm256_load_ps(scales), _mm256_load_ps(scales + 8) };
    const __m256 weightBiases[2] = { _mm256_load_ps(biases), _mm256_load_ps(biases + 8) };
    for (int t = 0; t < tileRows; ++t) {
        const __m256 scale = _mm256_broadcast_ss(x.scales + g * tileRows + t);
        const __m256 sum = _mm256_broadcast_ss(x.sums + g * tileRows + t);
        for (int h = 0; h < 2; ++h) {
            __m256& total = totals[2 * t + h];
            const __m256 bias = _mm256_fmadd_ps(weightBiases[h], sum, first ? _mm256_setzero_ps() : total);
            total = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sums[2 * t + h]), _mm256_mul_ps(weightScales[h], scale), bias);
        }
    }
}

// The tile's six rows of x by the panel's 16 rows over `count` pairs of inputs, into sums[2t + h]
// for row t and half h of the panel. The sums take 12 of the 16 registers: held in an array,
// within the tile's loop, or with the count known here, the compiler keeps some of them in memory.
__attribute__((target("avx2"), noipa)) void groupSums(const int16_t* codes, const int16_t* words, int count, __m256i (&sums)[sumCount])
{
    __m256i a0 = _mm256_setzero_si256(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0, a4 = a0, b4 = a0, a5 = a0,
            b5 = a0;
    for (int step = 0; step < count; ++step) {
        const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(codes + step * 2 * panelWidth));
        const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(codes + step * 2 * panelWidth + 16));
        const int16_t* pairs = words + step * 2 * tileRows;
        addPair(a0, b0, low, high, pairs);
        addPair(a1, b1, low, high, pairs + 2);
        addPair(a2, b2, low, high, pairs + 4);
        addPair(a3, b3, low, high, pairs + 6);
        addPair(a4, b4, low, high, pairs + 8);
        addPair(a5, b5, low, high, pairs + 10);
    }
    // Stored one by one: the compiler copies an array of them eight bytes at a time, and the
    // loads after it wait for all of them.
    sums[0] = a0;
    sums[1] = b0;
    sums[2] = a1;
    sums[3] = b1;
    sums[4] = a2;
    sums[5] = b2;
    sums[6] = a3;
    sums[7] = b3;
    sums[8] = a4;
    sums[9] = b4;
    sums[10] = a5;
    sums[11] = b5;
}

// The tile's six rows of x by the panel's 16 rows; the sums in `out` (rows `stride` apart) are
// set when `first`, else added to.
__attribute__((target("avx2,fma"))) void multiplyTile(const Tile& x, const Panel& panel, int depth, float* out, size_t stride, bool first)
{
    __m256 totals[sumCount];
    for (int g = 0; g < depth / groupSize; ++g) {
        __m256i sums[sumCount];
        groupSums(panel.codes + g * groupSize * panelWidth, x.words + g * groupSize * tileRows, groupSize / 2, sums);
        addGroup(sums, panel.scales + g * panelWidth, panel.biases + g * panelWidth, x, g, totals, g == 0);
    }
    for (int t = 0; t < tileRows; ++t) {
        float* row = out + size_t(t) * stride;
        for (int h = 0; h < 2; ++h) {
            const __m256 total = totals[2 * t + h];
            _mm256_storeu_ps(row + 8 * h, first ? total : _mm256_add_ps(total, _mm256_loadu_ps(row + 8 * h)));
        }
    }
}

} // namespace

Activations quantize(const float* x, int m, int k)
{
    const int groups = k / groupSize;
    const int padded = (m + tileRows - 1) / tileRows * tileRows;
    Activations a { m, k, std::make_unique_for_overwrite<int16_t[]>(size_t(padded) * size_t(k)),
        std::vector<float>(size_t(padded) * size_t(groups)), std::vector<float>(size_t(padded) * size_t(groups)) };
    WorkerPool::shared().parallelFor(padded * groups, 64, [&](int begin, int end) {
        for (int index = begin; index < end; ++index) {
            const int token = index / groups;
            const int group = index % groups;
            const size_t tile = size_t(token / tileRows);
            const int row = token % tileRows;
            int16_t* words = a.words.get() + (tile * size_t(k) + size_t(group) * groupSize) * tileRows + size_t(row) * 2;
            if (token >= m) {
                for (int c = 0; c < groupSize; ++c)
                    words[(c / 2) * tileRows * 2 + c % 2] = 0;
                continue;
            }
            const RoundedGroup rounded = roundGroup(x + size_t(token) * size_t(k) + size_t(group) * groupSize);
            for (int c = 0; c < groupSize; ++c)
                words[(c / 2) * tileRows * 2 + c % 2] = int16_t(rounded.words[c]);
            const size_t at = (tile * size_t(groups) + size_t(group)) * tileRows + size_t(row);
            a.scales[at] = rounded.scale;
            a.sums[at] = rounded.sum;
        }
    });
    return a;
}

void multiply(const Activations& x, float* out, int n, int firstPanel, int endPanel, const Pack& pack)
{
    const int groups = x.k / groupSize;
    // Too large for the stack of every thread that may call this.
    const auto panel = std::make_unique<Panel>();
    alignas(32) float edge[tileRows * panelWidth];
    PanelWalk::multiply({ x.m, n, x.k, tileRows, panelWidth, depthBlock }, firstPanel, endPanel, out, edge,
        [&](int row, int outputs, int begin, int depth) { pack(row, outputs, begin, depth, *panel); },
        [&](int m, int begin, int depth, float* target, size_t stride, bool first) {
            const size_t tile = size_t(m / tileRows);
            const size_t group = (tile * size_t(groups) + size_t(begin / groupSize)) * tileRows;
            const Tile tileOfX { x.words.get() + (tile * size_t(x.k) + size_t(begin)) * tileRows, x.scales.data() + group,
                x.sums.data() + group };
            multiplyTile(tileOfX, *panel, depth, target, stride, first);
        });
}

} // namespace WordMatmul
