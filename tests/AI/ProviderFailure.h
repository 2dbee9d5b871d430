#pragma once

#include "AI/ProviderError.h"

#include <QString>
#include <exception>
#include <optional>
#include <utility>

// What `call` threw: a provider error's kind (none for other errors) and the error's text.
template<typename Call>
std::pair<std::optional<ProviderError::Kind>, QString> providerFailureOf(Call call)
{
    try {
        call();
    } catch (const ProviderError& error) {
        return { error.kind(), QString::fromUtf8(error.what()) };
    } catch (const std::exception& error) {
        return { std::nullopt, QString::fromUtf8(error.what()) };
    }
    return { std::nullopt, QStringLiteral("no error") };
}
