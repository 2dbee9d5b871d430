/*
 * Computes x · Wᵀ by one of three routes: mlx's own product without AVX2 and FMA, matrix tiles for
 * suitable bfloat16 weights, float32 panels for the rest. The route is chosen when the operation
 * is built, the work happens in the primitive's callback. Both routes of our own share the
 * weight's rows out to the worker pool in panels and repack them through a callback as the
 * multiplication asks for them, so no packed copy of the whole weight is made.
 */
#include "FloatMatmul.h"

#include "CpuPrimitive.h"
#include "PanelMatmul.h"
#include "TileMatmul.h"
#include "WorkerPool.h"

#include <mlx/ops.h>

#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace mx = mlx::core;

namespace {

// A bfloat16 is the upper half of a float32, so the shift loses nothing: 0x3FC0 becomes
// 0x3FC00000, which is 1.5.
float widened(uint16_t bfloat16)
{
    const uint32_t bits = uint32_t(bfloat16) << 16;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The weight's value at (row, column), float32 or bfloat16.
template<typename Value>
float at(const Value* weight, size_t index)
{
    // uint16_t serves as the mark of a bfloat16 weight here; its bits must be widened, not
    // converted as an integer.
    if constexpr (std::is_same_v<Value, uint16_t>)
        return widened(weight[index]);
    else
        return weight[index];
}

template<typename Value>
void run(const float* x, const Value* weight, float* out, int m, int n, int k)
{
    const PanelMatmul::Product product { x, out, m, n, k };
    WorkerPool::shared().parallelFor(PanelMatmul::panels(n), 1, [&](int begin, int end) {
        PanelMatmul::multiply(product, begin, end, [&](int row, int rows, int from, int depth, float* panel) {
            // Interleaves the weight rows: entry c of all rows lies side by side, then entry c +
            // 1. Rows past the last one are filled with zeros, which keeps a short last panel from
            // reading beyond the weight.
            for (int r = 0; r < PanelMatmul::panelWidth; ++r) {
                const size_t first = size_t(row + r) * size_t(k) + size_t(from);
                for (int c = 0; c < depth; ++c)
                    panel[c * PanelMatmul::panelWidth + r] = r < rows ? at(weight, first + size_t(c)) : 0.0f;
            }
        });
    });
}

// A bfloat16 weight on the matrix tiles: its values are the tiles' own, met by x as two
// bfloat16 parts, with every group's scale 1 and bias 0.
void runTiles(const float* x, const uint16_t* weight, float* out, int m, int n, int k)
{
    constexpr int width = TileMatmul::panelWidth;
    // x is split once, before the loop, and every piece of work reads the same split.
    const TileMatmul::Activations split = TileMatmul::split(x, m, k);
    // Rounded up so that a partial panel counts: at a width of 32, 70 outputs make 3 panels.
    WorkerPool::shared().parallelFor((n + width - 1) / width, 1, [&](int begin, int end) {
        TileMatmul::multiply(split, out, n, begin, end, [&](int row, int rows, int from, int depth, TileMatmul::Panel& panel) {
            for (int r = 0; r < width; ++r) {
                const uint16_t* values = r < rows ? weight + size_t(row + r) * size_t(k) + size_t(from) : nullptr;
                // A pair of inputs (two bfloat16 values, 32 bits) at a time.
                for (int c = 0; c < depth; c += 2) {
                    uint32_t pair = 0;
                    if (values)
                        std::memcpy(&pair, values + c, sizeof pair);
                    std::memcpy(panel.codes + ((c / 32) * 2 + r / 16) * 512 + (c % 32 / 2) * 32 + (r % 16) * 2, &pair, sizeof pair);
                }
                // Scales are set per whole group of inputs, which fits because floatMatmul() takes
                // this route only when K is a multiple of the group size.
                for (int g = 0; g < depth / TileMatmul::groupSize; ++g) {
                    panel.scales[g * width + r] = r < rows ? 1.0f : 0.0f;
                    panel.biases[g * width + r] = 0.0f;
                }
            }
        });
    });
}

} // namespace

mx::array floatMatmul(const mx::array& x, const mx::array& weight)
{
    const bool bfloat16 = weight.dtype() == mx::bfloat16;
    // The ranks are tested first, since shape(1) needs two dimensions.
    if (x.ndim() != 2 || weight.ndim() != 2 || x.shape(1) != weight.shape(1) || x.dtype() != mx::float32
        || (weight.dtype() != mx::float32 && !bfloat16))
        throw std::invalid_argument("floatMatmul: shapes or types do not fit");
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (!avx2)
        return mx::matmul(x, mx::transpose(mx::astype(weight, mx::float32)));
    // Few rows are not worth splitting x for the tiles.
    const bool tiles = bfloat16 && TileMatmul::available() && x.shape(0) > 8 && x.shape(1) % TileMatmul::groupSize == 0;
    // Eight rows of x still take the panels, nine may take the tiles. The lambda holds copies of
    // both flags, because mlx evaluates lazily and it can run after this function has returned.
    return CpuPrimitive::apply("QuorvelFloatMatmul", { { x.shape(0), weight.shape(0) } }, { x, weight },
        [bfloat16, tiles](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
            const int m = int(in[0].shape(0));
            const int n = int(in[1].shape(0));
            const int k = int(in[0].shape(1));
            if (tiles)
                runTiles(in[0].data<float>(), in[1].data<uint16_t>(), out[0].data<float>(), m, n, k);
            else if (bfloat16)
                run(in[0].data<float>(), in[1].data<uint16_t>(), out[0].data<float>(), m, n, k);
            else
                run(in[0].data<float>(), in[1].data<float>(), out[0].data<float>(), m, n, k);
        })[0];
}
