#pragma once

#include "Model/AppSettings.h"

#include <QByteArray>
#include <QString>
#include <exception>

// A failure of a remote provider's client, with the fixed English text the workflow shows.
// Catch `OpenAIError`, `ClaudeError` or `GeminiError` for one provider, or this for any.
class ProviderError : public std::exception {
public:
    enum class Kind {
        httpError,            // the HTTP status of a failed call
        apiError,             // the message the service returned
        apiKeyNotSet,
        modelNotSelected,
        invalidURL,
        invalidResponse,
        imageEncodingFailed,
    };

    AppSettings::CustomProvider provider() const { return m_provider; }
    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }      // with Kind::httpError
    const QString& apiMessage() const { return m_message; }  // with Kind::apiError
    QString errorDescription() const { return QString::fromUtf8(m_text); }
    const char* what() const noexcept override { return m_text.constData(); }

    // Throws the error type of `provider`.
    [[noreturn]] static void raise(AppSettings::CustomProvider provider, Kind kind, int statusCode = 0, const QString& message = {});

protected:
    ProviderError(AppSettings::CustomProvider provider, Kind kind, int statusCode, const QString& message);

private:
    AppSettings::CustomProvider m_provider;
    Kind m_kind;
    int m_statusCode;
    QString m_message;
    QByteArray m_text;
};

template<AppSettings::CustomProvider Provider>
class BasicProviderError : public ProviderError {
public:
    BasicProviderError(Kind kind, int statusCode = 0, const QString& message = {})
        : ProviderError(Provider, kind, statusCode, message)
    {
    }

    static BasicProviderError httpError(int statusCode) { return { Kind::httpError, statusCode }; }
    static BasicProviderError apiError(const QString& message) { return { Kind::apiError, 0, message }; }
    static BasicProviderError apiKeyNotSet() { return { Kind::apiKeyNotSet }; }
    static BasicProviderError modelNotSelected() { return { Kind::modelNotSelected }; }
    static BasicProviderError invalidURL() { return { Kind::invalidURL }; }
    static BasicProviderError invalidResponse() { return { Kind::invalidResponse }; }
    static BasicProviderError imageEncodingFailed() { return { Kind::imageEncodingFailed }; }
};

using OpenAIError = BasicProviderError<AppSettings::CustomProvider::openAI>;
using ClaudeError = BasicProviderError<AppSettings::CustomProvider::claude>;
using GeminiError = BasicProviderError<AppSettings::CustomProvider::gemini>;
