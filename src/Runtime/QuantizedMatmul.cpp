#include "QuantizedMatmul.h"

#include "CpuPrimitive.h"
#include "WorkerPool.h"


#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace mx = mlx::core;

namespace {

constexpr int groupSize = 64;
constexpr int groupBytes = groupSize * 6 / 8;
// 32 codes sit in 24 bytes: eight triples of bytes, four codes each.
constexpr int chunkSize = 32;
constexpr int chunkBytes = 24;
constexpr int maxFewRows = 8;
constexpr int rowTile = 4;

struct Problem {
    const float* x;
    const uint8_t* weight;
    const float* scales;
    const float* biases;
    float* out;
    int m;
    int n;
    int k;
};

// The vectorised kernels read a chunk's codes in the order code i of triple j at i·8 + j, so x
// is reordered the same way once per call; a dot product does not care about the order.
int permutedIndex(int index)
{
    const int within = index % chunkSize;
    return index - within + (within % 4) * 8 + within / 4;
}

std::vector<float> permuted(const Problem& p)
{
    std::vector<float> x(size_t(p.m) * size_t(p.k));
    for (int m = 0; m < p.m; ++m)
        for (int c = 0; c < p.k; ++c)
            x[size_t(m) * p.k + permutedIndex(c)] = p.x[size_t(m) * p.k + c];
    return x;
}

const uint8_t* rowBytes(const Problem& p, int row) { return p.weight + size_t(row) * size_t(p.k) * 6 / 8; }

void rowsScalar(const Problem& p, int begin, int end)
{
    const int groups = p.k / groupSize;
    std::vector<float> values(size_t(p.k));
    for (int row = begin; row < end; ++row) {
        for (int c = 0; c < p.k; ++c) {
            const uint8_t* triple = rowBytes(p, row) + (c / 4) * 3;
            const uint32_t packed = uint32_t(triple[0]) | uint32_t(triple[1]) << 8 | uint32_t(triple[2]) << 16;
            const size_t group = size_t(row) * groups + size_t(c / groupSize);
            values[size_t(c)] = p.scales[group] * float((packed >> (6 * (c % 4))) & 63) + p.biases[group];
        }
        for (int m = 0; m < p.m; ++m) {
            float sum = 0;
            for (int c = 0; c < p.k; ++c)
                sum += values[size_t(c)] * p.x[size_t(m) * p.k + c];
            p.out[size_t(m) * p.n + row] = sum;
        }
    }
}

struct Codes {
    __m256 c[4];
};

// The 32 codes of one chunk as floats, in the permuted order. `last` marks a chunk at the end
// of the weight buffer, which may not be read past.
__attribute__((target("avx2,fma"))) inline Codes unpackChunk(const uint8_t* bytes, bool last)
{
    __m256i raw;
    if (last) {
        uint8_t copy[32] = {};
        std::memcpy(copy, bytes, chunkBytes);
        raw = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(copy + 12), reinterpret_cast<const __m128i*>(copy));
    } else {
        raw = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bytes + 12), reinterpret_cast<const __m128i*>(bytes));
    }
    // Each 32-bit lane takes one triple of bytes.
    const __m256i triples = _mm256_shuffle_epi8(raw,
        _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    const __m256i mask = _mm256_set1_epi32(63);
    return { { _mm256_cvtepi32_ps(_mm256_and_si256(triples, mask)),
        _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(triples, 6), mask)),
        _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(triples, 12), mask)),
        _mm256_cvtepi32_ps(_mm256_srli_epi32(triples, 18)) } };
}

__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v)
{
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 quarter = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1)));
}

// Few rows of x (decode): codes are unpacked as they stream by and met by every row of x;
// per group, scale·Σ code·x + bias·Σ x, with the sums of x per group computed once.
template<int M>
__attribute__((target("avx2,fma"))) void fewRowsAvx2(const Problem& p, const float* x, const float* groupSums, int begin, int end)
{
    const int groups = p.k / groupSize;
    const uint8_t* bufferEnd = p.weight + size_t(p.n) * size_t(p.k) * 6 / 8;
    for (int row = begin; row < end; ++row) {
        const uint8_t* bytes = rowBytes(p, row);
        __m256 total[M];
        float biasTotal[M];
        for (int m = 0; m < M; ++m) {
            total[m] = _mm256_setzero_ps();
            biasTotal[m] = 0;
        }
        for (int g = 0; g < groups; ++g) {
            __m256 dot[M][2];
            for (int m = 0; m < M; ++m)
                dot[m][0] = dot[m][1] = _mm256_setzero_ps();
            for (int chunk = 0; chunk < groupSize / chunkSize; ++chunk) {
                const uint8_t* chunkStart = bytes + g * groupBytes + chunk * chunkBytes;
                const Codes codes = unpackChunk(chunkStart, chunkStart + 32 > bufferEnd);
                const int column = g * groupSize + chunk * chunkSize;
                for (int m = 0; m < M; ++m) {
                    const float* xs = x + size_t(m) * p.k + column;
                    dot[m][0] = _mm256_fmadd_ps(codes.c[0], _mm256_loadu_ps(xs), dot[m][0]);
                    dot[m][1] = _mm256_fmadd_ps(codes.c[1], _mm256_loadu_ps(xs + 8), dot[m][1]);
                    dot[m][0] = _mm256_fmadd_ps(codes.c[2], _mm256_loadu_ps(xs + 16), dot[m][0]);
                    dot[m][1] = _mm256_fmadd_ps(codes.c[3], _mm256_loadu_ps(xs + 24), dot[m][1]);
                }
            }
            const __m256 scale = _mm256_set1_ps(p.scales[size_t(row) * groups + g]);
            const float bias = p.biases[size_t(row) * groups + g];
            for (int m = 0; m < M; ++m) {
                total[m] = _mm256_fmadd_ps(scale, _mm256_add_ps(dot[m][0], dot[m][1]), total[m]);
                biasTotal[m] += bias * groupSums[size_t(m) * groups + g];
            }
        }
        for (int m = 0; m < M; ++m)
            p.out[size_t(m) * p.n + row] = horizontalSum(total[m]) + biasTotal[m];
    }
}

// Dequantised values of one row, in the permuted order.
__attribute__((target("avx2,fma"))) void unpackRowAvx2(const Problem& p, int row, float* values)
{
    const int groups = p.k / groupSize;
    const uint8_t* bytes = rowBytes(p, row);
    const uint8_t* bufferEnd = p.weight + size_t(p.n) * size_t(p.k) * 6 / 8;
    for (int g = 0; g < groups; ++g) {
        const __m256 scale = _mm256_set1_ps(p.scales[size_t(row) * groups + g]);
        const __m256 bias = _mm256_set1_ps(p.biases[size_t(row) * groups + g]);
        for (int chunk = 0; chunk < groupSize / chunkSize; ++chunk) {
            const uint8_t* chunkStart = bytes + g * groupBytes + chunk * chunkBytes;
            const Codes codes = unpackChunk(chunkStart, chunkStart + 32 > bufferEnd);
            float* out = values + g * groupSize + chunk * chunkSize;
            for (int i = 0; i < 4; ++i)
                _mm256_storeu_ps(out + 8 * i, _mm256_fmadd_ps(codes.c[i], scale, bias));
        }
    }
}

// Many rows of x (prefill): four weight rows are unpacked into floats once per block of
// tokens, then met by two tokens at a time (eight sums in registers).
__attribute__((target("avx2,fma"))) void manyRowsAvx2(const Problem& p, const float* x, int begin, int end)
{
    std::vector<float> values(size_t(rowTile) * size_t(p.k));
    // Keep a block of x near the core: about 256 KiB.
    const int tokenBlock = std::max(2, 65536 / p.k);
    for (int first = 0; first < p.m; first += tokenBlock) {
        const int last = std::min(p.m, first + tokenBlock);
        for (int row = begin; row < end; row += rowTile) {
            const int rows = std::min(rowTile, end - row);
            for (int r = 0; r < rowTile; ++r) {
                if (r < rows)
                    unpackRowAvx2(p, row + r, values.data() + size_t(r) * p.k);
                else
                    std::fill(values.begin() + std::ptrdiff_t(r) * p.k, values.begin() + std::ptrdiff_t(r + 1) * p.k, 0.0f);
            }
            const float* w = values.data();
            for (int m = first; m < last; m += 2) {
                // An odd last token is computed twice and stored once.
                const int second = std::min(m + 1, last - 1);
                const float* x0 = x + size_t(m) * p.k;
                const float* x1 = x + size_t(second) * p.k;
                __m256 a[2][rowTile];
                for (int r = 0; r < rowTile; ++r)
                    a[0][r] = a[1][r] = _mm256_setzero_ps();
                for (int c = 0; c < p.k; c += 8) {
                    const __m256 v0 = _mm256_loadu_ps(x0 + c);
                    const __m256 v1 = _mm256_loadu_ps(x1 + c);
                    for (int r = 0; r < rowTile; ++r) {
                        const __m256 wr = _mm256_loadu_ps(w + size_t(r) * p.k + c);
                        a[0][r] = _mm256_fmadd_ps(wr, v0, a[0][r]);
                        a[1][r] = _mm256_fmadd_ps(wr, v1, a[1][r]);
                    }
                }
                for (int r = 0; r < rows; ++r) {
                    p.out[size_t(m) * p.n + row + r] = horizontalSum(a[0][r]);
                    p.out[size_t(second) * p.n + row + r] = horizontalSum(a[1][r]);
                }
            }
        }
    }
}

template<int M>
void fewRowsDispatch(int m, const Problem& p, const float* x, const float* sums, int begin, int end)
{
    if constexpr (M <= maxFewRows) {
        if (m == M)
            return fewRowsAvx2<M>(p, x, sums, begin, end);
        return fewRowsDispatch<M + 1>(m, p, x, sums, begin, end);
    }
}

void run(const Problem& p)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const int groups = p.k / groupSize;
    std::vector<float> x;
    std::vector<float> groupSums;
    if (avx2) {
        x = permuted(p);
        groupSums.assign(size_t(p.m) * groups, 0.0f);
        for (int m = 0; m < p.m; ++m)
            for (int c = 0; c < p.k; ++c)
                groupSums[size_t(m) * groups + c / groupSize] += p.x[size_t(m) * p.k + c];
    }
    // Rows per piece: enough work per piece to be worth a thread, whole tiles of rows.
    const int grain = std::max(rowTile, 16384 / std::max(1, p.k));
    WorkerPool::shared().parallelFor(p.n, grain, [&](int begin, int end) {
        if (!avx2)
            rowsScalar(p, begin, end);
        else if (p.m <= maxFewRows)
            fewRowsDispatch<1>(p.m, p, x.data(), groupSums.data(), begin, end);
        else
            manyRowsAvx2(p, x.data(), begin, end);
    });
}

} // namespace

mx::array quantizedMatmul(const mx::array& x, const mx::array& weight, const mx::array& scales, const mx::array& biases)
{
    const int k = x.shape(-1);
    if (x.ndim() != 2 || weight.ndim() != 2 || k % groupSize != 0 || weight.shape(1) * 32 != k * 6
        || scales.shape() != mx::Shape { weight.shape(0), k / groupSize } || biases.shape() != scales.shape()
        || x.dtype() != mx::float32 || weight.dtype() != mx::uint32 || scales.dtype() != mx::float32
        || biases.dtype() != mx::float32)
        throw std::invalid_argument("quantizedMatmul: shapes or types do not fit");
    return CpuPrimitive::apply("QuorvelQuantizedMatmul", { { x.shape(0), weight.shape(0) } }, { x, weight, scales, biases },
        [](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
            run({ in[0].data<float>(), reinterpret_cast<const uint8_t*>(in[1].data<uint32_t>()), in[2].data<float>(),
                in[3].data<float>(), out[0].data<float>(), int(in[0].shape(0)), int(in[1].shape(0)), int(in[0].shape(1)) });
        })[0];
}
