#include "QuantizedMatmul.h"

#include "WorkerPool.h"

#include <mlx/allocator.h>
#include <mlx/backend/cpu/encoder.h>
#include <mlx/ops.h>
#include <mlx/primitives.h>

#include <immintrin.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace mx = mlx::core;

namespace {

constexpr int groupSize = 64;
constexpr int groupBytes = groupSize * 6 / 8;
// Above this many rows of x a weight row is unpacked once into floats and reused.
constexpr int unpackedRowThreshold = 8;
constexpr int tokenBlock = 64;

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

uint64_t loadSixBytes(const uint8_t* bytes)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes, 6);
    return value;
}

void unpackRowScalar(const Problem& p, int row, float* values)
{
    const uint8_t* bytes = p.weight + size_t(row) * size_t(p.k) * 6 / 8;
    const int groups = p.k / groupSize;
    for (int g = 0; g < groups; ++g) {
        const float scale = p.scales[size_t(row) * groups + g];
        const float bias = p.biases[size_t(row) * groups + g];
        for (int chunk = 0; chunk < groupSize / 8; ++chunk) {
            const uint64_t packed = loadSixBytes(bytes + g * groupBytes + chunk * 6);
            for (int i = 0; i < 8; ++i)
                values[g * groupSize + chunk * 8 + i] = scale * float((packed >> (6 * i)) & 63) + bias;
        }
    }
}

__attribute__((target("avx2,fma"))) inline __m256 unpackEight(const uint8_t* bytes)
{
    const __m256i packed = _mm256_set1_epi64x(int64_t(loadSixBytes(bytes)));
    const __m256i even = _mm256_srlv_epi64(packed, _mm256_setr_epi64x(0, 12, 24, 36));
    const __m256i odd = _mm256_srlv_epi64(packed, _mm256_setr_epi64x(6, 18, 30, 42));
    // Even codes go to the low half of each 64-bit lane, odd codes to the high half.
    const __m256i both = _mm256_or_si256(_mm256_and_si256(even, _mm256_set1_epi64x(63)), _mm256_slli_epi64(odd, 32));
    return _mm256_cvtepi32_ps(_mm256_and_si256(both, _mm256_set1_epi32(63)));
}

__attribute__((target("avx2,fma"))) float horizontalSum(__m256 v)
{
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 quarter = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1)));
}

__attribute__((target("avx2,fma"))) void unpackRowAvx2(const Problem& p, int row, float* values)
{
    const uint8_t* bytes = p.weight + size_t(row) * size_t(p.k) * 6 / 8;
    const int groups = p.k / groupSize;
    for (int g = 0; g < groups; ++g) {
        const __m256 scale = _mm256_set1_ps(p.scales[size_t(row) * groups + g]);
        const __m256 bias = _mm256_set1_ps(p.biases[size_t(row) * groups + g]);
        for (int chunk = 0; chunk < groupSize / 8; ++chunk)
            _mm256_storeu_ps(values + g * groupSize + chunk * 8,
                _mm256_fmadd_ps(unpackEight(bytes + g * groupBytes + chunk * 6), scale, bias));
    }
}

// Few rows of x: codes are unpacked as they stream by and multiplied with every row of x.
// scale·Σ code·x + bias·Σ x per group; the sums of x per group are computed once.
__attribute__((target("avx2,fma"))) void fewRowsAvx2(const Problem& p, const float* groupSums, int begin, int end)
{
    const int groups = p.k / groupSize;
    for (int row = begin; row < end; ++row) {
        const uint8_t* bytes = p.weight + size_t(row) * size_t(p.k) * 6 / 8;
        __m256 total[unpackedRowThreshold];
        float biasTotal[unpackedRowThreshold] = {};
        for (int m = 0; m < p.m; ++m)
            total[m] = _mm256_setzero_ps();
        for (int g = 0; g < groups; ++g) {
            __m256 dot[unpackedRowThreshold];
            for (int m = 0; m < p.m; ++m)
                dot[m] = _mm256_setzero_ps();
            for (int chunk = 0; chunk < groupSize / 8; ++chunk) {
                const __m256 codes = unpackEight(bytes + g * groupBytes + chunk * 6);
                const int column = g * groupSize + chunk * 8;
                for (int m = 0; m < p.m; ++m)
                    dot[m] = _mm256_fmadd_ps(codes, _mm256_loadu_ps(p.x + size_t(m) * p.k + column), dot[m]);
            }
            const float scale = p.scales[size_t(row) * groups + g];
            const float bias = p.biases[size_t(row) * groups + g];
            for (int m = 0; m < p.m; ++m) {
                total[m] = _mm256_fmadd_ps(_mm256_set1_ps(scale), dot[m], total[m]);
                biasTotal[m] += bias * groupSums[size_t(m) * groups + g];
            }
        }
        for (int m = 0; m < p.m; ++m)
            p.out[size_t(m) * p.n + row] = horizontalSum(total[m]) + biasTotal[m];
    }
}

// Many rows of x: each weight row is unpacked into floats once per block of tokens, then
// multiplied with four tokens at a time.
__attribute__((target("avx2,fma"))) void manyRowsAvx2(const Problem& p, int begin, int end, float* values)
{
    for (int first = 0; first < p.m; first += tokenBlock) {
        const int last = std::min(p.m, first + tokenBlock);
        for (int row = begin; row < end; ++row) {
            unpackRowAvx2(p, row, values);
            int m = first;
            for (; m + 4 <= last; m += 4) {
                const float* x0 = p.x + size_t(m) * p.k;
                __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
                for (int c = 0; c < p.k; c += 8) {
                    const __m256 w = _mm256_loadu_ps(values + c);
                    a0 = _mm256_fmadd_ps(w, _mm256_loadu_ps(x0 + c), a0);
                    a1 = _mm256_fmadd_ps(w, _mm256_loadu_ps(x0 + p.k + c), a1);
                    a2 = _mm256_fmadd_ps(w, _mm256_loadu_ps(x0 + 2 * size_t(p.k) + c), a2);
                    a3 = _mm256_fmadd_ps(w, _mm256_loadu_ps(x0 + 3 * size_t(p.k) + c), a3);
                }
                p.out[size_t(m) * p.n + row] = horizontalSum(a0);
                p.out[size_t(m + 1) * p.n + row] = horizontalSum(a1);
                p.out[size_t(m + 2) * p.n + row] = horizontalSum(a2);
                p.out[size_t(m + 3) * p.n + row] = horizontalSum(a3);
            }
            for (; m < last; ++m) {
                __m256 a = _mm256_setzero_ps();
                for (int c = 0; c < p.k; c += 8)
                    a = _mm256_fmadd_ps(_mm256_loadu_ps(values + c), _mm256_loadu_ps(p.x + size_t(m) * p.k + c), a);
                p.out[size_t(m) * p.n + row] = horizontalSum(a);
            }
        }
    }
}

void rowsScalar(const Problem& p, int begin, int end, float* values)
{
    for (int row = begin; row < end; ++row) {
        unpackRowScalar(p, row, values);
        for (int m = 0; m < p.m; ++m) {
            float sum = 0;
            for (int c = 0; c < p.k; ++c)
                sum += values[c] * p.x[size_t(m) * p.k + c];
            p.out[size_t(m) * p.n + row] = sum;
        }
    }
}

void run(const Problem& p)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const int groups = p.k / groupSize;
    std::vector<float> groupSums;
    const bool fewRows = avx2 && p.m <= unpackedRowThreshold;
    if (fewRows) {
        groupSums.assign(size_t(p.m) * groups, 0.0f);
        for (int m = 0; m < p.m; ++m)
            for (int c = 0; c < p.k; ++c)
                groupSums[size_t(m) * groups + c / groupSize] += p.x[size_t(m) * p.k + c];
    }
    // Rows per piece: enough work per piece to be worth a thread.
    const int grain = std::max(1, 16384 / std::max(1, p.k));
    WorkerPool::shared().parallelFor(p.n, grain, [&](int begin, int end) {
        if (fewRows) {
            fewRowsAvx2(p, groupSums.data(), begin, end);
            return;
        }
        std::vector<float> values(size_t(p.k));
        if (avx2)
            manyRowsAvx2(p, begin, end, values.data());
        else
            rowsScalar(p, begin, end, values.data());
    });
}

class QuantizedMatmulPrimitive : public mx::UnaryPrimitive {
public:
    explicit QuantizedMatmulPrimitive(mx::Stream stream)
        : UnaryPrimitive(stream)
    {
    }

    void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override
    {
        out.set_data(mx::allocator::malloc(out.nbytes()));
        auto& encoder = mx::cpu::get_command_encoder(stream());
        for (const mx::array& input : inputs)
            encoder.set_input_array(input);
        encoder.set_output_array(out);
        encoder.dispatch([x = inputs[0], w = inputs[1], s = inputs[2], b = inputs[3], out]() mutable {
            run({ x.data<float>(), reinterpret_cast<const uint8_t*>(w.data<uint32_t>()), s.data<float>(), b.data<float>(),
                out.data<float>(), int(x.shape(0)), int(w.shape(0)), int(x.shape(1)) });
        });
    }
    void eval_gpu(const std::vector<mx::array>&, mx::array&) override
    {
        throw std::runtime_error("quantizedMatmul runs on the CPU only");
    }
    const char* name() const override { return "QuorvelQuantizedMatmul"; }
};

} // namespace

mx::array quantizedMatmul(const mx::array& x, const mx::array& weight, const mx::array& scales, const mx::array& biases)
{
    const int k = x.shape(-1);
    if (x.ndim() != 2 || weight.ndim() != 2 || k % groupSize != 0 || weight.shape(1) * 32 != k * 6
        || scales.shape() != mx::Shape { weight.shape(0), k / groupSize } || biases.shape() != scales.shape()
        || x.dtype() != mx::float32 || weight.dtype() != mx::uint32 || scales.dtype() != mx::float32
        || biases.dtype() != mx::float32)
        throw std::invalid_argument("quantizedMatmul: shapes or types do not fit");
    const mx::Stream stream = mx::default_stream(mx::Device::cpu);
    return mx::array({ x.shape(0), weight.shape(0) }, mx::float32, std::make_shared<QuantizedMatmulPrimitive>(stream),
        { mx::contiguous(x, false, stream), mx::contiguous(weight, false, stream), mx::contiguous(scales, false, stream),
            mx::contiguous(biases, false, stream) });
}
