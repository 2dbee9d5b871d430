#pragma once

#include <mlx/array.h>

// x · Wᵀ for a float32 weight, on all cores: mlx's own float32 product goes to the reference
// BLAS that its wheel bundles, which is slow. x: [M, K], weight: [N, K]; result [M, N].
mlx::core::array floatMatmul(const mlx::core::array& x, const mlx::core::array& weight);
