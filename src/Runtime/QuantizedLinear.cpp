#include "QuantizedLinear.h"

#include "CpuPrimitive.h"
#include "ModelWeights.h"
#include "WorkerPool.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <stdexcept>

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

mx::array QuantizedLinear::rows(const std::vector<int>& ids) const
{
    const int count = int(ids.size());
    for (const int id : ids) {
        if (id < 0 || id >= weight.shape(0))
            throw std::out_of_range("The token is not in the vocabulary.");
    }
    const int inputs = int(weight.shape(1)) * 32 / bits;
    // A row a token on the pool: mlx's own dequantisation of a prompt's rows runs on one thread.
    return CpuPrimitive::apply("QuorvelEmbeddingRows", { { count, inputs } }, { weight, scales, biases },
        [ids](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
            const QuantizedWeight rows { in[0], in[1], in[2] };
            const int width = out[0].shape(1);
            WorkerPool::shared().parallelFor(int(ids.size()), 8, [&](int begin, int end) {
                for (int i = begin; i < end; ++i)
                    dequantizeRow(rows, ids[size_t(i)], out[0].data<float>() + size_t(i) * size_t(width));
            });
        })[0];
}
