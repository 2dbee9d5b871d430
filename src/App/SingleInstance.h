#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One Quorvel per user session. The first start holds a lock file and answers on a local socket
// beside it, in the user's runtime folder; a later start connects, hands its request over and
// waits for the answer. The lock of a process that died is taken over, and the socket it left
// behind is replaced. Requests and answers are byte strings of at most `maxMessageSize`.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary, // this process holds the lock
        secondary, // connected to the running instance
        unanswered, // another process holds the lock but did not answer in time
    };

    explicit SingleInstance(const QString& directory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Blocks at most `patience`; needs no application object.
    Role claim(std::chrono::milliseconds patience);

    // Secondary: sends the request and waits for the answer; none when none came in time.
    std::optional<QByteArray> forward(const QByteArray& request, std::chrono::milliseconds patience);

    // Primary: answers later starts from the event loop, each connection's first request with the
    // answer the handler's future gives (so a large request can be read on a worker). False when
    // the socket could not be opened.
    using Handler = std::function<QFuture<QByteArray>(const QByteArray& request)>;
    bool listen(Handler handler);

    QString socketPath() const;
    // The user's runtime folder ($XDG_RUNTIME_DIR).
    static QString defaultDirectory();

    static constexpr qint64 maxMessageSize = qint64(64) * 1024 * 1024;

private:
    void serve(QLocalSocket* socket);

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalSocket> m_socket;
    QLocalServer* m_server = nullptr;
    Handler m_handler;
};
