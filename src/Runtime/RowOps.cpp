#include "RowOps.h"

#include "CpuPrimitive.h"
#include "WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace mx = mlx::core;

namespace {

// Computes output row r from the inputs, rows spread over the pool.
using RowKernel = std::function<void(const std::vector<mx::array>& inputs, float* out, int row, int width)>;

mx::array rowOperation(const char* name, const mx::Shape& shape, std::vector<mx::array> inputs, RowKernel kernel)
{
    for (const mx::array& input : inputs) {
        if (input.dtype() != mx::float32)
            throw std::invalid_argument(std::string(name) + ": float32 expected");
    }
    return CpuPrimitive::apply(name, { shape }, std::move(inputs), [kernel](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
        const int rows = out[0].shape(0);
        const int width = out[0].shape(1);
        float* data = out[0].data<float>();
        WorkerPool::shared().parallelFor(rows, std::max(1, 16384 / std::max(1, width)), [&](int begin, int end) {
            for (int row = begin; row < end; ++row)
                kernel(in, data + size_t(row) * width, row, width);
        });
    })[0];
}

} // namespace

float RowOps::silu(float x) { return x / (1.0f + std::exp(-x)); }

void RowOps::rmsNorm(const float* x, const float* weight, float eps, float factor, const float* gate, float* out, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    const float scale = factor / std::sqrt(float(sum / n) + eps);
    for (int i = 0; i < n; ++i) {
        float value = x[i] * scale;
        if (weight)
            value *= weight[i];
        if (gate)
            value *= silu(gate[i]);
        out[i] = value;
    }
}

void RowOps::swiglu(const float* gate, const float* up, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = silu(gate[i]) * up[i];
}

void RowOps::convolveSilu(const float* window, const float* weight, int taps, float* out, int n)
{
    for (int c = 0; c < n; ++c) {
        float sum = 0;
        for (int j = 0; j < taps; ++j)
            sum += window[size_t(j) * n + c] * weight[size_t(j) * n + c];
        out[c] = silu(sum);
    }
}

mx::array rmsNorm(const mx::array& x, const std::optional<mx::array>& weight, float eps, float factor, const std::optional<mx::array>& gate)
{
    const int width = x.shape(-1);
    const bool fits = x.ndim() == 2 && (!weight || weight->shape() == mx::Shape { width }) && (!gate || gate->shape() == x.shape());
    if (!fits)
        throw std::invalid_argument("rmsNorm: shapes do not fit");
    std::vector<mx::array> inputs { x };
    if (weight)
        inputs.push_back(*weight);
    if (gate)
        inputs.push_back(*gate);
    const bool weighted = weight.has_value();
    const bool gated = gate.has_value();
    return rowOperation("QuorvelRmsNorm", x.shape(), std::move(inputs),
        [=](const std::vector<mx::array>& in, float* out, int row, int n) {
            const float* w = weighted ? in[1].data<float>() : nullptr;
            const float* g = gated ? in[weighted ? 2 : 1].data<float>() + size_t(row) * n : nullptr;
            RowOps::rmsNorm(in[0].data<float>() + size_t(row) * n, w, eps, factor, g, out, n);
        });
}

mx::array swiglu(const mx::array& gate, const mx::array& up)
{
    if (gate.ndim() != 2 || gate.shape() != up.shape())
        throw std::invalid_argument("swiglu: shapes do not fit");
    return rowOperation("QuorvelSwiglu", gate.shape(), { gate, up }, [](const std::vector<mx::array>& in, float* out, int row, int n) {
        RowOps::swiglu(in[0].data<float>() + size_t(row) * n, in[1].data<float>() + size_t(row) * n, out, n);
    });
}

mx::array convolveSilu(const mx::array& input, const mx::array& weight)
{
    const int taps = weight.shape(0);
    if (input.ndim() != 2 || weight.ndim() != 2 || input.shape(1) != weight.shape(1) || input.shape(0) < taps)
        throw std::invalid_argument("convolveSilu: shapes do not fit");
    return rowOperation("QuorvelConvolveSilu", { input.shape(0) - taps + 1, input.shape(1) }, { input, weight },
        [taps](const std::vector<mx::array>& in, float* out, int row, int n) {
            RowOps::convolveSilu(in[0].data<float>() + size_t(row) * n, in[1].data<float>(), taps, out, n);
        });
}

mx::array layerNorm(const mx::array& x, const mx::array& weight, const mx::array& bias, float eps)
{
    const int width = x.shape(-1);
    if (x.ndim() != 2 || weight.shape() != mx::Shape { width } || bias.shape() != weight.shape())
        throw std::invalid_argument("layerNorm: shapes do not fit");
    return rowOperation("QuorvelLayerNorm", x.shape(), { x, weight, bias },
        [eps](const std::vector<mx::array>& in, float* out, int row, int n) {
            const float* values = in[0].data<float>() + size_t(row) * n;
            const float* w = in[1].data<float>();
            const float* b = in[2].data<float>();
            double sum = 0;
            for (int i = 0; i < n; ++i)
                sum += values[i];
            const float mean = float(sum / n);
            double squares = 0;
            for (int i = 0; i < n; ++i)
                squares += double(values[i] - mean) * (values[i] - mean);
            const float scale = 1.0f / std::sqrt(float(squares / n) + eps);
            for (int i = 0; i < n; ++i)
                out[i] = (values[i] - mean) * scale * w[i] + b[i];
        });
}

mx::array biasGelu(const mx::array& x, const mx::array& bias, bool tanhApproximation)
{
    if (x.ndim() != 2 || bias.shape() != mx::Shape { x.shape(1) })
        throw std::invalid_argument("biasGelu: shapes do not fit");
    return rowOperation("QuorvelBiasGelu", x.shape(), { x, bias },
        [tanhApproximation](const std::vector<mx::array>& in, float* out, int row, int n) {
            const float* values = in[0].data<float>() + size_t(row) * n;
            const float* b = in[1].data<float>();
            for (int i = 0; i < n; ++i) {
                const float v = values[i] + b[i];
                out[i] = tanhApproximation ? 0.5f * v * (1.0f + std::tanh(0.7978845608f * (v + 0.044715f * v * v * v)))
                                           : 0.5f * v * (1.0f + std::erf(v * 0.70710678f));
            }
        });
}
