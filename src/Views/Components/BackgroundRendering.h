#pragma once

#include "Platform/Platform.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent>
#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The rendering of another program's rich text for a view, made on the utility pool as the
// history rows' previews are: Qt's readers may take long on what a copy holds, and the GUI thread
// must not wait for them. One request at a time for its owner: a newer request leaves an older
// one's result unused, and one still queued then does not run at all. Main thread only.
class BackgroundRendering {
public:
    explicit BackgroundRendering(QObject* owner);

    // Runs `work` on the utility pool and hands its result to `done` on the main thread, unless
    // the owner went or another request or a cancel() came first.
    template <typename Work, typename Done>
    void start(Work work, Done done)
    {
        using Result = std::invoke_result_t<Work>;
        const quint64 request = ++*m_latest;
        auto* watcher = new QFutureWatcher<std::optional<Result>>(m_owner);
        QObject::connect(watcher, &QFutureWatcherBase::finished, m_owner,
                         [watcher, request, latest = m_latest, done = std::move(done)] {
                             watcher->deleteLater();
                             const QFuture<std::optional<Result>> future = watcher->future();
                             if (*latest == request && future.resultCount() > 0 && future.result())
                                 done(*future.result());
                         });
        watcher->setFuture(QtConcurrent::run(&Platform::utilityPool(), [work = std::move(work), request, latest = m_latest]() -> std::optional<Result> {
            if (*latest != request)
                return std::nullopt;
            return work();
        }));
    }
    // The request under way, if any, hands over nothing.
    void cancel() { ++*m_latest; }

private:
    QObject* m_owner;
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
};
