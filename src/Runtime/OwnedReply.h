#pragma once

#include "CancelHandle.h"

#include <QNetworkReply>
#include <QPointer>

#include <memory>

// A network reply that is let go on a later turn, never at once: when its user is done, calls may
// still be queued to it (an abort, its own time-out, the resume of the coroutine that waited on
// it), and the code that lets it go may itself run inside one of its signals.
struct DeleteReplyLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using OwnedReply = std::unique_ptr<QNetworkReply, DeleteReplyLater>;

// Aborts `reply` once `cancel` is cancelled, for as long as the registration lives. The abort runs
// on a later turn, by when the reply may already be let go: then it does nothing.
[[nodiscard]] inline CancelHandle::Registration abortOnCancel(const std::shared_ptr<CancelHandle>& cancel, QNetworkReply* reply)
{
    return CancelHandle::watch(cancel, reply, [guarded = QPointer(reply)] {
        if (guarded)
            guarded->abort();
    });
}
