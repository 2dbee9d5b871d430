#include "GatedDelta.h"

#include "CpuPrimitive.h"
#include "WorkerPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace mx = mlx::core;

namespace {

struct Sizes {
    int t;
    int keyHeads;
    int valueHeads;
    int dk;
    int dv;
};

// The buffers of a sequence, shaped as gatedDelta()'s arrays.
struct Buffers {
    const float* q;
    const float* k;
    const float* v;
    const float* g;
    const float* beta;
    float* y;
    float* state;
};

// One row of one head's state: it only ever meets its own value entry, so rows run independently.
void rowScalar(const Sizes& n, const Buffers& b, int head, int row, float* s)
{
    const int keyHead = head / (n.valueHeads / n.keyHeads);
    for (int t = 0; t < n.t; ++t) {
        const float* q = b.q + (size_t(t) * n.keyHeads + keyHead) * n.dk;
        const float* k = b.k + (size_t(t) * n.keyHeads + keyHead) * n.dk;
        const float decay = b.g[size_t(t) * n.valueHeads + head];
        float read = 0;
        for (int i = 0; i < n.dk; ++i) {
            s[i] *= decay;
            read += s[i] * k[i];
        }
        const float delta = b.beta[size_t(t) * n.valueHeads + head] * (b.v[(size_t(t) * n.valueHeads + head) * n.dv + row] - read);
        float out = 0;
        for (int i = 0; i < n.dk; ++i) {
            s[i] += delta * k[i];
            out += s[i] * q[i];
        }
        b.y[(size_t(t) * n.valueHeads + head) * n.dv + row] = out;
    }
}

__attribute__((target("avx2,fma"))) float sum8(__m256 v)
{
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 quarter = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1)));
}

__attribute__((target("avx2,fma"))) void rowAvx2(const Sizes& n, const Buffers& b, int head, int row, float* s)
{
    const int keyHead = head / (n.valueHeads / n.keyHeads);
    for (int t = 0; t < n.t; ++t) {
        const float* q = b.q + (size_t(t) * n.keyHeads + keyHead) * n.dk;
        const float* k = b.k + (size_t(t) * n.keyHeads + keyHead) * n.dk;
        const __m256 decay = _mm256_set1_ps(b.g[size_t(t) * n.valueHeads + head]);
        __m256 read = _mm256_setzero_ps();
        for (int i = 0; i < n.dk; i += 8) {
            const __m256 decayed = _mm256_mul_ps(_mm256_loadu_ps(s + i), decay);
            _mm256_storeu_ps(s + i, decayed);
            read = _mm256_fmadd_ps(decayed, _mm256_loadu_ps(k + i), read);
        }
        const float delta = b.beta[size_t(t) * n.valueHeads + head] * (b.v[(size_t(t) * n.valueHeads + head) * n.dv + row] - sum8(read));
        const __m256 deltas = _mm256_set1_ps(delta);
        __m256 out = _mm256_setzero_ps();
        for (int i = 0; i < n.dk; i += 8) {
            const __m256 updated = _mm256_fmadd_ps(deltas, _mm256_loadu_ps(k + i), _mm256_loadu_ps(s + i));
            _mm256_storeu_ps(s + i, updated);
            out = _mm256_fmadd_ps(updated, _mm256_loadu_ps(q + i), out);
        }
        b.y[(size_t(t) * n.valueHeads + head) * n.dv + row] = sum8(out);
    }
}

// GCC 12's AVX-512 reductions hand an undefined vector to their built-ins as the unused source of
// a mask, which -Wmaybe-uninitialized reports once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// S·k before the decay, then g·(S·k): one pass that only reads the row, and one that writes it.
__attribute__((target("avx512f"))) void rowAvx512(const Sizes& n, const Buffers& b, int head, int row, float* s)
{
    const int keyHead = head / (n.valueHeads / n.keyHeads);
    for (int t = 0; t < n.t; ++t) {
        const float* q = b.q + (size_t(t) * n.keyHeads + keyHead) * n.dk;
        const float* k = b.k + (size_t(t) * n.keyHeads + keyHead) * n.dk;
        const float g = b.g[size_t(t) * n.valueHeads + head];
        __m512 read = _mm512_setzero_ps();
        for (int i = 0; i < n.dk; i += 16)
            read = _mm512_fmadd_ps(_mm512_loadu_ps(s + i), _mm512_loadu_ps(k + i), read);
        const float delta = b.beta[size_t(t) * n.valueHeads + head] * (b.v[(size_t(t) * n.valueHeads + head) * n.dv + row] - g * _mm512_reduce_add_ps(read));
        const __m512 decay = _mm512_set1_ps(g);
        const __m512 deltas = _mm512_set1_ps(delta);
        __m512 out = _mm512_setzero_ps();
        for (int i = 0; i < n.dk; i += 16) {
            const __m512 updated = _mm512_fmadd_ps(deltas, _mm512_loadu_ps(k + i), _mm512_mul_ps(decay, _mm512_loadu_ps(s + i)));
            _mm512_storeu_ps(s + i, updated);
            out = _mm512_fmadd_ps(updated, _mm512_loadu_ps(q + i), out);
        }
        b.y[(size_t(t) * n.valueHeads + head) * n.dv + row] = _mm512_reduce_add_ps(out);
    }
}

#pragma GCC diagnostic pop

// `lanes` rows of one head at once for a sequence, one row per vector lane, the block's state
// transposed (`work` [dk][lanes]) so that no sum crosses lanes. One pass over the state per
// token: it applies the token's update and, from the updated columns, reads the token's y = S·q
// and a = S·k of the next token, whose update δ = β·(v − g·a) needs it.
typedef float Floats16 __attribute__((vector_size(64)));
typedef float Floats8 __attribute__((vector_size(32)));

template<typename Vector>
[[gnu::always_inline]] inline void blockOfRows(const Sizes& n, const Buffers& b, int head, int firstRow, float* work)
{
    constexpr int lanes = sizeof(Vector) / sizeof(float);
    const int keyHead = head / (n.valueHeads / n.keyHeads);
    const auto keyRow = [&](const float* base, int t) { return base + (size_t(t) * n.keyHeads + keyHead) * n.dk; };
    const auto at = [&](int t) { return (size_t(t) * n.valueHeads + head) * n.dv + firstRow; };
    float* s = b.state + (size_t(head) * n.dv + firstRow) * n.dk;
    for (int l = 0; l < lanes; ++l)
        for (int i = 0; i < n.dk; ++i)
            work[i * lanes + l] = s[size_t(l) * n.dk + i];
    const int dk = n.dk;
    // Each read in two sums, even and odd entries: one sum would wait on its own additions.
    Vector a0 = {}, a1 = {}, y0 = {}, y1 = {};
    const auto pass = [&](float g, const Vector& delta, const float* k, const float* q, const float* nextK) __attribute__((always_inline)) {
        a0 = a1 = y0 = y1 = Vector {};
        for (int i = 0; i < dk; i += 2) {
            Vector even;
            Vector odd;
            std::memcpy(&even, work + i * lanes, sizeof even);
            std::memcpy(&odd, work + (i + 1) * lanes, sizeof odd);
            even = g * even + delta * k[i];
            odd = g * odd + delta * k[i + 1];
            std::memcpy(work + i * lanes, &even, sizeof even);
            std::memcpy(work + (i + 1) * lanes, &odd, sizeof odd);
            y0 += even * q[i];
            y1 += odd * q[i + 1];
            a0 += even * nextK[i];
            a1 += odd * nextK[i + 1];
        }
    };
    // The first token's a, from the state as it is.
    const Vector unchanged = {};
    pass(1.0f, unchanged, keyRow(b.k, 0), keyRow(b.q, 0), keyRow(b.k, 0));
    for (int t = 0; t < n.t; ++t) {
        const float g = b.g[size_t(t) * n.valueHeads + head];
        Vector v;
        std::memcpy(&v, b.v + at(t), sizeof v);
        const Vector delta = b.beta[size_t(t) * n.valueHeads + head] * (v - g * (a0 + a1));
        pass(g, delta, keyRow(b.k, t), keyRow(b.q, t), keyRow(b.k, std::min(t + 1, n.t - 1)));
        const Vector y = y0 + y1;
        std::memcpy(b.y + at(t), &y, sizeof y);
    }
    for (int l = 0; l < lanes; ++l)
        for (int i = 0; i < n.dk; ++i)
            s[size_t(l) * n.dk + i] = work[i * lanes + l];
}

__attribute__((target("avx512f"))) void blockAvx512(const Sizes& n, const Buffers& b, int head, int firstRow, float* work)
{
    blockOfRows<Floats16>(n, b, head, firstRow, work);
}

__attribute__((target("avx2,fma"))) void blockAvx2(const Sizes& n, const Buffers& b, int head, int firstRow, float* work)
{
    blockOfRows<Floats8>(n, b, head, firstRow, work);
}

void rowKernel(const Sizes& n, const Buffers& b, int head, int row)
{
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    float* s = b.state + (size_t(head) * n.dv + row) * n.dk;
    if (avx512 && n.dk % 16 == 0)
        rowAvx512(n, b, head, row, s);
    else if (avx2 && n.dk % 8 == 0)
        rowAvx2(n, b, head, row, s);
    else
        rowScalar(n, b, head, row, s);
}

void run(const Sizes& n, const Buffers& b)
{
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    // A sequence goes through blocks of rows; a single token row by row, where the transposes
    // would cost as much as the token.
    const int lanes = n.t == 1 || !avx2 || n.dk % 2 != 0 ? 1 : avx512 ? 16 : 8;
    const int units = (n.dv + lanes - 1) / lanes;
    // Enough tokens × key entries per piece to pay for a thread.
    const int grain = std::max(1, 16384 / std::max(1, n.t * n.dk * lanes));
    WorkerPool::shared().parallelFor(n.valueHeads * units, grain, [&](int begin, int end) {
        std::vector<float> work(lanes > 1 ? size_t(n.dk) * size_t(lanes) : 0);
        for (int unit = begin; unit < end; ++unit) {
            const int head = unit / units;
            const int first = unit % units * lanes;
            const int rows = std::min(lanes, n.dv - first);
            if (rows == lanes && lanes == 16)
                blockAvx512(n, b, head, first, work.data());
            else if (rows == lanes && lanes == 8)
                blockAvx2(n, b, head, first, work.data());
            else
                for (int row = first; row < first + rows; ++row)
                    rowKernel(n, b, head, row);
        }
    });
}

} // namespace

void gatedDeltaHead(const GatedDeltaHead& head, int dk, int dv)
{
    const Buffers buffers { head.q, head.k, head.v, &head.g, &head.beta, head.y, head.state };
    // The state (64 KB a head) was last touched a token ago, and the weights read since have
    // pushed it out to main memory: it is asked for rows ahead, or each row waits for its own.
    constexpr int rowsAhead = 8;
    const auto prefetchRow = [&](int row) {
        const char* bytes = reinterpret_cast<const char*>(head.state + size_t(row) * size_t(dk));
        for (size_t offset = 0; offset < size_t(dk) * sizeof(float); offset += 64)
            _mm_prefetch(bytes + offset, _MM_HINT_T0);
    };
    for (int row = 0; row < std::min(rowsAhead, dv); ++row)
        prefetchRow(row);
    for (int row = 0; row < dv; ++row) {
        if (row + rowsAhead < dv)
            prefetchRow(row + rowsAhead);
        rowKernel({ 1, 1, 1, dk, dv }, buffers, 0, row);
    }
}

std::pair<mx::array, mx::array> gatedDelta(
    const mx::array& q, const mx::array& k, const mx::array& v, const mx::array& g, const mx::array& beta, const mx::array& state)
{
    const int t = q.shape(0);
    const int keyHeads = q.shape(1);
    const int valueHeads = v.shape(1);
    const bool fits = q.ndim() == 3 && k.shape() == q.shape() && v.ndim() == 3 && v.shape(0) == t
        && valueHeads % keyHeads == 0 && g.shape() == mx::Shape { t, valueHeads } && beta.shape() == g.shape()
        && state.shape() == mx::Shape { valueHeads, v.shape(2), q.shape(2) };
    const bool floats = q.dtype() == mx::float32 && k.dtype() == mx::float32 && v.dtype() == mx::float32
        && g.dtype() == mx::float32 && beta.dtype() == mx::float32 && state.dtype() == mx::float32;
    if (!fits || !floats)
        throw std::invalid_argument("gatedDelta: shapes or types do not fit");
    std::vector<mx::array> outputs = CpuPrimitive::apply("QuorvelGatedDelta", { v.shape(), state.shape() },
        { q, k, v, g, beta, state }, [](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
            std::memcpy(out[1].data<float>(), in[5].data<float>(), out[1].nbytes());
            run({ in[0].shape(0), in[0].shape(1), in[2].shape(1), in[0].shape(2), in[2].shape(2) },
                { in[0].data<float>(), in[1].data<float>(), in[2].data<float>(), in[3].data<float>(), in[4].data<float>(),
                    out[0].data<float>(), out[1].data<float>() });
        });
    return { outputs[0], outputs[1] };
}
