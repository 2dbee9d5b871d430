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

using Buffers = GatedDeltaBuffers;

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

void run(const Sizes& n, const Buffers& b)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool vectorised = avx2 && n.dk % 8 == 0;
    const int rows = n.valueHeads * n.dv;
    // Enough tokens × key entries per piece to pay for a thread.
    const int grain = std::max(1, 16384 / std::max(1, n.t * n.dk));
    WorkerPool::shared().parallelFor(rows, grain, [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            float* s = b.state + size_t(r) * n.dk;
            if (vectorised)
                rowAvx2(n, b, r / n.dv, r % n.dv, s);
            else
                rowScalar(n, b, r / n.dv, r % n.dv, s);
        }
    });
}

} // namespace

void gatedDeltaInPlace(const GatedDeltaBuffers& buffers, int tokens, int keyHeads, int valueHeads, int dk, int dv)
{
    run({ tokens, keyHeads, valueHeads, dk, dv }, buffers);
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
