#include "TextModelConfig.h"

#include "JsonFile.h"
#include "ModelLoadError.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString fileName = QStringLiteral("config.json");

void appendIds(const QJsonValue& value, std::vector<int>& ids)
{
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray { value };
    for (const QJsonValue& id : list) {
        if (id.isDouble() && id.toInt(-1) >= 0 && std::find(ids.begin(), ids.end(), id.toInt()) == ids.end())
            ids.push_back(id.toInt());
    }
}

ModelLoadError invalid(const QString& problem) { return ModelLoadError::damagedFile(fileName, problem); }

} // namespace

TextModelConfig TextModelConfig::read(const QString& directory)
{
    const QJsonObject root = JsonFile::readObject(directory, fileName);
    const QString type = root.value(QStringLiteral("model_type")).toString();
    if (type.isEmpty())
        throw invalid(QStringLiteral("it names no model type"));
    if (type != QLatin1String(modelType))
        throw ModelLoadError(QStringLiteral("The on-device runtime cannot run models of type \"%1\".").arg(type));
    const QJsonObject text = JsonFile::object(root, QStringLiteral("text_config"), fileName);
    const auto integer = [&](const char* key) { return JsonFile::integer(text, QLatin1String(key), fileName); };

    TextModelConfig config;
    config.hiddenSize = integer("hidden_size");
    config.intermediateSize = integer("intermediate_size");
    config.layerCount = integer("num_hidden_layers");
    config.fullAttentionInterval = JsonFile::integer(text, QStringLiteral("full_attention_interval"), 4, fileName);
    config.attentionHeads = integer("num_attention_heads");
    config.keyValueHeads = integer("num_key_value_heads");
    config.headDim = JsonFile::integer(text, QStringLiteral("head_dim"),
        config.attentionHeads > 0 ? config.hiddenSize / config.attentionHeads : 0, fileName);
    config.linearKeyHeads = integer("linear_num_key_heads");
    config.linearValueHeads = integer("linear_num_value_heads");
    config.linearKeyHeadDim = integer("linear_key_head_dim");
    config.linearValueHeadDim = integer("linear_value_head_dim");
    config.convKernel = JsonFile::integer(text, QStringLiteral("linear_conv_kernel_dim"), 4, fileName);
    config.vocabularySize = integer("vocab_size");
    config.rmsNormEps = float(JsonFile::number(text, QStringLiteral("rms_norm_eps"), 1e-6, fileName));
    const QJsonObject rope = text.value(QStringLiteral("rope_parameters")).toObject();
    config.ropeTheta = float(JsonFile::number(rope, QStringLiteral("rope_theta"),
        JsonFile::number(text, QStringLiteral("rope_theta"), 10000.0, fileName), fileName));
    config.partialRotaryFactor = float(JsonFile::number(rope, QStringLiteral("partial_rotary_factor"),
        JsonFile::number(text, QStringLiteral("partial_rotary_factor"), 0.25, fileName), fileName));
    const QJsonArray section = rope.value(QStringLiteral("mrope_section")).toArray();
    if (section.size() == 3)
        config.mropeSection = { section.at(0).toInt(), section.at(1).toInt(), section.at(2).toInt() };
    config.tieWordEmbeddings = text.value(QStringLiteral("tie_word_embeddings"))
                                   .toBool(root.value(QStringLiteral("tie_word_embeddings")).toBool(true));
    appendIds(root.value(QStringLiteral("eos_token_id")), config.eosTokenIds);
    appendIds(text.value(QStringLiteral("eos_token_id")), config.eosTokenIds);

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
    const bool shapesValid = config.hiddenSize > 0 && config.intermediateSize > 0 && config.layerCount > 0
        && config.fullAttentionInterval > 0 && config.attentionHeads > 0 && config.keyValueHeads > 0
        && config.attentionHeads % config.keyValueHeads == 0 && config.headDim > 0 && config.rotaryDims() % 2 == 0
        && config.linearKeyHeads > 0 && config.linearValueHeads % config.linearKeyHeads == 0
        && config.linearKeyHeadDim > 0 && config.linearValueHeadDim > 0 && config.convKernel > 0
        && config.vocabularySize > 0;
    if (!shapesValid)
        throw invalid(QStringLiteral("its text configuration describes no valid model"));
    return config;
}
