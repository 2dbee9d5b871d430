#include "TileMatmul.h"

#include "WorkerPool.h"

#include <cpuid.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace TileMatmul {

namespace {

constexpr int tileRows = 16;
// Values of x per tile row: 64 bytes of bfloat16.
constexpr int tileInputs = 32;
constexpr int tileValues = tileRows * tileInputs;
constexpr int tileStride = tileInputs * 2;
// Rows of x met per pass: two tiles, each against both tiles of a panel.
constexpr int passRows = 2 * tileRows;

// Linux's request for a state component that a process must ask for before using it.
constexpr long requestPermission = 0x1023; // ARCH_REQ_XCOMP_PERM
constexpr long tileDataComponent = 18; // XFEATURE_XTILEDATA

// The tile configuration (palette 1): eight tiles of 16 rows of 64 bytes. Tiles 0–3 hold the
// sums, 4 and 5 the two parts of a tile of x, 6 and 7 the two halves of a panel.
struct TileConfig {
    uint8_t palette = 1;
    uint8_t startRow = 0;
    uint8_t reserved[14] = {};
    uint16_t rowBytes[16] = {};
    uint8_t rows[16] = {};
};

// Bits of CPUID leaf 7's EDX: AMX-BF16, AMX-TILE, AMX-INT8.
constexpr unsigned bfloat16Tiles = 1u << 22;
constexpr unsigned tileUnit = 1u << 24;
constexpr unsigned int8Tiles = 1u << 25;

unsigned tileFeatures()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) ? d : 0;
}

bool tilesGranted() { return syscall(SYS_arch_prctl, requestPermission, tileDataComponent) == 0; }

bool processorHasTiles()
{
    unsigned a = 0, b = 0, c = 0, d = tileFeatures();
    const bool tiles = (d & tileUnit) && (d & bfloat16Tiles);
    if (!tiles || !__get_cpuid_count(7, 1, &a, &b, &c, &d))
        return false;
    return (a >> 5 & 1) && __builtin_cpu_supports("avx512bw"); // AVX512-BF16
}

// GCC 12's AVX-512 intrinsics hand an undefined vector to their built-ins as the unused source
// of a mask, which -Wmaybe-uninitialized reports once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

__attribute__((target("avx512f,avx512bw,avx512bf16"))) inline __m512 widen(__m256bh half)
{
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(__m256i(half)), 16));
}

// 16 values of x as two bfloat16 parts, each rounded to nearest; returns the parts' sums.
__attribute__((target("avx512f,avx512bw,avx512bf16"))) inline __m512 splitSixteen(const float* x, uint16_t* high, uint16_t* low)
{
    const __m512 value = _mm512_loadu_ps(x);
    const __m256bh first = _mm512_cvtneps_pbh(value);
    const __m512 firstValue = widen(first);
    const __m256bh second = _mm512_cvtneps_pbh(_mm512_sub_ps(value, firstValue));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(high), __m256i(first));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(low), __m256i(second));
    return _mm512_add_ps(firstValue, widen(second));
}

__attribute__((target("avx512f,avx512bw,avx512bf16"))) void splitRows(const float* x, Activations& a, int begin, int end)
{
    const int groups = a.k / groupSize;
    const int steps = a.k / tileInputs;
    for (int index = begin; index < end; ++index) {
        const int row = index / groups;
        const int group = index % groups;
        // Summed across the vector once per group.
        __m512 sum = _mm512_setzero_ps();
        for (int part = 0; part < groupSize; part += 16) {
            const int input = group * groupSize + part;
            const size_t at = (size_t(row / tileRows) * size_t(steps) + size_t(input / tileInputs)) * tileValues
                + size_t(row % tileRows) * tileInputs + size_t(input % tileInputs);
            if (row < a.m) {
                sum = _mm512_add_ps(sum, splitSixteen(x + size_t(row) * size_t(a.k) + size_t(input), a.high.get() + at, a.low.get() + at));
            } else {
                std::fill_n(a.high.get() + at, 16, uint16_t(0));
                std::fill_n(a.low.get() + at, 16, uint16_t(0));
            }
        }
        a.sums[size_t(row) * size_t(groups) + size_t(group)] = _mm512_reduce_add_ps(sum);
    }
}

// The 16 rows of x of one tile (both parts), from `rows` on, by both halves of the panel over
// one group, into the sums in tiles `first` and `second`. The two parts are loaded together: the
// tile unit waits less on its loads than with a load before every second product. A macro: the
// tile intrinsics take their tile numbers as text.
#define MULTIPLY_GROUP(first, second, panel, group, high, low, rows)                                                                       \
    do {                                                                                                                                   \
        _tile_zero(first);                                                                                                                 \
        _tile_zero(second);                                                                                                                \
        for (int half = 0; half < 2; ++half) {                                                                                             \
            const int step = (group) * 2 + half;                                                                                           \
            const size_t offset = (rows) + size_t(step) * tileValues;                                                                     \
            _tile_loadd(6, (panel).codes + (step * 2) * tileValues, tileStride);                                                          \
            _tile_loadd(7, (panel).codes + (step * 2 + 1) * tileValues, tileStride);                                                      \
            _tile_loadd(4, (high) + offset, tileStride);                                                                                   \
            _tile_loadd(5, (low) + offset, tileStride);                                                                                    \
            _tile_dpbf16ps(first, 4, 6);                                                                                                   \
            _tile_dpbf16ps(second, 4, 7);                                                                                                  \
            _tile_dpbf16ps(first, 5, 6);                                                                                                   \
            _tile_dpbf16ps(second, 5, 7);                                                                                                  \
        }                                                                                                                                  \
    } while (false)

// The sums of tiles `first` and `second` into `sums`.
#define STORE_SUMS(first, second, sums)                                                                                                    \
    do {                                                                                                                                   \
        _tile_stored(first, (sums)[0], tileStride);                                                                                        \
        _tile_stored(second, (sums)[1], tileStride);                                                                                       \
    } while (false)

// totals [16 rows of x][32 panel rows] += one tile's group sums · the panel's scales + the
// group's sums of x · its biases; set instead when `set`.
__attribute__((target("avx512f"))) inline void scaleGroup(const float sums[2][tileRows * tileRows], const Panel& panel, int group,
    const float* xSums, int groups, float* totals, bool set)
{
    for (int side = 0; side < 2; ++side) {
        const __m512 scales = _mm512_load_ps(panel.scales + group * panelWidth + side * tileRows);
        const __m512 biases = _mm512_load_ps(panel.biases + group * panelWidth + side * tileRows);
        for (int row = 0; row < tileRows; ++row) {
            float* total = totals + row * panelWidth + side * tileRows;
            const __m512 before = set ? _mm512_setzero_ps() : _mm512_load_ps(total);
            const __m512 bias = _mm512_fmadd_ps(biases, _mm512_set1_ps(xSums[size_t(row) * size_t(groups)]), before);
            _mm512_store_ps(total, _mm512_fmadd_ps(_mm512_load_ps(sums[side] + row * tileRows), scales, bias));
        }
    }
}

// One pass: 32 rows of x (two tiles, at `first` and `second` at the block's first step) by the
// panel over a block of `groups` groups, into `totals` [32][32] (set by the first group when
// `set`). The two tiles of x take turns on tiles 0–1 and 2–3: while the tile unit works on one,
// the other's sums are stored and scaled. A tile's store waits for its products, so with all
// four sums stored at once the tile unit stood idle while they were scaled.
__attribute__((target("amx-tile,amx-bf16,avx512f"))) inline void multiplyPass(const Panel& panel, int groups, const Activations& x,
    size_t first, size_t second, const float* xSums, float* totals, bool set)
{
    const int allGroups = x.k / groupSize;
    const float* secondSums = xSums + size_t(tileRows) * size_t(allGroups);
    float* secondTotals = totals + tileRows * panelWidth;
    alignas(64) float sums[2][tileRows * tileRows];
    for (int g = 0; g < groups; ++g) {
        MULTIPLY_GROUP(0, 1, panel, g, x.high.get(), x.low.get(), first);
        if (g > 0) {
            STORE_SUMS(2, 3, sums);
            scaleGroup(sums, panel, g - 1, secondSums + (g - 1), allGroups, secondTotals, set && g == 1);
        }
        MULTIPLY_GROUP(2, 3, panel, g, x.high.get(), x.low.get(), second);
        STORE_SUMS(0, 1, sums);
        scaleGroup(sums, panel, g, xSums + g, allGroups, totals, set && g == 0);
    }
    STORE_SUMS(2, 3, sums);
    scaleGroup(sums, panel, groups - 1, secondSums + (groups - 1), allGroups, secondTotals, set && groups == 1);
}

#undef STORE_SUMS
#undef MULTIPLY_GROUP

// out's rows [row, row + rows) and panel columns [column, column + outputs), from `totals`.
__attribute__((target("avx512f"))) void store(const float* totals, float* out, int n, int rows, int column, int outputs)
{
    for (int side = 0; side < 2; ++side) {
        const int count = std::clamp(outputs - side * tileRows, 0, tileRows);
        const __mmask16 mask = __mmask16((1u << count) - 1);
        for (int r = 0; r < rows && count > 0; ++r) {
            float* target = out + size_t(r) * size_t(n) + size_t(column + side * tileRows);
            _mm512_mask_storeu_ps(target, mask, _mm512_load_ps(totals + r * panelWidth + side * tileRows));
        }
    }
}

#pragma GCC diagnostic pop

} // namespace

bool available()
{
    static const bool granted = processorHasTiles() && tilesGranted();
    return granted;
}

bool int8Available()
{
    static const bool granted = [] {
        const auto features = tileFeatures();
        return (features & tileUnit) && (features & int8Tiles) && tilesGranted();
    }();
    return granted;
}

__attribute__((target("amx-tile"))) void configureTiles()
{
    // A constant: GCC 12's _tile_loadconfig tells the compiler it reads 8 bytes, so the stores
    // that fill a copy on the stack may be dropped, and the tiles would fault.
    static constexpr TileConfig config = [] {
        TileConfig eightTiles;
        for (int t = 0; t < 8; ++t) {
            eightTiles.rowBytes[t] = tileStride;
            eightTiles.rows[t] = tileRows;
        }
        return eightTiles;
    }();
    _tile_loadconfig(&config);
}

Activations split(const float* x, int m, int k)
{
    const size_t padded = size_t((m + passRows - 1) / passRows * passRows);
    const int groups = k / groupSize;
    Activations a { m, k, std::make_unique_for_overwrite<uint16_t[]>(padded * size_t(k)),
        std::make_unique_for_overwrite<uint16_t[]>(padded * size_t(k)), std::make_unique_for_overwrite<float[]>(padded * size_t(groups)) };
    WorkerPool::shared().parallelFor(int(padded) * groups, 64, [&](int begin, int end) { splitRows(x, a, begin, end); });
    return a;
}

__attribute__((target("amx-tile,amx-bf16,avx512f"))) void multiply(const Activations& x, float* out, int n, int firstPanel, int endPanel,
    const Pack& pack)
{
    configureTiles();
    const int steps = x.k / tileInputs;
    const int groups = x.k / groupSize;
    Panel panel;
    // Each pass's totals over the blocks of inputs, side by side: out's rows lie a power of two
    // apart, so adding to them there block by block missed the cache on every row.
    constexpr size_t passValues = passRows * panelWidth;
    const int passes = (x.m + passRows - 1) / passRows;
    const size_t heldValues = size_t(endPanel - firstPanel) * size_t(passes) * passValues;
    const auto held = std::make_unique_for_overwrite<float[]>(heldValues + 16);
    void* start = held.get();
    size_t space = (heldValues + 16) * sizeof(float);
    float* const allTotals = static_cast<float*>(std::align(64, heldValues * sizeof(float), start, space));
    for (int begin = 0; begin < x.k; begin += depthBlock) {
        const int depth = std::min(depthBlock, x.k - begin);
        for (int index = firstPanel; index < endPanel; ++index) {
            const int column = index * panelWidth;
            const int outputs = std::min(panelWidth, n - column);
            pack(column, outputs, begin, depth, panel);
            for (int m = 0; m < x.m; m += passRows) {
                const size_t first = (size_t(m / tileRows) * size_t(steps) + size_t(begin / tileInputs)) * tileValues;
                const size_t second = first + size_t(steps) * tileValues;
                float* totals = allTotals + (size_t(index - firstPanel) * size_t(passes) + size_t(m / passRows)) * passValues;
                multiplyPass(panel, depth / groupSize, x, first, second, x.sums.get() + size_t(m) * size_t(groups) + size_t(begin / groupSize),
                    totals, begin == 0);
                if (begin + depth == x.k)
                    store(totals, out + size_t(m) * size_t(n), n, std::min(passRows, x.m - m), column, outputs);
            }
        }
    }
    _tile_release();
}

} // namespace TileMatmul
