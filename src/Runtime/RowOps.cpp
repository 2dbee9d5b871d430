/*
 * Row-by-row float32 steps of a neural network on the CPU: norms, gated activations, a short
 * convolution over time, rotary turns of heads, sums and column copies. The arithmetic mostly sits
 * in RowOps functions on raw pointers, which pick AVX-512, AVX2 or plain code by what the
 * processor has; a vector kernel handles whole vectors and reports where it stopped, and a scalar
 * loop finishes the row. The mlx functions below them check shapes when the operation is built,
 * throwing std::invalid_argument, and wrap a kernel that computes one output row, or one head of
 * one token. WorkerPool spreads those units over the cores, which works because each unit writes
 * its own stretch of the output.
 */
#include "RowOps.h"

#include "CpuPrimitive.h"
#include "WorkerPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

namespace mx = mlx::core;

namespace {

// Computes output row r from the inputs, rows spread over the pool.
using RowKernel = std::function<void(const std::vector<mx::array>& inputs, float* out, int row, int width)>;

// Kernels read the inputs through data<float>(), which reinterprets the buffer without converting
// it, so another type such as bfloat16 has to be refused here, before the operation is built.
void checkFloats(const char* name, const std::vector<mx::array>& inputs)
{
    for (const mx::array& input : inputs) {
        if (input.dtype() != mx::float32)
            throw std::invalid_argument(std::string(name) + ": float32 expected");
    }
}

// Wraps a row kernel as an mlx operation with one output of a two-dimensional shape. The kernel is
// copied into the closure because mlx is lazy and may run it after this function has returned.
// Kernels find a row by offset from the start of the buffer, so they count on inputs laid out
// densely, row after row.
mx::array rowOperation(const char* name, const mx::Shape& shape, std::vector<mx::array> inputs, RowKernel kernel)
{
    checkFloats(name, inputs);
    return CpuPrimitive::apply(name, { shape }, std::move(inputs), [kernel](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
        const int rows = out[0].shape(0);
        const int width = out[0].shape(1);
        float* data = out[0].data<float>();
        // The second argument is the number of rows that make up 16384 values, at least one: a
        // width of 1024 gives 16, a width of 40000 gives 1. The inner max keeps a width of zero
        // from dividing by zero.
        WorkerPool::shared().parallelFor(rows, std::max(1, 16384 / std::max(1, width)), [&](int begin, int end) {
            for (int row = begin; row < end; ++row)
                kernel(in, data + size_t(row) * width, row, width);
        });
    })[0];
}

// GCC 12's AVX-512 intrinsics hand an undefined vector to their built-ins as the unused source
// of a mask, which -Wmaybe-uninitialized (or -Wuninitialized, in a specialised copy of a
// function) reports once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// e^x, x clamped to ±88, as 2ⁿ · e^r with |r| ≤ ln2/2 (ln2 in two parts) and the polynomial of
// e^r that single precision's own exp uses: within a few units in the last place of std::exp.
constexpr float expLimit = 88.0f;
constexpr float log2e = 1.44269504f;
// 355/512, so few significant bits that n times it is exact for the n used here (|n| ≤ 127);
// ln2Low holds the rest, the two adding up to ln 2. Subtracting them in this order keeps r
// accurate.
constexpr float ln2High = 0.693359375f;
constexpr float ln2Low = -2.12194440e-4f;
// Coefficients from r⁷ down to r², close to 1/5040, 1/720, 1/120, 1/24, 1/6 and 1/2. The terms r
// and 1 are added separately at the end.
constexpr float expPolynomial[] = { 1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f };

// e^x of 16 values.
__attribute__((target("avx512f"))) inline __m512 exp16(__m512 x)
{
    // The max returns its second operand for a NaN, so a NaN goes on as −88. The limit also keeps
    // n within ±127, as 88 · log2e is about 126.96.
    const __m512 clamped = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-expLimit)), _mm512_set1_ps(expLimit));
    // For x = 1, x · log2e is 1.44, so n = 1 and r = 1 − 0.6931 = 0.3069; e^r is 1.3591 and
    // doubling it gives 2.7183.
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(clamped, _mm512_set1_ps(log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(ln2Low), _mm512_fnmadd_ps(n, _mm512_set1_ps(ln2High), clamped));
    __m512 p = _mm512_set1_ps(expPolynomial[0]);
    for (const float c : std::span(expPolynomial).subspan(1))
        p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(c));
    // p·r² + r + 1: the large terms come last, so the rounding of the small ones hardly shows.
    const __m512 e = _mm512_add_ps(_mm512_fmadd_ps(_mm512_mul_ps(p, r), r, r), _mm512_set1_ps(1.0f));
    // Scales by 2ⁿ without building the power as a float, so n = −127 still gives a subnormal
    // result and not zero.
    return _mm512_scalef_ps(e, n);
}

// x · sigmoid(a) = x / (1 + e^−a).
__attribute__((target("avx512f"))) inline __m512 timesSigmoid16(__m512 x, __m512 a)
{
    // The clamp in exp16 keeps the divisor finite: for a very negative a it stops at about
    // 1.65e38.
    return _mm512_div_ps(x, _mm512_add_ps(_mm512_set1_ps(1.0f), exp16(_mm512_sub_ps(_mm512_setzero_ps(), a))));
}

// out[i] = x[i] · sigmoid(gate[i]) for the values whole vectors cover; returns how many.
__attribute__((target("avx512f"))) int timesSigmoidAvx512(const float* x, const float* gate, float* out, int n)
{
    int i = 0;
    // Each vector is loaded before its place is stored, so out may be x or gate itself. Values
    // after the last whole vector are left to the caller.
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(out + i, timesSigmoid16(_mm512_loadu_ps(x + i), _mm512_loadu_ps(gate + i)));
    return i;
}

// Σ x² in double precision, eight values a vector: the norm's sum stays as exact as the scalar
// loop's.
__attribute__((target("avx512f"))) double sumOfSquaresAvx512(const float* x, int n, int& done)
{
    // Two sums, so that one addition need not wait for the one before it. A float squared fits a
    // double exactly (48 bits of 53), so rounding comes from the additions alone.
    __m512d sums[2] = { _mm512_setzero_pd(), _mm512_setzero_pd() };
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512d low = _mm512_cvtps_pd(_mm256_loadu_ps(x + i));
        const __m512d high = _mm512_cvtps_pd(_mm256_loadu_ps(x + i + 8));
        sums[0] = _mm512_fmadd_pd(low, low, sums[0]);
        sums[1] = _mm512_fmadd_pd(high, high, sums[1]);
    }
    // The caller's scalar loop goes on from here; without it the tail would be missed or counted
    // twice.
    done = i;
    return _mm512_reduce_add_pd(_mm512_add_pd(sums[0], sums[1]));
}

// out[c] = Σ_j window[j][c] · weight[j][c] for the channels a whole vector covers; returns how many.
__attribute__((target("avx512f"))) int convolveAvx512(const float* const* window, const float* weight, int stride, int taps, float* out, int n)
{
    int c = 0;
    for (; c + 16 <= n; c += 16) {
        __m512 sum = _mm512_setzero_ps();
        // Runs over the taps inside a block of channels, so the sum stays in a register and out is
        // written once per block.
        for (int j = 0; j < taps; ++j)
            sum = _mm512_fmadd_ps(_mm512_loadu_ps(window[j] + c), _mm512_loadu_ps(weight + size_t(j) * stride + c), sum);
        _mm512_storeu_ps(out + c, sum);
    }
    return c;
}

// GELU's tanh form on x + bias for the values a whole vector covers; returns how many. With
// y = √(2/π)·(v + 0.044715·v³), ½·v·(1 + tanh y) = v · sigmoid(2y).
__attribute__((target("avx512f"))) int geluTanhAvx512(const float* x, const float* bias, float* out, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v = _mm512_add_ps(_mm512_loadu_ps(x + i), _mm512_loadu_ps(bias + i));
        const __m512 cube = _mm512_mul_ps(_mm512_mul_ps(v, v), v);
        // The factor 2 of sigmoid(2y) is folded into the constant. For v = 1, y = 0.7979 · 1.0447
        // = 0.8336 and sigmoid(1.6671) = 0.8412, the same as ½ · (1 + tanh 0.8336).
        const __m512 y = _mm512_mul_ps(_mm512_set1_ps(2.0f * 0.7978845608f), _mm512_fmadd_ps(_mm512_set1_ps(0.044715f), cube, v));
        _mm512_storeu_ps(out + i, timesSigmoid16(v, y));
    }
    return i;
}

#pragma GCC diagnostic pop

// The same with AVX2, eight values a vector. 2ⁿ is built in the exponent's bits (n is within
// ±127), so a result below 2⁻¹²⁶ comes out as zero.
__attribute__((target("avx2,fma"))) inline __m256 exp8(__m256 x)
{
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-expLimit)), _mm256_set1_ps(expLimit));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(ln2Low), _mm256_fnmadd_ps(n, _mm256_set1_ps(ln2High), clamped));
    __m256 p = _mm256_set1_ps(expPolynomial[0]);
    for (const float c : std::span(expPolynomial).subspan(1))
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(c));
    const __m256 e = _mm256_add_ps(_mm256_fmadd_ps(_mm256_mul_ps(p, r), r, r), _mm256_set1_ps(1.0f));
    // Adding the exponent bias 127 and shifting by 23 makes the bits of 2ⁿ: n = 1 gives 128, the
    // float 2.0; n = 127 gives 254, the largest finite exponent; n = −127 gives 0, the float zero.
    // A larger n would run into infinity, which the clamp prevents.
    const __m256i power = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(e, _mm256_castsi256_ps(power));
}

// Eight values a vector, under the same contract as timesSigmoidAvx512: returns how many it wrote,
// and out may be an input.
__attribute__((target("avx2,fma"))) int timesSigmoidAvx2(const float* x, const float* gate, float* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_loadu_ps(gate + i)));
        _mm256_storeu_ps(out + i, _mm256_div_ps(_mm256_loadu_ps(x + i), _mm256_add_ps(_mm256_set1_ps(1.0f), e)));
    }
    return i;
}

// As sumOfSquaresAvx512 with four doubles a vector; done again receives the index where the scalar
// loop must resume.
__attribute__((target("avx2,fma"))) double sumOfSquaresAvx2(const float* x, int n, int& done)
{
    __m256d sums[2] = { _mm256_setzero_pd(), _mm256_setzero_pd() };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d low = _mm256_cvtps_pd(_mm_loadu_ps(x + i));
        const __m256d high = _mm256_cvtps_pd(_mm_loadu_ps(x + i + 4));
        sums[0] = _mm256_fmadd_pd(low, low, sums[0]);
        sums[1] = _mm256_fmadd_pd(high, high, sums[1]);
    }
    done = i;
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(sums[0], sums[1]));
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// As convolveAvx512, in blocks of eight channels.
__attribute__((target("avx2,fma"))) int convolveAvx2(const float* const* window, const float* weight, int stride, int taps, float* out, int n)
{
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256 sum = _mm256_setzero_ps();
        for (int j = 0; j < taps; ++j)
            sum = _mm256_fmadd_ps(_mm256_loadu_ps(window[j] + c), _mm256_loadu_ps(weight + size_t(j) * stride + c), sum);
        _mm256_storeu_ps(out + c, sum);
    }
    return c;
}

// The processor is asked once and the answer kept, since this is called for each row.
bool hasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}

// Both features are needed, because the AVX2 kernels are compiled for fused multiply-add as well.
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// out[i] = silu(x[i]); out may be x.
void siluRow(const float* x, float* out, int n) { RowOps::timesSigmoid(x, x, out, n); }

} // namespace

// For very negative x the exponential overflows to infinity and the quotient is −0, the right
// limit: x = −100 gives −100 / ∞.
float RowOps::silu(float x) { return x / (1.0f + std::exp(-x)); }

// With n = 35, AVX-512 covers 32 values and the loop the last 3; with n = 10 the loop does them
// all. Values are read before their place is written, so out may be x or gate, but not a shifted
// overlap of either.
void RowOps::timesSigmoid(const float* x, const float* gate, float* out, int n)
{
    const int vectors = hasAvx512() ? timesSigmoidAvx512(x, gate, out, n)
        : hasAvx2()                 ? timesSigmoidAvx2(x, gate, out, n)
                                    : 0;
    for (int i = vectors; i < n; ++i)
        out[i] = x[i] / (1.0f + std::exp(-gate[i]));
}

// The cosines fill the first half and the sines the second, the layout rotate reads. For dims = 4,
// position = 3 and theta = 10000 the angles are 3 and 0.03, giving cos 3, cos 0.03, sin 3, sin
// 0.03. Position 0 gives a turn that changes nothing.
std::vector<float> RowOps::turn(int dims, int position, float theta)
{
    const int half = dims / 2;
    std::vector<float> cosSin(static_cast<size_t>(dims));
    for (int i = 0; i < half; ++i) {
        const float angle = float(position) * std::pow(theta, -float(2 * i) / float(dims));
        cosSin[size_t(i)] = std::cos(angle);
        cosSin[size_t(half + i)] = std::sin(angle);
    }
    return cosSin;
}

// Value i is paired with value i + dims/2, not with its neighbour, and each pair is turned by its
// own angle in place. Both are copied first because each result needs both old values. cosSin must
// come from turn with the same dims.
void RowOps::rotate(float* x, int dims, const float* cosSin)
{
    const int half = dims / 2;
    for (int i = 0; i < half; ++i) {
        const float first = x[i];
        const float second = x[i + half];
        x[i] = first * cosSin[i] - second * cosSin[half + i];
        x[i + half] = first * cosSin[half + i] + second * cosSin[i];
    }
}

// Computes the table anew on each call; to turn several vectors at one position, call turn once
// and use the other overload. The temporary table lives until the call ends.
void RowOps::rotate(float* x, int dims, int position, float theta)
{
    rotate(x, dims, turn(dims, position, theta).data());
}

// out = x · factor / √(mean of x² + eps), times weight and silu(gate) where these are given;
// either may be null. For x = {3, 4}, factor 1 and a negligible eps, the mean is 12.5 and the
// result about {0.849, 1.131}. out may be x, whose sum is finished before the first write, but not
// gate, which is read after out is filled.
void RowOps::rmsNorm(const float* x, const float* weight, float eps, float factor, const float* gate, float* out, int n)
{
    int i = 0;
    // The vector kernels move i past what they summed; without them it stays 0 and the loop below
    // sums the whole row.
    double sum = hasAvx512() ? sumOfSquaresAvx512(x, n, i) : hasAvx2() ? sumOfSquaresAvx2(x, n, i) : 0.0;
    for (; i < n; ++i)
        sum += double(x[i]) * x[i];
    // eps is added inside the root, so with a positive eps a row of zeros gives zeros and no
    // division by zero.
    const float scale = factor / std::sqrt(float(sum / n) + eps);
    for (i = 0; i < n; ++i)
        out[i] = x[i] * scale * (weight ? weight[i] : 1.0f);
    // The gate a piece at a time, out of a buffer on the stack.
    constexpr int piece = 256;
    float gated[piece];
    // A null gate skips the loop. A row of 600 values goes in pieces of 256, 256 and 88.
    for (int begin = 0; gate && begin < n; begin += piece) {
        const int count = std::min(piece, n - begin);
        siluRow(gate + begin, gated, count);
        for (int i = 0; i < count; ++i)
            out[begin + i] *= gated[i];
    }
}

// out may be gate but not up: silu(gate) fills out before up is read.
void RowOps::swiglu(const float* gate, const float* up, float* out, int n)
{
    siluRow(gate, out, n);
    for (int i = 0; i < n; ++i)
        out[i] *= up[i];
}

// window[j] points at the row that tap j meets, and that tap's weights start at j · stride.
// Channels don't mix: out[c] depends on column c alone. The sums are written to out first and silu
// then runs over them in place.
void RowOps::convolveSilu(const float* const* window, const float* weight, int stride, int taps, float* out, int n)
{
    const int vectors = hasAvx512() ? convolveAvx512(window, weight, stride, taps, out, n)
        : hasAvx2()                 ? convolveAvx2(window, weight, stride, taps, out, n)
                                    : 0;
    for (int c = vectors; c < n; ++c) {
        float sum = 0;
        for (int j = 0; j < taps; ++j)
            sum += window[j][c] * weight[size_t(j) * stride + c];
        out[c] = sum;
    }
    siluRow(out, out, n);
}

// Takes x as [rows, width], weight as [width] and gate in the shape of x. The width of each row
// passed on is the divisor of the mean, so every row is normalised by itself.
mx::array rmsNorm(const mx::array& x, const std::optional<mx::array>& weight, float eps, float factor, const std::optional<mx::array>& gate)
{
    const int width = x.shape(-1);
    const bool fits = x.ndim() == 2 && (!weight || weight->shape() == mx::Shape { width }) && (!gate || gate->shape() == x.shape());
    if (!fits)
        throw std::invalid_argument("rmsNorm: shapes do not fit");
    // The order x, weight, gate matters: the kernel finds its inputs by position, and without a
    // weight the gate moves from index 2 to index 1.
    std::vector<mx::array> inputs { x };
    if (weight)
        inputs.push_back(*weight);
    if (gate)
        inputs.push_back(*gate);
    const bool weighted = weight.has_value();
    const bool gated = gate.has_value();
    return rowOperation("QuorvelRmsNorm", x.shape(), std::move(inputs),
        [=](const std::vector<mx::array>& in, float* out, int row, int n) {
            const float* w = weighted ? in[1].data<float>() : nullptr;
            const float* g = gated ? in[weighted ? 2 : 1].data<float>() + size_t(row) * n : nullptr;
            RowOps::rmsNorm(in[0].data<float>() + size_t(row) * n, w, eps, factor, g, out, n);
        });
}

// Both inputs must have the same two-dimensional shape; nothing is broadcast.
mx::array swiglu(const mx::array& gate, const mx::array& up)
{
    if (gate.ndim() != 2 || gate.shape() != up.shape())
        throw std::invalid_argument("swiglu: shapes do not fit");
    return rowOperation("QuorvelSwiglu", gate.shape(), { gate, up }, [](const std::vector<mx::array>& in, float* out, int row, int n) {
        RowOps::swiglu(in[0].data<float>() + size_t(row) * n, in[1].data<float>() + size_t(row) * n, out, n);
    });
}

// A convolution over rows in which row r sees itself and the taps − 1 rows before it, never later
// ones. previous supplies the rows before the first of x, so a sequence cut into pieces gives the
// same windows as the whole, if each piece gets the last taps − 1 input rows before it.
mx::array convolveSilu(const mx::array& previous, const mx::array& x, const mx::array& weight)
{
    const int taps = weight.shape(0);
    // −1 for a weight that is not two-dimensional, which no width equals, so the check below
    // fails.
    const int width = weight.ndim() == 2 ? weight.shape(1) : -1;
    // With one tap, previous must still be passed, with zero rows.
    const bool fits = previous.ndim() == 2 && x.ndim() == 2 && taps > 0 && previous.shape() == mx::Shape { taps - 1, width }
        && x.shape(1) == width;
    if (!fits)
        throw std::invalid_argument("convolveSilu: shapes do not fit");
    return rowOperation("QuorvelConvolveSilu", x.shape(), { previous, x, weight },
        [taps](const std::vector<mx::array>& in, float* out, int row, int n) {
            // Built per row, as rows run on several cores at once and can't share one window.
            std::vector<const float*> window(static_cast<size_t>(taps));
            for (int j = 0; j < taps; ++j) {
                // With 3 taps, row 0 gives −2, −1 and 0: rows 0 and 1 of previous, then row 0 of
                // x. Row 1 gives −1, 0 and 1, and from row 2 on the window lies wholly in x. The
                // oldest row meets tap 0.
                const int at = row + j - (taps - 1);
                window[size_t(j)] = at < 0 ? in[0].data<float>() + size_t(at + taps - 1) * n : in[1].data<float>() + size_t(at) * n;
            }
            RowOps::convolveSilu(window.data(), in[2].data<float>(), n, taps, out, n);
        });
}

// a + b value by value, for equal two-dimensional shapes without broadcasting.
mx::array residual(const mx::array& a, const mx::array& b)
{
    if (a.ndim() != 2 || a.shape() != b.shape())
        throw std::invalid_argument("residual: shapes do not fit");
    return rowOperation("QuorvelResidual", a.shape(), { a, b }, [](const std::vector<mx::array>& in, float* out, int row, int n) {
        const float* first = in[0].data<float>() + size_t(row) * n;
        const float* second = in[1].data<float>() + size_t(row) * n;
        for (int i = 0; i < n; ++i)
            out[i] = first[i] + second[i];
    });
}

// Copies columns begin up to but not including end into a dense array of their own. An empty range
// is refused.
mx::array columnRange(const mx::array& x, int begin, int end)
{
    if (x.ndim() != 2 || begin < 0 || begin >= end || end > x.shape(1))
        throw std::invalid_argument("columnRange: columns out of range");
    return rowOperation("QuorvelColumnRange", { x.shape(0), end - begin }, { x }, [begin](const std::vector<mx::array>& in, float* out, int row, int n) {
        // n is the width of the output here, so the step from row to row must come from the
        // input's own width.
        const float* values = in[0].data<float>() + size_t(row) * size_t(in[0].shape(1)) + size_t(begin);
        std::copy_n(values, n, out);
    });
}

// Head h of a token is the dim values of its row of x starting at column begin + h · stride, so
// heads may lie apart with other columns between them. Each is normalised by itself and then, if
// asked, turned by its token's position. The result is [heads, t, dim] with byHead, otherwise [t,
// heads · dim].
mx::array normedHeads(const mx::array& x, int begin, int stride, int heads, int dim, const std::optional<mx::array>& weight, float eps,
    float factor, std::optional<HeadRotation> rotation, bool byHead)
{
    // The last head must end within the row. The turned part may be shorter than a head, its
    // remaining values staying as normalised, and must be even because rotate pairs its two
    // halves.
    const bool fits = x.ndim() == 2 && heads > 0 && dim > 0 && begin >= 0 && begin + (heads - 1) * stride + dim <= x.shape(1)
        && (!weight || weight->shape() == mx::Shape { dim }) && (!rotation || (rotation->dims <= dim && rotation->dims % 2 == 0));
    if (!fits)
        throw std::invalid_argument("normedHeads: shapes do not fit");
    std::vector<mx::array> inputs { x };
    if (weight)
        inputs.push_back(*weight);
    // Called directly because this operation bypasses rowOperation: its output may have three
    // dimensions and its work is split by head, not by row.
    checkFloats("normedHeads", inputs);
    const int t = x.shape(0);
    const mx::Shape shape = byHead ? mx::Shape { heads, t, dim } : mx::Shape { t, heads * dim };
    const bool weighted = weight.has_value();
    return CpuPrimitive::apply("QuorvelNormedHeads", { shape }, std::move(inputs),
        [=](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
            const int width = in[0].shape(1);
            const float* w = weighted ? in[1].data<float>() : nullptr;
            // A unit is one head of one token, so even a single token can be shared among cores.
            // With a dim of 128 the second argument is 128 units.
            WorkerPool::shared().parallelFor(t * heads, std::max(1, 16384 / dim), [&](int first, int last) {
                for (int unit = first; unit < last; ++unit) {
                    const int token = unit / heads;
                    const int head = unit % heads;
                    // With 8 heads, unit 19 is token 2, head 3. It goes to (3 · t + 2) · dim when
                    // heads come first, and to 19 · dim when tokens do.
                    const size_t at = byHead ? (size_t(head) * t + size_t(token)) * dim : size_t(unit) * dim;
                    float* values = out[0].data<float>() + at;
                    RowOps::rmsNorm(in[0].data<float>() + size_t(token) * width + size_t(begin + head * stride), w, eps, factor, nullptr, values, dim);
                    if (rotation)
                        RowOps::rotate(values, rotation->dims, rotation->offset + token, rotation->theta);
                }
            });
        })[0];
}

// Multiplies each head's values by the sigmoid of its own gate columns, which start at begin + h ·
// stride in the token's row of gates, and lays the heads side by side: [heads, t, dim] becomes [t,
// heads · dim].
mx::array gatedMerge(const mx::array& attended, const mx::array& gates, int begin, int stride)
{
    // Stays 0 unless attended has three dimensions, which makes the check below fail before a
    // missing dimension is read.
    const int heads = attended.ndim() == 3 ? attended.shape(0) : 0;
    const int dim = heads > 0 ? attended.shape(2) : 0;
    const bool fits = heads > 0 && gates.ndim() == 2 && gates.shape(0) == attended.shape(1) && begin >= 0
        && begin + (heads - 1) * stride + dim <= gates.shape(1);
    if (!fits)
        throw std::invalid_argument("gatedMerge: shapes do not fit");
    return rowOperation("QuorvelGatedMerge", { attended.shape(1), heads * dim }, { attended, gates },
        [=](const std::vector<mx::array>& in, float* out, int row, int) {
            const int t = in[0].shape(1);
            const float* gateRow = in[1].data<float>() + size_t(row) * size_t(in[1].shape(1));
            for (int h = 0; h < heads; ++h) {
                // attended is stored head by head, so one token's heads lie t · dim values apart:
                // with t = 5 and dim = 4, row 2 of head 1 starts at (5 + 2) · 4 = 28.
                const float* values = in[0].data<float>() + (size_t(h) * t + size_t(row)) * dim;
                RowOps::timesSigmoid(values, gateRow + begin + h * stride, out + size_t(h) * dim, dim);
            }
        });
}

// Unlike rmsNorm it subtracts the row's mean and adds a bias. The variance divides by n, not n −
// 1: {1, 3} has mean 2 and variance 1, and gives about {−1, 1} before weight and bias.
mx::array layerNorm(const mx::array& x, const mx::array& weight, const mx::array& bias, float eps)
{
    const int width = x.shape(-1);
    if (x.ndim() != 2 || weight.shape() != mx::Shape { width } || bias.shape() != weight.shape())
        throw std::invalid_argument("layerNorm: shapes do not fit");
    return rowOperation("QuorvelLayerNorm", x.shape(), { x, weight, bias },
        [eps](const std::vector<mx::array>& in, float* out, int row, int n) {
            const float* values = in[0].data<float>() + size_t(row) * n;
            const float* w = in[1].data<float>();
            const float* b = in[2].data<float>();
            // Summed in double, so that a long row does not lose its small values to the rounding
            // of a float sum.
            double sum = 0;
            for (int i = 0; i < n; ++i)
                sum += values[i];
            const float mean = float(sum / n);
            double squares = 0;
            for (int i = 0; i < n; ++i)
                squares += double(values[i] - mean) * (values[i] - mean);
            const float scale = 1.0f / std::sqrt(float(squares / n) + eps);
            for (int i = 0; i < n; ++i)
                out[i] = (values[i] - mean) * scale * w[i] + b[i];
        });
}

// Adds the bias and applies GELU in one pass over the row, in the tanh form or the exact one with
// erf. The two differ slightly, so the flag has to match the form the weights were trained with.
mx::array biasGelu(const mx::array& x, const mx::array& bias, bool tanhApproximation)
{
    if (x.ndim() != 2 || bias.shape() != mx::Shape { x.shape(1) })
        throw std::invalid_argument("biasGelu: shapes do not fit");
    return rowOperation("QuorvelBiasGelu", x.shape(), { x, bias },
        [tanhApproximation](const std::vector<mx::array>& in, float* out, int row, int n) {
            const float* values = in[0].data<float>() + size_t(row) * n;
            const float* b = in[1].data<float>();
            // Only the tanh form has a vector kernel, and only with AVX-512; the loop then starts
            // at the values it left over. In the other cases it starts at 0 and does the whole
            // row.
            for (int i = tanhApproximation && hasAvx512() ? geluTanhAvx512(values, b, out, n) : 0; i < n; ++i) {
                const float v = values[i] + b[i];
                out[i] = tanhApproximation ? 0.5f * v * (1.0f + std::tanh(0.7978845608f * (v + 0.044715f * v * v * v)))
                                           : 0.5f * v * (1.0f + std::erf(v * 0.70710678f));
            }
        });
}
