#pragma once

#include "QuantizedMatmul.h"

#include <mlx/array.h>

#include <string>
#include <vector>

class ModelWeights;

// A linear layer without bias whose weight is quantised to 6 bits in groups of 64.
struct QuantizedLinear : QuantizedWeight {
    // Takes "<prefix>.weight", ".scales" and ".biases", checked against the layer's sizes.
    static QuantizedLinear take(ModelWeights& weights, const std::string& prefix, int inputs, int outputs);
    // x: [M, inputs] float32 → [M, outputs].
    mlx::core::array operator()(const mlx::core::array& x) const;
    // Rows of the weight, dequantised: the embedding lookup of a tied embedding. Throws
    // std::out_of_range for an id that is not a row.
    mlx::core::array rows(const std::vector<int>& ids) const;
};
