#include "FloatMatmul.h"

#include "CpuPrimitive.h"
#include "PanelMatmul.h"
#include "WorkerPool.h"

#include <mlx/ops.h>

#include <stdexcept>

namespace mx = mlx::core;

namespace {

void run(const float* x, const float* weight, float* out, int m, int n, int k)
{
    const PanelMatmul::Product product { x, out, m, n, k };
    WorkerPool::shared().parallelFor(PanelMatmul::panels(n), 1, [&](int begin, int end) {
        PanelMatmul::multiply(product, begin, end, [&](int row, int rows, int from, int depth, float* panel) {
            for (int r = 0; r < PanelMatmul::panelWidth; ++r) {
                const float* values = r < rows ? weight + size_t(row + r) * size_t(k) + from : nullptr;
                for (int c = 0; c < depth; ++c)
                    panel[c * PanelMatmul::panelWidth + r] = values ? values[c] : 0.0f;
            }
        });
    });
}

} // namespace

mx::array floatMatmul(const mx::array& x, const mx::array& weight)
{
    if (x.ndim() != 2 || weight.ndim() != 2 || x.shape(1) != weight.shape(1) || x.dtype() != mx::float32
        || weight.dtype() != mx::float32)
        throw std::invalid_argument("floatMatmul: shapes or types do not fit");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (!avx2)
        return mx::matmul(x, mx::transpose(weight));
    return CpuPrimitive::apply("QuorvelFloatMatmul", { { x.shape(0), weight.shape(0) } }, { x, weight },
        [](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
            run(in[0].data<float>(), in[1].data<float>(), out[0].data<float>(), int(in[0].shape(0)), int(in[1].shape(0)),
                int(in[0].shape(1)));
        })[0];
}
