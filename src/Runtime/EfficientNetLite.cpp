/*
 * Turns a safetensors file into packed weights once, then runs images through them. The
 * constructor walks the stage table in step with the file's block numbers, carrying each block's
 * output channels into the next one's input, and multiplies every batch norm into the convolution
 * before it. logits() follows the finished block list, so the table plays no part at run time. Its
 * buffers are local and the members are only read, which lets calls overlap.
 */
#include "EfficientNetLite.h"

#include "ModelLoadError.h"
#include "SafetensorsFile.h"

#include <cmath>
#include <stdexcept>
#include <string>

using namespace ConvolutionKernels;

namespace {

// The seven stages of the Lite0 network; the strides are not in the weights.
struct Stage {
    // A stage's stride applies to the first of its repeats, the others using 1; expansion
    // multiplies a block's input channels, and channels is what each of its blocks puts out.
    int repeats;
    int stride;
    int expansion;
    int channels;
};
// The order matters: block numbers in the tensor names are counted along this table, whose repeats
// add up to 16.
constexpr Stage stages[] = { { 1, 1, 1, 16 }, { 2, 2, 6, 24 }, { 2, 2, 6, 40 }, { 3, 2, 6, 80 }, { 3, 1, 6, 112 },
    { 4, 2, 6, 192 }, { 1, 1, 6, 320 } };
constexpr int stemChannels = 32;
constexpr int stemKernel = 3;
constexpr int headChannels = 1280;
// Added to the variance under the root, so a channel with zero variance still gets a finite scale.
constexpr float batchNormEpsilon = 1e-3f;

// A batch norm as a scale and a bias per channel.
struct FoldedNorm {
    std::vector<float> scale;
    std::vector<float> bias;
};

FoldedNorm batchNorm(SafetensorsFile& file, const std::string& prefix, int channels)
{
    const std::vector<qint64> shape { channels };
    const std::vector<float> gamma = file.floats(prefix + ".weight", shape);
    const std::vector<float> beta = file.floats(prefix + ".bias", shape);
    const std::vector<float> mean = file.floats(prefix + ".running_mean", shape);
    const std::vector<float> variance = file.floats(prefix + ".running_var", shape);
    FoldedNorm folded { std::vector<float>(size_t(channels)), std::vector<float>(size_t(channels)) };
    // gamma · (x − mean) / √(variance + ε) + beta, rearranged as scale · x + bias. With gamma 2,
    // variance 3.999, mean 3 and beta 1, scale is 1 and bias −2; x = 5 gives 3 either way.
    for (size_t c = 0; c < size_t(channels); ++c) {
        folded.scale[c] = gamma[c] / std::sqrt(variance[c] + batchNormEpsilon);
        folded.bias[c] = beta[c] - mean[c] * folded.scale[c];
    }
    return folded;
}

// A 1 × 1 convolution [outputs, inputs, 1, 1] followed by its batch norm.
PointwiseWeight foldedPointwise(SafetensorsFile& file, const std::string& conv, const std::string& norm, int outputs, int inputs)
{
    std::vector<float> weight = file.floats(conv, { outputs, inputs, 1, 1 });
    const FoldedNorm folded = batchNorm(file, norm, outputs);
    // The norm acts on the convolution's output, so its scale for output o can multiply the whole
    // of row o beforehand. The bias handed on is the norm's alone.
    for (size_t o = 0; o < size_t(outputs); ++o)
        for (size_t c = 0; c < size_t(inputs); ++c)
            weight[o * size_t(inputs) + c] *= folded.scale[o];
    return PointwiseWeight::fromRows(weight.data(), folded.bias.data(), outputs, inputs);
}

// The stem [32, 3, 3, 3] as rows over the windows' order (kernel row, kernel column, channel).
PointwiseWeight foldedStem(SafetensorsFile& file)
{
    const std::vector<float> weight = file.floats("_conv_stem.weight", { stemChannels, 3, stemKernel, stemKernel });
    const FoldedNorm folded = batchNorm(file, "_bn0", stemChannels);
    constexpr int rowLength = stemKernel * stemKernel * 3;
    std::vector<float> rows(size_t(stemChannels) * rowLength);
    // The file keeps the nine taps of a channel together, the windows keep the three channels of a
    // tap together. For output 0, channel 2 and the centre tap 4, entry 2 · 9 + 4 = 22 moves to 4
    // · 3 + 2 = 14.
    for (int o = 0; o < stemChannels; ++o)
        for (int c = 0; c < 3; ++c)
            for (int tap = 0; tap < stemKernel * stemKernel; ++tap)
                rows[size_t(o * rowLength + tap * 3 + c)] = weight[size_t((o * 3 + c) * stemKernel * stemKernel + tap)] * folded.scale[size_t(o)];
    return PointwiseWeight::fromRows(rows.data(), folded.bias.data(), stemChannels, rowLength);
}

} // namespace

EfficientNetLite::EfficientNetLite(const QString& weightsPath)
{
    SafetensorsFile file(weightsPath);
    m_stem = foldedStem(file);
    int inputs = stemChannels;
    for (const Stage& stage : stages) {
        for (int repeat = 0; repeat < stage.repeats; ++repeat) {
            // The number of blocks stored so far is the next block's number, so each block must be
            // pushed before the next prefix is built.
            const std::string prefix = "_blocks." + std::to_string(m_blocks.size()) + ".";
            const int hidden = inputs * stage.expansion;
            Block block;
            // With expansion 1 the depthwise step works on the input channels directly, and
            // neither an expansion weight nor its _bn0 is read; the later norms keep the names
            // _bn1 and _bn2.
            block.expands = stage.expansion != 1;
            if (block.expands)
                block.expand = foldedPointwise(file, prefix + "_expand_conv.weight", prefix + "_bn0", hidden, inputs);
            const std::string depthwiseName = prefix + "_depthwise_conv.weight";
            const std::vector<qint64> shape = file.shape(depthwiseName);
            // The table has no kernel sizes, so the tensor's own shape decides. Anything but 3 or
            // 5 becomes 3, and the read below then asks for a shape that the tensor does not have.
            block.kernel = shape.size() == 4 && (shape[2] == 3 || shape[2] == 5) ? int(shape[2]) : 3;
            const std::vector<float> depthwise = file.floats(depthwiseName, { hidden, 1, block.kernel, block.kernel });
            const FoldedNorm folded = batchNorm(file, prefix + "_bn1", hidden);
            const int taps = block.kernel * block.kernel;
            block.depthwise.resize(size_t(taps) * size_t(hidden));
            // Reorders [channel][tap] to [tap][channel], scaling by channel. With 96 channels and
            // 9 taps, channel 2's tap 4 moves from 22 to 4 · 96 + 2 = 386.
            for (int c = 0; c < hidden; ++c)
                for (int tap = 0; tap < taps; ++tap)
                    block.depthwise[size_t(tap) * size_t(hidden) + size_t(c)] = depthwise[size_t(c * taps + tap)] * folded.scale[size_t(c)];
            block.depthwiseBias = folded.bias;
            block.stride = repeat == 0 ? stage.stride : 1;
            block.project = foldedPointwise(file, prefix + "_project_conv.weight", prefix + "_bn2", stage.channels, hidden);
            // Input and output can be added only if their sizes agree. The 112-channel stage
            // starts with stride 1 but has 80 inputs, so its first block gets no residual; its
            // other two do. This must be decided before inputs is updated.
            block.residual = block.stride == 1 && inputs == stage.channels;
            m_blocks.push_back(std::move(block));
            inputs = stage.channels;
        }
    }
    m_head = foldedPointwise(file, "_conv_head.weight", "_bn1", headChannels, inputs);
    // The linear layer is a 1 × 1 convolution on a single pixel, with a bias of its own and no
    // norm to fold.
    const std::vector<float> classifier = file.floats("_fc.weight", { classCount, headChannels });
    const std::vector<float> bias = file.floats("_fc.bias", { classCount });
    m_classifier = PointwiseWeight::fromRows(classifier.data(), bias.data(), classCount, headChannels);
}

std::vector<float> EfficientNetLite::logits(const std::vector<float>& image) const
{
    // The kernels get bare pointers without a length, so the size (224 · 224 · 3 = 150528) is
    // checked here.
    if (image.size() != size_t(inputSize) * inputSize * 3)
        throw std::invalid_argument("EfficientNetLite: the image has the wrong size");
    int height = outputSize(inputSize, 2);
    int width = height;
    // Each output pixel gets its 3 × 3 × 3 window laid out as one row of 27 values, which makes
    // the stem a pointwise product.
    const std::vector<float> windowRows = windows(image.data(), inputSize, inputSize, 3, stemKernel, 2);
    std::vector<float> x(size_t(height) * size_t(width) * stemChannels);
    pointwise(windowRows.data(), height * width, m_stem, Activation::relu6, nullptr, x.data());

    std::vector<float> hidden;
    std::vector<float> filtered;
    for (const Block& block : m_blocks) {
        // The projection's input count is the depthwise width whether or not the block expands.
        const int channels = block.project.inputs;
        const float* expanded = x.data();
        if (block.expands) {
            hidden.resize(size_t(height) * size_t(width) * size_t(channels));
            pointwise(x.data(), height * width, block.expand, Activation::relu6, nullptr, hidden.data());
            expanded = hidden.data();
        }
        const int outHeight = outputSize(height, block.stride);
        const int outWidth = outputSize(width, block.stride);
        filtered.resize(size_t(outHeight) * size_t(outWidth) * size_t(channels));
        depthwiseRelu6(expanded, height, width, channels, block.depthwise.data(), block.depthwiseBias.data(), block.kernel,
            block.stride, filtered.data());
        // A new buffer, not x: the projection may still be reading x as the residual while it
        // writes.
        std::vector<float> projected(size_t(outHeight) * size_t(outWidth) * size_t(block.project.outputs));
        pointwise(filtered.data(), outHeight * outWidth, block.project, Activation::none, block.residual ? x.data() : nullptr,
            projected.data());
        x = std::move(projected);
        height = outHeight;
        width = outWidth;
    }

    const int pixels = height * width;
    std::vector<float> features(size_t(pixels) * headChannels);
    pointwise(x.data(), pixels, m_head, Activation::relu6, nullptr, features.data());
    std::vector<float> pooled(headChannels, 0.0f);
    // Dividing every term by the pixel count makes the sum the mean over all positions.
    for (int p = 0; p < pixels; ++p)
        for (size_t c = 0; c < headChannels; ++c)
            pooled[c] += features[size_t(p) * headChannels + c] / float(pixels);
    std::vector<float> scores(classCount);
    pointwise(pooled.data(), 1, m_classifier, Activation::none, nullptr, scores.data());
    return scores;
}
