/*
 * Sends rewrite requests to an OpenAI-compatible server and lists its models. transformText reads
 * the key and the model id, turns the text and context into content blocks, posts them as a chat
 * completion and parses the first choice. A server that refuses the newer name of the token limit
 * is asked a second time with the older one. Both kinds of request build their address from the
 * base URL in the settings and go through ProviderReply::successBody.
 */
#include "OpenAIService.h"

#include "ProviderReply.h"

#include "Model/APIKeyStore.h"
#include "Model/AppSettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr auto provider = AppSettings::CustomProvider::openAI;

QJsonObject contentPart(const ContentBlock& block)
{
    if (block.kind == ContentBlock::Kind::text)
        return { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), block.text } };
    // The image travels inside the request as a data URL, so the server has nothing to fetch.
    const QString url = QStringLiteral("data:") + QLatin1String(ContentBlock::imageMediaType) + QStringLiteral(";base64,")
        + QString::fromLatin1(block.jpegBase64);
    return { { QStringLiteral("type"), QStringLiteral("image_url") },
             { QStringLiteral("image_url"), QJsonObject { { QStringLiteral("url"), url } } } };
}

QJsonObject requestBody(const QString& modelId, const std::vector<ContentBlock>& blocks)
{
    QJsonArray parts;
    for (const ContentBlock& block : blocks)
        parts.append(contentPart(block));
    const QJsonArray messages {
        QJsonObject { { QStringLiteral("role"), QStringLiteral("system") },
                      { QStringLiteral("content"), ProviderRequest::transformationSystemPrompt() } },
        QJsonObject { { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), parts } },
    };
    return { { QStringLiteral("model"), modelId },
             { QStringLiteral("max_completion_tokens"), ProviderRequest::outputTokenBudget },
             { QStringLiteral("messages"), messages } };
}

ProviderHttp::Headers authorization(const QString& apiKey)
{
    return { { "Authorization", "Bearer " + apiKey.toUtf8() } };
}

TransformResult parseAnswer(const QByteArray& body)
{
    const QJsonDocument document = ProviderHttp::parseJson(body);
    const std::optional<QJsonArray> choices = ProviderReply::arrayOfObjects(document.object().value(QStringLiteral("choices")));
    // Qt gives an empty object for a document that is not one, so the lookup above is harmless and
    // this check rejects it.
    if (!document.isObject() || !choices || choices->isEmpty())
        throw OpenAIError::invalidResponse();
    const QJsonObject choice = choices->first().toObject();
    const QJsonValue message = choice.value(QStringLiteral("message"));
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    // A null content, as in an answer without text, fails here; an empty string passes and is
    // returned as it is.
    if (!message.isObject() || !content.isString())
        throw OpenAIError::invalidResponse();
    const QJsonValue finishReason = choice.value(QStringLiteral("finish_reason"));
    // "length" means the token limit ended the answer and sets the second field to true. "stop",
    // another reason or a missing one gives false.
    const QString stopReason = finishReason.isString() ? finishReason.toString() : QStringLiteral("?");
    return { content.toString().trimmed(), stopReason == QLatin1String("length") };
}

} // namespace

QCoro::Task<TransformResult> OpenAIService::transformText(QString targetText, QString instruction, ProviderContextItems contextItems,
                                                       std::shared_ptr<CancelHandle> cancel)
{
    // The key and the model are checked before the blocks are built, so a missing setting fails
    // before any request is sent.
    const std::optional<QString> key = co_await apiKey();
    if (!key)
        throw OpenAIError::apiKeyNotSet();
    const std::optional<QString> modelId = AppSettings::currentOpenAIModelId();
    if (!modelId || modelId->trimmed().isEmpty())
        throw OpenAIError::modelNotSelected();
    const std::vector<ContentBlock> blocks = co_await ProviderRequest::buildContentBlocks(provider, targetText, instruction, std::move(contextItems));
    QJsonObject body = requestBody(*modelId, blocks);
    const QUrl endpoint = endpointURL({ QStringLiteral("chat"), QStringLiteral("completions") });

    // The handler only decides whether to go on; the retry stands after it because co_await is not
    // allowed in a catch block. The co_await inside the try is what lets its errors be caught
    // here. A failure of the second request goes to the caller.
    try {
        co_return parseAnswer(co_await makeRequest(endpoint, *key, body, cancel));
    } catch (const OpenAIError& error) {
        if (error.kind() != ProviderError::Kind::apiError || !shouldRetryWithMaxTokens(error.apiMessage()))
            throw;
    }
    // The server refuses "max_completion_tokens": once more, naming the budget the older way.
    body.remove(QStringLiteral("max_completion_tokens"));
    body.insert(QStringLiteral("max_tokens"), ProviderRequest::outputTokenBudget);
    co_return parseAnswer(co_await makeRequest(endpoint, *key, body, cancel));
}

QCoro::Task<bool> OpenAIService::isConfigured()
{
    co_return (co_await apiKey()).has_value();
}

QCoro::Task<std::optional<QString>> OpenAIService::apiKey()
{
    // The keyring read already gives only keys that are not blank, trimmed.
    co_return co_await readAPIKey(provider);
}

QString OpenAIService::normalizedBaseURL()
{
    QString base = AppSettings::currentOpenAICompatibleBaseURL().trimmed();
    // A blank setting means the default server. Slashes are trimmed so that differently typed
    // forms of one address give the same base.
    if (base.isEmpty())
        base = QString::fromLatin1(AppSettingsStore::defaultOpenAICompatibleBaseURL);
    return AppSettings::trimmingSlashes(base);
}

QUrl OpenAIService::endpointURL(const QStringList& pathComponents)
{
    return endpointURL(normalizedBaseURL(), pathComponents);
}

QUrl OpenAIService::endpointURL(const QString& baseURL, const QStringList& pathComponents)
{
    // Strict mode rejects a malformed address instead of repairing it.
    QUrl url(baseURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        throw OpenAIError::invalidURL();
    url.setScheme(scheme);
    QString path = url.path();
    // Adds a slash only where one is missing: a base path of "/v1" with "chat" and "completions"
    // gives "/v1/chat/completions", and an empty path gives "/chat/completions".
    for (const QString& component : pathComponents) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += component;
    }
    url.setPath(path);
    return url;
}

QCoro::Task<QByteArray> OpenAIService::makeRequest(QUrl endpoint, QString apiKey, QJsonObject body,
                                                   std::shared_ptr<CancelHandle> cancel)
{
    co_return co_await ProviderReply::successBody(provider, endpoint, authorization(apiKey), apiKey, body, cancel);
}

// Needs both the parameter's name and a word of refusal. "Unsupported parameter:
// max_completion_tokens" is retried; "max_completion_tokens is too large" is not, as the older
// name would not help.
bool OpenAIService::shouldRetryWithMaxTokens(const QString& message)
{
    const QString lowered = message.toLower();
    if (!lowered.contains(QLatin1String("max_completion_tokens")))
        return false;
    const QStringList refusals { QStringLiteral("unsupported"), QStringLiteral("unknown"), QStringLiteral("unrecognized"), QStringLiteral("invalid") };
    return std::any_of(refusals.begin(), refusals.end(), [&](const QString& word) { return lowered.contains(word); });
}

QCoro::Task<QStringList> OpenAIService::fetchAvailableModels(bool showAll)
{
    const std::optional<QString> key = co_await apiKey();
    if (!key)
        throw OpenAIError::apiKeyNotSet();
    const QUrl endpoint = endpointURL({ QStringLiteral("models") });
    QStringList ids = ProviderReply::dataIds(provider, co_await ProviderReply::successBody(provider, endpoint, authorization(*key), *key));
    if (!showAll)
        ids.removeIf([](const QString& id) { return !isChatModelIdentifier(id); });
    // Descending by text, not by number: "gpt-5" comes before "gpt-4.1", and "gpt-10" after both.
    std::sort(ids.begin(), ids.end(), std::greater<QString>());
    co_return ids;
}

bool OpenAIService::isChatModelIdentifier(const QString& modelId)
{
    static const QStringList excludedWords { QStringLiteral("audio"), QStringLiteral("embedding"), QStringLiteral("image"),
                                             QStringLiteral("moderation"), QStringLiteral("search"), QStringLiteral("speech"),
                                             QStringLiteral("tts"), QStringLiteral("transcribe"), QStringLiteral("whisper") };
    // The whole id must match: "gpt-4.1-mini" passes, while "gpt-4o" fails on the letter after the
    // digit. Models of other families fail too and appear only with showAll.
    static const QRegularExpression chatModel(QStringLiteral("^gpt-[0-9]+(\\.[0-9]+)?(-(nano|mini))?$"));
    const QString lowered = modelId.toLower();
    if (std::any_of(excludedWords.begin(), excludedWords.end(), [&](const QString& word) { return lowered.contains(word); }))
        return false;
    // The pattern would accept plain "gpt-4", so it is excluded by name; "gpt-4.1" is not
    // affected.
    if (lowered == QLatin1String("gpt-4"))
        return false;
    return chatModel.match(lowered).hasMatch();
}
