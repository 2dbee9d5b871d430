#include "SecretServiceKeychain.h"

#include <QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

struct JobOutcome {
    bool ended = false;
    Keychain::Status status = Keychain::Status::timedOut;
    QByteArray data;
};

Keychain::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return Keychain::Status::success;
    case QKeychain::EntryNotFound:
        return Keychain::Status::notFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return Keychain::Status::denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // A missing service on the bus arrives as a D-Bus error, which QtKeychain reports as OtherError.
        return Keychain::Status::unavailable;
    case QKeychain::CouldNotDeleteEntry:
        break;
    }
    return Keychain::Status::failed;
}

// Starts the job and waits for it at most `timeout`. The wait hears of the end through a call
// queued on the job, so the job stays until the wait is over: a deletion that ran first (a
// deferred one may) would take the queued call with it and the wait would never end. After a
// time-out the job goes once it ends: the keyring's callback still refers to it until then.
QCoro::Task<JobOutcome> run(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    auto outcome = std::make_shared<JobOutcome>();
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* done) {
        outcome->ended = true;
        outcome->status = statusOf(done->error());
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done); read && done->error() == QKeychain::NoError)
            outcome->data = read->binaryData();
    });
    auto finished = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    co_await std::move(finished);
    if (outcome->ended)
        job->deleteLater();
    else
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    co_return std::move(*outcome);
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

QCoro::Task<Keychain::ReadResult> SecretServiceKeychain::read(QString service, QString account)
{
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    JobOutcome outcome = co_await run(job, m_timeout);
    co_return ReadResult { outcome.status, std::move(outcome.data) };
}

QCoro::Task<Keychain::Status> SecretServiceKeychain::write(QString service, QString account, QByteArray secret)
{
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    // Text mode stores the bytes as they are (binary mode would store their base64).
    job->setTextData(QString::fromUtf8(secret));
    const JobOutcome outcome = co_await run(job, m_timeout);
    co_return outcome.status;
}

QCoro::Task<Keychain::Status> SecretServiceKeychain::remove(QString service, QString account)
{
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    const JobOutcome outcome = co_await run(job, m_timeout);
    co_return outcome.status == Status::notFound ? Status::success : outcome.status;
}
