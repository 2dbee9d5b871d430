#include "RoundedGroup.h"

#include <immintrin.h>

#include <numeric>

// Eight inputs a vector: the decode step rounds x for every product on one core while the
// others wait, and std::lrint is a library call per input.
__attribute__((target("avx2,fma"))) RoundedGroup roundGroup(const float* x)
{
    constexpr int vectors = RoundedGroup::size / 8;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    // A NaN is passed over, the second operand being what _mm256_max_ps keeps.
    __m256 largest = _mm256_setzero_ps();
    for (int v = 0; v < vectors; ++v)
        largest = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + 8 * v), magnitude), largest);
    __m128 half = _mm_max_ps(_mm256_castps256_ps128(largest), _mm256_extractf128_ps(largest, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    const float top = _mm_cvtss_f32(_mm_max_ss(half, _mm_shuffle_ps(half, half, 1)));
    const __m256 inverse = _mm256_set1_ps(top > 0 ? RoundedGroup::largestWord / top : 0.0f);
    RoundedGroup group;
    __m256i sums = _mm256_setzero_si256();
    for (int v = 0; v < vectors; ++v) {
        const __m256i word = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + 8 * v), inverse));
        _mm256_store_si256(reinterpret_cast<__m256i*>(group.words + 8 * v), word);
        sums = _mm256_add_epi32(sums, _mm256_srai_epi32(_mm256_slli_epi32(word, 16), 16));
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    group.scale = top / RoundedGroup::largestWord;
    group.sum = float(std::accumulate(lanes, lanes + 8, 0)) * group.scale;
    return group;
}
