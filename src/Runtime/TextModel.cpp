#include "TextModel.h"

#include "CausalAttention.h"
#include "GatedDelta.h"
#include "ModelWeights.h"
#include "QuantizedLinear.h"
#include "RowOps.h"

#include <mlx/fast.h>
#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <cmath>

namespace mx = mlx::core;

namespace {

const std::string prefix = "language_model.model.";

// The last `count` rows of a [T, C] array.
mx::array lastRows(const mx::array& x, int count)
{
    return mx::slice(x, { x.shape(0) - count, 0 }, { x.shape(0), x.shape(1) });
}

mx::array columns(const mx::array& x, int begin, int end) { return mx::slice(x, { 0, begin }, { x.shape(0), end }); }

// Where the tokens of one step sit for the rotary embedding: from `offset` on, or at the angles
// `cos` and `sin` ([T, rotary dims]) of their own positions.
struct Rotary {
    int offset;
    std::optional<mx::array> cos;
    std::optional<mx::array> sin;
};

} // namespace

struct TextModel::Layer {
    mx::array inputNorm;
    mx::array postNorm;
    QuantizedLinear gate;
    QuantizedLinear up;
    QuantizedLinear down;

    virtual ~Layer() = default;
    virtual mx::array mix(const mx::array& x, TextModelCache::Layer& cache, const Rotary& rotary) const = 0;

    mx::array operator()(const mx::array& x, TextModelCache::Layer& cache, const Rotary& rotary, float eps) const
    {
        const mx::array h = mx::add(x, mix(rmsNorm(x, inputNorm, eps), cache, rotary));
        const mx::array normed = rmsNorm(h, postNorm, eps);
        const std::vector<mx::array> gateAndUp = quantizedMatmuls(normed, { gate, up });
        return mx::add(h, down(swiglu(gateAndUp[0], gateAndUp[1])));
    }

protected:
    Layer(const TextModelConfig& config, ModelWeights& weights, const std::string& name)
        : inputNorm(weights.takeFloat(name + "input_layernorm.weight", { config.hiddenSize }))
        , postNorm(weights.takeFloat(name + "post_attention_layernorm.weight", { config.hiddenSize }))
        , gate(QuantizedLinear::take(weights, name + "mlp.gate_proj", config.hiddenSize, config.intermediateSize))
        , up(QuantizedLinear::take(weights, name + "mlp.up_proj", config.hiddenSize, config.intermediateSize))
        , down(QuantizedLinear::take(weights, name + "mlp.down_proj", config.intermediateSize, config.hiddenSize))
    {
    }
};

namespace {

// Gated full attention: queries carry an output gate per head, queries and keys are normed per
// head and rotated on their first dimensions, keys and values are shared by groups of heads.
struct AttentionLayer : TextModel::Layer {
    AttentionLayer(const TextModelConfig& c, ModelWeights& weights, const std::string& name)
        : Layer(c, weights, name)
        , config(c)
        , q(QuantizedLinear::take(weights, name + "self_attn.q_proj", c.hiddenSize, 2 * c.attentionHeads * c.headDim))
        , k(QuantizedLinear::take(weights, name + "self_attn.k_proj", c.hiddenSize, c.keyValueHeads * c.headDim))
        , v(QuantizedLinear::take(weights, name + "self_attn.v_proj", c.hiddenSize, c.keyValueHeads * c.headDim))
        , o(QuantizedLinear::take(weights, name + "self_attn.o_proj", c.attentionHeads * c.headDim, c.hiddenSize))
        , qNorm(weights.takeFloat(name + "self_attn.q_norm.weight", { c.headDim }))
        , kNorm(weights.takeFloat(name + "self_attn.k_norm.weight", { c.headDim }))
    {
    }

    mx::array mix(const mx::array& x, TextModelCache::Layer& cache, const Rotary& rotary) const override
    {
        const int t = x.shape(0);
        const int heads = config.attentionHeads;
        const int dim = config.headDim;
        const std::vector<mx::array> projected = quantizedMatmuls(x, { q, k, v });
        const mx::array queryAndGate = mx::reshape(projected[0], { t, heads, 2 * dim });
        const mx::array query = mx::slice(queryAndGate, { 0, 0, 0 }, { t, heads, dim });
        const mx::array gateValues = mx::reshape(mx::slice(queryAndGate, { 0, 0, dim }, { t, heads, 2 * dim }), { t, heads * dim });
        // [count, T, dim]: one row of positions per head.
        const auto byHead = [&](const mx::array& a, int count) { return mx::transpose(mx::reshape(a, { t, count, dim }), { 1, 0, 2 }); };
        const auto rotate = [&](const mx::array& a) {
            if (!rotary.cos)
                return mx::fast::rope(a, config.rotaryDims(), false, config.ropeTheta, 1.0f, rotary.offset);
            const int count = a.shape(0);
            const int dims = config.rotaryDims();
            const mx::array turned = mx::slice(a, { 0, 0, 0 }, { count, t, dims });
            const mx::array first = mx::slice(a, { 0, 0, 0 }, { count, t, dims / 2 });
            const mx::array second = mx::slice(a, { 0, 0, dims / 2 }, { count, t, dims });
            const mx::array half = mx::concatenate({ mx::negative(second), first }, 2);
            const mx::array rotated = mx::add(mx::multiply(turned, *rotary.cos), mx::multiply(half, *rotary.sin));
            return mx::concatenate({ rotated, mx::slice(a, { 0, 0, dims }, { count, t, dim }) }, 2);
        };
        // Normed per head: one row of `dim` values per token and head.
        const auto normed = [&](const mx::array& a, const mx::array& weight) {
            return rmsNorm(mx::reshape(a, { -1, dim }), weight, config.rmsNormEps);
        };
        const mx::array queries = rotate(byHead(normed(query, qNorm), heads));
        mx::array keys = rotate(byHead(normed(projected[1], kNorm), config.keyValueHeads));
        mx::array values = byHead(projected[2], config.keyValueHeads);
        if (cache.keys) {
            keys = mx::concatenate({ *cache.keys, keys }, 1);
            values = mx::concatenate({ *cache.values, values }, 1);
        }
        cache.keys = keys;
        cache.values = values;
        const mx::array attended = causalAttention(queries, keys, values, 1.0f / std::sqrt(float(dim)));
        const mx::array merged = mx::reshape(mx::transpose(attended, { 1, 0, 2 }), { t, heads * dim });
        return o(mx::multiply(merged, mx::sigmoid(gateValues)));
    }

    TextModelConfig config;
    QuantizedLinear q, k, v, o;
    mx::array qNorm, kNorm;
};

// Gated DeltaNet: a causal depthwise convolution over the projected queries, keys and values,
// then the gated delta rule with a matrix state per value head, a gated norm and the output.
struct DeltaNetLayer : TextModel::Layer {
    DeltaNetLayer(const TextModelConfig& c, ModelWeights& weights, const std::string& name)
        : Layer(c, weights, name)
        , config(c)
        , qkv(QuantizedLinear::take(weights, name + "linear_attn.in_proj_qkv", c.hiddenSize, c.convChannels()))
        , z(QuantizedLinear::take(weights, name + "linear_attn.in_proj_z", c.hiddenSize, c.linearValueDim()))
        , a(QuantizedLinear::take(weights, name + "linear_attn.in_proj_a", c.hiddenSize, c.linearValueHeads))
        , b(QuantizedLinear::take(weights, name + "linear_attn.in_proj_b", c.hiddenSize, c.linearValueHeads))
        , out(QuantizedLinear::take(weights, name + "linear_attn.out_proj", c.linearValueDim(), c.hiddenSize))
        , conv(mx::transpose(mx::reshape(weights.takeFloat(name + "linear_attn.conv1d.weight", { c.convChannels(), c.convKernel, 1 }),
            { c.convChannels(), c.convKernel })))
        , decayRate(mx::exp(weights.takeFloat(name + "linear_attn.A_log", { c.linearValueHeads })))
        , dtBias(weights.takeFloat(name + "linear_attn.dt_bias", { c.linearValueHeads }))
        , norm(weights.takeFloat(name + "linear_attn.norm.weight", { c.linearValueHeadDim }))
    {
        conv = mx::contiguous(conv);
        mx::eval(conv, decayRate);
    }

    mx::array mix(const mx::array& x, TextModelCache::Layer& cache, const Rotary&) const override
    {
        const int t = x.shape(0);
        const int channels = config.convChannels();
        const int window = config.convKernel - 1;
        const mx::array previous = cache.conv ? *cache.conv : mx::zeros({ window, channels }, mx::float32);
        const std::vector<mx::array> projected = quantizedMatmuls(x, { qkv, z, a, b });
        const mx::array input = mx::concatenate({ previous, projected[0] }, 0);
        cache.conv = lastRows(input, window);
        const mx::array mixed = convolveSilu(input, conv);

        const int keyDim = config.linearKeyDim();
        const float invScale = 1.0f / std::sqrt(float(config.linearKeyHeadDim));
        const float eps = 1e-6f * invScale * invScale;
        const auto heads = [&](const mx::array& part, int count, int dim) { return mx::reshape(part, { t, count, dim }); };
        // Unit length per head; the queries also carry the 1/sqrt(Dk) read-out scale.
        const auto normalised = [&](const mx::array& part, float factor) {
            const int dim = config.linearKeyHeadDim;
            return heads(rmsNorm(mx::reshape(part, { -1, dim }), std::nullopt, eps, factor), config.linearKeyHeads, dim);
        };
        const mx::array queries = normalised(columns(mixed, 0, keyDim), invScale * invScale);
        const mx::array keys = normalised(columns(mixed, keyDim, 2 * keyDim), invScale);
        const mx::array values = heads(columns(mixed, 2 * keyDim, channels), config.linearValueHeads, config.linearValueHeadDim);

        const mx::array beta = mx::sigmoid(projected[3]);
        const mx::array softplus = mx::logaddexp(mx::add(projected[2], dtBias), mx::array(0.0f));
        const mx::array decay = mx::exp(mx::negative(mx::multiply(decayRate, softplus)));
        const mx::array state = cache.state ? *cache.state
                                            : mx::zeros({ config.linearValueHeads, config.linearValueHeadDim, config.linearKeyHeadDim }, mx::float32);
        auto [y, next] = gatedDelta(queries, keys, values, decay, beta, state);
        cache.state = next;
        const int dim = config.linearValueHeadDim;
        const mx::array gated = rmsNorm(mx::reshape(y, { -1, dim }), norm, config.rmsNormEps, 1.0f, mx::reshape(projected[1], { -1, dim }));
        return out(mx::reshape(gated, { t, config.linearValueDim() }));
    }

    TextModelConfig config;
    QuantizedLinear qkv, z, a, b, out;
    mx::array conv;
    mx::array decayRate;
    mx::array dtBias;
    mx::array norm;
};

} // namespace

TextModel::TextModel(const TextModelConfig& config, ModelWeights& weights)
    : m_config(config)
    , m_embedding(std::make_unique<QuantizedLinear>(
          QuantizedLinear::take(weights, prefix + "embed_tokens", config.hiddenSize, config.vocabularySize)))
    , m_norm(weights.takeFloat(prefix + "norm.weight", { config.hiddenSize }))
{
    for (int i = 0; i < config.layerCount; ++i) {
        const std::string name = prefix + "layers." + std::to_string(i) + ".";
        if (config.isLinearLayer(i))
            m_layers.push_back(std::make_unique<DeltaNetLayer>(config, weights, name));
        else
            m_layers.push_back(std::make_unique<AttentionLayer>(config, weights, name));
    }
}

TextModel::~TextModel() = default;

TextModelCache TextModel::makeCache() const
{
    TextModelCache cache;
    cache.layers.resize(m_layers.size());
    return cache;
}

mx::array TextModel::embed(const std::vector<int>& tokens) const
{
    return m_embedding->rows(mx::array(tokens.data(), { int(tokens.size()) }, mx::int32));
}

mx::array TextModel::forward(const std::vector<int>& tokens, TextModelCache& cache, bool everyToken) const
{
    return forward(embed(tokens), cache, std::nullopt, everyToken);
}

mx::array TextModel::forward(const mx::array& embeddings, TextModelCache& cache, const std::optional<mx::array>& positions, bool everyToken) const
{
    const int t = embeddings.shape(0);
    Rotary rotary { cache.offset + cache.ropeDelta, std::nullopt, std::nullopt };
    if (positions) {
        // Interleaved sections: frequency i follows the row for i % 3 == 1, the column for
        // i % 3 == 2 (each while its section lasts), the time otherwise.
        const int frequencies = m_config.rotaryDims() / 2;
        std::vector<int> axis(size_t(frequencies), 0);
        std::vector<float> inverse(static_cast<size_t>(frequencies));
        for (int i = 0; i < frequencies; ++i) {
            if (i % 3 == 1 && i < 3 * m_config.mropeSection[1])
                axis[size_t(i)] = 1;
            else if (i % 3 == 2 && i < 3 * m_config.mropeSection[2])
                axis[size_t(i)] = 2;
            inverse[size_t(i)] = 1.0f / std::pow(m_config.ropeTheta, float(2 * i) / float(m_config.rotaryDims()));
        }
        const mx::array selected = mx::transpose(mx::take(*positions, mx::array(axis.data(), { frequencies }, mx::int32), 0), { 1, 0 });
        const mx::array angles = mx::multiply(mx::astype(selected, mx::float32), mx::array(inverse.data(), { frequencies }, mx::float32));
        const mx::array both = mx::concatenate({ angles, angles }, 1);
        rotary.cos = mx::cos(both);
        rotary.sin = mx::sin(both);
    }
    mx::array h = embeddings;
    for (size_t i = 0; i < m_layers.size(); ++i)
        h = (*m_layers[i])(h, cache.layers[i], rotary, m_config.rmsNormEps);
    cache.offset += t;
    if (!everyToken)
        h = lastRows(h, 1);
    const mx::array logits = (*m_embedding)(rmsNorm(h, m_norm, m_config.rmsNormEps));
    return everyToken ? logits : mx::reshape(logits, { m_config.vocabularySize });
}
