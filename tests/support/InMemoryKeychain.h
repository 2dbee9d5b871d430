#pragma once

#include "Platform/Keychain.h"

#include <QHash>
#include <QPair>
#include <optional>

// A keychain in memory for tests: items by service and account, and an optional status that
// every operation fails with instead (a keyring that is missing, locked or too slow).
class InMemoryKeychain : public Keychain {
public:
    QCoro::Task<ReadResult> read(QString service, QString account) override;
    QCoro::Task<Status> write(QString service, QString account, QByteArray secret) override;
    QCoro::Task<Status> remove(QString service, QString account) override;

    QHash<QPair<QString, QString>, QByteArray> items;
    std::optional<Status> failure;
    int operationCount = 0;
};
