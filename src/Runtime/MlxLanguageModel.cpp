#include "MlxLanguageModel.h"

#include "ChatPrompt.h"
#include "JsonFile.h"
#include "ModelLoadError.h"
#include "ModelWeights.h"
#include "TokenSampler.h"
#include "TokenTextStream.h"
#include "Tokenizer.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

namespace mx = mlx::core;

namespace {

void evalCache(TextModelCache& cache)
{
    std::vector<mx::array> arrays;
    for (const TextModelCache::Layer& layer : cache.layers) {
        for (const std::optional<mx::array>* part : { &layer.keys, &layer.values, &layer.conv, &layer.state }) {
            if (*part)
                arrays.push_back(**part);
        }
    }
    mx::eval(arrays);
}

void addIds(const QJsonValue& value, std::set<int>& ids)
{
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray { value };
    for (const QJsonValue& id : list) {
        if (id.isDouble() && id.toInt(-1) >= 0)
            ids.insert(id.toInt());
    }
}

// "eos_token" is written either as the token's text or as an object with its "content".
QString eosTokenText(const QJsonObject& tokenizerConfig)
{
    const QJsonValue value = tokenizerConfig.value(QStringLiteral("eos_token"));
    return value.isObject() ? value.toObject().value(QStringLiteral("content")).toString() : value.toString();
}

} // namespace

MlxLanguageModel::MlxLanguageModel(const QString& directory, ModelConfiguration configuration, bool acceptsImages)
    : m_configuration(std::move(configuration))
    , m_acceptsImages(acceptsImages)
{
    const TextModelConfig config = TextModelConfig::read(directory);
    m_tokenizer = Tokenizer::load(directory);
    readStopTokens(directory);
    for (int id : config.eosTokenIds)
        m_stopTokens.insert(id);
    ModelWeights weights = ModelWeights::load(directory);
    m_model = std::make_unique<TextModel>(config, weights);
}

MlxLanguageModel::~MlxLanguageModel() = default;

void MlxLanguageModel::readStopTokens(const QString& directory)
{
    const QString tokenizerConfigFile = QStringLiteral("tokenizer_config.json");
    if (JsonFile::exists(directory, tokenizerConfigFile)) {
        if (const auto id = m_tokenizer->tokenId(eosTokenText(JsonFile::readObject(directory, tokenizerConfigFile))))
            m_stopTokens.insert(*id);
    }
    const QString generationConfigFile = QStringLiteral("generation_config.json");
    if (JsonFile::exists(directory, generationConfigFile))
        addIds(JsonFile::readObject(directory, generationConfigFile).value(QStringLiteral("eos_token_id")), m_stopTokens);
    // Extra end texts count only when they are exactly one token of the vocabulary.
    for (const QString& text : std::as_const(m_configuration.extraEOSTokens)) {
        if (const auto id = m_tokenizer->tokenId(text))
            m_stopTokens.insert(*id);
    }
}

std::vector<int> MlxLanguageModel::lastPromptTokens() const
{
    const QMutexLocker lock(&m_mutex);
    return m_lastPromptTokens;
}

mx::array MlxLanguageModel::prefill(const std::vector<int>& tokens, TextModelCache& cache, int step) const
{
    if (tokens.empty())
        throw std::invalid_argument("The prompt has no tokens.");
    step = std::max(1, step);
    for (size_t begin = 0;; begin += size_t(step)) {
        const size_t end = std::min(tokens.size(), begin + size_t(step));
        mx::array logits = m_model->forward(std::vector<int>(tokens.begin() + std::ptrdiff_t(begin), tokens.begin() + std::ptrdiff_t(end)), cache);
        if (end == tokens.size())
            return logits;
        evalCache(cache);
    }
}

QString MlxLanguageModel::respond(const ChatRequest& request)
{
    if (!request.images.isEmpty() || !request.videos.isEmpty())
        throw std::runtime_error("The on-device runtime cannot read images yet.");
    const std::vector<int> prompt = m_tokenizer->encode(ChatPrompt::render(request.instructions, request.prompt));
    {
        const QMutexLocker lock(&m_mutex);
        m_lastPromptTokens = prompt;
    }
    const GenerateParameters& parameters = request.parameters;
    TextModelCache cache = m_model->makeCache();
    TokenSampler sampler(parameters);
    for (int token : prompt)
        sampler.remember(token);
    TokenTextStream text(m_tokenizer);
    m_generatedTokens = 0;
    mx::array logits = prefill(prompt, cache, parameters.prefillStepSize);
    for (int generated = 0; generated < parameters.maxTokens; ++generated) {
        if (CancelHandle::isCancelled(request.stop))
            break;
        const int token = sampler.next(logits);
        if (m_stopTokens.count(token))
            break;
        sampler.remember(token);
        text.push(token);
        ++m_generatedTokens;
        if (generated + 1 < parameters.maxTokens)
            logits = m_model->forward({ token }, cache);
    }
    return text.text();
}
