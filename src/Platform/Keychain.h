#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// The desktop's secret store: one secret per service and account. Every operation is
// asynchronous, so a keyring that waits for the user to unlock it never blocks the caller; the
// real implementation gives up after its time-out. Nothing here logs or shows a secret.
class Keychain {
public:
    enum class Status {
        success,
        notFound,
        unavailable,  // no secret service answers on the session bus
        denied,       // the keyring is locked or refused access
        timedOut,
        failed,
    };

    struct ReadResult {
        Status status = Status::notFound;
        QByteArray secret;  // only with Status::success
    };

    virtual ~Keychain() = default;

    virtual QCoro::Task<ReadResult> read(QString service, QString account) = 0;
    // Stores the secret, replacing the one held for the same service and account. The label the
    // keyring shows for the item names the service, never the secret.
    virtual QCoro::Task<Status> write(QString service, QString account, QByteArray secret) = 0;
    // Success when no item is left, also when there was none.
    virtual QCoro::Task<Status> remove(QString service, QString account) = 0;

    // A fixed English sentence for a failed operation, fit to be shown to the user.
    static QString failureMessage(Status status);
};
