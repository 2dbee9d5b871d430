#include "TextModel.h"

#include "GatedDelta.h"
#include "ModelWeights.h"
#include "QuantizedLinear.h"

#include <mlx/fast.h>
#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <cmath>

namespace mx = mlx::core;

namespace {

const std::string prefix = "language_model.model.";

mx::array silu(const mx::array& x) { return mx::multiply(x, mx::sigmoid(x)); }

// The last `count` rows of a [T, C] array.
mx::array lastRows(const mx::array& x, int count)
{
    return mx::slice(x, { x.shape(0) - count, 0 }, { x.shape(0), x.shape(1) });
}

mx::array columns(const mx::array& x, int begin, int end) { return mx::slice(x, { 0, begin }, { x.shape(0), end }); }

} // namespace

struct TextModel::Layer {
    mx::array inputNorm;
    mx::array postNorm;
    QuantizedLinear gate;
    QuantizedLinear up;
    QuantizedLinear down;

    virtual ~Layer() = default;
    virtual mx::array mix(const mx::array& x, TextModelCache::Layer& cache, int offset) const = 0;

    mx::array operator()(const mx::array& x, TextModelCache::Layer& cache, int offset, float eps) const
    {
        const mx::array h = mx::add(x, mix(mx::fast::rms_norm(x, inputNorm, eps), cache, offset));
        const mx::array normed = mx::fast::rms_norm(h, postNorm, eps);
        return mx::add(h, down(mx::multiply(silu(gate(normed)), up(normed))));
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

    mx::array mix(const mx::array& x, TextModelCache::Layer& cache, int offset) const override
    {
        const int t = x.shape(0);
        const int heads = config.attentionHeads;
        const int dim = config.headDim;
        const mx::array queryAndGate = mx::reshape(q(x), { t, heads, 2 * dim });
        const mx::array query = mx::slice(queryAndGate, { 0, 0, 0 }, { t, heads, dim });
        const mx::array gateValues = mx::reshape(mx::slice(queryAndGate, { 0, 0, dim }, { t, heads, 2 * dim }), { t, heads * dim });
        const auto heads4 = [&](const mx::array& a, int count) { return mx::transpose(mx::reshape(a, { 1, t, count, dim }), { 0, 2, 1, 3 }); };
        const auto rotate = [&](const mx::array& a) {
            return mx::fast::rope(a, config.rotaryDims(), false, config.ropeTheta, 1.0f, offset);
        };
        const mx::array queries = rotate(heads4(mx::fast::rms_norm(query, qNorm, config.rmsNormEps), heads));
        mx::array keys = rotate(heads4(mx::fast::rms_norm(mx::reshape(k(x), { t, config.keyValueHeads, dim }), kNorm, config.rmsNormEps), config.keyValueHeads));
        mx::array values = heads4(v(x), config.keyValueHeads);
        if (cache.keys) {
            keys = mx::concatenate({ *cache.keys, keys }, 2);
            values = mx::concatenate({ *cache.values, values }, 2);
        }
        cache.keys = keys;
        cache.values = values;
        const mx::array attended = mx::fast::scaled_dot_product_attention(
            queries, keys, values, 1.0f / std::sqrt(float(dim)), t > 1 ? "causal" : "");
        const mx::array merged = mx::reshape(mx::transpose(attended, { 0, 2, 1, 3 }), { t, heads * dim });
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

    mx::array mix(const mx::array& x, TextModelCache::Layer& cache, int) const override
    {
        const int t = x.shape(0);
        const int channels = config.convChannels();
        const int window = config.convKernel - 1;
        const mx::array previous = cache.conv ? *cache.conv : mx::zeros({ window, channels }, mx::float32);
        const mx::array input = mx::concatenate({ previous, qkv(x) }, 0);
        cache.conv = lastRows(input, window);
        mx::array mixed = mx::zeros({ t, channels }, mx::float32);
        for (int j = 0; j <= window; ++j)
            mixed = mx::add(mixed, mx::multiply(mx::slice(input, { j, 0 }, { j + t, channels }), mx::slice(conv, { j, 0 }, { j + 1, channels })));
        mixed = silu(mixed);

        const int keyDim = config.linearKeyDim();
        const float invScale = 1.0f / std::sqrt(float(config.linearKeyHeadDim));
        const float eps = 1e-6f * invScale * invScale;
        const auto heads = [&](const mx::array& part, int count, int dim) { return mx::reshape(part, { t, count, dim }); };
        const mx::array queries = mx::multiply(mx::array(invScale * invScale),
            mx::fast::rms_norm(heads(columns(mixed, 0, keyDim), config.linearKeyHeads, config.linearKeyHeadDim), std::nullopt, eps));
        const mx::array keys = mx::multiply(mx::array(invScale),
            mx::fast::rms_norm(heads(columns(mixed, keyDim, 2 * keyDim), config.linearKeyHeads, config.linearKeyHeadDim), std::nullopt, eps));
        const mx::array values = heads(columns(mixed, 2 * keyDim, channels), config.linearValueHeads, config.linearValueHeadDim);

        const mx::array beta = mx::sigmoid(b(x));
        const mx::array softplus = mx::logaddexp(mx::add(a(x), dtBias), mx::array(0.0f));
        const mx::array decay = mx::exp(mx::negative(mx::multiply(decayRate, softplus)));
        const mx::array state = cache.state ? *cache.state
                                            : mx::zeros({ config.linearValueHeads, config.linearValueHeadDim, config.linearKeyHeadDim }, mx::float32);
        auto [y, next] = gatedDelta(queries, keys, values, decay, beta, state);
        cache.state = next;
        const mx::array gated = mx::multiply(mx::fast::rms_norm(y, norm, config.rmsNormEps),
            silu(heads(z(x), config.linearValueHeads, config.linearValueHeadDim)));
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

mx::array TextModel::forward(const std::vector<int>& tokens, TextModelCache& cache, bool everyToken) const
{
    const int t = int(tokens.size());
    mx::array h = m_embedding->rows(mx::array(tokens.data(), { t }, mx::int32));
    for (size_t i = 0; i < m_layers.size(); ++i)
        h = (*m_layers[i])(h, cache.layers[i], cache.offset, m_config.rmsNormEps);
    cache.offset += t;
    if (!everyToken)
        h = lastRows(h, 1);
    const mx::array logits = (*m_embedding)(mx::fast::rms_norm(h, m_norm, m_config.rmsNormEps));
    return everyToken ? logits : mx::reshape(logits, { m_config.vocabularySize });
}
