/*
 * Turns a model directory's config.json into a checked TextModelConfig, or throws. Reading runs in
 * one pass: the model type is settled first, then the fields of text_config are copied, then the
 * quantisation, and only then are the values tested together. The helpers above read() handle the
 * parts that need more than one lookup: token ids given in two forms, the rotary sections and the
 * products of sizes. A caller therefore gets a config only after its divisors and dimensions have
 * passed the final test.
 */
#include "TextModelConfig.h"

#include "JsonFile.h"
#include "ModelLoadError.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace {

const QString fileName = QStringLiteral("config.json");

// Takes a single id or a list of them. An absent key arrives as an undefined value, is wrapped in
// a one-element list like a lone number, and is then skipped because it is not a number.
void addIds(const QJsonValue& value, std::set<int>& ids)
{
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray { value };
    for (const QJsonValue& id : list) {
        // toInt(-1) gives -1 for a number that is not whole or does not fit an int, so 1.5 is
        // dropped just as a negative id is.
        if (id.isDouble() && id.toInt(-1) >= 0)
            ids.insert(id.toInt());
    }
}

// The rotary sections: three sizes, each within a model's sizes.
std::optional<std::array<int, 3>> readMropeSection(const QJsonArray& section)
{
    // An absent section arrives as an empty array and ends here too, which leaves the config's
    // default of 11, 11, 10 in place.
    if (section.size() != 3)
        return std::nullopt;
    std::array<int, 3> sizes {};
    for (int i = 0; i < 3; ++i) {
        sizes[size_t(i)] = section.at(i).toInt(-1);
        if (sizes[size_t(i)] < 0 || sizes[size_t(i)] > JsonFile::maxSize)
            throw ModelLoadError::damagedFile(fileName, QStringLiteral("\"mrope_section\" holds no valid sizes"));
    }
    return sizes;
}

// The sizes the layers make of the configured ones stay within a model's sizes.
bool derivedSizesFit(const TextModelConfig& c)
{
    // Widened before multiplying, so that a product too large for int is compared instead of
    // overflowing. For example, 16 key heads of 128 and 32 value heads of 128 make 2 * 2048 + 4096
    // = 8192 channels.
    const qint64 queriesAndGates = 2 * qint64(c.attentionHeads) * c.headDim;
    const qint64 convChannels = 2 * qint64(c.linearKeyHeads) * c.linearKeyHeadDim + qint64(c.linearValueHeads) * c.linearValueHeadDim;
    return queriesAndGates <= JsonFile::maxSize && convChannels <= JsonFile::maxSize;
}

ModelLoadError invalid(const QString& problem) { return ModelLoadError::damagedFile(fileName, problem); }

} // namespace

TextModelConfig TextModelConfig::read(const QString& directory)
{
    const QJsonObject root = JsonFile::readObject(directory, fileName);
    const QString type = root.value(QStringLiteral("model_type")).toString();
    if (type.isEmpty())
        throw invalid(QStringLiteral("it names no model type"));
    // Tested before any text field is read, so a model of another type is reported as unsupported
    // and not as a damaged file.
    if (type != QLatin1String(modelType))
        throw ModelLoadError(QStringLiteral("The on-device runtime cannot run models of type \"%1\".").arg(type));
    const QJsonObject text = JsonFile::object(root, QStringLiteral("text_config"), fileName);
    const auto integer = [&](const char* key) { return JsonFile::size(text, QLatin1String(key), fileName); };

    TextModelConfig config;
    config.hiddenSize = integer("hidden_size");
    config.intermediateSize = integer("intermediate_size");
    config.layerCount = integer("num_hidden_layers");
    config.fullAttentionInterval = JsonFile::size(text, QStringLiteral("full_attention_interval"), 4, fileName);
    config.attentionHeads = integer("num_attention_heads");
    config.keyValueHeads = integer("num_key_value_heads");
    // The fallback is computed even when head_dim is present, hence the guard against dividing by
    // zero heads. A hidden size of 2048 with 16 heads gives 128.
    config.headDim = JsonFile::size(text, QStringLiteral("head_dim"),
        config.attentionHeads > 0 ? config.hiddenSize / config.attentionHeads : 0, fileName);
    config.linearKeyHeads = integer("linear_num_key_heads");
    config.linearValueHeads = integer("linear_num_value_heads");
    config.linearKeyHeadDim = integer("linear_key_head_dim");
    config.linearValueHeadDim = integer("linear_value_head_dim");
    config.convKernel = JsonFile::size(text, QStringLiteral("linear_conv_kernel_dim"), 4, fileName);
    config.vocabularySize = integer("vocab_size");
    config.rmsNormEps = float(JsonFile::number(text, QStringLiteral("rms_norm_eps"), 1e-6, fileName));
    const QJsonObject rope = text.value(QStringLiteral("rope_parameters")).toObject();
    // The value in rope_parameters wins, then the one directly in text_config, then the constant;
    // the partial rotary factor below follows the same order.
    config.ropeTheta = float(JsonFile::number(rope, QStringLiteral("rope_theta"),
        JsonFile::number(text, QStringLiteral("rope_theta"), 10000.0, fileName), fileName));
    config.partialRotaryFactor = float(JsonFile::number(rope, QStringLiteral("partial_rotary_factor"),
        JsonFile::number(text, QStringLiteral("partial_rotary_factor"), 0.25, fileName), fileName));
    if (const auto section = readMropeSection(rope.value(QStringLiteral("mrope_section")).toArray()))
        config.mropeSection = *section;
    config.tieWordEmbeddings = text.value(QStringLiteral("tie_word_embeddings"))
                                   .toBool(root.value(QStringLiteral("tie_word_embeddings")).toBool(true));
    // Both places add to one set, so an id named in each is kept once.
    addIds(root.value(QStringLiteral("eos_token_id")), config.eosTokenIds);
    addIds(text.value(QStringLiteral("eos_token_id")), config.eosTokenIds);

    const QJsonObject quantization = JsonFile::object(root, QStringLiteral("quantization"), fileName);
    config.groupSize = JsonFile::integer(quantization, QStringLiteral("group_size"), fileName);
    config.bits = JsonFile::integer(quantization, QStringLiteral("bits"), fileName);
    const QString mode = quantization.value(QStringLiteral("mode")).toString(QStringLiteral("affine"));

    if (mode != QLatin1String("affine") || config.bits != 6 || config.groupSize != 64)
        throw invalid(QStringLiteral("only 6-bit affine quantisation in groups of 64 is supported"));
    if (!config.tieWordEmbeddings)
        throw invalid(QStringLiteral("only models with tied word embeddings are supported"));
    if (text.value(QStringLiteral("num_experts")).toInt(0) > 0)
        throw invalid(QStringLiteral("mixture-of-experts models are not supported"));
    // The order matters: each divisor is found positive before its % runs, and the rotary factor
    // is within range before rotaryDims() uses it. A head of 256 at 0.25 gives 64 rotary
    // dimensions, which passes as even. The positive interval also protects the % in
    // isLinearLayer().
    const bool shapesValid = config.partialRotaryFactor > 0 && config.partialRotaryFactor <= 1 && derivedSizesFit(config)
        && config.hiddenSize > 0 && config.intermediateSize > 0 && config.layerCount > 0
        && config.fullAttentionInterval > 0 && config.attentionHeads > 0 && config.keyValueHeads > 0
        && config.attentionHeads % config.keyValueHeads == 0 && config.headDim > 0 && config.rotaryDims() % 2 == 0
        && config.linearKeyHeads > 0 && config.linearValueHeads % config.linearKeyHeads == 0
        && config.linearKeyHeadDim > 0 && config.linearValueHeadDim > 0 && config.convKernel > 0
        && config.vocabularySize > 0;
    if (!shapesValid)
        throw invalid(QStringLiteral("its text configuration describes no valid model"));
    return config;
}
