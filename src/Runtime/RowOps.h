#pragma once

#include <mlx/array.h>

#include <optional>

// Row-wise operations of the models as mlx operations of our own: one pass over memory,
// spread over the cores (mlx's own CPU versions run as several single-threaded passes).
// All take and give float32 arrays of shape [rows, width].

// x / sqrt(mean(x²) + eps) · weight · factor, times silu(gate) when a gate is given.
mlx::core::array rmsNorm(const mlx::core::array& x, const std::optional<mlx::core::array>& weight, float eps,
    float factor = 1.0f, const std::optional<mlx::core::array>& gate = std::nullopt);
// silu(gate) · up.
mlx::core::array swiglu(const mlx::core::array& gate, const mlx::core::array& up);
// Causal depthwise convolution followed by silu: input [T + K − 1, C] (the window before the
// tokens, then the tokens), weight [K, C]; row t = silu(Σ_j input[t + j] · weight[j]).
mlx::core::array convolveSilu(const mlx::core::array& input, const mlx::core::array& weight);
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
// window: `taps` rows of n values, the last one the current token's.
void convolveSilu(const float* window, const float* weight, int taps, float* out, int n);

} // namespace RowOps
