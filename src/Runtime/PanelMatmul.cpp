/*
 * Multiplies rows of x by a weight in blocks of inputs, panels of 16 outputs and tiles of six or
 * twelve tokens. For each block and panel, multiply has the caller's callback pack the weight into
 * a stack buffer, then runs one tile function over all tokens against it. Full tiles add straight
 * into out; tiles cut short by the last tokens or outputs go through an edge buffer. The first
 * block sets the sums and later ones add to them, so out need not be cleared and the blocks may
 * not be reordered.
 */
#include "PanelMatmul.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

namespace PanelMatmul {

namespace {

// A full panel is 256 · 16 floats, 16 KB.
constexpr int depthBlock = 256;
// Tokens per register tile: the edge buffer holds the widest.
constexpr int tileTokens = 6;
constexpr int wideTileTokens = 12;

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
    // Here a holds a token's outputs 0 to 7 and b its outputs 8 to 15. Twelve sums, two weight
    // vectors and one broadcast input need 15 of the 16 AVX registers, so another token would not
    // fit.
    __m256 a0 = _mm256_setzero_ps(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0, a4 = a0, b4 = a0, a5 = a0, b5 = a0;
    for (int c = 0; c < depth; ++c) {
        // The aligned load faults on a panel that is not aligned to 32 bytes; each step moves on
        // by 64 bytes, so the alignment of the start holds throughout.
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
            // Memory is read only when adding, as on the first block the row may hold anything.
            const __m256 sum = first ? results[t][h] : _mm256_add_ps(results[t][h], _mm256_loadu_ps(row + 8 * h));
            _mm256_storeu_ps(row + 8 * h, sum);
        }
    }
}

// With AVX-512 one register holds a panel row's 16 outputs: twelve tokens at a time, named one
// by one for the same reason.
__attribute__((target("avx512f"))) void multiplyWideTile(
    const float* const* xs, const float* panel, int depth, float* sums, size_t stride, bool first)
{
    const float* x0 = xs[0];
    const float* x1 = xs[1];
    const float* x2 = xs[2];
    const float* x3 = xs[3];
    const float* x4 = xs[4];
    const float* x5 = xs[5];
    const float* x6 = xs[6];
    const float* x7 = xs[7];
    const float* x8 = xs[8];
    const float* x9 = xs[9];
    const float* x10 = xs[10];
    const float* x11 = xs[11];
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0, a8 = a0, a9 = a0, a10 = a0, a11 = a0;
    for (int c = 0; c < depth; ++c) {
        // Unaligned, because the panel is promised 32-byte alignment and an aligned 512-bit load
        // needs 64.
        const __m512 w = _mm512_loadu_ps(panel + size_t(c) * panelWidth);
        a0 = _mm512_fmadd_ps(_mm512_set1_ps(x0[c]), w, a0);
        a1 = _mm512_fmadd_ps(_mm512_set1_ps(x1[c]), w, a1);
        a2 = _mm512_fmadd_ps(_mm512_set1_ps(x2[c]), w, a2);
        a3 = _mm512_fmadd_ps(_mm512_set1_ps(x3[c]), w, a3);
        a4 = _mm512_fmadd_ps(_mm512_set1_ps(x4[c]), w, a4);
        a5 = _mm512_fmadd_ps(_mm512_set1_ps(x5[c]), w, a5);
        a6 = _mm512_fmadd_ps(_mm512_set1_ps(x6[c]), w, a6);
        a7 = _mm512_fmadd_ps(_mm512_set1_ps(x7[c]), w, a7);
        a8 = _mm512_fmadd_ps(_mm512_set1_ps(x8[c]), w, a8);
        a9 = _mm512_fmadd_ps(_mm512_set1_ps(x9[c]), w, a9);
        a10 = _mm512_fmadd_ps(_mm512_set1_ps(x10[c]), w, a10);
        a11 = _mm512_fmadd_ps(_mm512_set1_ps(x11[c]), w, a11);
    }
    const __m512 results[wideTileTokens] = { a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11 };
    for (int t = 0; t < wideTileTokens; ++t) {
        float* row = sums + size_t(t) * stride;
        _mm512_storeu_ps(row, first ? results[t] : _mm512_add_ps(results[t], _mm512_loadu_ps(row)));
    }
}

using Tile = void (*)(const float* const*, const float*, int, float*, size_t, bool);

} // namespace

Kernel bestKernel()
{
    // Found once and kept, since multiply asks for it by default on each call. AVX2 is the
    // fallback and is not itself tested here.
    static const Kernel best = supports(Kernel::avx512) ? Kernel::avx512 : Kernel::avx2;
    return best;
}

bool supports(Kernel kernel)
{
    // The quantised products' AVX-512 kernels shuffle bytes (BW) too.
    return kernel == Kernel::avx2 ? __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                                  : __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// The kernel is used without asking supports(), so a caller that names one must have checked it.
// Calls with disjoint panel ranges write disjoint columns of out and have their own buffers, which
// lets threads share a product if `pack` allows it.
void multiply(const Product& p, int firstPanel, int endPanel, const Pack& pack, Kernel kernel)
{
    // Tile and token count must change together: the wide tile reads twelve row pointers and
    // writes twelve rows.
    const Tile tile = kernel == Kernel::avx512 ? multiplyWideTile : multiplyTile;
    const int tokensPerTile = kernel == Kernel::avx512 ? wideTileTokens : tileTokens;
    alignas(32) float panel[depthBlock * panelWidth];
    alignas(32) float edge[wideTileTokens * panelWidth];
    for (int begin = 0; begin < p.k; begin += depthBlock) {
        // With k = 600 the blocks are 256, 256 and 88 inputs deep.
        const int depth = std::min(depthBlock, p.k - begin);
        for (int index = firstPanel; index < endPanel; ++index) {
            const int row = index * panelWidth;
            // With n = 40 there are three panels, and the last has 40 - 32 = 8 real rows.
            const int rows = std::min(panelWidth, p.n - row);
            pack(row, rows, begin, depth, panel);
            for (int m = 0; m < p.m; m += tokensPerTile) {
                const int tokens = std::min(tokensPerTile, p.m - m);
                // A short last tile repeats its last token and keeps only the real ones.
                const float* xs[wideTileTokens];
                // With m = 14 and six tokens per tile, the last tile starts at 12 and has two
                // tokens: its pointers go to rows 12, 13, 13, 13 and so on, so the tile never
                // reads past x.
                for (int t = 0; t < wideTileTokens; ++t)
                    xs[t] = p.x + size_t(m + std::min(t, tokens - 1)) * p.k + begin;
                float* out = p.out + size_t(m) * p.n + row;
                if (tokens == tokensPerTile && rows == panelWidth) {
                    tile(xs, panel, depth, out, size_t(p.n), begin == 0);
                    continue;
                }
                // A tile writes its full size, which in out would spill into the neighbouring
                // outputs or past the end. It always sets the edge, as that still holds an earlier
                // tile's sums; adding to previous blocks is done below.
                tile(xs, panel, depth, edge, panelWidth, true);
                for (int t = 0; t < tokens; ++t)
                    for (int r = 0; r < rows; ++r)
                        out[size_t(t) * p.n + r] = (begin == 0 ? 0.0f : out[size_t(t) * p.n + r]) + edge[t * panelWidth + r];
            }
        }
    }
}

} // namespace PanelMatmul
