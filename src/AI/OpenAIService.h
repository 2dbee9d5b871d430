#pragma once

#include "ProviderError.h"
#include "ProviderHttp.h"
#include "ProviderRequest.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The client of OpenAI's Chat Completions API or any server that speaks it under the base URL
// the user sets. Holds no state: the key, the model id and the base URL are read on every call.
// GUI thread only.
class OpenAIService {
public:
    OpenAIService() = delete;

    // Throws OpenAIError, NetworkError or JsonParseError.
    // Cancelling `cancel` aborts the request.
    static QCoro::Task<TransformResult> transformText(QString targetText, QString instruction,
                                                      ProviderContextItems contextItems = std::nullopt,
                                                      std::shared_ptr<CancelHandle> cancel = {});
    // Whether a key is stored (the model id and the base URL are not looked at).
    static QCoro::Task<bool> isConfigured();
    static QCoro::Task<std::optional<QString>> apiKey();

    // The base URL setting trimmed, the default when blank, without "/" at either end.
    static QString normalizedBaseURL();
    // The base URL with the components appended; throws OpenAIError::invalidURL() when the base
    // does not parse, its scheme is not http(s) or it has no host.
    static QUrl endpointURL(const QStringList& pathComponents);
    static QUrl endpointURL(const QString& baseURL, const QStringList& pathComponents);
    // One POST of the JSON body with the bearer key; the body of a 200 answer. Other statuses
    // throw apiError (the server's message) or httpError.
    static QCoro::Task<QByteArray> makeRequest(QUrl endpoint, QString apiKey, QJsonObject body,
                                               std::shared_ptr<CancelHandle> cancel = {});
    static bool shouldRetryWithMaxTokens(const QString& message);

    // The server's model ids in descending order; only chat models unless showAll.
    static QCoro::Task<QStringList> fetchAvailableModels(bool showAll);
    static bool isChatModelIdentifier(const QString& modelId);
};
