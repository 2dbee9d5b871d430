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

    HubError(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
