#pragma once

#include <QString>
#include <stdexcept>

// A failed exchange with the model hub, or a download that did not check out.
class HubError : public std::runtime_error {
public:
    // transport: the hub could not be reached; http: it answered with an error; content: its
    // answer or a downloaded file did not check out; storage: a file could not be written;
    // stopped: the request that wanted the files was stopped. A transport error says what the user
    // can do about it.
    enum class Kind { transport, http, content, storage, stopped };

    // `httpStatus`: the hub's answer, with Kind::http.
    HubError(Kind kind, const QString& message, int httpStatus = 0);
    Kind kind() const { return m_kind; }
    int httpStatus() const { return m_httpStatus; }
    // Whether the same request may succeed a little later: the network or the hub's servers
    // failed, not the request or this computer.
    bool mayPassOnRetry() const;

private:
    Kind m_kind;
    int m_httpStatus;
};
