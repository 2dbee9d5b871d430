/*
 * Writes a complete model directory with pseudo-random weights: safetensors files with their
 * index, the configuration files and a copy of the test tokenizer. GeneratedModel::write leads: it
 * looks up the special token ids, lets a Writer draw and collect the tensors, splits them over one
 * or two files and then writes the JSON. The weights come from one seeded Random inside the
 * Writer, so the order of the calls decides the values, and a draw added in the middle changes the
 * tensors drawn after it. The shapes drawn here and the numbers in config describe the same model
 * and must change together.
 */
#include "GeneratedModel.h"

#include <mlx/io.h>
#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace mx = mlx::core;

namespace {

const std::string prefix = "language_model.model.";

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(uint64_t seed)
        : m_state(seed)
    {
    }
    float uniform(float low, float high)
    {
        // The state moves on by a fixed step and wraps at 64 bits, which is well defined for
        // unsigned integers; the lines below only mix a copy of it.
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // The top 24 bits make a fraction from 0 to just below 1, fine enough for a float. With
        // low -0.5 and high 0.5, a value of 2^23 in those bits gives the fraction 0.5 and so 0.0.
        return low + (high - low) * float(double(z >> 40) / double(1ULL << 24));
    }

private:
    uint64_t m_state;
};

// Draws tensors and keeps them by name until tensors() hands them out. plain and vector convert to
// the model's float type, raw keeps the type it is given, and quantized uses both for its three
// results.
class Writer {
public:
    Writer(const GeneratedModel& shape)
        : m_shape(shape)
        , m_random(shape.seed)
    {
    }

    mx::array values(int rows, int columns, float low, float high)
    {
        std::vector<float> data(size_t(rows) * size_t(columns));
        for (float& value : data)
            value = m_random.uniform(low, high);
        // The array copies the data, so the local vector may go out of scope.
        return mx::array(data.data(), { rows, columns }, mx::float32);
    }

    void plain(const std::string& name, mx::array value)
    {
        if (m_shape.bfloat16)
            value = mx::astype(value, mx::bfloat16);
        // MLX computes lazily: without this the converted array would hold on to its float32
        // source until the end.
        mx::eval(value);
        m_tensors.insert_or_assign(name, value);
    }

    void vector(const std::string& name, int size, float low, float high)
    {
        // Drawn as a single row and then flattened, since values makes only matrices.
        plain(name, mx::reshape(values(1, size, low, high), { size }));
    }

    // Kept as given, whatever the float type of the model.
    void raw(const std::string& name, const mx::array& value) { m_tensors.insert_or_assign(name, value); }

    void linear(const std::string& name, int inputs, int outputs)
    {
        // The matrix is stored with a row per output, hence the swapped order. Uniform values
        // within ±b have the variance b²/3, so this bound gives 1/inputs and keeps a product at
        // about the scale of its input; 2048 inputs give a bound of about 0.038.
        quantized(name, outputs, inputs, std::sqrt(3.0f / float(inputs)));
    }

    // Quantised in blocks of rows so that a large matrix never exists in float32 at once.
    void quantized(const std::string& name, int rows, int columns, float bound)
    {
        // One list each for the packed weights, the scales and the biases, in the order
        // mx::quantize returns them.
        std::vector<mx::array> parts[3];
        // A block holds about 2^22 values, 16 MiB in float32. With 2048 columns that is 2048 rows,
        // so 248320 rows take 121 full blocks and one of 512. The lower limit of 1 keeps the loop
        // moving for very wide matrices.
        const int block = std::max(1, (1 << 22) / columns);
        for (int first = 0; first < rows; first += block) {
            // Groups of 64 and 6 bits are what config announces under "quantization". The groups
            // run along a row, so `columns` must be a multiple of 64, and cutting between rows
            // does not change the result.
            const std::vector<mx::array> packed = mx::quantize(values(std::min(block, rows - first), columns, -bound, bound), 64, 6);
            for (int i = 0; i < 3; ++i) {
                parts[i].push_back(packed[size_t(i)]);
                // Evaluated at once so that the float32 block can be freed before the next is
                // drawn.
                mx::eval(parts[i].back());
            }
        }
        // The packed weights are integers that hold several values each, so they must not pass
        // through the float conversion in plain; scales and biases do take the model's float type.
        raw(name + ".weight", mx::concatenate(parts[0], 0));
        plain(name + ".scales", mx::concatenate(parts[1], 0));
        plain(name + ".biases", mx::concatenate(parts[2], 0));
    }

    std::map<std::string, mx::array> tensors()
    {
        // A sorted map gives the tensors a fixed order, on which the split into files in write
        // depends; the order of the unordered map is not specified.
        std::map<std::string, mx::array> sorted;
        for (auto& [name, tensor] : m_tensors) {
            // Tensors stored through raw, such as the joined packed weights, may still be
            // uncomputed at this point.
            mx::eval(tensor);
            sorted.insert_or_assign(name, tensor);
        }
        return sorted;
    }

private:
    std::unordered_map<std::string, mx::array> m_tensors;
    // A reference, so the shape must outlive the Writer.
    const GeneratedModel& m_shape;
    Random m_random;
};

void writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Goes through the tokenizer's added tokens for an exact match. A missing token throws, which ends
// write before any weights are drawn.
int addedTokenId(const QJsonObject& tokenizer, const QString& content)
{
    for (const QJsonValue& token : tokenizer.value(QStringLiteral("added_tokens")).toArray()) {
        if (token.toObject().value(QStringLiteral("content")).toString() == content)
            return token.toObject().value(QStringLiteral("id")).toInt();
    }
    throw std::runtime_error("the test tokenizer lacks " + content.toStdString());
}

// write fills this by position, and all the fields are plain ints, so a changed order here would
// compile and swap the ids silently.
struct SpecialIds {
    int endOfText;
    int imEnd;
    int imagePad;
    int videoPad;
    int visionStart;
    int visionEnd;
};

QJsonObject config(const GeneratedModel& m, const SpecialIds& ids)
{
    const int endOfText = ids.endOfText;
    const int imEnd = ids.imEnd;
    // With a head size of 256, the factor 0.25 leaves 64 rotated dimensions or 32 pairs, which is
    // what the sections 11 + 11 + 10 add up to.
    const QJsonObject rope { { QStringLiteral("rope_type"), QStringLiteral("default") }, { QStringLiteral("rope_theta"), 10000000 },
        { QStringLiteral("partial_rotary_factor"), 0.25 }, { QStringLiteral("mrope_section"), QJsonArray { 11, 11, 10 } },
        { QStringLiteral("mrope_interleaved"), true } };
    // Every fourth layer has full attention, the first being layer 3 counted from 0. write uses
    // the same test to choose a layer's tensors, so the two must agree; 24 layers give 18 linear
    // and 6 full ones.
    QJsonArray layerTypes;
    for (int i = 0; i < m.layerCount; ++i)
        layerTypes.append((i + 1) % 4 ? QStringLiteral("linear_attention") : QStringLiteral("full_attention"));
    // The tied word embeddings mean that the embedding matrix also serves as the output layer,
    // which is why write makes no separate output tensor.
    const QJsonObject text { { QStringLiteral("model_type"), QStringLiteral("qwen3_5_text") },
        { QStringLiteral("hidden_size"), m.hiddenSize }, { QStringLiteral("intermediate_size"), m.intermediateSize },
        { QStringLiteral("num_hidden_layers"), m.layerCount }, { QStringLiteral("full_attention_interval"), 4 },
        { QStringLiteral("layer_types"), layerTypes }, { QStringLiteral("attn_output_gate"), true },
        { QStringLiteral("num_attention_heads"), m.attentionHeads }, { QStringLiteral("num_key_value_heads"), m.keyValueHeads },
        { QStringLiteral("head_dim"), m.headDim }, { QStringLiteral("attention_bias"), false },
        { QStringLiteral("linear_num_key_heads"), m.linearKeyHeads }, { QStringLiteral("linear_num_value_heads"), m.linearValueHeads },
        { QStringLiteral("linear_key_head_dim"), m.linearKeyHeadDim }, { QStringLiteral("linear_value_head_dim"), m.linearValueHeadDim },
        { QStringLiteral("linear_conv_kernel_dim"), 4 }, { QStringLiteral("rms_norm_eps"), 1e-6 },
        { QStringLiteral("vocab_size"), m.vocabularySize }, { QStringLiteral("rope_parameters"), rope },
        { QStringLiteral("max_position_embeddings"), 262144 }, { QStringLiteral("tie_word_embeddings"), true },
        { QStringLiteral("eos_token_id"), endOfText }, { QStringLiteral("mamba_ssm_dtype"), QStringLiteral("float32") } };
    // The patch size 16, temporal size 2 and 3 channels reappear as literals in writeVisionTower's
    // patch projection, and the merge size 2 as its factor 4. The output width is the text model's
    // hidden size.
    const QJsonObject vision { { QStringLiteral("model_type"), QStringLiteral("qwen3_5") }, { QStringLiteral("depth"), m.visionDepth },
        { QStringLiteral("hidden_size"), m.visionHiddenSize }, { QStringLiteral("num_heads"), m.visionHeads },
        { QStringLiteral("intermediate_size"), m.visionIntermediateSize }, { QStringLiteral("out_hidden_size"), m.hiddenSize },
        { QStringLiteral("hidden_act"), QStringLiteral("gelu_pytorch_tanh") }, { QStringLiteral("patch_size"), 16 },
        { QStringLiteral("temporal_patch_size"), 2 }, { QStringLiteral("spatial_merge_size"), 2 }, { QStringLiteral("in_channels"), 3 },
        { QStringLiteral("num_position_embeddings"), m.visionPositions }, { QStringLiteral("deepstack_visual_indexes"), QJsonArray {} } };
    const QJsonObject quantization { { QStringLiteral("group_size"), 64 }, { QStringLiteral("bits"), 6 }, { QStringLiteral("mode"), QStringLiteral("affine") } };
    // The end token at this level is the one that ends a chat turn, while the text part names the
    // end-of-text token. The same quantization object stands under two keys.
    return { { QStringLiteral("model_type"), QStringLiteral("qwen3_5") },
        { QStringLiteral("architectures"), QJsonArray { QStringLiteral("Qwen3_5ForConditionalGeneration") } },
        { QStringLiteral("eos_token_id"), imEnd }, { QStringLiteral("tie_word_embeddings"), true },
        { QStringLiteral("image_token_id"), ids.imagePad }, { QStringLiteral("video_token_id"), ids.videoPad },
        { QStringLiteral("vision_start_token_id"), ids.visionStart }, { QStringLiteral("vision_end_token_id"), ids.visionEnd },
        { QStringLiteral("text_config"), text }, { QStringLiteral("vision_config"), vision },
        { QStringLiteral("quantization"), quantization }, { QStringLiteral("quantization_config"), quantization } };
}

// The vision tower, unquantised as the hub's files keep it. Written after the text weights, so
// these stay what they were before the tower was added.
void writeVisionTower(Writer& w, const GeneratedModel& m)
{
    const std::string tower = "vision_tower.";
    const int hidden = m.visionHiddenSize;
    // These helpers fix the order of the draws, weight before bias. Unlike Writer::linear they
    // store full matrices and add a bias.
    const auto linear = [&](const std::string& name, int inputs, int outputs) {
        const float bound = std::sqrt(3.0f / float(inputs));
        w.plain(name + ".weight", w.values(outputs, inputs, -bound, bound));
        w.vector(name + ".bias", outputs, -0.1f, 0.1f);
    };
    const auto norm = [&](const std::string& name, int size) {
        w.vector(name + ".weight", size, 0.8f, 1.2f);
        w.vector(name + ".bias", size, -0.1f, 0.1f);
    };
    // One patch has 2 × 16 × 16 × 3 = 1536 inputs, which gives a bound of about 0.044 by the same
    // rule as for the linear layers.
    const float patchBound = std::sqrt(3.0f / float(2 * 16 * 16 * 3));
    // Drawn as a flat row per output and reshaped with the channels last, the layout MLX
    // convolutions take.
    w.plain(tower + "patch_embed.proj.weight", mx::reshape(w.values(hidden, 2 * 16 * 16 * 3, -patchBound, patchBound), { hidden, 2, 16, 16, 3 }));
    w.vector(tower + "patch_embed.proj.bias", hidden, -0.1f, 0.1f);
    w.plain(tower + "pos_embed.weight", w.values(m.visionPositions, hidden, -0.5f, 0.5f));
    for (int i = 0; i < m.visionDepth; ++i) {
        const std::string block = tower + "blocks." + std::to_string(i) + ".";
        norm(block + "norm1", hidden);
        norm(block + "norm2", hidden);
        // Query, key and value share this matrix, hence three times the width.
        linear(block + "attn.qkv", hidden, 3 * hidden);
        linear(block + "attn.proj", hidden, hidden);
        linear(block + "mlp.linear_fc1", hidden, m.visionIntermediateSize);
        linear(block + "mlp.linear_fc2", m.visionIntermediateSize, hidden);
    }
    // The norm has the width of a single patch; the layers after it take 2 × 2 patches joined, so
    // 4 × 1024 = 4096 inputs in the built-in shape. The last layer ends at the text model's width.
    norm(tower + "merger.norm", hidden);
    linear(tower + "merger.linear_fc1", 4 * hidden, 4 * hidden);
    linear(tower + "merger.linear_fc2", 4 * hidden, m.hiddenSize);
}

} // namespace

GeneratedModel GeneratedModel::builtInShape()
{
    // Fields not set below, such as the seed, keep their defaults. The widths that get quantised
    // here, 2048 and 6144, are multiples of the group size 64.
    GeneratedModel shape;
    shape.hiddenSize = 2048;
    shape.intermediateSize = 6144;
    shape.layerCount = 24;
    shape.attentionHeads = 8;
    shape.keyValueHeads = 2;
    shape.headDim = 256;
    shape.linearKeyHeads = 16;
    shape.linearValueHeads = 16;
    shape.linearKeyHeadDim = 128;
    shape.linearValueHeadDim = 128;
    shape.vocabularySize = 248320;
    shape.visionDepth = 24;
    shape.visionHiddenSize = 1024;
    shape.visionHeads = 16;
    shape.visionIntermediateSize = 4096;
    shape.visionPositions = 2304;
    shape.bfloat16 = true;
    return shape;
}

void GeneratedModel::write(const QString& directory) const
{
    QDir().mkpath(directory);
    // GENERATED_MODEL_TOKENIZER must expand to a string literal, as QStringLiteral takes nothing
    // else.
    QFile tokenizerFile(QStringLiteral(GENERATED_MODEL_TOKENIZER));
    if (!tokenizerFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("the test tokenizer is missing");
    // The bytes are kept so that tokenizer.json can be written as an exact copy instead of being
    // serialised again.
    const QByteArray tokenizerBytes = tokenizerFile.readAll();
    const QJsonObject tokenizer = QJsonDocument::fromJson(tokenizerBytes).object();
    const SpecialIds ids { addedTokenId(tokenizer, QStringLiteral("<|endoftext|>")), addedTokenId(tokenizer, QStringLiteral("<|im_end|>")),
        addedTokenId(tokenizer, QStringLiteral("<|image_pad|>")), addedTokenId(tokenizer, QStringLiteral("<|video_pad|>")),
        addedTokenId(tokenizer, QStringLiteral("<|vision_start|>")), addedTokenId(tokenizer, QStringLiteral("<|vision_end|>")) };

    Writer w(*this);
    w.quantized(prefix + "embed_tokens", vocabularySize, hiddenSize, 1.0f);
    w.vector(prefix + "norm.weight", hiddenSize, 0.8f, 1.2f);
    const int keyDim = linearKeyHeads * linearKeyHeadDim;
    const int valueDim = linearValueHeads * linearValueHeadDim;
    // Queries and keys have keyDim channels each and the values valueDim: with 16 heads of 128
    // that is 2 × 2048 + 2048 = 6144. The projection and the convolution below must share this
    // number.
    const int convChannels = 2 * keyDim + valueDim;
    for (int i = 0; i < layerCount; ++i) {
        const std::string layer = prefix + "layers." + std::to_string(i) + ".";
        w.vector(layer + "input_layernorm.weight", hiddenSize, 0.8f, 1.2f);
        w.vector(layer + "post_attention_layernorm.weight", hiddenSize, 0.8f, 1.2f);
        w.linear(layer + "mlp.gate_proj", hiddenSize, intermediateSize);
        w.linear(layer + "mlp.up_proj", hiddenSize, intermediateSize);
        w.linear(layer + "mlp.down_proj", intermediateSize, hiddenSize);
        // Must stay the same test as the one for layer_types in config, or a layer would be
        // announced as one kind and hold the tensors of the other.
        if ((i + 1) % 4 != 0) {
            const std::string mixer = layer + "linear_attn.";
            w.linear(mixer + "in_proj_qkv", hiddenSize, convChannels);
            w.linear(mixer + "in_proj_z", hiddenSize, valueDim);
            w.linear(mixer + "in_proj_a", hiddenSize, linearValueHeads);
            w.linear(mixer + "in_proj_b", hiddenSize, linearValueHeads);
            w.linear(mixer + "out_proj", valueDim, hiddenSize);
            // One filter of length 4 per channel, so the last dimension is 1; the length is
            // config's linear_conv_kernel_dim.
            w.plain(mixer + "conv1d.weight", mx::reshape(w.values(convChannels, 4, -0.5f, 0.5f), { convChannels, 4, 1 }));
            // The decay rate stays float32 in the hub's files too.
            w.raw(mixer + "A_log", mx::log(mx::reshape(w.values(1, linearValueHeads, 1.0f, 16.0f), { linearValueHeads })));
            w.vector(mixer + "dt_bias", linearValueHeads, 0.5f, 1.5f);
            w.vector(mixer + "norm.weight", linearValueHeadDim, 0.8f, 1.2f);
        } else {
            const std::string mixer = layer + "self_attn.";
            // Twice the query width, because the output gate that config turns on with
            // attn_output_gate comes from the same projection: 2 × 8 × 256 = 4096 outputs in the
            // built-in shape.
            w.linear(mixer + "q_proj", hiddenSize, 2 * attentionHeads * headDim);
            // Keys and values have fewer heads than the queries: with 2 against 8, each is shared
            // by four query heads.
            w.linear(mixer + "k_proj", hiddenSize, keyValueHeads * headDim);
            w.linear(mixer + "v_proj", hiddenSize, keyValueHeads * headDim);
            w.linear(mixer + "o_proj", attentionHeads * headDim, hiddenSize);
            // The query and key norms work within one head, so they have headDim entries whatever
            // the number of heads.
            w.vector(mixer + "q_norm.weight", headDim, 0.8f, 1.2f);
            w.vector(mixer + "k_norm.weight", headDim, 0.8f, 1.2f);
        }
    }
    writeVisionTower(w, *this);

    const std::map<std::string, mx::array> tensors = w.tensors();
    QJsonObject weightMap;
    std::unordered_map<std::string, mx::array> shards[2];
    int index = 0;
    for (const auto& [name, tensor] : tensors) {
        // Splits by the number of tensors in name order, not by their size. With 5 tensors the
        // indexes 0 to 2 give 0 and 3 and 4 give 1, so the first file gets three. The index stays
        // below the size, so the result never reaches 2.
        const int shard = sharded ? (index++ * 2 / int(tensors.size())) : 0;
        shards[shard].insert_or_assign(name, tensor);
        // The file name must match the one built in the loop below, since a loader finds each
        // tensor's file through this map.
        weightMap.insert(QString::fromStdString(name),
            sharded ? QStringLiteral("model-0000%1-of-00002.safetensors").arg(shard + 1) : QStringLiteral("model.safetensors"));
    }
    for (int shard = 0; shard < (sharded ? 2 : 1); ++shard) {
        const QString name = sharded ? QStringLiteral("model-0000%1-of-00002.safetensors").arg(shard + 1) : QStringLiteral("model.safetensors");
        mx::save_safetensors((directory + QLatin1Char('/') + name).toStdString(), shards[shard], { { "format", "mlx" } });
    }
    // The index is written for a single file too; its map then names model.safetensors for every
    // tensor.
    writeJson(directory + QStringLiteral("/model.safetensors.index.json"),
        { { QStringLiteral("metadata"), QJsonObject {} }, { QStringLiteral("weight_map"), weightMap } });
    writeJson(directory + QStringLiteral("/config.json"), config(*this, ids));
    QFile copy(directory + QStringLiteral("/tokenizer.json"));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(tokenizerBytes) < 0)
        throw std::runtime_error("cannot write tokenizer.json");
    writeJson(directory + QStringLiteral("/tokenizer_config.json"),
        { { QStringLiteral("eos_token"), QStringLiteral("<|im_end|>") }, { QStringLiteral("pad_token"), QStringLiteral("<|endoftext|>") },
            { QStringLiteral("tokenizer_class"), QStringLiteral("Qwen2Tokenizer") } });
    // Generation may end at either token, so both ids are listed, the one that ends a chat turn
    // first.
    writeJson(directory + QStringLiteral("/generation_config.json"),
        { { QStringLiteral("eos_token_id"), QJsonArray { ids.imEnd, ids.endOfText } }, { QStringLiteral("temperature"), 0.6 } });
    // Rescaling by 1/255 and then applying mean and deviation 0.5 takes pixel values to the range
    // -1 to 1: 255 becomes 1.0 and then (1.0 - 0.5) / 0.5 = 1. The patch, merge and temporal sizes
    // repeat those of the vision configuration and must stay equal to them.
    writeJson(directory + QStringLiteral("/preprocessor_config.json"),
        { { QStringLiteral("image_mean"), QJsonArray { 0.5, 0.5, 0.5 } }, { QStringLiteral("image_std"), QJsonArray { 0.5, 0.5, 0.5 } },
            { QStringLiteral("rescale_factor"), 1.0 / 255.0 }, { QStringLiteral("patch_size"), 16 }, { QStringLiteral("merge_size"), 2 },
            { QStringLiteral("temporal_patch_size"), 2 },
            { QStringLiteral("size"), QJsonObject { { QStringLiteral("shortest_edge"), 1024 }, { QStringLiteral("longest_edge"), 16777216 } } } });
}
