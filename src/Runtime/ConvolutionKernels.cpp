/*
 * Computes feature maps on the CPU, either as matrix products or window by window. A pointwise
 * layer is cut into blocks of pixels and output panels; each task multiplies its block on the
 * packed weight and then finishes the same outputs with bias, activation and residual. A general
 * convolution takes the same path once windows has laid out its input as rows, while the depthwise
 * one sums each window directly. Tasks write disjoint parts of the output, so they need no
 * locking.
 */
#include "ConvolutionKernels.h"

#include "PanelMatmul.h"
#include "WorkerPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace ConvolutionKernels {

namespace {

constexpr int panelWidth = PanelMatmul::panelWidth;
// One task of a product: this many pixels by this many panels of outputs, so that the late layers
// (few pixels, many outputs) and the early ones (many pixels, few outputs) both fill the cores.
constexpr int pixelsPerTask = 96;
constexpr int panelsPerTask = 4;

// The processor is asked once and the answer kept. Tasks call this from several threads, which is
// fine because a local static is initialised under the language's own guard.
bool hasAvx2()
{
    static const bool supported = PanelMatmul::supports(PanelMatmul::Kernel::avx2);
    return supported;
}

float relu6(float value) { return std::clamp(value, 0.0f, 6.0f); }

// Adds bias, activation and residual to the outputs [firstOutput, endOutput) of `pixels` rows.
void finishOutputs(float* out, const float* residual, int pixels, int firstOutput, int endOutput,
    const PointwiseWeight& weight, Activation activation)
{
    // Rows are the full output count apart even though a task touches only its own columns; the
    // other columns belong to other tasks.
    const size_t n = size_t(weight.outputs);
    for (int p = 0; p < pixels; ++p) {
        float* row = out + size_t(p) * n;
        for (int o = firstOutput; o < endOutput; ++o) {
            float value = row[o] + weight.bias[size_t(o)];
            if (activation == Activation::relu6)
                value = relu6(value);
            // The residual comes after the activation, so the sum may lie outside 0 to 6.
            if (residual)
                value += residual[size_t(p) * n + size_t(o)];
            row[o] = value;
        }
    }
}

// The portable product for processors without AVX2, on the same packed weight.
void multiplyPlain(const float* x, int pixels, const PointwiseWeight& weight, int firstPanel, int endPanel, float* out)
{
    const size_t k = size_t(weight.inputs);
    // The last panel may be partly filled: with 100 outputs and endPanel 7 this stops at 100, not
    // 112, so nothing is written past the row.
    const int endOutput = std::min(weight.outputs, endPanel * panelWidth);
    for (int p = 0; p < pixels; ++p) {
        for (int o = firstPanel * panelWidth; o < endOutput; ++o) {
            // The weights of one output lie panelWidth floats apart. With 3 inputs, output 20 is
            // lane 4 of panel 1, so its weights are at 1 · 3 · 16 + 4 = 52, then 68 and 84.
            const float* column = weight.packed.data() + size_t(o / panelWidth) * k * panelWidth + size_t(o % panelWidth);
            float sum = 0;
            for (size_t c = 0; c < k; ++c)
                sum += x[size_t(p) * k + c] * column[c * panelWidth];
            out[size_t(p) * size_t(weight.outputs) + size_t(o)] = sum;
        }
    }
}

// Compiled for AVX2 and FMA whatever the rest of the program is built for, so it may be called
// only after hasAvx2 has said yes. The loads are unaligned, so the pointers need no alignment. For
// 20 channels it takes two steps of 8 and finishes the last 4 one by one.
__attribute__((target("avx2,fma"))) void multiplyAddAvx2(float* out, const float* x, const float* w, int n)
{
    int c = 0;
    for (; c + 8 <= n; c += 8)
        _mm256_storeu_ps(out + c, _mm256_fmadd_ps(_mm256_loadu_ps(x + c), _mm256_loadu_ps(w + c), _mm256_loadu_ps(out + c)));
    for (; c < n; ++c)
        out[c] += x[c] * w[c];
}

void multiplyAddPlain(float* out, const float* x, const float* w, int n)
{
    for (int c = 0; c < n; ++c)
        out[c] += x[c] * w[c];
}

} // namespace

int outputSize(int size, int stride) { return (size + stride - 1) / stride; }

// For size 224, kernel 3 and stride 2 the output is 112 and the total 111 · 2 + 3 - 224 = 1, so 0
// goes before and 1 after. The total is held at 0 for a kernel smaller than the stride, where it
// can come out negative.
int paddingBefore(int size, int kernel, int stride)
{
    const int total = std::max((outputSize(size, stride) - 1) * stride + kernel - size, 0);
    return total / 2;
}

PointwiseWeight PointwiseWeight::fromRows(const float* weight, const float* bias, int outputs, int inputs)
{
    PointwiseWeight result;
    result.inputs = inputs;
    result.outputs = outputs;
    // Filled with zeros because the last panel keeps its full width: lanes beyond the last output
    // stay zero.
    result.packed.assign(size_t(PanelMatmul::panels(outputs)) * size_t(inputs) * panelWidth, 0.0f);
    for (int o = 0; o < outputs; ++o)
        for (int c = 0; c < inputs; ++c)
            result.packed[(size_t(o / panelWidth) * size_t(inputs) + size_t(c)) * panelWidth + size_t(o % panelWidth)]
                = weight[size_t(o) * size_t(inputs) + size_t(c)];
    result.bias.assign(bias, bias + outputs);
    return result;
}

// The residual may be null but must not be the output buffer, since the product has overwritten
// those values before the residual is added. The input must not overlap the output either, as
// other tasks may still be reading it.
void pointwise(const float* x, int pixels, const PointwiseWeight& weight, Activation activation, const float* residual,
    float* out)
{
    const int n = weight.outputs;
    const int k = weight.inputs;
    const int panels = PanelMatmul::panels(n);
    const int panelTasks = (panels + panelsPerTask - 1) / panelsPerTask;
    const int pixelTasks = (pixels + pixelsPerTask - 1) / pixelsPerTask;
    // The weight already has the panel layout, so packing is a single copy of `depth` inputs
    // starting at `begin`, from the panel that holds output `row`.
    const auto pack = [&](int row, int, int begin, int depth, float* panel) {
        std::memcpy(panel, weight.packed.data() + (size_t(row / panelWidth) * size_t(k) + size_t(begin)) * panelWidth,
            size_t(depth) * panelWidth * sizeof(float));
    };
    // The tasks use the locals by reference, so this relies on parallelFor returning only when the
    // last one is done.
    WorkerPool::shared().parallelFor(pixelTasks * panelTasks, 1, [&](int begin, int end) {
        for (int task = begin; task < end; ++task) {
            // The task number counts through the panel blocks first, then the pixel blocks. With
            // 200 pixels and 7 panels there are 3 · 2 tasks; task 3 takes pixels 96 to 191 and
            // panels 4 to 6.
            const int first = task / panelTasks * pixelsPerTask;
            const int count = std::min(pixelsPerTask, pixels - first);
            const int firstPanel = task % panelTasks * panelsPerTask;
            const int endPanel = std::min(panels, firstPanel + panelsPerTask);
            const float* rows = x + size_t(first) * size_t(k);
            float* target = out + size_t(first) * size_t(n);
            if (hasAvx2())
                PanelMatmul::multiply({ rows, target, count, n, k }, firstPanel, endPanel, pack);
            else
                multiplyPlain(rows, count, weight, firstPanel, endPanel, target);
            finishOutputs(target, residual ? residual + size_t(first) * size_t(n) : nullptr, count,
                firstPanel * panelWidth, std::min(n, endPanel * panelWidth), weight, activation);
        }
    });
}

// Each task writes whole output rows. The output must not overlap the input, because neighbouring
// windows read the same input pixels again.
void depthwiseRelu6(const float* x, int height, int width, int channels, const float* weight, const float* bias,
    int kernel, int stride, float* out)
{
    const int outHeight = outputSize(height, stride);
    const int outWidth = outputSize(width, stride);
    const int top = paddingBefore(height, kernel, stride);
    const int left = paddingBefore(width, kernel, stride);
    const auto multiplyAdd = hasAvx2() ? multiplyAddAvx2 : multiplyAddPlain;
    WorkerPool::shared().parallelFor(outHeight, 1, [&](int begin, int end) {
        for (int oy = begin; oy < end; ++oy) {
            for (int ox = 0; ox < outWidth; ++ox) {
                float* pixel = out + (size_t(oy) * size_t(outWidth) + size_t(ox)) * size_t(channels);
                // The sum starts from the bias and window positions outside the image are skipped,
                // which gives the same result as padding with zeros.
                std::copy(bias, bias + channels, pixel);
                for (int i = 0; i < kernel; ++i) {
                    const int iy = oy * stride - top + i;
                    if (iy < 0 || iy >= height)
                        continue;
                    for (int j = 0; j < kernel; ++j) {
                        const int ix = ox * stride - left + j;
                        if (ix < 0 || ix >= width)
                            continue;
                        multiplyAdd(pixel, x + (size_t(iy) * size_t(width) + size_t(ix)) * size_t(channels),
                            weight + size_t(i * kernel + j) * size_t(channels), channels);
                    }
                }
                for (int c = 0; c < channels; ++c)
                    pixel[c] = relu6(pixel[c]);
            }
        }
    });
}

// The rows suit pointwise with kernel · kernel · channels inputs, provided its weight uses the
// same input order. A 224 × 224 × 3 image with kernel 3 and stride 2 gives 112 · 112 rows of 27
// values.
std::vector<float> windows(const float* x, int height, int width, int channels, int kernel, int stride)
{
    const int outHeight = outputSize(height, stride);
    const int outWidth = outputSize(width, stride);
    const int top = paddingBefore(height, kernel, stride);
    const int left = paddingBefore(width, kernel, stride);
    const size_t rowLength = size_t(kernel) * size_t(kernel) * size_t(channels);
    std::vector<float> rows(size_t(outHeight) * size_t(outWidth) * rowLength, 0.0f);
    for (int oy = 0; oy < outHeight; ++oy) {
        for (int ox = 0; ox < outWidth; ++ox) {
            float* row = rows.data() + (size_t(oy) * size_t(outWidth) + size_t(ox)) * rowLength;
            for (int i = 0; i < kernel; ++i) {
                const int iy = oy * stride - top + i;
                for (int j = 0; j < kernel; ++j) {
                    const int ix = ox * stride - left + j;
                    if (iy >= 0 && iy < height && ix >= 0 && ix < width)
                        std::copy_n(x + (size_t(iy) * size_t(width) + size_t(ix)) * size_t(channels), channels,
                            row + size_t(i * kernel + j) * size_t(channels));
                }
            }
        }
    }
    return rows;
}

} // namespace ConvolutionKernels
