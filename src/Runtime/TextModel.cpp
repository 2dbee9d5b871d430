#include "TextModel.h"

#include "CausalAttention.h"
#include "CpuPrimitive.h"
#include "GatedDelta.h"
#include "ModelWeights.h"
#include "QuantizedLinear.h"
#include "RowOps.h"
#include "WorkerPool.h"

#include <mlx/allocator.h>
#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace mx = mlx::core;

namespace {

const std::string prefix = "language_model.model.";

// The last `count` rows of a [T, C] array.
mx::array lastRows(const mx::array& x, int count)
{
    return mx::slice(x, { x.shape(0) - count, 0 }, { x.shape(0), x.shape(1) });
}

// A float32 copy in a buffer of its own, for the cache: a slice would keep the whole buffer it
// was cut from alive as long as the cache lives (a prompt's projections, megabytes a layer).
mx::array ownCopy(const mx::array& x)
{
    return CpuPrimitive::apply("QuorvelOwnCopy", { x.shape() }, { x }, [](const std::vector<mx::array>& in, std::vector<mx::array>& out) {
        std::memcpy(out[0].data<float>(), in[0].data<float>(), out[0].nbytes());
    })[0];
}

// A float32 array of our own, not yet written: the decode step fills it in place.
mx::array newArray(const mx::Shape& shape)
{
    size_t size = sizeof(float);
    for (int extent : shape)
        size *= size_t(extent);
    return mx::array(mx::allocator::malloc(size), shape, mx::float32);
}

// Whether the decode step may write into an array: evaluated, laid out row after row, and
// sharing its buffer with no other array (mlx's views and graph keep others around).
bool ownedAlone(const mx::array& a)
{
    mx::eval(a);
    return a.flags().row_contiguous && a.data_size() == a.size() && a.is_donatable();
}

// The buffer of a cache array that the decode step changes in place: zeros when the cache has
// none yet, a copy of its own when the array may share its buffer.
float* writable(std::optional<mx::array>& slot, const mx::Shape& shape)
{
    if (slot && ownedAlone(*slot))
        return slot->data<float>();
    mx::array own = newArray(shape);
    if (slot) {
        const mx::array held = mx::contiguous(*slot);
        mx::eval(held);
        std::memcpy(own.data<float>(), held.data<float>(), own.nbytes());
    } else {
        std::fill_n(own.data<float>(), own.size(), 0.0f);
    }
    slot = own;
    return own.data<float>();
}

// The buffer of a [heads, room, dim] cache array holding `length` positions, with room for
// `more`: grown by a block of positions at a time, so that a token rarely copies the cache.
float* withRoom(std::optional<mx::array>& slot, int length, int more, int heads, int dim)
{
    if (slot && slot->shape(1) >= length + more && ownedAlone(*slot))
        return slot->data<float>();
    constexpr int block = 256;
    const int room = ((length + more - 1) / block + 1) * block;
    mx::array grown = newArray({ heads, room, dim });
    if (slot && length > 0) {
        const mx::array held = mx::contiguous(mx::slice(*slot, { 0, 0, 0 }, { heads, length, dim }));
        mx::eval(held);
        for (int h = 0; h < heads; ++h)
            std::memcpy(grown.data<float>() + size_t(h) * room * dim, held.data<float>() + size_t(h) * length * dim,
                size_t(length) * dim * sizeof(float));
    }
    slot = grown;
    return grown.data<float>();
}

// A float buffer of the decode step, left unwritten: each is written before it is read, and
// zeroing it would cost serial time while the other cores wait.
struct Floats {
    std::unique_ptr<float[]> values;
    float* data() { return values.get(); }
    float& operator[](size_t i) { return values[i]; }
};

Floats floats(int count) { return { std::make_unique_for_overwrite<float[]>(size_t(count)) }; }

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Each of `rows` rows of n values from in to out.
template<typename Row>
void forRows(int rows, int n, const float* in, float* out, const Row& row)
{
    for (int r = 0; r < rows; ++r)
        row(in + size_t(r) * size_t(n), out + size_t(r) * size_t(n));
}

void addTo(float* h, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        h[i] += x[i];
}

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
    // The same for `count` tokens on raw buffers, each as if alone, the cache changed in place:
    // x [count, hidden] → out [count, hidden]. The first token sits at `position`.
    virtual void mixStep(const float* x, float* out, int count, TextModelCache::Layer& cache, int position) const = 0;
    // Takes back the last `count` tokens of the last step from the cache.
    virtual void dropLast(TextModelCache::Layer& cache, int count) const = 0;

    mx::array operator()(const mx::array& x, TextModelCache::Layer& cache, const Rotary& rotary, float eps) const
    {
        const mx::array h = residual(x, mix(rmsNorm(x, inputNorm, eps), cache, rotary));
        const mx::array normed = rmsNorm(h, postNorm, eps);
        const std::vector<mx::array> gateAndUp = quantizedMatmuls(normed, { gate, up });
        return residual(h, down(swiglu(gateAndUp[0], gateAndUp[1])));
    }

    // Tokens through the layer outside mlx's graph, each as if alone: the decode step. h
    // [count, hidden] in place.
    void step(float* h, int count, TextModelCache::Layer& cache, int position, float eps) const
    {
        const int hidden = inputNorm.shape(0);
        const int inner = gate.weight.shape(0);
        auto normed = floats(count * hidden);
        auto mixed = floats(count * hidden);
        auto gated = floats(count * inner);
        auto upped = floats(count * inner);
        const auto norm = [&](const mx::array& weight) {
            forRows(count, hidden, h, normed.data(),
                [&](const float* in, float* out) { RowOps::rmsNorm(in, weight.data<float>(), eps, 1.0f, nullptr, out, hidden); });
        };
        norm(inputNorm);
        mixStep(normed.data(), mixed.data(), count, cache, position);
        addTo(h, mixed.data(), count * hidden);
        norm(postNorm);
        decodeMatmuls(normed.data(), count, hidden, { { gate, gated.data() }, { up, upped.data() } });
        RowOps::swiglu(gated.data(), upped.data(), gated.data(), count * inner);
        decodeMatmuls(gated.data(), count, inner, { { down, mixed.data() } });
        addTo(h, mixed.data(), count * hidden);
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
        // [count, T, dim]: one row of positions per head, normed and turned at its position; where
        // the positions come with angles of their own (an image's), turned after.
        std::optional<HeadRotation> turn;
        if (!rotary.cos)
            turn = HeadRotation { config.rotaryDims(), config.ropeTheta, rotary.offset };
        const auto normed = [&](const mx::array& a, int count, int stride, const mx::array& weight) {
            return normedHeads(a, 0, stride, count, dim, weight, config.rmsNormEps, 1.0f, turn, true);
        };
        const auto rotate = [&](const mx::array& a) {
            if (!rotary.cos)
                return a;
            const int count = a.shape(0);
            const int dims = config.rotaryDims();
            const mx::array turned = mx::slice(a, { 0, 0, 0 }, { count, t, dims });
            const mx::array first = mx::slice(a, { 0, 0, 0 }, { count, t, dims / 2 });
            const mx::array second = mx::slice(a, { 0, 0, dims / 2 }, { count, t, dims });
            const mx::array half = mx::concatenate({ mx::negative(second), first }, 2);
            const mx::array rotated = mx::add(mx::multiply(turned, *rotary.cos), mx::multiply(half, *rotary.sin));
            return mx::concatenate({ rotated, mx::slice(a, { 0, 0, dims }, { count, t, dim }) }, 2);
        };
        // Queries and their gates alternate per head in the first projection.
        const mx::array queries = rotate(normed(projected[0], heads, 2 * dim, qNorm));
        mx::array keys = rotate(normed(projected[1], config.keyValueHeads, dim, kNorm));
        mx::array values = mx::transpose(mx::reshape(projected[2], { t, config.keyValueHeads, dim }), { 1, 0, 2 });
        if (cache.keys) {
            const auto held = [&](const mx::array& a) { return mx::slice(a, { 0, 0, 0 }, { config.keyValueHeads, cache.length, dim }); };
            keys = mx::concatenate({ held(*cache.keys), keys }, 1);
            values = mx::concatenate({ held(*cache.values), values }, 1);
        }
        cache.keys = keys;
        cache.values = values;
        cache.length = keys.shape(1);
        const mx::array attended = causalAttention(queries, keys, values, 1.0f / std::sqrt(float(dim)));
        return o(gatedMerge(attended, projected[0], dim, 2 * dim));
    }

    void mixStep(const float* x, float* out, int count, TextModelCache::Layer& cache, int position) const override
    {
        const int heads = config.attentionHeads;
        const int keyHeads = config.keyValueHeads;
        const int dim = config.headDim;
        const float eps = config.rmsNormEps;
        auto queryAndGate = floats(count * 2 * heads * dim);
        auto key = floats(count * keyHeads * dim);
        auto value = floats(count * keyHeads * dim);
        decodeMatmuls(x, count, config.hiddenSize, { { q, queryAndGate.data() }, { k, key.data() }, { v, value.data() } });
        const int length = cache.length;
        float* keys = withRoom(cache.keys, length, count, keyHeads, dim);
        float* values = withRoom(cache.values, length, count, keyHeads, dim);
        const int room = cache.keys->shape(1);
        auto queries = floats(heads * dim);
        auto attended = floats(count * heads * dim);
        // Token by token: each sees the keys of those before it.
        for (int t = 0; t < count; ++t) {
            // Per head: the query's dim values, then its gate's.
            const float* tokenQueryAndGate = queryAndGate.data() + size_t(t) * 2 * heads * dim;
            const std::vector<float> turn = RowOps::turn(config.rotaryDims(), position + t, config.ropeTheta);
            for (int h = 0; h < heads; ++h) {
                float* query = queries.data() + size_t(h) * dim;
                RowOps::rmsNorm(tokenQueryAndGate + size_t(h) * 2 * dim, qNorm.data<float>(), eps, 1.0f, nullptr, query, dim);
                RowOps::rotate(query, config.rotaryDims(), turn.data());
            }
            const int at = length + t;
            for (int h = 0; h < keyHeads; ++h) {
                float* keyRow = keys + (size_t(h) * room + at) * dim;
                const size_t from = (size_t(t) * keyHeads + h) * dim;
                RowOps::rmsNorm(key.data() + from, kNorm.data<float>(), eps, 1.0f, nullptr, keyRow, dim);
                RowOps::rotate(keyRow, config.rotaryDims(), turn.data());
                std::copy_n(value.data() + from, dim, values + (size_t(h) * room + at) * dim);
            }
            float* tokenAttended = attended.data() + size_t(t) * heads * dim;
            attendLast(queries.data(), keys, values, tokenAttended, heads, keyHeads, at + 1, room, dim, 1.0f / std::sqrt(float(dim)));
            for (int h = 0; h < heads; ++h) {
                float* head = tokenAttended + size_t(h) * dim;
                RowOps::timesSigmoid(head, tokenQueryAndGate + size_t(h) * 2 * dim + dim, head, dim);
            }
        }
        cache.length = length + count;
        decodeMatmuls(attended.data(), count, heads * dim, { { o, out } });
    }

    // The positions past the length are written over by the next tokens.
    void dropLast(TextModelCache::Layer& cache, int count) const override { cache.length -= count; }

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
        cache.conv = ownCopy(t >= window ? lastRows(projected[0], window) : lastRows(mx::concatenate({ previous, projected[0] }, 0), window));
        // Now, while the layer runs: left in the graph, the copy would keep every layer's input
        // alive until the cache is next read.
        mx::eval(*cache.conv);
        const mx::array mixed = convolveSilu(previous, projected[0], conv);

        const int keyDim = config.linearKeyDim();
        const float invScale = 1.0f / std::sqrt(float(config.linearKeyHeadDim));
        const float eps = 1e-6f * invScale * invScale;
        const auto heads = [&](const mx::array& part, int count, int dim) { return mx::reshape(part, { t, count, dim }); };
        // Unit length per head; the queries also carry the 1/sqrt(Dk) read-out scale.
        const auto normalised = [&](int begin, float factor) {
            const int dim = config.linearKeyHeadDim;
            return heads(normedHeads(mixed, begin, dim, config.linearKeyHeads, dim, std::nullopt, eps, factor, std::nullopt, false),
                config.linearKeyHeads, dim);
        };
        const mx::array queries = normalised(0, invScale * invScale);
        const mx::array keys = normalised(keyDim, invScale);
        const mx::array values = heads(columnRange(mixed, 2 * keyDim, channels), config.linearValueHeads, config.linearValueHeadDim);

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

    void mixStep(const float* x, float* result, int count, TextModelCache::Layer& cache, int) const override
    {
        const int channels = config.convChannels();
        const int valueHeads = config.linearValueHeads;
        const int valueDim = config.linearValueDim();
        // Kept in the cache: dropLast() runs the tokens kept again from them.
        TextModelCache::Replay& replay = cache.replay;
        replay.current.resize(size_t(count) * channels);
        replay.gate.resize(size_t(count) * valueDim);
        replay.decay.resize(size_t(count) * valueHeads);
        replay.beta.resize(size_t(count) * valueHeads);
        decodeMatmuls(x, count, config.hiddenSize,
            { { qkv, replay.current.data() }, { z, replay.gate.data() }, { a, replay.decay.data() }, { b, replay.beta.data() } });
        const int window = config.convKernel - 1;
        float* windowRows = writable(cache.conv, { window, channels });
        const mx::Shape stateShape { valueHeads, config.linearValueHeadDim, config.linearKeyHeadDim };
        float* state = writable(cache.state, stateShape);
        if (count > 1)
            replay.window.assign(windowRows, windowRows + size_t(window) * channels);
        // The first token changes the state in place, the others a copy, so that the state after
        // the first stays for dropLast(); the two swap at the end.
        float* later = count > 1 ? writable(cache.stateAfterFirst, stateShape) : nullptr;
        auto mixed = floats(count * channels);
        auto gated = floats(count * valueDim);
        // One job for all the steps between the two products: a key head's channels, norms and
        // value heads' states meet no other key head's, and the cores would otherwise wait on
        // the serial parts.
        WorkerPool::shared().parallelFor(config.linearKeyHeads, 1, [&](int begin, int end) {
            for (int head = begin; head < end; ++head) {
                for (int t = 0; t < count; ++t) {
                    if (t == 1)
                        copyHeadState(state, later, head);
                    keyHeadStep(tokenStep(replay, t, windowRows, t == 0 ? state : later, mixed.data(), gated.data()), head);
                }
            }
        });
        if (count > 1)
            std::swap(*cache.state, *cache.stateAfterFirst);
        replay.tokens = count;
        decodeMatmuls(gated.data(), count, valueDim, { { out, result } });
    }

    // Back to the state after the step's first token (kept aside), the window as it was then,
    // and the kept tokens after the first run again on them.
    void dropLast(TextModelCache::Layer& cache, int count) const override
    {
        TextModelCache::Replay& replay = cache.replay;
        const int kept = replay.tokens - count;
        const int channels = config.convChannels();
        const int window = config.convKernel - 1;
        std::swap(*cache.state, *cache.stateAfterFirst);
        float* windowRows = writable(cache.conv, { window, channels });
        float* state = writable(cache.state, { config.linearValueHeads, config.linearValueHeadDim, config.linearKeyHeadDim });
        if (window > 0) {
            std::copy(replay.window.begin() + channels, replay.window.end(), windowRows);
            std::copy_n(replay.current.data(), channels, windowRows + size_t(window - 1) * channels);
        }
        auto mixed = floats(kept * channels);
        auto gated = floats(kept * config.linearValueDim());
        WorkerPool::shared().parallelFor(config.linearKeyHeads, 1, [&](int begin, int end) {
            for (int head = begin; head < end; ++head) {
                for (int t = 1; t < kept; ++t)
                    keyHeadStep(tokenStep(replay, t, windowRows, state, mixed.data(), gated.data()), head);
            }
        });
        replay.tokens = kept;
    }

    // One token's buffers between the two products; each key head touches only its own parts.
    struct Step {
        const float* current; // [channels]: the token's projected queries, keys and values
        const float* gate; // [value dim]
        const float* decay; // [value heads], before the softplus
        const float* beta; // [value heads], before the sigmoid
        float* window; // [kernel − 1, channels]: the tokens before
        float* state; // [value heads, dv, dk]
        float* mixed; // [channels]: after the convolution
        float* gated; // [value dim]: the output, normed and gated
    };

    // Channels [first, first + n) through the convolution into step.mixed; the window moves on.
    void convolve(const Step& step, int first, int n) const
    {
        const int channels = config.convChannels();
        const int window = config.convKernel - 1;
        std::vector<const float*> rows;
        for (int j = 0; j < window; ++j)
            rows.push_back(step.window + size_t(j) * channels + first);
        rows.push_back(step.current + first);
        RowOps::convolveSilu(rows.data(), conv.data<float>() + first, channels, config.convKernel, step.mixed + first, n);
        for (int j = 0; j + 1 < window; ++j)
            std::copy_n(rows[size_t(j) + 1], n, step.window + size_t(j) * channels + first);
        if (window > 0)
            std::copy_n(step.current + first, n, step.window + size_t(window - 1) * channels + first);
    }

    void keyHeadStep(const Step& step, int keyHead) const
    {
        const int dk = config.linearKeyHeadDim;
        const int dv = config.linearValueHeadDim;
        const int keyDim = config.linearKeyDim();
        const int group = config.linearValueHeads / config.linearKeyHeads;
        const int query = keyHead * dk;
        const int key = keyDim + keyHead * dk;
        convolve(step, query, dk);
        convolve(step, key, dk);
        convolve(step, 2 * keyDim + keyHead * group * dv, group * dv);
        // Unit length; the query also carries the 1/sqrt(Dk) read-out scale.
        const float invScale = 1.0f / std::sqrt(float(dk));
        const float eps = 1e-6f * invScale * invScale;
        RowOps::rmsNorm(step.mixed + query, nullptr, eps, invScale * invScale, nullptr, step.mixed + query, dk);
        RowOps::rmsNorm(step.mixed + key, nullptr, eps, invScale, nullptr, step.mixed + key, dk);
        for (int h = keyHead * group; h < (keyHead + 1) * group; ++h) {
            const float shifted = step.decay[h] + dtBias.data<float>()[h];
            const float softplus = std::max(shifted, 0.0f) + std::log1p(std::exp(-std::abs(shifted)));
            const size_t at = size_t(h) * dv;
            gatedDeltaHead({ step.mixed + query, step.mixed + key, step.mixed + 2 * keyDim + at, std::exp(-(decayRate.data<float>()[h] * softplus)),
                               sigmoid(step.beta[h]), step.gated + at, step.state + at * dk },
                dk, dv);
            RowOps::rmsNorm(step.gated + at, norm.data<float>(), config.rmsNormEps, 1.0f, step.gate + at, step.gated + at, dv);
        }
    }

    // The state rows of a key head's value heads, from one state to another.
    void copyHeadState(const float* from, float* to, int keyHead) const
    {
        const int group = config.linearValueHeads / config.linearKeyHeads;
        const size_t size = size_t(group) * config.linearValueHeadDim * config.linearKeyHeadDim;
        std::copy_n(from + size_t(keyHead) * size, size, to + size_t(keyHead) * size);
    }

    Step tokenStep(TextModelCache::Replay& replay, int t, float* window, float* state, float* mixed, float* gated) const
    {
        const size_t channels = size_t(config.convChannels());
        const size_t valueDim = size_t(config.linearValueDim());
        const size_t valueHeads = size_t(config.linearValueHeads);
        return { replay.current.data() + t * channels, replay.gate.data() + t * valueDim, replay.decay.data() + t * valueHeads,
            replay.beta.data() + t * valueHeads, window, state, mixed + t * channels, gated + t * valueDim };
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
    return m_embedding->rows(tokens);
}

mx::array TextModel::forward(const std::vector<int>& tokens, TextModelCache& cache, bool everyToken) const
{
    if (tokens.size() == 1)
        return step(tokens, cache, everyToken ? mx::Shape { 1, m_config.vocabularySize } : mx::Shape { m_config.vocabularySize });
    return forward(embed(tokens), cache, std::nullopt, everyToken);
}

mx::array TextModel::decode(const std::vector<int>& tokens, TextModelCache& cache) const
{
    if (tokens.empty())
        throw std::invalid_argument("There are no tokens to decode.");
    return step(tokens, cache, { int(tokens.size()), m_config.vocabularySize });
}

void TextModel::dropLast(TextModelCache& cache, int count) const
{
    if (count == 0)
        return;
    if (count < 0 || count >= cache.decoded)
        throw std::invalid_argument("Only tokens after the first of the last decode step can be taken back.");
    for (size_t i = 0; i < m_layers.size(); ++i)
        m_layers[i]->dropLast(cache.layers[i], count);
    cache.offset -= count;
    cache.decoded = 0;
}

mx::array TextModel::step(const std::vector<int>& tokens, TextModelCache& cache, const mx::Shape& logitsShape) const
{
    for (int token : tokens) {
        if (token < 0 || token >= m_config.vocabularySize)
            throw std::out_of_range("The token is not in the vocabulary.");
    }
    const int count = int(tokens.size());
    const int hidden = m_config.hiddenSize;
    const float eps = m_config.rmsNormEps;
    auto h = floats(count * hidden);
    auto normed = floats(count * hidden);
    for (int t = 0; t < count; ++t)
        dequantizeRow(*m_embedding, tokens[size_t(t)], h.data() + size_t(t) * hidden);
    const int position = cache.offset + cache.ropeDelta;
    for (size_t i = 0; i < m_layers.size(); ++i)
        m_layers[i]->step(h.data(), count, cache.layers[i], position, eps);
    cache.offset += count;
    cache.decoded = count;
    forRows(count, hidden, h.data(), normed.data(),
        [&](const float* in, float* out) { RowOps::rmsNorm(in, m_norm.data<float>(), eps, 1.0f, nullptr, out, hidden); });
    mx::array logits = newArray(logitsShape);
    decodeMatmuls(normed.data(), count, hidden, { { *m_embedding, logits.data<float>() } });
    return logits;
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
        auto inverse = floats(frequencies);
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
    cache.decoded = 0;
    if (!everyToken)
        h = lastRows(h, 1);
    const mx::array logits = (*m_embedding)(rmsNorm(h, m_norm, m_config.rmsNormEps));
    return everyToken ? logits : mx::reshape(logits, { m_config.vocabularySize });
}
