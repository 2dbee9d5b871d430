#pragma once

#include "ProviderRequest.h"
#include "Runtime/CancelHandle.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The client of Anthropic's Messages API. Holds no state: the key and the model id are read on
// every call. GUI thread only.
class ClaudeService {
public:
    ClaudeService() = delete;

    // Throws ClaudeError, NetworkError or JsonParseError.
    // Cancelling `cancel` aborts the request.
    static QCoro::Task<TransformResult> transformText(QString targetText, QString instruction,
                                                      ProviderContextItems contextItems = std::nullopt,
                                                      std::shared_ptr<CancelHandle> cancel = {});
    // Whether a key is stored (the model id is not looked at).
    static QCoro::Task<bool> isConfigured();
    static QCoro::Task<std::optional<QString>> apiKey();
    // The account's model ids in descending order.
    static QCoro::Task<QStringList> fetchAvailableModels();

    static QUrl messagesURL();
    static QUrl modelsURL();

    // Where the API lives: "https://api.anthropic.com" unless a test points it elsewhere.
    static QUrl serviceBaseURL();
    static void setServiceBaseURL(const QUrl& url);
};
