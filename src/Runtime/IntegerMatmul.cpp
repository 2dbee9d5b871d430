#include "IntegerMatmul.h"

#include "PanelWalk.h"
#include "WorkerPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace IntegerMatmul {

namespace {

constexpr int groupsPerBlock = depthBlock / groupSize;
// Rows of x per register tile: eight with 512-bit registers (32 of them), four with 256-bit
// ones (16), each tile row two integer accumulators (one a digit; the third digit's follows in
// a second pass) and a float one.
constexpr int wideTileTokens = 8;
constexpr int tileTokens = 4;

// One tile of x at the current block of inputs: `codes` at its first input, `scales` and `sums`
// at its first group.
struct Tile {
    const int8_t* codes;
    const int8_t* residuals;
    const int8_t* thirds;
    const float* scales;
    const float* sums;
};

int32_t fourCodes(const int8_t* codes)
{
    int32_t value;
    std::memcpy(&value, codes, sizeof value);
    return value;
}

int tileRows(Kernel kernel) { return kernel == Kernel::avx512Vnni ? wideTileTokens : tileTokens; }

// The vectors of the kernels below, as the compiler's own vector types: the step they share is
// written once, for either width.
typedef int32_t Ints16 __attribute__((vector_size(64)));
typedef float Floats16 __attribute__((vector_size(64)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef float Floats8 __attribute__((vector_size(32)));

// The first two digits' sums in one: 254 · dots + lows, exact, as it stays below 2³¹
// (64 · 63 · 127 · 255).
template<typename Ints, int rows>
[[gnu::always_inline]] inline void joinDigits(Ints* dots, const Ints* lows)
{
    for (int t = 0; t < rows; ++t)
        dots[t] = (dots[t] << 8) - (dots[t] << 1) + lows[t];
}

// The end of a group: per row t of the tile, totals[t] += scale · x's scale · (joined + thirds /
// 254) + bias · x's sum, with the panel's scales and biases of the group at `scales` and `biases`.
template<typename Ints, typename Floats, int rows>
[[gnu::always_inline]] inline void addGroup(
    const Ints* joined, const Ints* thirds, const float* scales, const float* biases, const Tile& x, int g, Floats* totals)
{
    Floats weightScales;
    Floats weightBiases;
    std::memcpy(&weightScales, scales, sizeof weightScales);
    std::memcpy(&weightBiases, biases, sizeof weightBiases);
    for (int t = 0; t < rows; ++t) {
        const Floats digits = __builtin_convertvector(joined[t], Floats) + __builtin_convertvector(thirds[t], Floats) * (1.0f / 254.0f);
        const Floats dot = digits * x.scales[g * rows + t];
        totals[t] = dot * weightScales + (weightBiases * x.sums[g * rows + t] + totals[t]);
    }
}

// Where a group of x's three digits go, one buffer a digit.
struct Digits {
    int8_t* codes;
    int8_t* residuals;
    int8_t* thirds;
};

// One group of x's row `row` within its tile: writes the tile's digits, scale and sum.
void quantizeGroup(const float* x, int row, int rows, const Digits& digits, float& scale, float& sum)
{
    float largest = 0;
    for (int c = 0; c < groupSize; ++c)
        largest = std::max(largest, std::abs(x[c]));
    scale = largest / (127.0f * 254.0f);
    const float inverse = largest > 0 ? 127.0f / largest : 0.0f;
    int total = 0;
    int thirds = 0;
    for (int c = 0; c < groupSize; ++c) {
        const float u = x[c] * inverse;
        const float code = std::nearbyint(u);
        const float v = (u - code) * 254.0f;
        const float residual = std::nearbyint(v);
        const int at = (c / 4) * rows * 4 + row * 4 + c % 4;
        digits.codes[at] = int8_t(code);
        digits.residuals[at] = int8_t(residual);
        digits.thirds[at] = int8_t(std::nearbyint((v - residual) * 254.0f));
        total += 254 * digits.codes[at] + digits.residuals[at];
        thirds += digits.thirds[at];
    }
    // The sum of x as rounded, not of x itself: the biases then meet the same x as the codes do,
    // and the rounding errors meet centred weights instead of the codes (0 to 63), which halves
    // their effect on the product.
    sum = (float(total) + float(thirds) / 254.0f) * scale;
}

// sum += the dot products of unsigned bytes in `codes` with signed bytes in `x`, per 32-bit lane.
// Written out because GCC 12 ties the intrinsic's sum to a fresh register and copies it back on
// every step, which doubles the instructions of the loop below.
__attribute__((target("avx512f,avx512vnni"), always_inline)) inline void accumulate(Ints16& sum, __m512i codes, __m512i x)
{
    asm("vpdpbusd %2, %1, %0" : "+v"(sum) : "v"(codes), "v"(x));
}

// 8 rows of x by the 16 rows of a panel; the sums in `out` (rows `stride` apart) are set when
// `first`, else added to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void tileAvx512Vnni(
    const Tile& x, const Panel& panel, int depth, float* out, size_t stride, bool first)
{
    constexpr int rows = wideTileTokens;
    Floats16 totals[rows] = {};
    for (int g = 0; g < depth / groupSize; ++g) {
        Ints16 dots[rows] = {};
        Ints16 lows[rows] = {};
        const uint8_t* codes = panel.codes + g * groupSize * panelWidth;
        const int8_t* xs = x.codes + g * groupSize * rows;
        const int8_t* rs = x.residuals + g * groupSize * rows;
        const int8_t* ts = x.thirds + g * groupSize * rows;
        for (int step = 0; step < groupSize / 4; ++step) {
            const __m512i weights = _mm512_load_si512(codes + step * 64);
#pragma GCC unroll 16
            for (int t = 0; t < rows; ++t) {
                accumulate(dots[t], weights, _mm512_set1_epi32(fourCodes(xs + (step * rows + t) * 4)));
                accumulate(lows[t], weights, _mm512_set1_epi32(fourCodes(rs + (step * rows + t) * 4)));
            }
        }
        joinDigits<Ints16, rows>(dots, lows);
        // The third digit's pass: all three at once would need more registers than there are.
        Ints16 thirds[rows] = {};
        for (int step = 0; step < groupSize / 4; ++step) {
            const __m512i weights = _mm512_load_si512(codes + step * 64);
#pragma GCC unroll 16
            for (int t = 0; t < rows; ++t)
                accumulate(thirds[t], weights, _mm512_set1_epi32(fourCodes(ts + (step * rows + t) * 4)));
        }
        addGroup<Ints16, Floats16, rows>(dots, thirds, panel.scales + g * panelWidth, panel.biases + g * panelWidth, x, g, totals);
    }
#pragma GCC unroll 16
    for (int t = 0; t < rows; ++t) {
        float* row = out + size_t(t) * stride;
        _mm512_storeu_ps(row, first ? totals[t] : _mm512_add_ps(totals[t], _mm512_loadu_ps(row)));
    }
}
#pragma GCC diagnostic pop

// 4 rows of x by 8 rows of a panel (`half` picks which 8). Without VNNI, pairs of bytes are
// multiplied and added into 16 bits: a code is below 64, so even two such pairs stay below
// 2 · 2 · 63 · 127 < 2¹⁵ and two steps share one widening to 32 bits. Both forms are compiled
// for AVX-VNNI; the compiler makes its dot-product instruction only from its own intrinsic.
// Two steps of one digit of x (four bytes a step, tile rows apart), met by the panel's two lines.
template<bool vnni, int rows>
__attribute__((target("avx2,fma,avxvnni"), always_inline)) inline __m256i dotSteps(
    __m256i sum, __m256i weights, __m256i next, const int8_t* digits)
{
    const __m256i a = _mm256_set1_epi32(fourCodes(digits));
    const __m256i b = _mm256_set1_epi32(fourCodes(digits + rows * 4));
    if constexpr (vnni)
        return _mm256_dpbusd_avx_epi32(_mm256_dpbusd_avx_epi32(sum, weights, a), next, b);
    const __m256i pairs = _mm256_add_epi16(_mm256_maddubs_epi16(weights, a), _mm256_maddubs_epi16(next, b));
    return _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
}

// The panel's line of codes at `step` (four inputs of its rows).
__attribute__((target("avx2"), always_inline)) inline __m256i line(const uint8_t* codes, int step)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(codes + step * 64));
}

template<bool vnni>
__attribute__((target("avx2,fma,avxvnni"))) void tileAvx2(
    const Tile& x, const Panel& panel, int half, int depth, float* out, size_t stride, bool first)
{
    constexpr int rows = tileTokens;
    Floats8 totals[rows] = {};
    for (int g = 0; g < depth / groupSize; ++g) {
        Ints8 dots[rows] = {};
        Ints8 lows[rows] = {};
        const uint8_t* codes = panel.codes + g * groupSize * panelWidth + half * 32;
        const int8_t* xs = x.codes + g * groupSize * rows;
        const int8_t* rs = x.residuals + g * groupSize * rows;
        const int8_t* ts = x.thirds + g * groupSize * rows;
        for (int step = 0; step < groupSize / 4; step += 2) {
            const __m256i weights = line(codes, step);
            const __m256i next = line(codes, step + 1);
#pragma GCC unroll 8
            for (int t = 0; t < rows; ++t) {
                dots[t] = Ints8(dotSteps<vnni, rows>(__m256i(dots[t]), weights, next, xs + (step * rows + t) * 4));
                lows[t] = Ints8(dotSteps<vnni, rows>(__m256i(lows[t]), weights, next, rs + (step * rows + t) * 4));
            }
        }
        joinDigits<Ints8, rows>(dots, lows);
        Ints8 thirds[rows] = {};
        for (int step = 0; step < groupSize / 4; step += 2) {
            const __m256i weights = line(codes, step);
            const __m256i next = line(codes, step + 1);
#pragma GCC unroll 8
            for (int t = 0; t < rows; ++t)
                thirds[t] = Ints8(dotSteps<vnni, rows>(__m256i(thirds[t]), weights, next, ts + (step * rows + t) * 4));
        }
        addGroup<Ints8, Floats8, rows>(dots, thirds, panel.scales + g * panelWidth + half * 8, panel.biases + g * panelWidth + half * 8, x, g, totals);
    }
#pragma GCC unroll 8
    for (int t = 0; t < rows; ++t) {
        float* row = out + size_t(t) * stride + half * 8;
        _mm256_storeu_ps(row, first ? totals[t] : _mm256_add_ps(totals[t], _mm256_loadu_ps(row)));
    }
}

void multiplyTile(Kernel kernel, const Tile& x, const Panel& panel, int depth, float* out, size_t stride, bool first)
{
    if (kernel == Kernel::avx512Vnni)
        return tileAvx512Vnni(x, panel, depth, out, stride, first);
    for (int half = 0; half < 2; ++half) {
        if (kernel == Kernel::avxVnni)
            tileAvx2<true>(x, panel, half, depth, out, stride, first);
        else
            tileAvx2<false>(x, panel, half, depth, out, stride, first);
    }
}

} // namespace

Kernel bestKernel()
{
    static const Kernel best = supports(Kernel::avx512Vnni) ? Kernel::avx512Vnni
        : supports(Kernel::avxVnni)                         ? Kernel::avxVnni
                                                            : Kernel::avx2;
    return best;
}

bool supports(Kernel kernel)
{
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    switch (kernel) {
    case Kernel::avx2:
        return avx2;
    case Kernel::avxVnni:
        return avx2 && __builtin_cpu_supports("avxvnni");
    case Kernel::avx512Vnni:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
    }
    return false;
}

Activations quantize(const float* x, int m, int k, Kernel kernel)
{
    const int rows = tileRows(kernel);
    const int groups = k / groupSize;
    const size_t padded = size_t((m + rows - 1) / rows * rows);
    Activations a { m, k, rows, std::vector<int8_t>(padded * size_t(k)), std::vector<int8_t>(padded * size_t(k)),
        std::vector<int8_t>(padded * size_t(k)), std::vector<float>(padded * size_t(groups)), std::vector<float>(padded * size_t(groups)) };
    WorkerPool::shared().parallelFor(m * groups, 64, [&](int begin, int end) {
        for (int index = begin; index < end; ++index) {
            const int token = index / groups;
            const int group = index % groups;
            const size_t tile = size_t(token / rows);
            const int row = token % rows;
            const size_t at = (tile * size_t(groups) + size_t(group)) * size_t(rows) + size_t(row);
            const size_t digits = (tile * size_t(k) + size_t(group) * groupSize) * size_t(rows);
            quantizeGroup(x + size_t(token) * size_t(k) + size_t(group) * groupSize, row, rows,
                { a.codes.data() + digits, a.residuals.data() + digits, a.thirds.data() + digits }, a.scales[at], a.sums[at]);
        }
    });
    return a;
}

void multiply(const Activations& x, float* out, int n, int firstPanel, int endPanel, const Pack& pack, Kernel kernel)
{
    const int rows = x.tileRows;
    const int groups = x.k / groupSize;
    Panel panel;
    alignas(64) float edge[wideTileTokens * panelWidth];
    PanelWalk::multiply({ x.m, n, x.k, rows, panelWidth, depthBlock }, firstPanel, endPanel, out, edge,
        [&](int row, int outputs, int begin, int depth) { pack(row, outputs, begin, depth, panel); },
        [&](int m, int begin, int depth, float* target, size_t stride, bool first) {
            const size_t tile = size_t(m / rows);
            const size_t digits = (tile * size_t(x.k) + size_t(begin)) * size_t(rows);
            const size_t group = (tile * size_t(groups) + size_t(begin / groupSize)) * size_t(rows);
            const Tile tileOfX { x.codes.data() + digits, x.residuals.data() + digits, x.thirds.data() + digits, x.scales.data() + group,
                x.sums.data() + group };
            multiplyTile(kernel, tileOfX, panel, depth, target, stride, first);
        });
}

} // namespace IntegerMatmul
