#pragma once

#include "Model/AppSettings.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The user's API keys for the remote providers, one keyring item each. Nothing else touches
// these items, and a key is never logged, shown in a message or written anywhere else.
// Every call is asynchronous: a keyring waiting for its unlock prompt never blocks the caller.

struct APIKeySaveResult {
    bool saved = false;
    QString message;  // why it was not saved, fit to be shown; empty when saved
};

struct APIKeyReadResult {
    std::optional<QString> key;  // trimmed, never empty
    QString failure;             // why the keyring could not be read, fit to be shown; empty otherwise
};

// The service the items are filed under: the application's identifier, or "Quorvel" without one.
// Fixed for the run at its first use.
QString keychainServiceName();
QString apiKeyAccount(AppSettings::CustomProvider provider);

// The stored key, trimmed and never empty. An item that isn't UTF-8 or is blank is deleted.
QCoro::Task<std::optional<QString>> readAPIKey(AppSettings::CustomProvider provider);
// The same read, telling a keyring that failed apart from one that holds no key.
QCoro::Task<APIKeyReadResult> readAPIKeyReporting(AppSettings::CustomProvider provider);
// Stores the trimmed key; an empty one is refused and leaves an existing item as it is.
QCoro::Task<APIKeySaveResult> saveAPIKey(QString key, AppSettings::CustomProvider provider);
// True when no item is left for the provider (also when there was none).
QCoro::Task<bool> deleteAPIKey(AppSettings::CustomProvider provider);
// The same removal with the reason it failed; `saved` tells that no item is left.
QCoro::Task<APIKeySaveResult> deleteAPIKeyReporting(AppSettings::CustomProvider provider);
