/*
 * Answers a chat request with a text model run through MLX, and with a vision tower when the
 * request has images. The constructor loads the tokenizer, the stop tokens and the text weights;
 * the vision weights wait for the first image. For each request, `promptInput` turns text and
 * images into embeddings and positions, `prefill` runs them through the model in steps that fill a
 * fresh cache, and the decoder goes on from the last logits. Cancellation is looked at between
 * these stages and at each generated token.
 */
#include "MlxLanguageModel.h"

#include "ChatPrompt.h"
#include "DraftedDecoder.h"
#include "ImagePrompt.h"
#include "JsonFile.h"
#include "ModelLoadError.h"
#include "ModelWeights.h"
#include "PromptLookup.h"
#include "TokenSampler.h"
#include "TokenTextStream.h"
#include "Tokenizer.h"
#include "VisionTower.h"

#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

namespace mx = mlx::core;

namespace {

// MLX only records operations until they are evaluated. Evaluating the cache after a prefill step
// computes that step now, so the recorded work does not pile up over a long prompt. Parts that a
// layer has not filled are left out.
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

// Takes one id or a list of them. A missing value, text, a fraction or a negative number adds
// nothing, as toInt(-1) gives −1 for a number that is not whole.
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
    , m_directory(directory)
{
    // The order matters: the tokenizer needs the vocabulary size, and readStopTokens looks texts
    // up in the tokenizer. The ids from all sources are joined in one set, so duplicates do no
    // harm.
    const TextModelConfig config = TextModelConfig::read(directory);
    m_tokenizer = Tokenizer::load(directory, config.vocabularySize);
    readStopTokens(directory);
    for (int id : config.eosTokenIds)
        m_stopTokens.insert(id);
    ModelWeights weights = ModelWeights::load(directory, ModelWeights::Part::text);
    m_model = std::make_unique<TextModel>(config, weights);
    // Only the settings are read here; their presence is what later tells `vision` that images are
    // accepted.
    if (acceptsImages)
        m_visionConfig = VisionConfig::read(directory);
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

// Loads the tower at the first call and keeps it for later requests. When loading throws, m_vision
// stays empty and the next call tries again.
const VisionTower& MlxLanguageModel::vision()
{
    if (!m_visionConfig)
        throw std::runtime_error("This model cannot read images.");
    if (!m_vision) {
        ModelWeights weights = ModelWeights::load(m_directory, ModelWeights::Part::vision);
        m_vision = std::make_unique<VisionTower>(*m_visionConfig, weights);
    }
    return *m_vision;
}

std::vector<int> MlxLanguageModel::lastPromptTokens() const
{
    // Returns a copy made under the lock, so a caller never reads the vector while `respond`
    // replaces it.
    const QMutexLocker lock(&m_mutex);
    return m_lastPromptTokens;
}

mx::array MlxLanguageModel::prefill(const std::vector<int>& tokens, TextModelCache& cache, int step) const
{
    if (tokens.empty())
        throw std::invalid_argument("The prompt has no tokens.");
    return prefill(m_model->embed(tokens), std::nullopt, cache, step);
}

mx::array MlxLanguageModel::prefill(
    const mx::array& embeddings, const std::optional<mx::array>& positions, TextModelCache& cache, int step) const
{
    const int count = embeddings.shape(0);
    if (count == 0)
        throw std::invalid_argument("The prompt has no tokens.");
    // A step of zero or less would never move `begin` forward, and the loop would not end.
    step = std::max(1, step);
    // With 1000 tokens and a step of 512, the slices are 0 to 512 and 512 to 1000, and the logits
    // of the second are returned. Those of earlier steps are dropped; only their effect on the
    // cache is needed.
    for (int begin = 0;; begin += step) {
        const int end = std::min(count, begin + step);
        std::optional<mx::array> stepPositions;
        if (positions)
            stepPositions = mx::slice(*positions, { 0, begin }, { 3, end });
        mx::array logits = m_model->forward(mx::slice(embeddings, { begin, 0 }, { end, embeddings.shape(1) }), cache, stepPositions);
        if (end == count)
            return logits;
        evalCache(cache);
    }
}

MlxLanguageModel::PromptInput MlxLanguageModel::promptInput(const ChatRequest& request)
{
    if (!request.videos.isEmpty())
        throw std::runtime_error("The on-device runtime cannot read videos.");
    // A request without images does not load the vision weights.
    const VisionTower* tower = request.images.isEmpty() ? nullptr : &vision();
    std::vector<VisionImage> images;
    for (const QUrl& file : request.images)
        images.push_back(VisionImage::load(file, request.imageResize, tower->config()));
    const std::vector<int> tokens
        = m_tokenizer->encode(ChatPrompt::render(request.instructions, request.prompt, int(images.size())), request.stop);
    // A stopped request's tokens are incomplete: no image work for them.
    if (images.empty() || CancelHandle::isCancelled(request.stop))
        return { tokens, m_model->embed(tokens), std::nullopt, 0 };

    const VisionConfig& config = tower->config();
    std::vector<ImagePrompt::Grid> grids;
    std::vector<mx::array> features;
    for (const VisionImage& image : images) {
        // The grid is counted in merged tokens, not pixels: with a token side of 32, a 64 × 96
        // image gives 2 rows and 3 columns, thus 6 pads. The tower must return as many feature
        // rows for the image, or the copy below goes out of step.
        grids.push_back({ image.height / config.tokenSide(), image.width / config.tokenSide() });
        features.push_back((*tower)(image));
    }
    const ImagePrompt prompt = ImagePrompt::expand(tokens, config.imageTokenId, grids);
    // The image features take the places of the pads, in order.
    mx::array embeddings = m_model->embed(prompt.tokens);
    const mx::array all = mx::concatenate(features, 0);
    // Both arrays must be evaluated before data() is read, since until then they have no values in
    // memory.
    mx::eval(embeddings, all);
    std::vector<float> values(embeddings.data<float>(), embeddings.data<float>() + embeddings.size());
    const size_t width = size_t(embeddings.shape(1));
    size_t feature = 0;
    for (size_t i = 0; i < prompt.tokens.size(); ++i) {
        // `feature` runs on across all images, matching the order in which their features were
        // joined. With a width of 4, the third pad takes floats 8 to 11. Feature rows must be as
        // wide as the text embeddings.
        if (prompt.tokens[i] == config.imageTokenId)
            std::copy_n(all.data<float>() + width * feature++, width, values.begin() + std::ptrdiff_t(i * width));
    }
    const int count = int(prompt.tokens.size());
    // The arrays copy the values, so the local vectors may go. The shape { 3, count } fits the
    // axis-by-axis layout of the positions.
    return { prompt.tokens, mx::array(values.data(), embeddings.shape(), mx::float32),
        mx::array(prompt.positions.data(), { 3, count }, mx::int32), prompt.ropeDelta };
}

QString MlxLanguageModel::respond(const ChatRequest& request)
{
    const PromptInput input = promptInput(request);
    // A request cancelled here leaves the previous request's prompt tokens and token count in
    // place.
    if (CancelHandle::isCancelled(request.stop))
        return {};
    const std::vector<int>& prompt = input.tokens;
    {
        // Held for the assignment only, so lastPromptTokens does not have to wait for the whole
        // generation.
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
    // Must be set before decoding: after an image the next position is no longer the number of
    // tokens. It is zero for a prompt of text alone.
    cache.ropeDelta = input.ropeDelta;
    const mx::array logits = prefill(input.embeddings, input.positions, cache, parameters.prefillStepSize);
    // Up to here a cancelled request gives an empty reply; once decoding has begun, it gives the
    // text pushed so far.
    if (CancelHandle::isCancelled(request.stop))
        return {};
    // Drafts from the request's own text: the reply is the same as without them.
    DraftedDecoder decoder(*m_model, &PromptLookup::draft, {});
    decoder.generate(cache, logits, sampler, prompt, parameters.maxTokens, m_stopTokens, [&](int token) {
        text.push(token);
        ++m_generatedTokens;
        return !CancelHandle::isCancelled(request.stop);
    });
    return text.text();
}
