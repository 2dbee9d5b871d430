#pragma once

#include <mlx/array.h>

// x · Wᵀ for a float32 or bfloat16 weight, on all cores: mlx's own float32 product goes to the
// reference BLAS that its wheel bundles, which is slow. A bfloat16 weight meets many rows of x on
// the matrix tiles where the processor has them (see TileMatmul), in float32 otherwise.
// x: [M, K] float32, weight: [N, K]; result [M, N] float32.
mlx::core::array floatMatmul(const mlx::core::array& x, const mlx::core::array& weight);
