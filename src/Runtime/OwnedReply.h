#pragma once

#include <QNetworkReply>

#include <memory>

// A network reply that is let go on a later turn, never at once: when its user is done, calls may
// still be queued to it (an abort, its own time-out, the resume of the coroutine that waited on
// it), and the code that lets it go may itself run inside one of its signals.
struct DeleteReplyLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using OwnedReply = std::unique_ptr<QNetworkReply, DeleteReplyLater>;
