#include "QuantizedLinear.h"

#include "ModelWeights.h"

#include <mlx/ops.h>

namespace mx = mlx::core;

namespace {

constexpr int groupSize = 64;
constexpr int bits = 6;

} // namespace

QuantizedLinear QuantizedLinear::take(ModelWeights& weights, const std::string& prefix, int inputs, int outputs)
{
    const mx::Shape groups { outputs, inputs / groupSize };
    return { { weights.take(prefix + ".weight", { outputs, inputs * bits / 32 }, mx::uint32),
        weights.takeFloat(prefix + ".scales", groups), weights.takeFloat(prefix + ".biases", groups) } };
}

mx::array QuantizedLinear::operator()(const mx::array& x) const { return quantizedMatmul(x, weight, scales, biases); }

mx::array QuantizedLinear::rows(const mx::array& ids) const
{
    return mx::dequantize(mx::take(weight, ids, 0), mx::take(scales, ids, 0), mx::take(biases, ids, 0), groupSize, bits,
        "affine", std::nullopt, mx::float32);
}
