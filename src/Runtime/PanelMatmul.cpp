#include "PanelMatmul.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

namespace PanelMatmul {

namespace {

constexpr int tileTokens = 6;
constexpr int depthBlock = 256;

// The sums of six tokens by 16 outputs over `depth` inputs, added to `sums` (rows `stride` apart)
// unless `first`. The twelve accumulators are named one by one: held in an array, the compiler
// spills them to memory on every step.
__attribute__((target("avx2,fma"))) void multiplyTile(
    const float* const* xs, const float* panel, int depth, float* sums, size_t stride, bool first)
{
    const float* x0 = xs[0];
    const float* x1 = xs[1];
    const float* x2 = xs[2];
    const float* x3 = xs[3];
    const float* x4 = xs[4];
    const float* x5 = xs[5];
    __m256 a0 = _mm256_setzero_ps(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0, a4 = a0, b4 = a0, a5 = a0, b5 = a0;
    for (int c = 0; c < depth; ++c) {
        const __m256 w0 = _mm256_load_ps(panel + size_t(c) * panelWidth);
        const __m256 w1 = _mm256_load_ps(panel + size_t(c) * panelWidth + 8);
        __m256 v = _mm256_broadcast_ss(x0 + c);
        a0 = _mm256_fmadd_ps(v, w0, a0);
        b0 = _mm256_fmadd_ps(v, w1, b0);
        v = _mm256_broadcast_ss(x1 + c);
        a1 = _mm256_fmadd_ps(v, w0, a1);
        b1 = _mm256_fmadd_ps(v, w1, b1);
        v = _mm256_broadcast_ss(x2 + c);
        a2 = _mm256_fmadd_ps(v, w0, a2);
        b2 = _mm256_fmadd_ps(v, w1, b2);
        v = _mm256_broadcast_ss(x3 + c);
        a3 = _mm256_fmadd_ps(v, w0, a3);
        b3 = _mm256_fmadd_ps(v, w1, b3);
        v = _mm256_broadcast_ss(x4 + c);
        a4 = _mm256_fmadd_ps(v, w0, a4);
        b4 = _mm256_fmadd_ps(v, w1, b4);
        v = _mm256_broadcast_ss(x5 + c);
        a5 = _mm256_fmadd_ps(v, w0, a5);
        b5 = _mm256_fmadd_ps(v, w1, b5);
    }
    const __m256 results[tileTokens][2] = { { a0, b0 }, { a1, b1 }, { a2, b2 }, { a3, b3 }, { a4, b4 }, { a5, b5 } };
    for (int t = 0; t < tileTokens; ++t) {
        float* row = sums + size_t(t) * stride;
        for (int h = 0; h < 2; ++h) {
            const __m256 sum = first ? results[t][h] : _mm256_add_ps(results[t][h], _mm256_loadu_ps(row + 8 * h));
            _mm256_storeu_ps(row + 8 * h, sum);
        }
    }
}

} // namespace

void multiply(const Product& p, int firstPanel, int endPanel, const Pack& pack)
{
    alignas(32) float panel[depthBlock * panelWidth];
    alignas(32) float edge[tileTokens * panelWidth];
    for (int begin = 0; begin < p.k; begin += depthBlock) {
        const int depth = std::min(depthBlock, p.k - begin);
        for (int index = firstPanel; index < endPanel; ++index) {
            const int row = index * panelWidth;
            const int rows = std::min(panelWidth, p.n - row);
            pack(row, rows, begin, depth, panel);
            for (int m = 0; m < p.m; m += tileTokens) {
                const int tokens = std::min(tileTokens, p.m - m);
                // A short last tile repeats its last token and keeps only the real ones.
                const float* xs[tileTokens];
                for (int t = 0; t < tileTokens; ++t)
                    xs[t] = p.x + size_t(m + std::min(t, tokens - 1)) * p.k + begin;
                float* out = p.out + size_t(m) * p.n + row;
                if (tokens == tileTokens && rows == panelWidth) {
                    multiplyTile(xs, panel, depth, out, size_t(p.n), begin == 0);
                    continue;
                }
                multiplyTile(xs, panel, depth, edge, panelWidth, true);
                for (int t = 0; t < tokens; ++t)
                    for (int r = 0; r < rows; ++r)
                        out[size_t(t) * p.n + r] = (begin == 0 ? 0.0f : out[size_t(t) * p.n + r]) + edge[t * panelWidth + r];
            }
        }
    }
}

} // namespace PanelMatmul
