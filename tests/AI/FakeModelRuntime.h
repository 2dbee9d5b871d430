#pragma once

#include "Runtime/LanguageModelContainer.h"
#include "Runtime/ModelFactory.h"
#include "Runtime/ModelRuntime.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <QPromise>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A model that records what it is given and answers with a scripted reply.
class FakeModelContainer : public LanguageModelContainer {
public:
    FakeModelContainer(ModelConfiguration configuration, bool acceptsImages);
    ~FakeModelContainer() override;

    const ModelConfiguration& configuration() const override { return m_configuration; }
    bool acceptsImages() const override { return m_acceptsImages; }
    QString respond(const ChatRequest& request) override;

    QList<ChatRequest> requests() const;
    QThread* respondThread() const;
    void setReply(const QString& reply);
    void setFailure(const QString& message);
    // Called from the destructor, on the thread that drops the last reference.
    void setOnDestroyed(std::function<void()> onDestroyed);

private:
    std::function<void()> m_onDestroyed;
    ModelConfiguration m_configuration;
    bool m_acceptsImages;
    mutable QMutex m_mutex;
    QList<ChatRequest> m_requests;
    QThread* m_respondThread = nullptr;
    QString m_reply;
    std::optional<QString> m_failure;
};

// A factory that records each load and hands out fake containers, or fails when told to.
class FakeModelFactory : public ModelFactory {
public:
    explicit FakeModelFactory(bool visionLanguage);

    QCoro::Task<std::shared_ptr<LanguageModelContainer>> load(
        HubClient hub, ModelConfiguration configuration, ProgressHandler progress, std::shared_ptr<CancelHandle> cancel) override;

    QList<ModelConfiguration> loads() const;
    QThread* loadThread() const;
    std::shared_ptr<FakeModelContainer> lastContainer() const;
    // Drops the factory's own reference to the last container.
    void forgetLastContainer();
    // The next load reports this progress and then fails with the message.
    void failNextLoad(const QString& message);
    // Loads wait (on the loading thread's event loop) until released.
    void holdLoads();
    void releaseLoads();
    // Loads fetch the model's files with the hub client they are given, as the real factory does.
    void downloadThroughHub();

private:
    bool m_visionLanguage;
    mutable QMutex m_mutex;
    QList<ModelConfiguration> m_loads;
    QThread* m_loadThread = nullptr;
    std::shared_ptr<FakeModelContainer> m_lastContainer;
    std::optional<QString> m_failure;
    bool m_holding = false;
    bool m_downloads = false;
    std::optional<QPromise<void>> m_gate; // held loads wait for its future
};

// The runtime of the tests: two fake factories and a record of the buffer-cache calls.
class FakeModelRuntime : public ModelRuntime {
public:
    ModelFactory& textFactory() override { return text; }
    ModelFactory& visionLanguageFactory() override { return visionLanguage; }
    // The client at "/nonexistent", unless `hub` names one.
    HubClient hubClient() override;
    void setCacheLimit(qint64 bytes) override;
    void clearCache() override;

    std::vector<qint64> cacheLimits() const;
    int clearCount() const;

    FakeModelFactory text { false };
    FakeModelFactory visionLanguage { true };
    std::optional<HubClient> hub;

private:
    mutable QMutex m_mutex;
    std::vector<qint64> m_cacheLimits;
    int m_clearCount = 0;
};
