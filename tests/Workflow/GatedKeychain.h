#pragma once

#include "InMemoryKeychain.h"

#include <QCoroSignal>
#include <QObject>

// A keyring that answers only once the test opens it, as one waiting for its unlock prompt.
class GatedKeychain : public QObject, public Keychain {
    Q_OBJECT
public:
    QCoro::Task<ReadResult> read(QString service, QString account) override
    {
        co_await gate();
        co_return co_await items.read(service, account);
    }
    QCoro::Task<Status> write(QString service, QString account, QByteArray secret) override
    {
        co_await gate();
        co_return co_await items.write(service, account, secret);
    }
    QCoro::Task<Status> remove(QString service, QString account) override
    {
        co_await gate();
        co_return co_await items.remove(service, account);
    }

    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }

    InMemoryKeychain items;

Q_SIGNALS:
    void opened();

private:
    QCoro::Task<> gate()
    {
        if (!m_open)
            co_await qCoro(this, &GatedKeychain::opened);
    }

    bool m_open = false;
};
