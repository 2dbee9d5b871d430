#include "QuantizedMatmul.h"

#include "CpuPrimitive.h"
#include "PanelMatmul.h"
#include "RoundedGroup.h"
#include "TileMatmul.h"
#include "WordMatmul.h"
#include "WorkerPool.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace mx = mlx::core;

namespace {

constexpr int groupSize = 64;
constexpr int groupBytes = groupSize * 6 / 8;
// 32 codes sit in 24 bytes: eight triples of bytes, four codes each.
constexpr int chunkSize = 32;
constexpr int chunkBytes = 24;
// Up to this many rows of x take the few-row kernels in a prompt; more take the panels or tiles.
constexpr int maxFewRows = 8;
// The same on raw buffers (decoded tokens, a draft being checked). Each row of x comes out of the
// few-row kernels bit for bit as it would alone, so a draft's logits are a plain decode's.
constexpr int maxDecodeRows = 16;
constexpr int prefetchRows = 4;

std::atomic<PromptArithmetic> arithmeticSetting { PromptArithmetic::bfloat16Tiles };
std::atomic<DecodeArithmetic> decodeSetting { DecodeArithmetic::int8Tiles };

// A weight's scales or biases as the model's file has them: float32, or bfloat16 (half the
// memory, and what the hub's 6-bit models hold).
struct Parameters {
    const void* data;
    bool bfloat16;

    float operator[](size_t i) const
    {
        if (!bfloat16)
            return static_cast<const float*>(data)[i];
        const uint32_t bits = uint32_t(static_cast<const uint16_t*>(data)[i]) << 16;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    const void* address(size_t i) const { return static_cast<const char*>(data) + i * (bfloat16 ? 2 : 4); }
};

Parameters parameters(const mx::array& values)
{
    if (values.dtype() == mx::bfloat16)
        return { values.data<uint16_t>(), true };
    return { values.data<float>(), false };
}

struct Problem {
    const float* x;
    const uint8_t* weight;
    Parameters scales;
    Parameters biases;
    float* out;
    int m;
    int n;
    int k;
};

// The vectorised kernels unpack the codes of a chunk (four per lane) into four vectors, code i
// of triple j at i·lanes + j, so x is reordered the same way once per call; a dot product does
// not care about the order. AVX2 has 8 lanes (chunks of 32 codes), AVX-512 16 (a whole group).
// Each row of x starts on a cache line (a row holds whole groups), so that no vector load of x is
// split over two lines: split loads slow the few-row kernels, which load x once per code.
struct alignas(64) CacheLine {
    float values[16];
};
using LineBuffer = std::vector<CacheLine>;

LineBuffer lineBuffer(size_t floats) { return LineBuffer((floats + 15) / 16); }
float* floats(LineBuffer& buffer) { return reinterpret_cast<float*>(buffer.data()); }

LineBuffer permuted(const Problem& p, int lanes)
{
    const int chunk = 4 * lanes;
    LineBuffer buffer = lineBuffer(size_t(p.m) * size_t(p.k));
    float* x = floats(buffer);
    for (size_t row = 0; row < size_t(p.m) * size_t(p.k); row += size_t(p.k))
        for (size_t base = row; base < row + size_t(p.k); base += size_t(chunk))
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < lanes; ++j)
                    x[base + size_t(i * lanes + j)] = p.x[base + size_t(4 * j + i)];
    return buffer;
}

// Each row's sum of x per group, for the biases, laid out [group][row of x] with the rows padded
// to whole vectors of eight, so that the AVX2 kernel adds the bias terms of eight rows of x in one
// vector. Each sum in eight lanes: one running sum would wait on each addition, and the decode
// step computes these for every product while the other cores wait.
constexpr int sumLanes = 8;
constexpr int paddedRows(int m) { return (m + sumLanes - 1) / sumLanes * sumLanes; }

LineBuffer sumsByGroup(const Problem& p)
{
    const int groups = p.k / groupSize;
    const size_t stride = size_t(paddedRows(p.m));
    LineBuffer buffer = lineBuffer(size_t(groups) * stride);
    float* sums = floats(buffer);
    for (int row = 0; row < p.m; ++row) {
        for (int g = 0; g < groups; ++g) {
            const float* values = p.x + size_t(row) * size_t(p.k) + size_t(g) * groupSize;
            float lane[sumLanes] = {};
            for (int c = 0; c < groupSize; c += sumLanes)
                for (int j = 0; j < sumLanes; ++j)
                    lane[j] += values[c + j];
            float sum = 0;
            for (float value : lane)
                sum += value;
            sums[size_t(g) * stride + size_t(row)] = sum;
        }
    }
    return buffer;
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

void prefetch(const void* address) { _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0); }
void prefetchFar(const void* address) { _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T1); }

// The scales and biases of the row `prefetchRows` ahead.
void prefetchGroupsAhead(const Problem& p, int row, int groups)
{
    const size_t start = (size_t(row) + prefetchRows) * size_t(groups);
    for (int g = 0; g < groups; g += 16) {
        prefetch(p.scales.address(start + size_t(g)));
        prefetch(p.biases.address(start + size_t(g)));
    }
}

struct Codes {
    __m256 c[4];
};

// A chunk's 24 bytes, 12 in each half of the vector (and four more that are not used). `last`
// marks a chunk at the end of the weight buffer, which may not be read past.
__attribute__((target("avx2,fma"))) inline __m256i chunkHalves(const uint8_t* bytes, bool last)
{
    if (!last)
        return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bytes + 12), reinterpret_cast<const __m128i*>(bytes));
    uint8_t copy[32] = {};
    std::memcpy(copy, bytes, chunkBytes);
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(copy + 12), reinterpret_cast<const __m128i*>(copy));
}

// The eight triples of bytes of one chunk, each in a 32-bit lane.
__attribute__((target("avx2,fma"))) inline __m256i chunkTriples(const uint8_t* bytes, bool last)
{
    return _mm256_shuffle_epi8(chunkHalves(bytes, last),
        _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
}

// The 32 codes of one chunk as floats, in the permuted order.
__attribute__((target("avx2,fma"))) inline Codes unpackChunk(const uint8_t* bytes, bool last)
{
    const __m256i triples = chunkTriples(bytes, last);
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

// A weight row's bias terms (bias · x's sum, per group) for M rows of x, eight rows a vector.
template<int M>
struct BiasTerms {
    static constexpr int vectors = paddedRows(M) / sumLanes;
    __m256 totals[vectors];

    __attribute__((target("avx2,fma"))) BiasTerms()
    {
        for (__m256& t : totals)
            t = _mm256_setzero_ps();
    }
    // x's sums of one group, as sumsByGroup lays them out.
    __attribute__((target("avx2,fma"))) void add(float bias, const float* groupSums)
    {
        const __m256 b = _mm256_set1_ps(bias);
        for (int v = 0; v < vectors; ++v)
            totals[v] = _mm256_fmadd_ps(b, _mm256_load_ps(groupSums + v * sumLanes), totals[v]);
    }
    // Row m of x's bias term, the groups all added.
    __attribute__((target("avx2,fma"))) float operator[](int m) const
    {
        alignas(32) float terms[sumLanes];
        _mm256_store_ps(terms, totals[m / sumLanes]);
        return terms[m % sumLanes];
    }
};

// One row of x against a group's codes, in two sums that take the products in turn. Written out:
// held in arrays, the sums stay in memory in builds that do not unroll loops (-O2).
__attribute__((target("avx2,fma"))) inline __m256 groupDot(const Codes& low, const Codes& high, const float* xs)
{
    __m256 even = _mm256_setzero_ps();
    __m256 odd = _mm256_setzero_ps();
    even = _mm256_fmadd_ps(low.c[0], _mm256_load_ps(xs), even);
    odd = _mm256_fmadd_ps(low.c[1], _mm256_load_ps(xs + 8), odd);
    even = _mm256_fmadd_ps(low.c[2], _mm256_load_ps(xs + 16), even);
    odd = _mm256_fmadd_ps(low.c[3], _mm256_load_ps(xs + 24), odd);
    even = _mm256_fmadd_ps(high.c[0], _mm256_load_ps(xs + chunkSize), even);
    odd = _mm256_fmadd_ps(high.c[1], _mm256_load_ps(xs + chunkSize + 8), odd);
    even = _mm256_fmadd_ps(high.c[2], _mm256_load_ps(xs + chunkSize + 16), even);
    odd = _mm256_fmadd_ps(high.c[3], _mm256_load_ps(xs + chunkSize + 24), odd);
    return _mm256_add_ps(even, odd);
}

// Few rows of x (decode): a group's codes are unpacked once and met by every row of x in turn;
// per group, scale·Σ code·x + bias·Σ x, with the sums of x per group computed once. Each row of x
// keeps its running total in memory rather than in registers: sixteen registers hold the codes
// and one row's sums, where keeping every row's total would spill them all.
template<int M>
__attribute__((target("avx2,fma"))) void fewRowsAvx2(const Problem& p, const float* x, const float* sumsByGroup, int begin, int end)
{
    const int groups = p.k / groupSize;
    const uint8_t* bufferEnd = p.weight + size_t(p.n) * size_t(p.k) * 6 / 8;
    for (int row = begin; row < end; ++row) {
        const uint8_t* bytes = rowBytes(p, row);
        alignas(32) float total[M][8];
        BiasTerms<M> biasTerms;
        for (int m = 0; m < M; ++m)
            _mm256_store_ps(total[m], _mm256_setzero_ps());
        prefetchGroupsAhead(p, row, groups);
        for (int g = 0; g < groups; ++g) {
            const uint8_t* group = bytes + g * groupBytes;
            prefetch(group + QuantizedStream::prefetchBytes);
            const Codes low = unpackChunk(group, group + 32 > bufferEnd);
            const Codes high = unpackChunk(group + chunkBytes, group + chunkBytes + 32 > bufferEnd);
            const __m256 scale = _mm256_set1_ps(p.scales[size_t(row) * groups + g]);
            for (int m = 0; m < M; ++m) {
                const __m256 dot = groupDot(low, high, x + size_t(m) * p.k + g * groupSize);
                _mm256_store_ps(total[m], _mm256_fmadd_ps(scale, dot, _mm256_load_ps(total[m])));
            }
            biasTerms.add(p.biases[size_t(row) * groups + g], sumsByGroup + size_t(g) * size_t(paddedRows(M)));
        }
        for (int m = 0; m < M; ++m)
            p.out[size_t(m) * p.n + row] = horizontalSum(_mm256_load_ps(total[m])) + biasTerms[m];
    }
}

// GCC 12's AVX-512 intrinsics hand an undefined vector to their built-ins as the unused source
// of a mask, which -Wmaybe-uninitialized reports once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// A group's 64 codes (48 bytes) as floats, in the permuted order: one masked load, so no read
// passes the end of the buffer.
__attribute__((target("avx512f,avx512bw"))) inline void unpackGroup(const uint8_t* bytes, __m512 codes[4])
{
    const __m512i raw = _mm512_maskz_loadu_epi32(0x0fff, bytes);
    // Each 128-bit lane takes four triples of bytes, then each 32-bit lane one triple.
    const __m512i spread = _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0), raw);
    const __m512i triples = _mm512_shuffle_epi8(spread,
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)));
    const __m512i mask = _mm512_set1_epi32(63);
    codes[0] = _mm512_cvtepi32_ps(_mm512_and_si512(triples, mask));
    codes[1] = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(triples, 6), mask));
    codes[2] = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(triples, 12), mask));
    codes[3] = _mm512_cvtepi32_ps(_mm512_srli_epi32(triples, 18));
}

// The same with AVX-512: a group at a time, half the instructions per code of AVX2.
template<int M>
__attribute__((target("avx512f,avx512bw"))) void fewRowsAvx512(const Problem& p, const float* x, const float* sumsByGroup, int begin, int end)
{
    const int groups = p.k / groupSize;
    for (int row = begin; row < end; ++row) {
        const uint8_t* bytes = rowBytes(p, row);
        const size_t first = size_t(row) * size_t(groups);
        __m512 total[M];
        float biasTotal[M];
        for (int m = 0; m < M; ++m) {
            total[m] = _mm512_setzero_ps();
            biasTotal[m] = 0;
        }
        prefetchGroupsAhead(p, row, groups);
        for (int g = 0; g < groups; ++g) {
            prefetch(bytes + g * groupBytes + QuantizedStream::prefetchBytes);
            __m512 codes[4];
            unpackGroup(bytes + g * groupBytes, codes);
            const __m512 scale = _mm512_set1_ps(p.scales[first + size_t(g)]);
            const float bias = p.biases[first + size_t(g)];
            for (int m = 0; m < M; ++m) {
                const float* xs = x + size_t(m) * p.k + g * groupSize;
                const __m512 even = _mm512_fmadd_ps(codes[2], _mm512_loadu_ps(xs + 32), _mm512_mul_ps(codes[0], _mm512_loadu_ps(xs)));
                const __m512 odd = _mm512_fmadd_ps(codes[3], _mm512_loadu_ps(xs + 48), _mm512_mul_ps(codes[1], _mm512_loadu_ps(xs + 16)));
                total[m] = _mm512_fmadd_ps(scale, _mm512_add_ps(even, odd), total[m]);
                biasTotal[m] += bias * sumsByGroup[size_t(g) * size_t(paddedRows(M)) + size_t(m)];
            }
        }
        for (int m = 0; m < M; ++m)
            p.out[size_t(m) * p.n + row] = _mm512_reduce_add_ps(total[m]) + biasTotal[m];
    }
}

#pragma GCC diagnostic pop

// Few rows of x in 16-bit integers (decode where the processor lacks the byte dot products of
// the int8 kernels below): each group of x rounded to 16 bits of its largest magnitude. Against
// float32, half the bytes of x are read per code and a code meets two inputs per instruction, so
// several rows at once (a draft being checked) cost about a fifth less. A group meets a weight
// row in pairs of products summed in eight lanes. Half the lanes hold their codes 16 times over,
// as they lie in the weight's bytes (see unpackWords); a lane's sum of eight products is below 2²⁴
// (63 · 32767 · 8), so even 16 times over it is exact in float32 however it was added up, and
// the float steps after it are a row's own: a row of x comes out the same whatever the rows with it.

// Where input c of a chunk sits among its 32 words, as unpackWords() lays out the codes. Code i
// of triple t (c = 4t + i) goes to the first vector if i is even, else the second; to the
// vector's half t / 4; to the half's first pair of lanes for its triples 0 and 1, the second for
// 2 and 3; to the pair's first lane for codes 0 and 1, the second for 2 and 3; and to word t % 2
// of that lane.
constexpr int wordPlace(int c)
{
    const int t = c / 4;
    const int i = c % 4;
    return i % 2 * 16 + t / 4 * 8 + t / 2 % 2 * 4 + i / 2 * 2 + t % 2;
}

// Rows of x a cache line further apart than their length: at the model's widths (2048 and 6144
// inputs) they would otherwise lie a multiple of 4 KB apart, in the same set of the core's
// first-level cache, which holds eight lines a set. With more rows than that they pushed each
// other out on every group, and checking a draft of 16 took up to two fifths longer.
constexpr size_t wordRowPadding = 32;

struct WordActivations {
    // [m][stride] int16, each chunk's inputs where unpackWords() puts their codes.
    LineBuffer words;
    size_t stride;
    std::vector<float> scales; // [m][group]
    LineBuffer sums; // each group's sum of x as rounded, laid out as sumsByGroup's
};

WordActivations wordActivations(const Problem& p)
{
    const int groups = p.k / groupSize;
    const size_t stride = size_t(paddedRows(p.m));
    const size_t rowWords = size_t(p.k) + wordRowPadding;
    WordActivations a { lineBuffer(size_t(p.m) * rowWords / 2), rowWords, std::vector<float>(size_t(p.m) * size_t(groups)),
        lineBuffer(size_t(groups) * stride) };
    auto* words = reinterpret_cast<int16_t*>(a.words.data());
    float* sums = floats(a.sums);
    for (int m = 0; m < p.m; ++m) {
        for (int g = 0; g < groups; ++g) {
            const RoundedGroup group = roundGroup(p.x + size_t(m) * size_t(p.k) + size_t(g) * groupSize);
            int16_t* at = words + size_t(m) * rowWords + size_t(g) * groupSize;
            for (int c = 0; c < groupSize; ++c)
                at[c / chunkSize * chunkSize + wordPlace(c % chunkSize)] = int16_t(group.words[c]);
            a.scales[size_t(m) * size_t(groups) + size_t(g)] = group.scale;
            sums[size_t(g) * stride + size_t(m)] = group.sum;
        }
    }
    return a;
}

// The 32 codes of a chunk as 16-bit pairs, with a shuffle and three plain operations: each half
// of the chunk's bytes holds four triples, and the words of a half take bytes 0-1 of triples 0
// and 1, then bytes 1-2 of both, then the same of triples 2 and 3. A word of bytes 0-1 holds
// code 0 in its bits 0-5 and code 1 in 6-11, one of bytes 1-2 code 2 in 4-9 and code 3 in 10-15.
// So the first vector (codes 0 and 2) is the words masked, the second (codes 1 and 3) the same
// six bits further down: the odd lanes hold their codes 16 times over, which laneFactors undoes.
struct WordCodes {
    __m256i evens;
    __m256i odds;
};

__attribute__((target("avx2,fma"))) inline WordCodes unpackWords(const uint8_t* bytes, bool last)
{
    const __m256i order = _mm256_setr_epi8(
        0, 1, 3, 4, 1, 2, 4, 5, 6, 7, 9, 10, 7, 8, 10, 11, 0, 1, 3, 4, 1, 2, 4, 5, 6, 7, 9, 10, 7, 8, 10, 11);
    const __m256i words = _mm256_shuffle_epi8(chunkHalves(bytes, last), order);
    const __m256i mask = _mm256_setr_epi32(
        0x003f003f, 0x03f003f0, 0x003f003f, 0x03f003f0, 0x003f003f, 0x03f003f0, 0x003f003f, 0x03f003f0);
    return { _mm256_and_si256(words, mask), _mm256_and_si256(_mm256_srli_epi16(words, 6), mask) };
}

// What a total's lanes are multiplied by to undo unpackWords()' 16 in the odd ones: a power of
// two, so the float steps give exactly what they would without it.
__attribute__((target("avx2,fma"))) inline __m256 laneFactors()
{
    return _mm256_setr_ps(1, 1.0f / 16, 1, 1.0f / 16, 1, 1.0f / 16, 1, 1.0f / 16);
}

// One row of x against a group's codes: the exact integer sums in eight lanes.
__attribute__((target("avx2,fma"))) inline __m256i groupWordSums(const WordCodes& low, const WordCodes& high, const int16_t* xs)
{
    const auto* v = reinterpret_cast<const __m256i*>(xs);
    return _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(low.evens, _mm256_load_si256(v)), _mm256_madd_epi16(low.odds, _mm256_load_si256(v + 1))),
        _mm256_add_epi32(_mm256_madd_epi16(high.evens, _mm256_load_si256(v + 2)), _mm256_madd_epi16(high.odds, _mm256_load_si256(v + 3))));
}

template<int M>
__attribute__((target("avx2,fma"))) void fewRowsWords(const Problem& p, const WordActivations& x, int begin, int end)
{
    const int groups = p.k / groupSize;
    const uint8_t* bufferEnd = p.weight + size_t(p.n) * size_t(p.k) * 6 / 8;
    const auto* words = reinterpret_cast<const int16_t*>(x.words.data());
    const auto* groupSums = reinterpret_cast<const float*>(x.sums.data());
    for (int row = begin; row < end; ++row) {
        const uint8_t* bytes = rowBytes(p, row);
        __m256 total[M];
        BiasTerms<M> biasTerms;
        for (__m256& t : total)
            t = _mm256_setzero_ps();
        prefetchGroupsAhead(p, row, groups);
        for (int g = 0; g < groups; ++g) {
            const uint8_t* group = bytes + g * groupBytes;
            prefetch(group + QuantizedStream::prefetchBytes);
            const WordCodes low = unpackWords(group, group + 32 > bufferEnd);
            const WordCodes high = unpackWords(group + chunkBytes, group + chunkBytes + 32 > bufferEnd);
            const __m256 scale = _mm256_set1_ps(p.scales[size_t(row) * groups + g]);
            for (int m = 0; m < M; ++m) {
                const __m256i sums = groupWordSums(low, high, words + size_t(m) * x.stride + g * groupSize);
                const __m256 scales = _mm256_mul_ps(scale, _mm256_broadcast_ss(&x.scales[size_t(m) * groups + g]));
                total[m] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sums), scales, total[m]);
            }
            biasTerms.add(p.biases[size_t(row) * groups + g], groupSums + size_t(g) * size_t(paddedRows(M)));
        }
        for (int m = 0; m < M; ++m)
            p.out[size_t(m) * p.n + row] = horizontalSum(_mm256_mul_ps(total[m], laneFactors())) + biasTerms[m];
    }
}

// Few rows of x in integer arithmetic (decode): each group of x in three int8 digits, the first
// of its largest magnitude as 127, each next one of what the one before left, in 128ths (two
// digits leave logits of the real model's size 0.06 from float32's). A group meets a weight row
// in integer sums over its 64 inputs of the codes times each digit, and its value is 128 · (128
// · first + second) + third. The sums are exact (below 2²⁷) however they are added up, and the
// float steps after them are the same in every kernel below, so a row of x comes out the same
// whatever the rows with it and whichever kernel meets it.
constexpr int digitCount = 3;
constexpr int digitShift = 7;
constexpr int digitBase = 1 << digitShift;
constexpr int scaleBlock = 16;
constexpr int tileRows = 16;
constexpr int tileBytes = tileRows * groupSize;

// The digits in the layout of the kernels that meet them. Lanes (the vector kernels): a block of
// 16 groups has group j in lane j, so a group's sums gather in one lane; step t of the block
// holds each group's digits of inputs 4t..4t+3, a vector per digit. Tiles: each group's digit d
// of all the rows of x as one tile, row i holding inputs 4i..4i+3 of each row of x.
struct ByteActivations {
    int m = 0;
    int groups = 0;
    int paddedGroups = 0;
    bool tiles = false;
    std::vector<int8_t> digits; // lanes: [m][block][step][digit][64]; tiles: [group][digit][16][64]
    std::vector<float> scales; // x's scale per group; lanes: [m][paddedGroups], tiles: [paddedGroups][16]
    std::vector<float> sums; // each group's sum of x as rounded, for the biases; laid out as the scales
};

size_t laneOffset(const ByteActivations& x, int m, int block, int step)
{
    return (size_t(m) * size_t(x.paddedGroups) + size_t(block) + size_t(step)) * digitCount * groupSize;
}

bool supportsInt8Decode()
{
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vbmi");
    return supported;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// 16 vectors of 16 32-bit values transposed: value i of vector j becomes value j of vector i.
__attribute__((target("avx512f"))) inline void transpose(__m512i (&v)[scaleBlock])
{
    __m512i t[scaleBlock];
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = _mm512_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        v[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        v[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        v[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        v[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        const __m512i evenQuarters = _mm512_shuffle_i32x4(v[i], v[4 + i], 0x88);
        const __m512i oddQuarters = _mm512_shuffle_i32x4(v[i], v[4 + i], 0xdd);
        const __m512i evenQuartersHigh = _mm512_shuffle_i32x4(v[8 + i], v[12 + i], 0x88);
        const __m512i oddQuartersHigh = _mm512_shuffle_i32x4(v[8 + i], v[12 + i], 0xdd);
        t[i] = _mm512_shuffle_i32x4(evenQuarters, evenQuartersHigh, 0x88);
        t[4 + i] = _mm512_shuffle_i32x4(oddQuarters, oddQuartersHigh, 0x88);
        t[8 + i] = _mm512_shuffle_i32x4(evenQuarters, evenQuartersHigh, 0xdd);
        t[12 + i] = _mm512_shuffle_i32x4(oddQuarters, oddQuartersHigh, 0xdd);
    }
    std::copy(t, t + scaleBlock, v);
}

// A group of x as bytes in input order, one vector per digit, with x's scale and sum.
struct GroupDigits {
    __m512i digit[digitCount];
    float scale;
    float sum;
};

__attribute__((target("avx512f,avx512bw"))) inline GroupDigits groupDigits(const float* x)
{
    __m512 values[4];
    __m512 largest = _mm512_setzero_ps();
    for (int i = 0; i < 4; ++i) {
        values[i] = _mm512_loadu_ps(x + 16 * i);
        largest = _mm512_max_ps(largest, _mm512_abs_ps(values[i]));
    }
    const float top = _mm512_reduce_max_ps(largest);
    GroupDigits result;
    result.scale = top / (127.0f * digitBase * digitBase);
    const __m512 inverse = _mm512_set1_ps(top > 0 ? 127.0f / top : 0.0f);
    const __m512 base = _mm512_set1_ps(float(digitBase));
    __m512i total = _mm512_setzero_si512();
    __m512i thirds = _mm512_setzero_si512();
    for (int d = 0; d < digitCount; ++d)
        result.digit[d] = _mm512_setzero_si512();
    for (int i = 0; i < 4; ++i) {
        const __m512 u = _mm512_mul_ps(values[i], inverse);
        // Rounded to nearest, as the processor's default mode has it.
        const __m512i code = _mm512_cvtps_epi32(u);
        const __m512 v = _mm512_mul_ps(_mm512_sub_ps(u, _mm512_cvtepi32_ps(code)), base);
        const __m512i residual = _mm512_cvtps_epi32(v);
        const __m512i third = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_sub_ps(v, _mm512_cvtepi32_ps(residual)), base));
        const __m512i digits[digitCount] = { code, residual, third };
        for (int d = 0; d < digitCount; ++d) {
            const __m512i bytes = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(digits[d]));
            result.digit[d] = _mm512_or_si512(result.digit[d], _mm512_maskz_shuffle_i32x4(__mmask16(0xf << (4 * i)), bytes, bytes, 0));
        }
        total = _mm512_add_epi32(total, _mm512_add_epi32(_mm512_slli_epi32(code, digitShift), residual));
        thirds = _mm512_add_epi32(thirds, third);
    }
    result.sum = (float(_mm512_reduce_add_epi32(total)) * float(digitBase) + float(_mm512_reduce_add_epi32(thirds))) * result.scale;
    return result;
}

// 16 groups of x, from `sources` (nullptr: past x's groups, zeros), each digit transposed: value
// i of group j's digit d goes to value j of vector i, at out + d · digitStride + i ·
// vectorStride. Group j's scale and sum go to scales[j] and sums[j].
__attribute__((target("avx512f,avx512bw"))) void transposedDigits(
    const float* const (&sources)[scaleBlock], int8_t* out, size_t vectorStride, size_t digitStride, float* scales, float* sums)
{
    __m512i digits[digitCount][scaleBlock];
    for (int j = 0; j < scaleBlock; ++j) {
        if (!sources[j]) {
            for (auto& digit : digits)
                digit[j] = _mm512_setzero_si512();
            continue;
        }
        const GroupDigits group = groupDigits(sources[j]);
        for (int d = 0; d < digitCount; ++d)
            digits[d][j] = group.digit[d];
        scales[j] = group.scale;
        sums[j] = group.sum;
    }
    for (int d = 0; d < digitCount; ++d) {
        transpose(digits[d]);
        for (int i = 0; i < scaleBlock; ++i)
            _mm512_storeu_si512(out + size_t(d) * digitStride + size_t(i) * vectorStride, digits[d][i]);
    }
}

// Row m of x's block of groups in the lane layout.
void laneBlockDigits(const Problem& p, int m, int block, ByteActivations& a)
{
    const float* sources[scaleBlock];
    for (int j = 0; j < scaleBlock; ++j)
        sources[j] = block + j < a.groups ? p.x + size_t(m) * size_t(p.k) + size_t(block + j) * groupSize : nullptr;
    const size_t at = size_t(m) * size_t(a.paddedGroups) + size_t(block);
    transposedDigits(sources, a.digits.data() + laneOffset(a, m, block, 0), digitCount * groupSize, groupSize, a.scales.data() + at,
        a.sums.data() + at);
}

// Group g of all the rows of x in the tile layout.
void tileGroupDigits(const Problem& p, int g, ByteActivations& a)
{
    const float* sources[tileRows];
    for (int m = 0; m < tileRows; ++m)
        sources[m] = m < p.m ? p.x + size_t(m) * size_t(p.k) + size_t(g) * groupSize : nullptr;
    const size_t at = size_t(g) * tileRows;
    transposedDigits(sources, a.digits.data() + size_t(g) * digitCount * tileBytes, groupSize, tileBytes, a.scales.data() + at,
        a.sums.data() + at);
}

ByteActivations byteActivations(const Problem& p, bool tiles)
{
    ByteActivations a;
    a.m = p.m;
    a.groups = p.k / groupSize;
    a.paddedGroups = (a.groups + scaleBlock - 1) / scaleBlock * scaleBlock;
    a.tiles = tiles;
    const size_t rows = tiles ? tileRows : size_t(p.m);
    a.digits.resize(rows * size_t(a.paddedGroups) * digitCount * groupSize);
    a.scales.assign(rows * size_t(a.paddedGroups), 0.0f);
    a.sums.assign(a.scales.size(), 0.0f);
    if (tiles) {
        for (int g = 0; g < a.groups; ++g)
            tileGroupDigits(p, g, a);
        return a;
    }
    for (int m = 0; m < p.m; ++m)
        for (int block = 0; block < a.groups; block += scaleBlock)
            laneBlockDigits(p, m, block, a);
    return a;
}

// Up to 16 of a weight's scales or biases from `first` on, as floats; zeros past `count`.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512 sixteen(const Parameters& values, size_t first, int count)
{
    const __mmask16 present = __mmask16((1u << count) - 1);
    if (!values.bfloat16)
        return _mm512_maskz_loadu_ps(present, values.address(first));
    const __m512i words = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(present, values.address(first)));
    return _mm512_castsi512_ps(_mm512_slli_epi32(words, 16));
}

// The 64 codes of a group (48 bytes) as bytes in their own order: eight codes sit in six bytes,
// which go to one 64-bit lane, and each byte of the lane takes the eight bits from its code on.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i groupBytesOfCodes(const uint8_t* bytes)
{
    alignas(64) static constexpr uint8_t spread[64] = { 0, 1, 2, 3, 4, 5, 5, 5, 6, 7, 8, 9, 10, 11, 11, 11, 12, 13, 14, 15, 16, 17, 17,
        17, 18, 19, 20, 21, 22, 23, 23, 23, 24, 25, 26, 27, 28, 29, 29, 29, 30, 31, 32, 33, 34, 35, 35, 35, 36, 37, 38, 39, 40, 41, 41,
        41, 42, 43, 44, 45, 46, 47, 47, 47 };
    alignas(64) static constexpr uint8_t shifts[64] = { 0, 6, 12, 18, 24, 30, 36, 42, 0, 6, 12, 18, 24, 30, 36, 42, 0, 6, 12, 18, 24,
        30, 36, 42, 0, 6, 12, 18, 24, 30, 36, 42, 0, 6, 12, 18, 24, 30, 36, 42, 0, 6, 12, 18, 24, 30, 36, 42, 0, 6, 12, 18, 24, 30, 36,
        42, 0, 6, 12, 18, 24, 30, 36, 42 };
    const __m512i raw = _mm512_maskz_loadu_epi32(0x0fff, bytes);
    const __m512i lanes = _mm512_permutexvar_epi8(_mm512_load_si512(spread), raw);
    return _mm512_and_si512(_mm512_multishift_epi64_epi8(_mm512_load_si512(shifts), lanes), _mm512_set1_epi8(63));
}

// A group's sum of the codes times 128 · first + second digit, from the sums of each.
__attribute__((target("avx512f"))) inline __m512i pairs(__m512i firsts, __m512i seconds)
{
    return _mm512_add_epi32(_mm512_slli_epi32(firsts, digitShift), seconds);
}

// A group's value from its two sums: 128 · pairs + thirds, in one rounding after the pairs'.
__attribute__((target("avx512f"))) inline __m512 groupValues(__m512i pairs, __m512i thirds)
{
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(pairs), _mm512_set1_ps(float(digitBase)), _mm512_cvtepi32_ps(thirds));
}

// The float steps of a block of groups, lane by lane (a lane is a group): the totals take
// bias · x's sum, then value · scale · x's scale. This sets up the first and returns the scales.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512 blockScales(
    const Problem& p, const ByteActivations& x, int m, size_t first, int block, int count, __m512& total)
{
    const size_t at = size_t(m) * size_t(x.paddedGroups) + size_t(block);
    total = _mm512_fmadd_ps(sixteen(p.biases, first + size_t(block), count), _mm512_loadu_ps(x.sums.data() + at), total);
    return _mm512_mul_ps(sixteen(p.scales, first + size_t(block), count), _mm512_loadu_ps(x.scales.data() + at));
}

// The sum of a total's lanes, halves first; the tile kernel adds its totals in the same order.
__attribute__((target("avx512f"))) inline float laneSum(__m512 v)
{
    const __m256 eight = _mm256_add_ps(_mm512_castps512_ps256(v), _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
    const __m128 four = _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
    const __m128 two = _mm_add_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_add_ss(two, _mm_shuffle_ps(two, two, 1)));
}

// A weight row's codes of a block of groups in the lane layout: step t holds each group's codes
// of inputs 4t..4t+3. The weight streams from memory, asked for ahead.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void blockCodes(const uint8_t* bytes, int count, __m512i (&codes)[scaleBlock])
{
    for (int j = 0; j < scaleBlock; ++j) {
        const uint8_t* group = bytes + j * groupBytes;
        if (j >= count) {
            codes[j] = _mm512_setzero_si512();
            continue;
        }
        prefetch(group + QuantizedStream::prefetchBytes);
        prefetchFar(group + QuantizedStream::farPrefetchBytes);
        codes[j] = groupBytesOfCodes(group);
    }
    transpose(codes);
}

// Rows [m0, m0 + C) of x against one weight row's block of groups: the sums in registers, each
// step's codes serving every row.
constexpr int maxRowsTogether = 8;

template<int C>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"), always_inline)) inline void laneBlock(
    const ByteActivations& x, const __m512i (&codes)[scaleBlock], int m0, int block, const __m512* scales, __m512* total)
{
    __m512i sums[C][digitCount];
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
        for (__m512i& sum : sums[c])
            sum = _mm512_setzero_si512();
    for (int step = 0; step < scaleBlock; ++step) {
#pragma GCC unroll 16
        for (int c = 0; c < C; ++c) {
            const int8_t* digits = x.digits.data() + laneOffset(x, m0 + c, block, step);
            for (int d = 0; d < digitCount; ++d)
                sums[c][d] = _mm512_dpbusd_epi32(sums[c][d], codes[step], _mm512_loadu_si512(digits + d * groupSize));
        }
    }
#pragma GCC unroll 16
    for (int c = 0; c < C; ++c)
        total[c] = _mm512_fmadd_ps(groupValues(pairs(sums[c][0], sums[c][1]), sums[c][2]), scales[c], total[c]);
}

// M rows of x (a decoded token, or a draft being checked where the tiles are absent), a weight
// row at a time: its codes are unpacked once per block for every row of x.
template<int M>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx512vbmi"))) void rowsInt8(const Problem& p, const ByteActivations& x, int begin, int end)
{
    constexpr int passes = (M + maxRowsTogether - 1) / maxRowsTogether;
    constexpr int C = (M + passes - 1) / passes;
    const int groups = x.groups;
    for (int row = begin; row < end; ++row) {
        const uint8_t* bytes = rowBytes(p, row);
        const size_t first = size_t(row) * size_t(groups);
        __m512 total[M];
        for (__m512& t : total)
            t = _mm512_setzero_ps();
        prefetchGroupsAhead(p, row, groups);
        for (int block = 0; block < groups; block += scaleBlock) {
            const int count = std::min(scaleBlock, groups - block);
            __m512i codes[scaleBlock];
            blockCodes(bytes + block * groupBytes, count, codes);
            __m512 scales[M];
            for (int m = 0; m < M; ++m)
                scales[m] = blockScales(p, x, m, first, block, count, total[m]);
            for (int m0 = 0; m0 + C <= M; m0 += C)
                laneBlock<C>(x, codes, m0, block, scales + m0, total + m0);
            if constexpr (M % C != 0)
                laneBlock<M % C>(x, codes, M - M % C, block, scales + M - M % C, total + M - M % C);
        }
        for (int m = 0; m < M; ++m)
            p.out[size_t(m) * p.n + size_t(row)] = laneSum(total[m]);
    }
}

// Several rows of x (a draft being checked) on the matrix tiles, where the vector kernels are
// bound by the arithmetic: 16 weight rows' codes of a group are one tile, and three products
// with x's digit tiles give every pair of rows its group's sums of each digit at once. The float
// steps are the vector kernels', value by value, with the rows of x side by side in a vector and
// the lanes (groups) of a block in `totals`' second index.
struct TileTotals {
    alignas(64) uint8_t codes[tileBytes];
    alignas(64) int32_t sums[digitCount][tileRows][tileRows];
    __m512 totals[tileRows][scaleBlock];
};

// The tile products of group g for 16 weight rows from `row` (`rows` of them), into `t.sums`.
__attribute__((target("amx-tile,amx-int8,avx512f,avx512bw,avx512vbmi"))) inline void tileGroupSums(
    const Problem& p, const ByteActivations& x, int row, int rows, int g, TileTotals& t)
{
    for (int r = 0; r < rows; ++r) {
        const uint8_t* bytes = rowBytes(p, row + r) + g * groupBytes;
        prefetch(bytes + QuantizedStream::prefetchBytes);
        prefetchFar(bytes + QuantizedStream::farPrefetchBytes);
        _mm512_store_si512(t.codes + r * groupSize, groupBytesOfCodes(bytes));
    }
    const int8_t* digits = x.digits.data() + size_t(g) * digitCount * tileBytes;
    _tile_loadd(0, t.codes, groupSize);
    _tile_loadd(1, digits, groupSize);
    _tile_loadd(2, digits + tileBytes, groupSize);
    _tile_loadd(3, digits + 2 * tileBytes, groupSize);
    _tile_zero(4);
    _tile_zero(5);
    _tile_zero(6);
    _tile_dpbusd(4, 0, 1);
    _tile_dpbusd(5, 0, 2);
    _tile_dpbusd(6, 0, 3);
    _tile_stored(4, t.sums[0], groupSize);
    _tile_stored(5, t.sums[1], groupSize);
    _tile_stored(6, t.sums[2], groupSize);
}

// Lane j of a block (group block + j) into the totals of the weight rows from `row`; past the
// weight's groups, zeros, as the vector kernels add there.
__attribute__((target("amx-tile,amx-int8,avx512f,avx512bw,avx512vbmi"))) inline void tileLane(
    const Problem& p, const ByteActivations& x, int row, int rows, int block, int j, TileTotals& t)
{
    const int g = block + j;
    const bool real = g < x.groups;
    if (real)
        tileGroupSums(p, x, row, rows, g, t);
    const __m512 xScales = _mm512_loadu_ps(x.scales.data() + size_t(g) * tileRows);
    const __m512 xSums = _mm512_loadu_ps(x.sums.data() + size_t(g) * tileRows);
    for (int r = 0; r < rows; ++r) {
        const size_t at = size_t(row + r) * size_t(x.groups) + size_t(g);
        __m512& total = t.totals[r][j];
        total = _mm512_fmadd_ps(_mm512_set1_ps(real ? p.biases[at] : 0.0f), xSums, total);
        const __m512 scales = _mm512_mul_ps(_mm512_set1_ps(real ? p.scales[at] : 0.0f), xScales);
        const __m512i firsts = real ? pairs(_mm512_load_si512(t.sums[0][r]), _mm512_load_si512(t.sums[1][r])) : _mm512_setzero_si512();
        const __m512i thirds = real ? _mm512_load_si512(t.sums[2][r]) : _mm512_setzero_si512();
        total = _mm512_fmadd_ps(groupValues(firsts, thirds), scales, total);
    }
}

// Each weight row's lanes added up as laneSum() adds them, the rows of x side by side.
__attribute__((target("avx512f"))) inline __m512 tileLaneSums(__m512 (&lanes)[scaleBlock])
{
    for (int width = scaleBlock / 2; width > 0; width /= 2)
        for (int i = 0; i < width; ++i)
            lanes[i] = _mm512_add_ps(lanes[i], lanes[i + width]);
    return lanes[0];
}

// Units of 16 weight rows [firstUnit, endUnit).
__attribute__((target("amx-tile,amx-int8,avx512f,avx512bw,avx512vbmi"))) void tileRowsInt8(
    const Problem& p, const ByteActivations& x, int firstUnit, int endUnit)
{
    TileMatmul::configureTiles();
    TileTotals t;
    std::memset(t.codes, 0, sizeof t.codes);
    for (int unit = firstUnit; unit < endUnit; ++unit) {
        const int row = unit * tileRows;
        const int rows = std::min(tileRows, p.n - row);
        for (int r = 0; r < rows; ++r)
            for (__m512& total : t.totals[r])
                total = _mm512_setzero_ps();
        for (int r = 0; r < rows; ++r)
            prefetchGroupsAhead(p, row + r, x.groups);
        for (int block = 0; block < x.groups; block += scaleBlock)
            for (int j = 0; j < scaleBlock; ++j)
                tileLane(p, x, row, rows, block, j, t);
        for (int r = 0; r < rows; ++r) {
            alignas(64) float sums[tileRows];
            _mm512_store_ps(sums, tileLaneSums(t.totals[r]));
            for (int m = 0; m < x.m; ++m)
                p.out[size_t(m) * p.n + size_t(row + r)] = sums[m];
        }
    }
    _tile_release();
}

#pragma GCC diagnostic pop

// Many rows of x (prefill): the weight is dequantised panel by panel for the matrix product.
__attribute__((target("avx2,fma"))) void packPanel(const Problem& p, int row, int rows, int begin, int depth, float* panel)
{
    constexpr int panelWidth = PanelMatmul::panelWidth;
    const int groups = p.k / groupSize;
    const uint8_t* bufferEnd = p.weight + size_t(p.n) * size_t(p.k) * 6 / 8;
    alignas(32) float values[chunkSize];
    for (int r = 0; r < panelWidth; ++r) {
        if (r >= rows) {
            for (int c = 0; c < depth; ++c)
                panel[c * panelWidth + r] = 0;
            continue;
        }
        const uint8_t* bytes = rowBytes(p, row + r);
        for (int c = 0; c < depth; c += chunkSize) {
            const int column = begin + c;
            const size_t group = size_t(row + r) * groups + size_t(column / groupSize);
            const __m256 scale = _mm256_set1_ps(p.scales[group]);
            const __m256 bias = _mm256_set1_ps(p.biases[group]);
            const uint8_t* chunkStart = bytes + size_t(column) * 6 / 8;
            const Codes codes = unpackChunk(chunkStart, chunkStart + 32 > bufferEnd);
            for (int i = 0; i < 4; ++i)
                _mm256_store_ps(values + 8 * i, _mm256_fmadd_ps(codes.c[i], scale, bias));
            // Lane j of code vector i is input 4·j + i of the chunk.
            float* out = panel + size_t(c) * panelWidth + r;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 8; ++j)
                    out[(4 * j + i) * panelWidth] = values[8 * i + j];
        }
    }
}

// A panel's scales and biases, [group][row] for `width` rows; rows past the weight's end get zeros.
void packGroupParameters(const Problem& p, int row, int rows, int begin, int depth, int width, float* scales, float* biases)
{
    const int groups = p.k / groupSize;
    for (int r = 0; r < width; ++r) {
        for (int g = 0; g < depth / groupSize; ++g) {
            const size_t group = size_t(row + r) * size_t(groups) + size_t(begin / groupSize + g);
            scales[g * width + r] = r < rows ? p.scales[group] : 0.0f;
            biases[g * width + r] = r < rows ? p.biases[group] : 0.0f;
        }
    }
}

// The same panel as codes for the integer product: a triple of bytes holds four codes, which
// spread to the four bytes of one word.
void packCodes(const Problem& p, int row, int rows, int begin, int depth, IntegerMatmul::Panel& panel)
{
    constexpr int width = IntegerMatmul::panelWidth;
    for (int r = 0; r < width; ++r) {
        const bool real = r < rows;
        const uint8_t* bytes = real ? rowBytes(p, row + r) + size_t(begin) * 6 / 8 : nullptr;
        for (int c = 0; c < depth / 4; ++c) {
            uint32_t packed = 0;
            if (real)
                packed = uint32_t(bytes[3 * c]) | uint32_t(bytes[3 * c + 1]) << 8 | uint32_t(bytes[3 * c + 2]) << 16;
            const uint32_t word = (packed & 0x3f) | (packed & 0xfc0) << 2 | (packed & 0x3f000) << 4 | (packed & 0xfc0000) << 6;
            std::memcpy(panel.codes + (size_t(c) * width + size_t(r)) * 4, &word, sizeof word);
        }
    }
    packGroupParameters(p, row, rows, begin, depth, width, panel.scales, panel.biases);
}

// A chunk's codes as pairs of words, a pair of inputs to a 32-bit lane: `early` holds pairs 0-3
// and 8-11 (triples 0-1 and 4-5), `late` pairs 4-7 and 12-15. Each triple's bytes 0-1 go to two
// words and its bytes 1-2 to two more, where its codes sit at bits 0, 6, 4 and 10; a
// multiplication moves each code up to bits 10-15 (dropping what lies above) and a shift brings
// it down.
struct ChunkPairs {
    __m256i early;
    __m256i late;
};

__attribute__((target("avx2,fma"))) inline ChunkPairs chunkPairs(const uint8_t* bytes, bool last)
{
    const __m256i halves = chunkHalves(bytes, last);
    const __m256i early = _mm256_setr_epi8(
        0, 1, 0, 1, 1, 2, 1, 2, 3, 4, 3, 4, 4, 5, 4, 5, 0, 1, 0, 1, 1, 2, 1, 2, 3, 4, 3, 4, 4, 5, 4, 5);
    const __m256i late = _mm256_setr_epi8(
        6, 7, 6, 7, 7, 8, 7, 8, 9, 10, 9, 10, 10, 11, 10, 11, 6, 7, 6, 7, 7, 8, 7, 8, 9, 10, 9, 10, 10, 11, 10, 11);
    const __m256i up = _mm256_setr_epi16(1024, 16, 64, 1, 1024, 16, 64, 1, 1024, 16, 64, 1, 1024, 16, 64, 1);
    return { _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(halves, early), up), 10),
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(halves, late), up), 10) };
}

// Eight vectors of eight 32-bit lanes transposed: lane j of vector i goes to lane i of vector j.
__attribute__((target("avx2,fma"))) inline void transposeEight(__m256i (&v)[8])
{
    __m256i pairs[8];
    for (int i = 0; i < 8; i += 2) {
        pairs[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
        pairs[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
    }
    __m256i quads[8];
    for (int i = 0; i < 8; i += 4) {
        quads[i] = _mm256_unpacklo_epi64(pairs[i], pairs[i + 2]);
        quads[i + 1] = _mm256_unpackhi_epi64(pairs[i], pairs[i + 2]);
        quads[i + 2] = _mm256_unpacklo_epi64(pairs[i + 1], pairs[i + 3]);
        quads[i + 3] = _mm256_unpackhi_epi64(pairs[i + 1], pairs[i + 3]);
    }
    for (int j = 0; j < 4; ++j) {
        v[j] = _mm256_permute2x128_si256(quads[j], quads[j + 4], 0x20);
        v[j + 4] = _mm256_permute2x128_si256(quads[j], quads[j + 4], 0x31);
    }
}

// The same panel as 16-bit codes, a pair of inputs of eight weight rows at a time: each row's
// chunk becomes pairs of words (chunkPairs), and a transposition puts each pair's eight rows
// side by side, half of the panel's line for that pair.
__attribute__((target("avx2,fma"))) void packWords(const Problem& p, int row, int rows, int begin, int depth, WordMatmul::Panel& panel)
{
    constexpr int width = WordMatmul::panelWidth;
    constexpr int lineWords = 2 * width;
    const uint8_t* bufferEnd = p.weight + size_t(p.n) * size_t(p.k) * 6 / 8;
    for (int half = 0; half < 2; ++half) {
        for (int c = 0; c < depth; c += chunkSize) {
            __m256i early[8];
            __m256i late[8];
            for (int r = 0; r < 8; ++r) {
                early[r] = late[r] = _mm256_setzero_si256();
                if (half * 8 + r >= rows)
                    continue;
                const uint8_t* chunk = rowBytes(p, row + half * 8 + r) + size_t(begin + c) * 6 / 8;
                const ChunkPairs pairs = chunkPairs(chunk, chunk + 32 > bufferEnd);
                early[r] = pairs.early;
                late[r] = pairs.late;
            }
            transposeEight(early);
            transposeEight(late);
            int16_t* lines = panel.codes + size_t(c / 2) * lineWords + half * 16;
            for (int j = 0; j < 8; ++j) {
                const int pair = j % 4 + j / 4 * 8;
                _mm256_store_si256(reinterpret_cast<__m256i*>(lines + pair * lineWords), early[j]);
                _mm256_store_si256(reinterpret_cast<__m256i*>(lines + (pair + 4) * lineWords), late[j]);
            }
        }
    }
    packGroupParameters(p, row, rows, begin, depth, width, panel.scales, panel.biases);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The codes at `shift` in each 32-bit lane as bfloat16 in the lane's low half: a code below 64 is
// exact in bfloat16, the upper half of its float.
__attribute__((target("avx512f"))) inline __m512i bfloat16Codes(__m512i words, int shift)
{
    const __m512i codes = _mm512_and_si512(_mm512_srli_epi32(words, unsigned(shift)), _mm512_set1_epi32(63));
    return _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(codes)), 16);
}

// The same panel as bfloat16 codes in tiles: 16 weight rows' words of three bytes (four codes,
// two pairs of inputs) are gathered at once and become two rows of a tile.
__attribute__((target("avx512f,avx512bw"))) void packTiles(const Problem& p, int row, int rows, int begin, int depth, TileMatmul::Panel& panel)
{
    constexpr int tileRows = TileMatmul::panelWidth / 2;
    constexpr int tileValues = tileRows * 32;
    const int groups = p.k / groupSize;
    const size_t rowBytesCount = size_t(p.k) * 6 / 8;
    const __m512i offsets = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
        _mm512_set1_epi32(int(rowBytesCount)));
    for (int side = 0; side < 2; ++side) {
        const int first = row + side * tileRows;
        const int count = std::clamp(rows - side * tileRows, 0, tileRows);
        const __mmask16 present = __mmask16((1u << count) - 1);
        // Four bytes are read for three: the weight's very last word would be read past its end.
        const bool holdsLast = count > 0 && first + count == p.n && begin + depth == p.k;
        const uint8_t* base = p.weight + size_t(std::min(first, p.n - 1)) * rowBytesCount;
        for (int c = 0; c < depth; c += 4) {
            const uint8_t* word = base + size_t(begin + c) / 4 * 3;
            const bool last = holdsLast && c + 4 == depth;
            __m512i raw = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), last ? __mmask16(present >> 1) : present, offsets, word, 1);
            if (last) {
                const uint8_t* end = word + size_t(count - 1) * rowBytesCount;
                raw = _mm512_mask_set1_epi32(raw, __mmask16(1u << (count - 1)), int(end[0] | end[1] << 8 | end[2] << 16));
            }
            uint16_t* tile = panel.codes + size_t((c / 32) * 2 + side) * tileValues + size_t(c % 32 / 2) * 32;
            _mm512_store_si512(tile, _mm512_or_si512(bfloat16Codes(raw, 0), _mm512_slli_epi32(bfloat16Codes(raw, 6), 16)));
            _mm512_store_si512(tile + 32, _mm512_or_si512(bfloat16Codes(raw, 12), _mm512_slli_epi32(bfloat16Codes(raw, 18), 16)));
        }
        for (int g = 0; g < depth / groupSize; ++g) {
            for (int r = 0; r < tileRows; ++r) {
                const size_t group = size_t(first + r) * size_t(groups) + size_t(begin / groupSize + g);
                panel.scales[g * TileMatmul::panelWidth + side * tileRows + r] = r < count ? p.scales[group] : 0.0f;
                panel.biases[g * TileMatmul::panelWidth + side * tileRows + r] = r < count ? p.biases[group] : 0.0f;
            }
        }
    }
}

#pragma GCC diagnostic pop

template<int M>
void fewRowsDispatch(PanelMatmul::Kernel kernel, int m, const Problem& p, const float* x, const float* sums, int begin, int end)
{
    if constexpr (M <= maxDecodeRows) {
        if (m != M)
            return fewRowsDispatch<M + 1>(kernel, m, p, x, sums, begin, end);
        if (kernel == PanelMatmul::Kernel::avx512)
            return fewRowsAvx512<M>(p, x, sums, begin, end);
        return fewRowsAvx2<M>(p, x, sums, begin, end);
    }
}

template<int M>
void fewRowsWordsDispatch(int m, const Problem& p, const WordActivations& x, int begin, int end)
{
    if constexpr (M <= maxDecodeRows) {
        if (m != M)
            return fewRowsWordsDispatch<M + 1>(m, p, x, begin, end);
        return fewRowsWords<M>(p, x, begin, end);
    }
}

template<int M>
void fewRowsInt8Dispatch(int m, const Problem& p, const ByteActivations& x, int begin, int end)
{
    if constexpr (M <= maxDecodeRows) {
        if (m != M)
            return fewRowsInt8Dispatch<M + 1>(m, p, x, begin, end);
        return rowsInt8<M>(p, x, begin, end);
    }
}

// Calls work(part, begin, end) on the pieces of parts[i]'s units that [first, last) covers, the
// parts' units counted one after the other.
template<typename Work>
void forEachPart(const std::vector<int>& units, int first, int last, const Work& work)
{
    int offset = 0;
    for (size_t part = 0; part < units.size() && offset < last; offset += units[part++]) {
        const int begin = std::max(first, offset) - offset;
        const int end = std::min(last, offset + units[part]) - offset;
        if (begin < end)
            work(part, begin, end);
    }
}

// The units of each weight (`unitRows` rows each: a panel, or a single row) shared out over the
// cores in pieces of at least `grain` units, the weights' units one after the other.
// multiply(problem, firstUnit, endUnit) computes some.
template<typename Multiply>
void overUnits(const std::vector<Problem>& problems, int unitRows, int grain, const Multiply& multiply)
{
    std::vector<int> units;
    for (const Problem& p : problems)
        units.push_back((p.n + unitRows - 1) / unitRows);
    WorkerPool::shared().parallelFor(std::accumulate(units.begin(), units.end(), 0), grain, [&](int begin, int end) {
        forEachPart(units, begin, end, [&](size_t part, int b, int e) { multiply(problems[part], b, e); });
    });
}

// Many rows of x in integer arithmetic: x is rounded once for all the weights.
void runInteger(const std::vector<Problem>& problems, IntegerMatmul::Kernel kernel)
{
    const Problem& first = problems.front();
    const IntegerMatmul::Activations x = IntegerMatmul::quantize(first.x, first.m, first.k, kernel);
    overUnits(problems, IntegerMatmul::panelWidth, 1, [&](const Problem& p, int begin, int end) {
        IntegerMatmul::multiply(x, p.out, p.n, begin, end,
            [&](int row, int rows, int from, int depth, IntegerMatmul::Panel& panel) { packCodes(p, row, rows, from, depth, panel); }, kernel);
    });
}

// Many rows of x in 16-bit integers: x is rounded once for all the weights.
void runWords(const std::vector<Problem>& problems)
{
    const Problem& first = problems.front();
    const WordMatmul::Activations x = WordMatmul::quantize(first.x, first.m, first.k);
    overUnits(problems, WordMatmul::panelWidth, 1, [&](const Problem& p, int begin, int end) {
        WordMatmul::multiply(x, p.out, p.n, begin, end,
            [&](int row, int rows, int from, int depth, WordMatmul::Panel& panel) { packWords(p, row, rows, from, depth, panel); });
    });
}

// Many rows of x on the matrix tiles: x is split once for all the weights.
void runTiles(const std::vector<Problem>& problems)
{
    const Problem& first = problems.front();
    const TileMatmul::Activations x = TileMatmul::split(first.x, first.m, first.k);
    overUnits(problems, TileMatmul::panelWidth, 1, [&](const Problem& p, int begin, int end) {
        TileMatmul::multiply(x, p.out, p.n, begin, end,
            [&](int row, int rows, int from, int depth, TileMatmul::Panel& panel) { packTiles(p, row, rows, from, depth, panel); });
    });
}

struct Kernels {
    PanelMatmul::Kernel panel;
    IntegerMatmul::Kernel integer;
    PromptArithmetic arithmetic;
    DecodeArithmetic decode;
};

// Rows of the weight per piece of few-row work: enough to be worth a thread.
int fewRowsGrain(int k) { return std::max(4, 16384 / std::max(1, k)); }

// Few rows of x in 16-bit integers: x is rounded once for all the weights.
void runFewWords(const std::vector<Problem>& problems)
{
    const Problem& first = problems.front();
    const WordActivations x = wordActivations(first);
    overUnits(problems, 1, fewRowsGrain(first.k),
        [&](const Problem& p, int begin, int end) { fewRowsWordsDispatch<1>(first.m, p, x, begin, end); });
}

// Few rows of x in int8: x is rounded once for all the weights. From `minTileRows` rows on they
// go to the tiles where `tiles` says so; below, the tiles' fixed cost per group (a tile of codes
// and its sums scaled however few rows of x there are) outweighs the vectors' products.
constexpr int minTileRows = 6;

void runFewInt8(const std::vector<Problem>& problems, bool tiles)
{
    const Problem& first = problems.front();
    const bool onTiles = tiles && first.m >= minTileRows;
    const ByteActivations x = byteActivations(first, onTiles);
    if (onTiles) {
        overUnits(problems, tileRows, std::max(1, fewRowsGrain(first.k) / tileRows),
            [&](const Problem& p, int begin, int end) { tileRowsInt8(p, x, begin, end); });
        return;
    }
    overUnits(problems, 1, fewRowsGrain(first.k),
        [&](const Problem& p, int begin, int end) { fewRowsInt8Dispatch<1>(first.m, p, x, begin, end); });
}

// The products of one x with several weights share one pass of the cores over all their rows;
// up to `fewRows` rows of x take the few-row kernels.
void run(const std::vector<Problem>& problems, const Kernels& kernels, int fewRows)
{
    const PanelMatmul::Kernel kernel = kernels.panel;
    const bool avx2 = PanelMatmul::supports(PanelMatmul::Kernel::avx2);
    const Problem& first = problems.front();
    const bool few = first.m <= fewRows;
    if (!few && kernels.arithmetic == PromptArithmetic::bfloat16Tiles)
        return runTiles(problems);
    if (avx2 && !few && kernels.arithmetic == PromptArithmetic::int8)
        return runInteger(problems, kernels.integer);
    if (avx2 && !few && kernels.arithmetic == PromptArithmetic::int16)
        return runWords(problems);
    if (few && kernels.decode == DecodeArithmetic::int16)
        return runFewWords(problems);
    if (few && kernels.decode != DecodeArithmetic::float32)
        return runFewInt8(problems, kernels.decode == DecodeArithmetic::int8Tiles);
    if (avx2 && !few) {
        overUnits(problems, PanelMatmul::panelWidth, 1, [&](const Problem& p, int begin, int end) {
            PanelMatmul::multiply({ p.x, p.out, p.m, p.n, p.k }, begin, end,
                [&](int row, int rows, int from, int depth, float* panel) { packPanel(p, row, rows, from, depth, panel); }, kernel);
        });
        return;
    }
    LineBuffer x;
    LineBuffer sums;
    if (avx2) {
        x = permuted(first, kernel == PanelMatmul::Kernel::avx512 ? 16 : 8);
        sums = sumsByGroup(first);
    }
    overUnits(problems, 1, fewRowsGrain(first.k), [&](const Problem& p, int begin, int end) {
        if (!avx2)
            rowsScalar(p, begin, end);
        else
            fewRowsDispatch<1>(kernel, first.m, p, floats(x), floats(sums), begin, end);
    });
}

void check(const QuantizedWeight& w, int k)
{
    if (w.weight.ndim() != 2 || w.weight.shape(1) * 32 != k * 6 || w.scales.shape() != mx::Shape { w.weight.shape(0), k / groupSize }
        || w.biases.shape() != w.scales.shape() || w.weight.dtype() != mx::uint32
        || (w.scales.dtype() != mx::float32 && w.scales.dtype() != mx::bfloat16) || w.biases.dtype() != w.scales.dtype())
        throw std::invalid_argument("quantizedMatmul: shapes or types do not fit");
}

Problem problem(const float* x, int m, int k, const QuantizedWeight& w, float* out)
{
    return { x, reinterpret_cast<const uint8_t*>(w.weight.data<uint32_t>()), parameters(w.scales), parameters(w.biases), out,
        m, int(w.weight.shape(0)), k };
}

std::vector<Problem> problems(const float* x, int m, int k, const std::vector<QuantizedProduct>& products)
{
    if (products.empty() || k % groupSize != 0)
        throw std::invalid_argument("quantizedMatmul: shapes or types do not fit");
    std::vector<Problem> result;
    for (const QuantizedProduct& product : products) {
        check(product.weight, k);
        result.push_back(problem(x, m, k, product.weight, product.out));
    }
    return result;
}

} // namespace

std::vector<mx::array> quantizedMatmuls(const mx::array& x, const std::vector<QuantizedWeight>& weights)
{
    const int k = x.shape(-1);
    if (weights.empty() || x.ndim() != 2 || k % groupSize != 0 || x.dtype() != mx::float32)
        throw std::invalid_argument("quantizedMatmul: shapes or types do not fit");
    std::vector<mx::Shape> shapes;
    std::vector<mx::array> inputs { x };
    for (const QuantizedWeight& w : weights) {
        check(w, k);
        shapes.push_back({ x.shape(0), w.weight.shape(0) });
        inputs.insert(inputs.end(), { w.weight, w.scales, w.biases });
    }
    const Kernels kernels { PanelMatmul::bestKernel(), IntegerMatmul::bestKernel(), promptArithmetic(), decodeArithmetic() };
    return CpuPrimitive::apply("QuorvelQuantizedMatmul", std::move(shapes), std::move(inputs),
        [kernels](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
            std::vector<Problem> problems;
            for (size_t i = 0; i < out.size(); ++i) {
                problems.push_back(problem(in[0].data<float>(), int(in[0].shape(0)), int(in[0].shape(1)),
                    { in[1 + 3 * i], in[2 + 3 * i], in[3 + 3 * i] }, out[i].data<float>()));
            }
            run(problems, kernels, maxFewRows);
        });
}

mx::array quantizedMatmul(const mx::array& x, const mx::array& weight, const mx::array& scales, const mx::array& biases)
{
    return quantizedMatmuls(x, { { weight, scales, biases } })[0];
}

void setPromptArithmetic(PromptArithmetic arithmetic) { arithmeticSetting = arithmetic; }

PromptArithmetic promptArithmetic()
{
    const PromptArithmetic arithmetic = arithmeticSetting.load();
    if (arithmetic != PromptArithmetic::bfloat16Tiles || TileMatmul::available())
        return arithmetic;
    // Without VNNI's byte dot products, int8's widening steps over three digits cost more than
    // float32's multiply-adds, and 16-bit pairs less.
    if (!IntegerMatmul::supports(IntegerMatmul::Kernel::avx2))
        return PromptArithmetic::float32;
    return IntegerMatmul::bestKernel() == IntegerMatmul::Kernel::avx2 ? PromptArithmetic::int16 : PromptArithmetic::int8;
}

void setDecodeArithmetic(DecodeArithmetic arithmetic) { decodeSetting = arithmetic; }

DecodeArithmetic decodeArithmetic()
{
    const DecodeArithmetic arithmetic = decodeSetting.load();
    if (arithmetic == DecodeArithmetic::float32 || !PanelMatmul::supports(PanelMatmul::Kernel::avx2))
        return DecodeArithmetic::float32;
    if (arithmetic == DecodeArithmetic::int16 || !supportsInt8Decode())
        return DecodeArithmetic::int16;
    return arithmetic == DecodeArithmetic::int8Tiles && !TileMatmul::int8Available() ? DecodeArithmetic::int8 : arithmetic;
}

void quantizedMatmuls(const float* x, int m, int k, const std::vector<QuantizedProduct>& products, PanelMatmul::Kernel kernel,
    IntegerMatmul::Kernel integerKernel)
{
    run(problems(x, m, k, products), { kernel, integerKernel, promptArithmetic(), decodeArithmetic() }, maxFewRows);
}

void decodeMatmuls(const float* x, int m, int k, const std::vector<QuantizedProduct>& products)
{
    const Kernels kernels { PanelMatmul::bestKernel(), IntegerMatmul::bestKernel(), promptArithmetic(), decodeArithmetic() };
    // Rows past the few-row kernels' reach go a block at a time, each block reading the weights again.
    for (int first = 0; first < m; first += maxDecodeRows) {
        std::vector<QuantizedProduct> block;
        for (const QuantizedProduct& product : products)
            block.push_back({ product.weight, product.out + size_t(first) * size_t(product.weight.weight.shape(0)) });
        run(problems(x + size_t(first) * size_t(k), std::min(maxDecodeRows, m - first), k, block), kernels, maxDecodeRows);
    }
}

void dequantizeRow(const QuantizedWeight& weight, int row, float* out)
{
    const int k = int(weight.weight.shape(1)) * 32 / 6;
    const int groups = k / groupSize;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(weight.weight.data<uint32_t>()) + size_t(row) * size_t(k) * 6 / 8;
    const Parameters scales = parameters(weight.scales);
    const Parameters biases = parameters(weight.biases);
    const size_t first = size_t(row) * size_t(groups);
    for (int c = 0; c < k; c += 4) {
        const uint8_t* triple = bytes + (c / 4) * 3;
        const uint32_t packed = uint32_t(triple[0]) | uint32_t(triple[1]) << 8 | uint32_t(triple[2]) << 16;
        for (int i = 0; i < 4; ++i)
            out[c + i] = scales[first + size_t(c / groupSize)] * float((packed >> (6 * i)) & 63) + biases[first + size_t(c / groupSize)];
    }
}
