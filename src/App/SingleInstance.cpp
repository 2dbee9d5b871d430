#include "SingleInstance.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFutureWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::chrono::seconds clientPatience { 10 };
constexpr int headerSize = 4;

QByteArray frame(const QByteArray& message)
{
    QByteArray header(headerSize, '\0');
    qToBigEndian(quint32(message.size()), header.data());
    return header + message;
}

// The message of a complete frame at the start of `buffer`, taken out of it; none while it is
// incomplete. A frame larger than allowed gives `tooLarge`.
std::optional<QByteArray> takeFrame(QByteArray& buffer, bool& tooLarge)
{
    if (buffer.size() < headerSize)
        return std::nullopt;
    const qint64 size = qFromBigEndian<quint32>(buffer.constData());
    tooLarge = size > SingleInstance::maxMessageSize;
    if (tooLarge || buffer.size() < headerSize + size)
        return std::nullopt;
    QByteArray message = buffer.mid(headerSize, size);
    buffer.remove(0, headerSize + size);
    return message;
}

// The socket lies in a folder only the user can enter; the peer's user is checked all the same.
bool peerIsThisUser(const QLocalSocket* socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

// A lock left by a process that died names a process id which may have come to this process
// since: Qt takes it for a live owner, and no instance would ever answer.
bool namesThisProcess(const QLockFile& lock)
{
    qint64 pid = 0;
    return lock.getLockInfo(&pid, nullptr, nullptr) && pid == getpid();
}

} // namespace

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent)
    , m_directory(directory)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultDirectory() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

QString SingleInstance::socketPath() const { return QDir(m_directory).filePath(QStringLiteral("quorvel.socket")); }

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    QDir().mkpath(m_directory);
    m_lock = std::make_unique<QLockFile>(QDir(m_directory).filePath(QStringLiteral("quorvel.lock")));
    // Only a dead owner makes a lock stale, never its age: the first instance runs for days.
    m_lock->setStaleLockTime(0);
    while (true) {
        if (m_lock->tryLock(0)) {
            QLocalServer::removeServer(socketPath());
            return Role::primary;
        }
        m_socket = std::make_unique<QLocalSocket>();
        m_socket->connectToServer(socketPath());
        if (m_socket->waitForConnected(100))
            return Role::secondary;
        m_socket.reset();
        if (namesThisProcess(*m_lock) && m_lock->removeStaleLockFile())
            continue;
        if (deadline.hasExpired())
            return Role::unanswered;
        // The other start may be about to listen, or about to give up its lock.
        if (m_lock->tryLock(50)) {
            QLocalServer::removeServer(socketPath());
            return Role::primary;
        }
    }
}

std::optional<QByteArray> SingleInstance::forward(const QByteArray& request, std::chrono::milliseconds patience)
{
    if (!m_socket || request.size() > maxMessageSize)
        return std::nullopt;
    const QDeadlineTimer deadline(patience);
    m_socket->write(frame(request));
    QByteArray buffer;
    bool tooLarge = false;
    while (m_socket->state() == QLocalSocket::ConnectedState || m_socket->bytesAvailable() > 0) {
        if (m_socket->bytesToWrite() > 0)
            m_socket->waitForBytesWritten(int(deadline.remainingTime()));
        buffer += m_socket->readAll();
        if (auto answer = takeFrame(buffer, tooLarge))
            return answer;
        if (tooLarge || deadline.hasExpired() || !m_socket->waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    buffer += m_socket->readAll();
    return takeFrame(buffer, tooLarge);
}

bool SingleInstance::listen(Handler handler)
{
    m_handler = std::move(handler);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket)) {
        socket->abort();
        return;
    }
    // A client that never finishes its request does not keep its connection.
    Platform::mainScheduler().postAfter(clientPatience, [socket = QPointer<QLocalSocket>(socket)] {
        if (socket)
            socket->abort();
    });
    auto buffer = std::make_shared<QByteArray>();
    auto reading = std::make_shared<QMetaObject::Connection>();
    *reading = connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, reading] {
        *buffer += socket->readAll();
        bool tooLarge = false;
        const auto request = takeFrame(*buffer, tooLarge);
        if (tooLarge) {
            socket->abort();
            return;
        }
        if (!request)
            return;
        // One request per connection: whatever else the client sends is not read.
        disconnect(*reading);
        auto* answer = new QFutureWatcher<QByteArray>(socket);
        connect(answer, &QFutureWatcherBase::finished, socket, [socket, answer] {
            if (answer->future().resultCount() > 0)
                socket->write(frame(answer->result()));
            socket->disconnectFromServer();
        });
        answer->setFuture(m_handler(*request));
    });
}
