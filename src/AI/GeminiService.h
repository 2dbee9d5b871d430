#pragma once

#include "ProviderRequest.h"
#include "Runtime/CancelHandle.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The client of Google's Gemini API (generateContent of v1beta). The key travels in the
// "x-goog-api-key" header, never in the URL, so it can't end up in an error text, a log or a
// proxy's records. Holds no state. GUI thread only.
class GeminiService {
public:
    GeminiService() = delete;

    // Throws GeminiError, NetworkError or JsonParseError.
    // Cancelling `cancel` aborts the request.
    static QCoro::Task<TransformResult> transformText(QString targetText, QString instruction,
                                                      ProviderContextItems contextItems = std::nullopt,
                                                      std::shared_ptr<CancelHandle> cancel = {});
    // Whether a key is stored (the model id is not looked at).
    static QCoro::Task<bool> isConfigured();
    static QCoro::Task<std::optional<QString>> apiKey();
    // Model ids that can generate content, in descending order; unless showAll, only the Pro and
    // Flash families.
    static QCoro::Task<QStringList> fetchAvailableModels(bool showAll);

    static std::optional<QString> modelIdentifier(const QJsonObject& entry, bool showAll);
    // An id of the Pro and Flash families, the filter that showAll lifts.
    static bool isChatModelIdentifier(const QString& modelId);
    static bool supportsGenerateContent(const QJsonObject& entry);

    // "<base>/v1beta/models/<id>:generateContent"; throws GeminiError::invalidURL() when it
    // doesn't parse.
    static QUrl generateContentURL(const QString& modelId);
    static QUrl modelsURL();

    // Where the API lives: "https://generativelanguage.googleapis.com" unless a test points it elsewhere.
    static QUrl serviceBaseURL();
    static void setServiceBaseURL(const QUrl& url);
};
