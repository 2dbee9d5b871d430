#pragma once

#include <mlx/array.h>

#include <optional>

// Row-wise operations of the text model as mlx operations of our own: one pass over memory,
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
