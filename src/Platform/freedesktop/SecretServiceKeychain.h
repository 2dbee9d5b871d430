#pragma once

#include "Platform/Keychain.h"

#include <chrono>

// The desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC) through QtKeychain, with its
// plain-text fallback off. An operation that gets no answer within the time-out (a keyring
// waiting for its unlock prompt, a bus that does not answer) reports Status::timedOut; the
// keyring's job is left to end on its own.
class SecretServiceKeychain : public Keychain {
public:
    explicit SecretServiceKeychain(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    QCoro::Task<ReadResult> read(QString service, QString account) override;
    QCoro::Task<Status> write(QString service, QString account, QByteArray secret) override;
    QCoro::Task<Status> remove(QString service, QString account) override;

private:
    std::chrono::milliseconds m_timeout;
};
