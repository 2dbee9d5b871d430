/*
 * Serves the keychain's coroutines from a hash without ever suspending, so a result is ready as
 * soon as the call is made.
 */
#include "InMemoryKeychain.h"

QCoro::Task<Keychain::ReadResult> InMemoryKeychain::read(QString service, QString account)
{
    // Counted before the failure check, so failed operations count too.
    ++operationCount;
    if (failure)
        co_return ReadResult { *failure, {} };
    const auto it = items.constFind({ service, account });
    if (it == items.constEnd())
        co_return ReadResult { Status::notFound, {} };
    co_return ReadResult { Status::success, *it };
}

QCoro::Task<Keychain::Status> InMemoryKeychain::write(QString service, QString account, QByteArray secret)
{
    ++operationCount;
    if (failure)
        co_return *failure;
    // Replaces a secret already stored under the same pair.
    items.insert({ service, account }, secret);
    co_return Status::success;
}

QCoro::Task<Keychain::Status> InMemoryKeychain::remove(QString service, QString account)
{
    ++operationCount;
    if (failure)
        co_return *failure;
    // Removing an absent item still reports success.
    items.remove({ service, account });
    co_return Status::success;
}
