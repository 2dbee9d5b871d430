/*
 * Sends a text, an instruction and optional context to Claude's Messages API as one user message
 * and reads the answer's text back. transformText checks the key and the model id, lets
 * ProviderRequest build the content blocks, wraps them in JSON and hands the body of a successful
 * reply to parseAnswer. fetchAvailableModels takes the same route to the models address, without a
 * request body. Both addresses are derived anew on every call from one configured base URL, the
 * only state kept here.
 */
#include "ClaudeService.h"

#include "ProviderError.h"
#include "ProviderHttp.h"
#include "ProviderReply.h"

#include "Model/APIKeyStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

constexpr auto provider = AppSettings::CustomProvider::claude;

// Gives a reference, so that setServiceBaseURL can assign through it; the static is built on first
// use.
QUrl& configuredBaseURL()
{
    static QUrl url(QStringLiteral("https://api.anthropic.com"));
    return url;
}

QJsonObject contentBlock(const ContentBlock& block)
{
    if (block.kind == ContentBlock::Kind::text)
        return { { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), block.text } };
    // The bytes are base64 text already: fromLatin1 only turns them into a QString, and encoding
    // them again would spoil the image.
    const QJsonObject source { { QStringLiteral("type"), QStringLiteral("base64") },
                               { QStringLiteral("media_type"), QLatin1String(ContentBlock::imageMediaType) },
                               { QStringLiteral("data"), QString::fromLatin1(block.jpegBase64) } };
    return { { QStringLiteral("type"), QStringLiteral("image") }, { QStringLiteral("source"), source } };
}

// The blocks keep their order inside a single user message; the system prompt travels in a field
// of its own, outside "messages".
QJsonObject requestBody(const QString& modelId, const std::vector<ContentBlock>& blocks)
{
    QJsonArray content;
    for (const ContentBlock& block : blocks)
        content.append(contentBlock(block));
    const QJsonObject message { { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), content } };
    return { { QStringLiteral("model"), modelId },
             { QStringLiteral("max_tokens"), ProviderRequest::outputTokenBudget },
             { QStringLiteral("system"), ProviderRequest::transformationSystemPrompt() },
             { QStringLiteral("messages"), QJsonArray { message } } };
}

ProviderHttp::Headers headers(const QString& apiKey)
{
    return { { "x-api-key", apiKey.toUtf8() }, { "anthropic-version", "2023-06-01" } };
}

// The service's address with this path in place of the base URL's own.
QUrl serviceURL(const QString& path)
{
    // A copy, so that setPath leaves the configured URL as it was.
    QUrl url = configuredBaseURL();
    url.setPath(path);
    // QUrl also calls a relative URL valid, such as a base entered without its scheme, so scheme
    // and host are tested separately.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw ClaudeError::invalidURL();
    return url;
}

TransformResult parseAnswer(const QByteArray& body)
{
    const QJsonDocument document = ProviderHttp::parseJson(body);
    const std::optional<QJsonArray> content = ProviderReply::arrayOfObjects(document.object().value(QStringLiteral("content")));
    if (!document.isObject() || !content)
        throw ClaudeError::invalidResponse();

    // Blocks of other types are skipped, not treated as errors: one "thinking" and one "text"
    // block leave just the second to join.
    QJsonArray textBlocks;
    for (const QJsonValue& element : *content) {
        if (element.toObject().value(QStringLiteral("type")).toString() == QLatin1String("text"))
            textBlocks.append(element);
    }
    const QString joined = ProviderReply::joinedTexts(textBlocks);
    const QJsonValue stopReason = document.object().value(QStringLiteral("stop_reason"));
    // Tested before the check for emptiness: an answer that spent its budget without any text
    // returns an empty, cut-off result, while the same answer with "end_turn" throws.
    if (stopReason.isString() && stopReason.toString() == QLatin1String("max_tokens"))
        return { joined.trimmed(), true };
    if (joined.isEmpty())
        throw ClaudeError::invalidResponse();
    return { joined.trimmed(), false };
}

} // namespace

// The parameters are taken by value because the coroutine suspends, and references could outlive
// the caller's objects.
QCoro::Task<TransformResult> ClaudeService::transformText(QString targetText, QString instruction, ProviderContextItems contextItems,
                                                       std::shared_ptr<CancelHandle> cancel)
{
    const std::optional<QString> key = co_await apiKey();
    if (!key)
        throw ClaudeError::apiKeyNotSet();
    const std::optional<QString> modelId = AppSettings::currentClaudeModelId();
    if (!modelId || modelId->trimmed().isEmpty())
        throw ClaudeError::modelNotSelected();
    const std::vector<ContentBlock> blocks = co_await ProviderRequest::buildContentBlocks(provider, targetText, instruction, std::move(contextItems));
    const QUrl endpoint = messagesURL();
    co_return parseAnswer(co_await ProviderReply::successBody(provider, endpoint, headers(*key), *key, requestBody(*modelId, blocks), cancel));
}

QCoro::Task<bool> ClaudeService::isConfigured()
{
    co_return (co_await apiKey()).has_value();
}

QCoro::Task<std::optional<QString>> ClaudeService::apiKey()
{
    // The keyring read already gives only keys that are not blank, trimmed.
    co_return co_await readAPIKey(provider);
}

QCoro::Task<QStringList> ClaudeService::fetchAvailableModels()
{
    const std::optional<QString> key = co_await apiKey();
    if (!key)
        throw ClaudeError::apiKeyNotSet();
    const QUrl endpoint = modelsURL();
    QStringList ids = ProviderReply::dataIds(provider, co_await ProviderReply::successBody(provider, endpoint, headers(*key), *key));
    // Compares character by character, not by number: "claude-3-5" comes before "claude-3-10", as
    // '5' is greater than '1'.
    std::sort(ids.begin(), ids.end(), std::greater<QString>());
    co_return ids;
}

QUrl ClaudeService::messagesURL() { return serviceURL(QStringLiteral("/v1/messages")); }
QUrl ClaudeService::modelsURL() { return serviceURL(QStringLiteral("/v1/models")); }

QUrl ClaudeService::serviceBaseURL() { return configuredBaseURL(); }
void ClaudeService::setServiceBaseURL(const QUrl& url) { configuredBaseURL() = url; }
