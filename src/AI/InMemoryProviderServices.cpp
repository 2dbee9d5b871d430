/*
 * Stands in for the real providers with answers set from outside. Both transform methods pack
 * their arguments into a Call for respond(), which records it and then throws, answers or suspends
 * on a promise kept in m_held. answer() and fail() end such a promise by its index, which lets the
 * suspended coroutine go on. The remaining queries read the public maps.
 */
#include "InMemoryProviderServices.h"

#include "NetworkError.h"

#include <QCoroFuture>

InMemoryProviderServices::~InMemoryProviderServices()
{
    for (const auto& promise : m_held) {
        // Promises that answer() or fail() ended already are left alone. The coroutines resumed by
        // this touch no member after their co_await.
        if (!promise->future().isFinished()) {
            promise->setException(std::make_exception_ptr(NetworkError(QNetworkReply::OperationCanceledError)));
            promise->finish();
        }
    }
}

QCoro::Task<TransformResult> InMemoryProviderServices::transformText(AppSettings::CustomProvider vendor, QString targetText,
                                                                     QString instruction, ProviderContextItems contextItems,
                                                                     std::shared_ptr<CancelHandle> cancel)
{
    return respond({ vendor, std::move(targetText), std::move(instruction), std::move(contextItems), {}, std::move(cancel) });
}

QCoro::Task<TransformResult> InMemoryProviderServices::transformTextLocally(QString targetText, QString instruction,
                                                                            ProviderContextItems contextItems,
                                                                            LocalHandlers handlers,
                                                                            std::shared_ptr<CancelHandle> cancel)
{
    return respond({ std::nullopt, std::move(targetText), std::move(instruction), std::move(contextItems), std::move(handlers),
                     std::move(cancel) });
}

QCoro::Task<TransformResult> InMemoryProviderServices::respond(Call call)
{
    calls.push_back(std::move(call));
    // The call is recorded first, so failing ones show up in `calls` too. An error wins over an
    // answer when both are set.
    if (immediateError)
        std::rethrow_exception(immediateError);
    if (immediateAnswer)
        co_return *immediateAnswer;
    auto promise = std::make_shared<QPromise<TransformResult>>();
    promise->start();
    m_held.push_back(promise);
    QFuture<TransformResult> future = promise->future();
    co_return co_await future;
}

void InMemoryProviderServices::answer(int call, const TransformResult& result)
{
    // The index counts held calls only: after one immediate call and one held, `calls` has two
    // entries and the held one is 0. Ended promises stay in the list, so indexes do not shift;
    // at() throws for one out of range.
    auto& promise = m_held.at(std::size_t(call));
    promise->addResult(result);
    promise->finish();
}

void InMemoryProviderServices::fail(int call, std::exception_ptr error)
{
    auto& promise = m_held.at(std::size_t(call));
    promise->setException(error);
    promise->finish();
}

int InMemoryProviderServices::heldCount() const { return int(m_held.size()); }

QCoro::Task<bool> InMemoryProviderServices::isConfigured(AppSettings::CustomProvider vendor)
{
    // A vendor without an entry counts as not configured, and looking it up adds none.
    const auto found = configured.find(vendor);
    co_return found != configured.end() && found->second;
}

QCoro::Task<std::optional<qint64>> InMemoryProviderServices::remoteModelSize(QString modelId)
{
    const auto size = remoteSizes.constFind(modelId);
    co_return size == remoteSizes.constEnd() ? std::nullopt : std::optional<qint64>(*size);
}
