/*
 * Runs two rounds of a stalled and then cancelled request, the second only when the first
 * succeeded.
 */
#include "SettleHttpThread.h"

#include "AI/NetworkError.h"
#include "AI/ProviderHttp.h"
#include "AwaitTask.h"
#include "TestHttpServer.h"

namespace {

bool holdAndCancelOneRequest()
{
    TestHttpServer server;
    server.enqueue(TestHttpServer::Reply::stalled());
    const auto cancel = std::make_shared<CancelHandle>();
    QCoro::Task<ProviderHttp::Response> held = ProviderHttp::send("GET", server.url(), {}, {}, cancel);
    const bool arrived = server.waitForRequests(1);
    cancel->cancel();
    // Arrival is checked first because constFirst() needs a non-empty list.
    const bool closed = arrived && server.waitForConnectionClosed(server.requests().constFirst().connection);
    try {
        // Awaited after a time-out too, and a NetworkError from the cancelled request is expected.
        awaitTask(std::move(held));
    } catch (const NetworkError&) {
    }
    return closed;
}

} // namespace

bool settleHttpThread()
{
    return holdAndCancelOneRequest() && holdAndCancelOneRequest();
}
