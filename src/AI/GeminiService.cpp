/*
 * Sends a text transformation to Gemini's generateContent method and lists the models that offer
 * it. For a transformation, ProviderRequest::prepare supplies the key, the model id and the
 * content blocks; these become the header, the address and the JSON body, and parseAnswer reads
 * the reply. For the list, each entry of the reply passes through modelIdentifier, which combines
 * the capability check with the optional family filter. Both addresses grow out of one configured
 * base URL, which a change affects from the next call on.
 */
#include "GeminiService.h"

#include "ProviderError.h"
#include "ProviderHttp.h"
#include "ProviderReply.h"

#include "Model/APIKeyStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr auto provider = AppSettings::CustomProvider::gemini;

// Gives a reference, so that setServiceBaseURL can assign through it; the static is built on first
// use.
QUrl& configuredBaseURL()
{
    static QUrl url(QStringLiteral("https://generativelanguage.googleapis.com"));
    return url;
}

// A part has no "type" field: the member it holds, "text" or "inline_data", tells its kind.
QJsonObject part(const ContentBlock& block)
{
    if (block.kind == ContentBlock::Kind::text)
        return { { QStringLiteral("text"), block.text } };
    // The image is base64 text already and is only turned into a QString here.
    const QJsonObject data { { QStringLiteral("mime_type"), QLatin1String(ContentBlock::imageMediaType) },
                             { QStringLiteral("data"), QString::fromLatin1(block.jpegBase64) } };
    return { { QStringLiteral("inline_data"), data } };
}

QJsonObject requestBody(const std::vector<ContentBlock>& blocks)
{
    QJsonArray parts;
    for (const ContentBlock& block : blocks)
        parts.append(part(block));
    // Has the same "parts" shape as a message but no role, and stands beside "contents", not in
    // it.
    const QJsonObject systemInstruction {
        { QStringLiteral("parts"), QJsonArray { QJsonObject { { QStringLiteral("text"), ProviderRequest::transformationSystemPrompt() } } } }
    };
    const QJsonObject content { { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("parts"), parts } };
    return { { QStringLiteral("system_instruction"), systemInstruction },
             { QStringLiteral("contents"), QJsonArray { content } },
             { QStringLiteral("generationConfig"), QJsonObject { { QStringLiteral("maxOutputTokens"), ProviderRequest::outputTokenBudget } } } };
}

// The key goes in a header: it must be visible ASCII, as it would have to be to stand in a URL.
ProviderHttp::Headers keyHeader(const QString& apiKey)
{
    // Shuts out the space (0x20), DEL (0x7F), control characters and everything beyond ASCII, so
    // toLatin1 below loses nothing and no line break can reach the header. An empty key passes,
    // since all_of holds for an empty range.
    const bool printable = std::all_of(apiKey.begin(), apiKey.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
    if (!printable)
        throw GeminiError::invalidURL();
    return { { "x-goog-api-key", apiKey.toLatin1() } };
}

// Strict mode refuses malformed text that QUrl's default mode would try to correct. The host is
// tested too, because a relative URL counts as valid.
QUrl parsed(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw GeminiError::invalidURL();
    return url;
}

QString serviceBase()
{
    // A path in the base is kept, and its trailing slashes go so that none is doubled: a base
    // ending in "/proxy//" gives "/proxy/v1beta/".
    QString base = configuredBaseURL().toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/v1beta/");
}

TransformResult parseAnswer(const QByteArray& body)
{
    const QJsonDocument document = ProviderHttp::parseJson(body);
    const std::optional<QJsonArray> candidates = ProviderReply::arrayOfObjects(document.object().value(QStringLiteral("candidates")));
    if (!document.isObject() || !candidates || candidates->isEmpty())
        throw GeminiError::invalidResponse();

    // Only the first candidate is read; the check above makes sure that there is one.
    const QJsonObject candidate = candidates->first().toObject();
    const QJsonValue finishReason = candidate.value(QStringLiteral("finishReason"));
    const bool isCutOff = finishReason.isString() && finishReason.toString() == QLatin1String("MAX_TOKENS");
    const QJsonValue content = candidate.value(QStringLiteral("content"));
    const std::optional<QJsonArray> parts = ProviderReply::arrayOfObjects(content.toObject().value(QStringLiteral("parts")));
    // Stays empty when the content or its parts are missing, so that the cut-off case can be
    // decided before the shape is judged. A candidate with just "finishReason": "MAX_TOKENS"
    // returns an empty, cut-off result; with "STOP" instead it throws.
    const QString joined = content.isObject() && parts ? ProviderReply::joinedTexts(*parts) : QString();
    if (isCutOff)
        return { joined.trimmed(), true };
    if (!content.isObject() || !parts || joined.isEmpty())
        throw GeminiError::invalidResponse();
    return { joined.trimmed(), false };
}

// An entry without a usable id is left out and doesn't fail the whole list. The ids keep the
// reply's order; fetchAvailableModels sorts them.
QStringList parseModelIds(const QByteArray& body, bool showAll)
{
    const QJsonDocument document = ProviderHttp::parseJson(body);
    const std::optional<QJsonArray> models = ProviderReply::arrayOfObjects(document.object().value(QStringLiteral("models")));
    if (!document.isObject() || !models)
        throw GeminiError::invalidResponse();
    QStringList ids;
    for (const QJsonValue& entry : *models) {
        if (const std::optional<QString> id = GeminiService::modelIdentifier(entry.toObject(), showAll))
            ids.append(*id);
    }
    return ids;
}

// All or nothing: ["a", 1] gives nullopt, while [] gives an empty list. supportsGenerateContent
// relies on this difference.
std::optional<QStringList> stringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

} // namespace

QCoro::Task<TransformResult> GeminiService::transformText(QString targetText, QString instruction, ProviderContextItems contextItems,
                                                       std::shared_ptr<CancelHandle> cancel)
{
    // Receives the function that reads the model id, not the id itself. The result stays in a
    // local, so the key, id and blocks live on while the request is awaited.
    const PreparedRequest prepared = co_await ProviderRequest::prepare(provider, &AppSettings::currentGeminiModelId, targetText,
                                                                       instruction, std::move(contextItems));
    // The address and the header are built before successBody is entered, so a bad model id or key
    // throws without anything being sent.
    co_return parseAnswer(co_await ProviderReply::successBody(provider, generateContentURL(prepared.modelId), keyHeader(prepared.apiKey),
                                                              prepared.apiKey, requestBody(prepared.blocks), cancel));
}

QCoro::Task<bool> GeminiService::isConfigured()
{
    co_return (co_await apiKey()).has_value();
}

QCoro::Task<std::optional<QString>> GeminiService::apiKey()
{
    // The keyring read already gives only keys that are not blank, trimmed.
    co_return co_await readAPIKey(provider);
}

QCoro::Task<QStringList> GeminiService::fetchAvailableModels(bool showAll)
{
    const std::optional<QString> key = co_await apiKey();
    if (!key)
        throw GeminiError::apiKeyNotSet();
    const QUrl endpoint = modelsURL();
    QStringList ids = parseModelIds(co_await ProviderReply::successBody(provider, endpoint, keyHeader(*key), *key), showAll);
    // Compares character by character: "gemini-pro-latest" comes before "gemini-2.5-pro", because
    // letters are greater than digits.
    std::sort(ids.begin(), ids.end(), std::greater<QString>());
    co_return ids;
}

std::optional<QString> GeminiService::modelIdentifier(const QJsonObject& entry, bool showAll)
{
    const QJsonValue name = entry.value(QStringLiteral("name"));
    if (!supportsGenerateContent(entry) || !name.isString())
        return std::nullopt;
    // "models/gemini-2.5-pro" gives "gemini-2.5-pro". A name without any piece, such as "/", is
    // kept as it is.
    const QStringList pieces = name.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString id = pieces.isEmpty() ? name.toString() : pieces.last();
    if (!showAll && !isChatModelIdentifier(id))
        return std::nullopt;
    return id;
}

bool GeminiService::isChatModelIdentifier(const QString& modelId)
{
    // Anchored at both ends: "gemini-2.5-pro", "gemini-2.5-flash-preview" and
    // "gemini-flash-latest" match, "gemini-2.5-flash-lite" doesn't. Static, so the pattern is
    // built only once.
    static const QRegularExpression family(
        QStringLiteral("^gemini-([0-9]+(\\.[0-9]+)?-(pro|flash)(-preview)?|(pro|flash)-latest)$"));
    return family.match(modelId.toLower()).hasMatch();
}

// The first field that is a proper list of strings decides alone: an empty
// "supportedGenerationMethods" means no, even if "supportedActions" names the method. The second
// field counts only when the first is missing or malformed.
bool GeminiService::supportsGenerateContent(const QJsonObject& entry)
{
    const QString capability = QStringLiteral("generateContent");
    if (const auto methods = stringArray(entry.value(QStringLiteral("supportedGenerationMethods"))))
        return methods->contains(capability);
    if (const auto actions = stringArray(entry.value(QStringLiteral("supportedActions"))))
        return actions->contains(capability);
    return false;
}

QUrl GeminiService::generateContentURL(const QString& modelId)
{
    // Takes an id with or without the prefix: "gemini-2.5-pro" and "models/gemini-2.5-pro" lead to
    // the same address.
    const QString modelPath = modelId.startsWith(QLatin1String("models/")) ? modelId : QStringLiteral("models/") + modelId;
    return parsed(serviceBase() + modelPath + QStringLiteral(":generateContent"));
}

QUrl GeminiService::modelsURL()
{
    return parsed(serviceBase() + QStringLiteral("models"));
}

QUrl GeminiService::serviceBaseURL() { return configuredBaseURL(); }
void GeminiService::setServiceBaseURL(const QUrl& url) { configuredBaseURL() = url; }
