#pragma once

#include <vector>

// The convolutions of a small image network on float32 feature maps laid out height × width ×
// channels, spread over the cores (WorkerPool). Padding is TensorFlow's "same": the output has
// ceil(size / stride) rows and columns, and an odd padding puts its extra row and column at the
// bottom and right.
namespace ConvolutionKernels {

// A 1 × 1 convolution (a matrix product) with its weight repacked for the product kernel.
struct PointwiseWeight {
    int inputs = 0;
    int outputs = 0;
    std::vector<float> packed; // 16 outputs at a time: [panel][input][16]
    std::vector<float> bias; // [outputs]

    // weight: [outputs][inputs].
    static PointwiseWeight fromRows(const float* weight, const float* bias, int outputs, int inputs);
};

enum class Activation { none, relu6 };

// out[p] = activation(x[p] · Wᵀ + bias) (+ residual[p]) for `pixels` rows of x.
void pointwise(const float* x, int pixels, const PointwiseWeight& weight, Activation activation, const float* residual,
    float* out);

// A depthwise convolution with a k × k kernel, then bias and ReLU6. weight: [k · k][channels].
void depthwiseRelu6(const float* x, int height, int width, int channels, const float* weight, const float* bias,
    int kernel, int stride, float* out);

// The rows of a k × k convolution as a matrix product: one row of k · k · channels values (kernel
// row, kernel column, channel) per output pixel, zeros where the window leaves the image.
std::vector<float> windows(const float* x, int height, int width, int channels, int kernel, int stride);

// ceil(size / stride) and the padding before the first window.
int outputSize(int size, int stride);
int paddingBefore(int size, int kernel, int stride);

} // namespace ConvolutionKernels
