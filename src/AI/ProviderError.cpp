/*
 * Turns a provider failure into a fixed English sentence and throws it as that provider's own
 * exception type. The constructor composes the text once, from the provider, kind, status and
 * message, and keeps it as UTF-8 bytes. Code that knows its provider only at run time goes through
 * raise, which maps the value to the matching type.
 */
#include "ProviderError.h"

namespace {

using Provider = AppSettings::CustomProvider;
using Kind = ProviderError::Kind;

QString serviceName(Provider provider)
{
    switch (provider) {
    case Provider::openAI:
        return QStringLiteral("OpenAI");
    case Provider::claude:
        return QStringLiteral("Claude");
    case Provider::gemini:
        break;
    }
    return QStringLiteral("Gemini");
}

QString imageEncodingText(Provider provider)
{
    switch (provider) {
    case Provider::openAI:
        return QStringLiteral("Could not encode image for OpenAI request.");
    case Provider::claude:
        return QStringLiteral("Failed to encode image for Claude API");
    case Provider::gemini:
        break;
    }
    return QStringLiteral("Failed to encode image for Gemini API");
}

// Only httpError reads statusCode and only apiError reads message; the other kinds ignore both.
// For example, httpError with 429 gives "HTTP error: 429", without the service's name.
QString describe(Provider provider, Kind kind, int statusCode, const QString& message)
{
    const QString service = serviceName(provider);
    switch (kind) {
    case Kind::httpError:
        return QStringLiteral("HTTP error: %1").arg(statusCode);
    case Kind::apiError:
        return service + QStringLiteral(" API error: ") + message;
    case Kind::apiKeyNotSet:
        return service + QStringLiteral(" API key is not set. Please add it in Settings.");
    case Kind::modelNotSelected:
        return QStringLiteral("No %1 model selected. Please choose one in Settings.").arg(service);
    case Kind::invalidURL:
        return QStringLiteral("Invalid API URL");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from %1 API").arg(service);
    case Kind::imageEncodingFailed:
        break;
    }
    return imageEncodingText(provider);
}

} // namespace

// The stored bytes back the pointer that what() returns, so it stays valid only as long as this
// exception object.
ProviderError::ProviderError(AppSettings::CustomProvider provider, Kind kind, int statusCode, const QString& message)
    : m_provider(provider)
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_message(message)
    , m_text(describe(provider, kind, statusCode, message).toUtf8())
{
}

// Throws the concrete type, so a handler for OpenAIError alone catches it. Each path ends in a
// throw, as [[noreturn]] demands.
void ProviderError::raise(AppSettings::CustomProvider provider, Kind kind, int statusCode, const QString& message)
{
    switch (provider) {
    case Provider::openAI:
        throw OpenAIError(kind, statusCode, message);
    case Provider::claude:
        throw ClaudeError(kind, statusCode, message);
    case Provider::gemini:
        break;
    }
    throw GeminiError(kind, statusCode, message);
}
