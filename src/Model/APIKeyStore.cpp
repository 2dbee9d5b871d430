/*
 * Reads, writes and deletes one keyring item per provider, addressed by the shared service name
 * and the provider's account name. The reporting variants talk to the keyring and turn its status
 * into a result; readAPIKey() and deleteAPIKey() only drop the reason from that result. Keys are
 * trimmed both when saved and when read, so blank text is never handed out as a key.
 */
#include "APIKeyStore.h"

#include "Platform/BundleInfo.h"
#include "Platform/Keychain.h"
#include "Platform/Platform.h"

#include <QStringDecoder>

namespace {

std::optional<QString> decodedUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call. ConvertInitialBom keeps a leading byte order mark as a character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Decoding happens on the conversion to QString; with auto it would not have run when
    // hasError() is asked.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString keychainServiceName()
{
    static const QString name = [] {
        const std::optional<QString> identifier = Platform::bundleInfo().identifier();
        return identifier && !identifier->isEmpty() ? *identifier : QStringLiteral("Quorvel");
    }();
    return name;
}

QString apiKeyAccount(AppSettings::CustomProvider provider)
{
    // A new provider needs its own case, or it would share the Gemini item. Renaming an account
    // cuts off the keys already stored under it.
    switch (provider) {
    case AppSettings::CustomProvider::openAI:
        return QStringLiteral("OPENAI_API_KEY");
    case AppSettings::CustomProvider::claude:
        return QStringLiteral("ANTHROPIC_API_KEY");
    case AppSettings::CustomProvider::gemini:
        break;
    }
    return QStringLiteral("GEMINI_API_KEY");
}

QCoro::Task<std::optional<QString>> readAPIKey(AppSettings::CustomProvider provider)
{
    co_return (co_await readAPIKeyReporting(provider)).key;
}

QCoro::Task<APIKeyReadResult> readAPIKeyReporting(AppSettings::CustomProvider provider)
{
    const Keychain::ReadResult result = co_await Platform::keychain().read(keychainServiceName(), apiKeyAccount(provider));
    // A missing item is no failure: both key and failure stay empty.
    if (result.status == Keychain::Status::notFound)
        co_return APIKeyReadResult {};
    if (result.status != Keychain::Status::success)
        co_return APIKeyReadResult { std::nullopt, Keychain::failureMessage(result.status) };
    const std::optional<QString> text = decodedUtf8(result.secret);
    // Undecodable bytes become an empty key and so take the same path as a blank item.
    const QString key = text ? text->trimmed() : QString();
    if (key.isEmpty()) {
        // An item that can never serve as a key is removed on the first read.
        co_await deleteAPIKey(provider);
        // The outcome of the deletion is not looked at; the caller is told there is no key either
        // way.
        co_return APIKeyReadResult {};
    }
    co_return APIKeyReadResult { key, {} };
}

// The key is taken by value, so the coroutine owns its copy while suspended.
QCoro::Task<APIKeySaveResult> saveAPIKey(QString key, AppSettings::CustomProvider provider)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        co_return APIKeySaveResult { false, QStringLiteral("The API key is empty.") };
    const Keychain::Status status = co_await Platform::keychain().write(keychainServiceName(), apiKeyAccount(provider), trimmed.toUtf8());
    const bool saved = status == Keychain::Status::success;
    co_return APIKeySaveResult { saved, saved ? QString() : Keychain::failureMessage(status) };
}

QCoro::Task<bool> deleteAPIKey(AppSettings::CustomProvider provider)
{
    co_return (co_await deleteAPIKeyReporting(provider)).saved;
}

QCoro::Task<APIKeySaveResult> deleteAPIKeyReporting(AppSettings::CustomProvider provider)
{
    const Keychain::Status status = co_await Platform::keychain().remove(keychainServiceName(), apiKeyAccount(provider));
    const bool removed = status == Keychain::Status::success;
    co_return APIKeySaveResult { removed, removed ? QString() : Keychain::failureMessage(status) };
}
