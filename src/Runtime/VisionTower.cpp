/*
 * Runs a prepared image through the vision tower and returns one feature row per merge window. The
 * constructor takes the weights by name and reshapes them once; each call then builds patch
 * values, position embeddings and rotary angles on the CPU and passes them through the blocks and
 * the merger. These inputs all follow PatchOrder, so row n means the same patch in each of them.
 * The merger relies on that order too, as it joins the patches of a window simply by reshaping.
 */
#include "VisionTower.h"

#include "CausalAttention.h"
#include "FloatMatmul.h"
#include "ModelWeights.h"
#include "RowOps.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <cmath>
#include <tuple>

namespace mx = mlx::core;

namespace {

const std::string prefix = "vision_tower.";
constexpr float normEps = 1e-6f;

struct Linear {
    mx::array weight;
    mx::array bias;

    static Linear take(ModelWeights& weights, const std::string& name, int inputs, int outputs)
    {
        // Kept in bfloat16 where the file has it: half the memory, and the matrix tiles' own type.
        return { weights.takeFloat(name + ".weight", { outputs, inputs }, true), weights.takeFloat(name + ".bias", { outputs }) };
    }
    mx::array operator()(const mx::array& x) const { return mx::add(floatMatmul(x, weight), bias); }
};

struct Norm {
    mx::array weight;
    mx::array bias;

    static Norm take(ModelWeights& weights, const std::string& name, int size)
    {
        return { weights.takeFloat(name + ".weight", { size }), weights.takeFloat(name + ".bias", { size }) };
    }
    mx::array operator()(const mx::array& x) const { return layerNorm(x, weight, bias, normEps); }
};

// The patches in the tower's order: 2 × 2 merge windows in reading order, the patches of a
// window in reading order; each patch's values row by row, RGB.
struct PatchOrder {
    int rows;
    int columns;
    int merge;

    int count() const { return rows * columns; }
    // Row and column of the n-th patch.
    std::pair<int, int> at(int n) const
    {
        // Needs columns to be a multiple of merge, or the windows would not tile the grid. With
        // merge 2 and 4 columns, patch 6 is number 2 inside window 1, which puts it at row 1,
        // column 2.
        const int window = n / (merge * merge);
        const int inside = n % (merge * merge);
        const int windowColumns = columns / merge;
        return { (window / windowColumns) * merge + inside / merge, (window % windowColumns) * merge + inside % merge };
    }
};

} // namespace

// One pre-norm transformer block over [patches, hidden size]: attention on the normalised input is
// added to the input, then the two-layer perceptron on the normalised sum is added to that sum.
// The shape stays the same, so blocks can be chained.
struct VisionTower::Block {
    Norm norm1, norm2;
    Linear qkv, proj, fc1, fc2;

    Block(const VisionConfig& c, ModelWeights& weights, const std::string& name)
        : norm1(Norm::take(weights, name + "norm1", c.hiddenSize))
        , norm2(Norm::take(weights, name + "norm2", c.hiddenSize))
        , qkv(Linear::take(weights, name + "attn.qkv", c.hiddenSize, 3 * c.hiddenSize))
        , proj(Linear::take(weights, name + "attn.proj", c.hiddenSize, c.hiddenSize))
        , fc1(Linear::take(weights, name + "mlp.linear_fc1", c.hiddenSize, c.intermediateSize))
        , fc2(Linear::take(weights, name + "mlp.linear_fc2", c.intermediateSize, c.hiddenSize))
    {
    }

    // cos, sin: [N, 1, head dim].
    mx::array operator()(const mx::array& x, const VisionConfig& c, const mx::array& cos, const mx::array& sin) const
    {
        const int n = x.shape(0);
        const int d = c.headDim();
        // One linear layer makes queries, keys and values together. After the reshape, part(0),
        // part(1) and part(2) cut them out as [N, heads, head dim].
        const mx::array all = mx::reshape(qkv(norm1(x)), { n, 3, c.heads, d });
        const auto part = [&](int i) { return mx::squeeze(mx::slice(all, { 0, i, 0, 0 }, { n, i + 1, c.heads, d }), 1); };
        // Dimension i is paired with i + d / 2 and each pair (a, b) turns to (a · cos - b · sin, b
        // · cos + a · sin). This is a rotation only because the angle tables hold the same angle
        // for both dimensions of a pair. The result has the heads first, as the attention call
        // takes it.
        const auto rotate = [&](const mx::array& a) {
            const mx::array first = mx::slice(a, { 0, 0, 0 }, { n, c.heads, d / 2 });
            const mx::array second = mx::slice(a, { 0, 0, d / 2 }, { n, c.heads, d });
            const mx::array half = mx::concatenate({ mx::negative(second), first }, 2);
            return mx::transpose(mx::add(mx::multiply(a, cos), mx::multiply(half, sin)), { 1, 0, 2 });
        };
        // Values carry no position, so they are transposed but not rotated. The scale is 1 / √d,
        // 0.125 for a head of 64 dimensions.
        const mx::array attended = causalAttention(rotate(part(0)), rotate(part(1)), mx::transpose(part(2), { 1, 0, 2 }),
            1.0f / std::sqrt(float(d)), false);
        // Patches go first again before the heads are joined, otherwise the reshape would mix
        // values of different patches.
        const mx::array h = mx::add(x, proj(mx::reshape(mx::transpose(attended, { 1, 0, 2 }), { n, c.hiddenSize })));
        // The weight and bias of fc1 are used separately, because biasGelu takes the bias along
        // with the raw product.
        return mx::add(h, fc2(biasGelu(floatMatmul(norm2(h), fc1.weight), fc1.bias, true)));
    }
};

// The scalar zeros only hold the place of arrays that the body assigns once their weights have
// been taken and shaped.
VisionTower::VisionTower(const VisionConfig& config, ModelWeights& weights)
    : m_config(config)
    , m_patchWeight(mx::array(0.0f))
    , m_patchBias(weights.takeFloat(prefix + "patch_embed.proj.bias", { config.hiddenSize }))
    , m_mergerNormWeight(weights.takeFloat(prefix + "merger.norm.weight", { config.hiddenSize }))
    , m_mergerNormBias(weights.takeFloat(prefix + "merger.norm.bias", { config.hiddenSize }))
    , m_mergerFc1(mx::array(0.0f))
    , m_mergerFc1Bias(mx::array(0.0f))
    , m_mergerFc2(mx::array(0.0f))
    , m_mergerFc2Bias(mx::array(0.0f))
{
    const int p = config.patchSize;
    // An image is one frame shown twice, so the temporal taps of the patch map add up.
    const mx::array patch = weights.takeFloat(prefix + "patch_embed.proj.weight",
        { config.hiddenSize, config.temporalPatchSize, p, p, config.inChannels });
    // Each output's weights are flattened by row, column and channel, the order in which patches()
    // writes a patch's values. Patches of 16 give 16 · 16 · 3 = 768 inputs.
    m_patchWeight = mx::reshape(mx::sum(patch, 1), { config.hiddenSize, p * p * config.inChannels });
    // MLX computes lazily; evaluating here does the sum once at load and lets go of the larger
    // weight it came from.
    mx::eval(m_patchWeight);
    const mx::array table = weights.takeFloat(prefix + "pos_embed.weight", { config.positionEmbeddings, config.hiddenSize });
    // Kept as plain floats because positionEmbedding() resamples the table on the CPU for each
    // image. Entry i starts at i · hiddenSize.
    m_positionTable.assign(table.data<float>(), table.data<float>() + table.size());
    for (int i = 0; i < config.depth; ++i)
        m_blocks.push_back(std::make_unique<Block>(config, weights, prefix + "blocks." + std::to_string(i) + "."));
    // The merger sees all patches of a window side by side: hidden size 1024 with merge 2 gives
    // 4096.
    const int merged = config.hiddenSize * config.spatialMergeSize * config.spatialMergeSize;
    const Linear fc1 = Linear::take(weights, prefix + "merger.linear_fc1", merged, merged);
    const Linear fc2 = Linear::take(weights, prefix + "merger.linear_fc2", merged, config.outHiddenSize);
    m_mergerFc1 = fc1.weight;
    m_mergerFc1Bias = fc1.bias;
    m_mergerFc2 = fc2.weight;
    m_mergerFc2Bias = fc2.bias;
}

// Defined here, where Block is complete; the header only declares it, and the unique_ptrs need the
// full type to delete their blocks.
VisionTower::~VisionTower() = default;

mx::array VisionTower::patches(const VisionImage& image) const
{
    const int p = m_config.patchSize;
    const PatchOrder order { image.height / p, image.width / p, m_config.spatialMergeSize };
    const int size = p * p * 3;
    std::vector<float> values(size_t(order.count()) * size_t(size));
    for (int n = 0; n < order.count(); ++n) {
        const auto [row, column] = order.at(n);
        float* out = values.data() + size_t(n) * size;
        for (int y = 0; y < p; ++y) {
            // Pixel row row · p + y, pixel column column · p, three floats per pixel. For p = 16
            // and a width of 64, patch (1, 2) starts at (16 · 64 + 32) · 3 = 3168.
            const float* line = image.pixels.data() + (size_t(row * p + y) * image.width + size_t(column) * p) * 3;
            std::copy(line, line + p * 3, out + y * p * 3);
        }
    }
    return mx::array(values.data(), { order.count(), size }, mx::float32);
}

// The learned table covers a square grid; an image's grid takes it bilinearly resampled with
// the corners aligned, in the patches' order.
mx::array VisionTower::positionEmbedding(int rows, int columns) const
{
    const int side = m_config.gridSide();
    const int width = m_config.hiddenSize;
    const auto sample = [&](int index, int count) {
        const float at = count > 1 ? float(index) * (float(side - 1) / float(count - 1)) : 0.0f;
        const int low = int(at);
        return std::tuple { low, std::min(low + 1, side - 1), at - float(low) };
    };
    const PatchOrder order { rows, columns, m_config.spatialMergeSize };
    std::vector<float> values(size_t(order.count()) * size_t(width), 0.0f);
    for (int n = 0; n < order.count(); ++n) {
        const auto [row, column] = order.at(n);
        const auto [top, bottom, dy] = sample(row, rows);
        const auto [left, right, dx] = sample(column, columns);
        // The four weights add up to 1. Where two corners fall on the same entry at the table's
        // edge, their shares simply add, as the output starts at zero.
        const std::pair<int, float> corners[4] = { { top * side + left, (1 - dy) * (1 - dx) }, { top * side + right, (1 - dy) * dx },
            { bottom * side + left, dy * (1 - dx) }, { bottom * side + right, dy * dx } };
        float* out = values.data() + size_t(n) * width;
        for (const auto& [index, weight] : corners) {
            const float* entry = m_positionTable.data() + size_t(index) * width;
            for (int i = 0; i < width; ++i)
                out[i] += weight * entry[i];
        }
    }
    return mx::array(values.data(), { order.count(), width }, mx::float32);
}

mx::array VisionTower::operator()(const VisionImage& image) const
{
    const int p = m_config.patchSize;
    const int rows = image.height / p;
    const int columns = image.width / p;
    const PatchOrder order { rows, columns, m_config.spatialMergeSize };
    mx::array x = mx::add(mx::add(floatMatmul(patches(image), m_patchWeight), m_patchBias), positionEmbedding(rows, columns));

    // Rotary angles: the first quarter of a head's dimensions turn with the row, the second with
    // the column; the second half of the dimensions repeats the first.
    const int d = m_config.headDim();
    const int frequencies = d / 4;
    std::vector<float> cos(size_t(order.count()) * d);
    std::vector<float> sin(cos.size());
    for (int n = 0; n < order.count(); ++n) {
        const auto [row, column] = order.at(n);
        for (int i = 0; i < d; ++i) {
            // Folds the second half of the dimensions onto the first, which gives the equal angles
            // that Block's rotation needs.
            const int j = i % (d / 2);
            // For d = 64 there are 16 frequencies: j = 0 turns by the row itself, j = 1 by row ·
            // 0.562, and j = 16 starts over with the column.
            const float inverse = 1.0f / std::pow(10000.0f, float(2 * (j % frequencies)) / float(d / 2));
            const float angle = float(j < frequencies ? row : column) * inverse;
            cos[size_t(n) * d + i] = std::cos(angle);
            sin[size_t(n) * d + i] = std::sin(angle);
        }
    }
    // The middle dimension of 1 broadcasts a patch's angles over all heads.
    const mx::array cosines(cos.data(), { order.count(), 1, d }, mx::float32);
    const mx::array sines(sin.data(), { order.count(), 1, d }, mx::float32);
    for (const auto& block : m_blocks) {
        x = (*block)(x, m_config, cosines, sines);
        // Evaluating after each block keeps the lazy graph, and the intermediate arrays it holds,
        // from growing over the whole depth.
        mx::eval(x);
    }

    const int windows = order.count() / (m_config.spatialMergeSize * m_config.spatialMergeSize);
    // The norm's weights are hiddenSize wide, so it has to run on single patches, before the
    // windows are joined.
    const mx::array normed = layerNorm(x, m_mergerNormWeight, m_mergerNormBias, normEps);
    // The patches of a window are adjacent rows, so the reshape lays them end to end. The number
    // of windows equals VisionImage::tokens() for an image whose sides are whole tokens.
    const mx::array merged = mx::reshape(normed, { windows, -1 });
    return mx::add(floatMatmul(biasGelu(floatMatmul(merged, m_mergerFc1), m_mergerFc1Bias, false), m_mergerFc2), m_mergerFc2Bias);
}
