/*
 * Scripted model, factory and runtime for tests, which record the calls they get. Each class keeps
 * its records and script behind its own mutex, so a test can set up and inspect them while another
 * thread loads or responds. A load passes the scripted failure, the download, the hold and the
 * stop check in that order, and then makes a container.
 */
#include "FakeModelRuntime.h"

#include <QCoro/QCoroFuture>
#include <stdexcept>

FakeModelContainer::FakeModelContainer(ModelConfiguration configuration, bool acceptsImages)
    : m_configuration(std::move(configuration))
    , m_acceptsImages(acceptsImages)
    , m_reply(QStringLiteral("reply"))
{
}

FakeModelContainer::~FakeModelContainer()
{
    // The factory shares ownership of its latest container, so this waits until that reference is
    // gone too.
    if (m_onDestroyed)
        m_onDestroyed();
}

void FakeModelContainer::setOnDestroyed(std::function<void()> onDestroyed)
{
    QMutexLocker lock(&m_mutex);
    m_onDestroyed = std::move(onDestroyed);
}

QString FakeModelContainer::respond(const ChatRequest& request)
{
    QMutexLocker lock(&m_mutex);
    // Recorded before the failure check, so requests() also lists calls that threw. The failure
    // stays set and fails later calls as well.
    m_requests.append(request);
    m_respondThread = QThread::currentThread();
    if (m_failure)
        throw std::runtime_error(m_failure->toStdString());
    return m_reply;
}

QList<ChatRequest> FakeModelContainer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QThread* FakeModelContainer::respondThread() const
{
    QMutexLocker lock(&m_mutex);
    return m_respondThread;
}

void FakeModelContainer::setReply(const QString& reply)
{
    QMutexLocker lock(&m_mutex);
    m_reply = reply;
}

void FakeModelContainer::setFailure(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    m_failure = message;
}

FakeModelFactory::FakeModelFactory(bool visionLanguage)
    : m_visionLanguage(visionLanguage)
{
}

QCoro::Task<std::shared_ptr<LanguageModelContainer>> FakeModelFactory::load(
    HubClient hub, ModelConfiguration configuration, ProgressHandler progress, std::shared_ptr<CancelHandle> cancel)
{
    QMutexLocker lock(&m_mutex);
    m_loads.append(configuration);
    m_loadThread = QThread::currentThread();
    // Taking the message out makes one load fail and lets the following one through.
    if (std::optional<QString> failure = std::exchange(m_failure, std::nullopt)) {
        // The mutex is not recursive: a progress handler that asks the factory for something would
        // deadlock if it were still held.
        lock.unlock();
        progress({ 1, 2 });
        throw std::runtime_error(failure->toStdString());
    }
    if (m_downloads) {
        // Released while suspended, or other calls to the factory would block until the download
        // ended.
        lock.unlock();
        co_await hub.snapshot(configuration.id, configuration.revision, progress, {}, cancel);
        lock.relock();
    }
    if (m_holding) {
        // The first held load makes the gate and later ones share it, so one release frees them
        // all.
        if (!m_gate) {
            m_gate.emplace();
            m_gate->start();
        }
        // The future is taken under the lock because releaseLoads() destroys the promise; the
        // future itself outlives it.
        const QFuture<void> released = m_gate->future();
        lock.unlock();
        co_await released;
        lock.relock();
    }
    // A real download stops where it is when its request is stopped.
    if (CancelHandle::isCancelled(cancel))
        throw std::runtime_error("stopped");
    m_lastContainer = std::make_shared<FakeModelContainer>(configuration, m_visionLanguage);
    co_return std::shared_ptr<LanguageModelContainer>(m_lastContainer);
}

void FakeModelFactory::holdLoads()
{
    QMutexLocker lock(&m_mutex);
    m_holding = true;
}

void FakeModelFactory::downloadThroughHub()
{
    QMutexLocker lock(&m_mutex);
    m_downloads = true;
}

void FakeModelFactory::releaseLoads()
{
    QMutexLocker lock(&m_mutex);
    m_holding = false;
    if (m_gate) {
        // A finished promise cannot be waited on again, so it is dropped and the next hold gets a
        // new one.
        m_gate->finish();
        m_gate.reset();
    }
}

QList<ModelConfiguration> FakeModelFactory::loads() const
{
    // Failed and stopped loads are listed too, as a load is recorded on entry.
    QMutexLocker lock(&m_mutex);
    return m_loads;
}

QThread* FakeModelFactory::loadThread() const
{
    QMutexLocker lock(&m_mutex);
    return m_loadThread;
}

std::shared_ptr<FakeModelContainer> FakeModelFactory::lastContainer() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastContainer;
}

void FakeModelFactory::forgetLastContainer()
{
    QMutexLocker lock(&m_mutex);
    // If this was the last reference, the container's destruction callback runs here with the
    // mutex held, so it must not call this factory.
    m_lastContainer.reset();
}

void FakeModelFactory::failNextLoad(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    m_failure = message;
}

HubClient FakeModelRuntime::hubClient() { return hub.value_or(HubClient(QStringLiteral("/nonexistent"))); }

void FakeModelRuntime::setCacheLimit(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_cacheLimits.push_back(bytes);
}

void FakeModelRuntime::clearCache()
{
    QMutexLocker lock(&m_mutex);
    ++m_clearCount;
}

std::vector<qint64> FakeModelRuntime::cacheLimits() const
{
    QMutexLocker lock(&m_mutex);
    return m_cacheLimits;
}

int FakeModelRuntime::clearCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_clearCount;
}
