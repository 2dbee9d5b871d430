#pragma once

#include <mlx/array.h>

#include <optional>
#include <vector>

// Row-wise operations of the models as mlx operations of our own: one pass over memory,
// spread over the cores (mlx's own CPU versions run as several single-threaded passes).
// All take and give float32 arrays of shape [rows, width].

// x / sqrt(mean(x²) + eps) · weight · factor, times silu(gate) when a gate is given.
mlx::core::array rmsNorm(const mlx::core::array& x, const std::optional<mlx::core::array>& weight, float eps,
    float factor = 1.0f, const std::optional<mlx::core::array>& gate = std::nullopt);
// silu(gate) · up.
mlx::core::array swiglu(const mlx::core::array& gate, const mlx::core::array& up);
// Causal depthwise convolution followed by silu over the window before the tokens, previous
// [K − 1, C], then the tokens x [T, C]; weight [K, C]. With input the two one after the other,
// row t = silu(Σ_j input[t + j] · weight[j]).
mlx::core::array convolveSilu(const mlx::core::array& previous, const mlx::core::array& x, const mlx::core::array& weight);
// a + b: the residual connections.
mlx::core::array residual(const mlx::core::array& a, const mlx::core::array& b);
// Columns [begin, end) of x, in an array of their own.
mlx::core::array columnRange(const mlx::core::array& x, int begin, int end);

// The heads of x [T, C]: head h is the `dim` columns from begin + h · stride. Each is normed as
// by rmsNorm and, given a rotation, turned at position offset + t as RowOps::rotate does.
// Result [heads, T, dim] when byHead, else [T, heads · dim].
struct HeadRotation {
    int dims;
    float theta;
    int offset;
};
mlx::core::array normedHeads(const mlx::core::array& x, int begin, int stride, int heads, int dim,
    const std::optional<mlx::core::array>& weight, float eps, float factor, std::optional<HeadRotation> rotation, bool byHead);
// Attention's heads [heads, T, dim] merged into [T, heads · dim], each value times the sigmoid of
// its gate: gates [T, C] hold head h's dim gates from begin + h · stride.
mlx::core::array gatedMerge(const mlx::core::array& attended, const mlx::core::array& gates, int begin, int stride);
// (x − mean) / sqrt(variance + eps) · weight + bias, the mean and variance over each row.
mlx::core::array layerNorm(const mlx::core::array& x, const mlx::core::array& weight, const mlx::core::array& bias, float eps);
// x + bias, then GELU: the tanh approximation, or the exact form with erf.
mlx::core::array biasGelu(const mlx::core::array& x, const mlx::core::array& bias, bool tanhApproximation);

// Single rows on raw buffers, for the decode step outside mlx's graph; the operations above
// run these same functions on each of their rows.
namespace RowOps {

float silu(float x);
void rmsNorm(const float* x, const float* weight, float eps, float factor, const float* gate, float* out, int n);
void swiglu(const float* gate, const float* up, float* out, int n);
// window: `taps` rows of n values, the last one the current token's; weight: `taps` rows of n
// values, `stride` apart (a range of a wider weight's channels).
void convolveSilu(const float* const* window, const float* weight, int stride, int taps, float* out, int n);
// The rotary embedding of one head at `position`, on its first `dims` values: the two halves
// turn as pairs (value i with value i + dims/2), as mlx's non-traditional rope does.
void rotate(float* x, int dims, int position, float theta);
// The same with the cosines then the sines of the position's angles from turn(), which the heads
// of one position share.
std::vector<float> turn(int dims, int position, float theta);
void rotate(float* x, int dims, const float* cosSin);
// out[i] = x[i] · sigmoid(gate[i]); out may be x.
void timesSigmoid(const float* x, const float* gate, float* out, int n);

} // namespace RowOps
