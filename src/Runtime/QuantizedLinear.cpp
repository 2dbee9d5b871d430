#include "QuantizedLinear.h"

#include "ModelWeights.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

namespace mx = mlx::core;

namespace {

constexpr int groupSize = 64;
constexpr int bits = 6;

} // namespace

QuantizedLinear QuantizedLinear::take(ModelWeights& weights, const std::string& prefix, int inputs, int outputs)
{
    const mx::Shape groups { outputs, inputs / groupSize };
    mx::array weight = weights.take(prefix + ".weight", { outputs, inputs * bits / 32 }, mx::uint32);
    // Scales and biases stay in bfloat16 where the file has both so: in float32 they would be a
    // sixth of the memory of the codes.
    mx::array scales = weights.takeFloat(prefix + ".scales", groups, true);
    mx::array biases = weights.takeFloat(prefix + ".biases", groups, true);
    if (scales.dtype() != biases.dtype()) {
        scales = mx::astype(scales, mx::float32);
        biases = mx::astype(biases, mx::float32);
        mx::eval(scales, biases);
    }
    return { { weight, scales, biases } };
}

mx::array QuantizedLinear::operator()(const mx::array& x) const { return quantizedMatmul(x, weight, scales, biases); }

mx::array QuantizedLinear::rows(const mx::array& ids) const
{
    // In float32: mlx computes scale · code + bias in the type of the scales.
    const auto rowsOf = [&](const mx::array& a) { return mx::astype(mx::take(a, ids, 0), mx::float32); };
    return mx::dequantize(mx::take(weight, ids, 0), rowsOf(scales), rowsOf(biases), groupSize, bits, "affine", std::nullopt, mx::float32);
}
