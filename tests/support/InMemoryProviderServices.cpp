/*
 * Scripts a provider's answers with promises: a held question is a started QPromise whose future
 * the coroutine awaits, and a later call from the test finishes it. Rewrites and downloads pack
 * their arguments into a `Call` and meet in `respond`, which records it and then throws, answers
 * or holds. Held rewrites and model lists are ended one at a time by number, while key checks and
 * model sizes are released together and looked up only then. Destroying the object ends whatever
 * still waits.
 */
#include "InMemoryProviderServices.h"

#include "AI/NetworkError.h"

#include <QCoroFuture>

namespace {

// Ends a promise with the error of a cancelled network request. Finished ones are skipped, so the
// destructor can walk over answered and waiting promises alike.
template<typename T>
void cancelIfHeld(QPromise<T>& promise)
{
    if (promise.future().isFinished())
        return;
    promise.setException(std::make_exception_ptr(NetworkError(QNetworkReply::OperationCanceledError)));
    promise.finish();
}

} // namespace

// Key checks and sizes get their ordinary answers here, not an error; `configured` and
// `remoteSizes` still exist while the destructor's body runs.
InMemoryProviderServices::~InMemoryProviderServices()
{
    for (const auto& promise : m_held)
        cancelIfHeld(*promise);
    for (const ListCall& call : listCalls) {
        if (call.held)
            cancelIfHeld(*call.held);
    }
    releaseKeyChecks();
    releaseRemoteSizes();
}

QCoro::Task<TransformResult> InMemoryProviderServices::transformText(AppSettings::CustomProvider vendor, QString targetText,
                                                                     QString instruction, ProviderContextItems contextItems,
                                                                     std::shared_ptr<CancelHandle> cancel)
{
    return respond({ vendor, std::move(targetText), std::move(instruction), std::move(contextItems), {}, std::move(cancel), {} });
}

QCoro::Task<TransformResult> InMemoryProviderServices::transformTextLocally(QString targetText, QString instruction,
                                                                            ProviderContextItems contextItems,
                                                                            LocalHandlers handlers,
                                                                            std::shared_ptr<CancelHandle> cancel)
{
    return respond({ std::nullopt, std::move(targetText), std::move(instruction), std::move(contextItems), std::move(handlers),
                     std::move(cancel), {} });
}

QCoro::Task<> InMemoryProviderServices::downloadModel(QString modelId, LocalHandlers handlers, std::shared_ptr<CancelHandle> cancel)
{
    // Named, not a temporary in the co_await: g++ 12 would destroy that one twice.
    Call call { std::nullopt, {}, {}, {}, std::move(handlers), std::move(cancel), std::move(modelId) };
    // The result is dropped: a download tells its caller only that it ended, or throws what
    // `respond` throws.
    co_await respond(std::move(call));
}

QCoro::Task<TransformResult> InMemoryProviderServices::respond(Call call)
{
    // Recorded before the outcome is chosen, so a call that fails or answers at once is in `calls`
    // too. With both immediate members set, the error wins.
    calls.push_back(std::move(call));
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

// `call` counts held calls from 0 and is no position in `calls`: if the first call was answered at
// once and the second held, `answer(0, result)` ends the second. Ended promises keep their place,
// so the numbers of later ones do not shift.
void InMemoryProviderServices::answer(int call, const TransformResult& result)
{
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

bool InMemoryProviderServices::isKeyed(AppSettings::CustomProvider vendor) const
{
    const auto found = configured.find(vendor);
    return found != configured.end() && found->second;
}

QCoro::Task<bool> InMemoryProviderServices::isConfigured(AppSettings::CustomProvider vendor)
{
    if (!holdKeyChecks)
        co_return isKeyed(vendor);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // The vendor is kept beside the promise because the answer is looked up on release, not now.
    m_heldKeyChecks.emplace_back(vendor, promise);
    QFuture<bool> future = promise->future();
    co_return co_await future;
}

void InMemoryProviderServices::releaseKeyChecks()
{
    // The list is emptied before the first promise finishes, so a check that starts in response
    // waits for the next release and cannot disturb this loop.
    for (const auto& [vendor, promise] : std::exchange(m_heldKeyChecks, {})) {
        promise->addResult(isKeyed(vendor));
        promise->finish();
    }
}

QCoro::Task<QStringList> InMemoryProviderServices::fetchAvailableModels(AppSettings::CustomProvider vendor, bool showAll)
{
    if (!holdModelLists) {
        listCalls.push_back({ vendor, showAll, nullptr });
        // A vendor without a list gets an empty one.
        co_return modelLists[vendor];
    }
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    listCalls.push_back({ vendor, showAll, promise });
    QFuture<QStringList> future = promise->future();
    co_return co_await future;
}

// Unlike in `answer`, `call` is a position in `listCalls`, which also counts lists answered at
// once. It must name a held one, as the others have no promise.
void InMemoryProviderServices::answerModelList(int call, const QStringList& models)
{
    QPromise<QStringList>& promise = *listCalls.at(std::size_t(call)).held;
    promise.addResult(models);
    promise.finish();
}

void InMemoryProviderServices::failModelList(int call, std::exception_ptr error)
{
    QPromise<QStringList>& promise = *listCalls.at(std::size_t(call)).held;
    promise.setException(error);
    promise.finish();
}

QCoro::Task<std::optional<qint64>> InMemoryProviderServices::remoteModelSize(QString modelId)
{
    if (!holdRemoteSizes) {
        const auto size = remoteSizes.constFind(modelId);
        // An unlisted model gives no size, which differs from a listed size of 0.
        co_return size == remoteSizes.constEnd() ? std::nullopt : std::optional<qint64>(*size);
    }
    auto promise = std::make_shared<QPromise<std::optional<qint64>>>();
    promise->start();
    m_heldRemoteSizes.emplace_back(modelId, promise);
    QFuture<std::optional<qint64>> future = promise->future();
    co_return co_await future;
}

void InMemoryProviderServices::releaseRemoteSizes()
{
    for (const auto& [modelId, promise] : std::exchange(m_heldRemoteSizes, {})) {
        const auto size = remoteSizes.constFind(modelId);
        promise->addResult(size == remoteSizes.constEnd() ? std::nullopt : std::optional<qint64>(*size));
        promise->finish();
    }
}
