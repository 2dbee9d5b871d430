#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// The Stop of one request, seen by the work it started on whatever thread that work runs: a flag
// that loops poll, and the aborts of transfers under way, each run on the thread of its object.
class CancelHandle {
public:
    // Keeps one abort registered while it lives. Dropping it before the object it names is
    // destroyed is what makes a late cancel safe.
    class Registration {
    public:
        Registration() = default;
        Registration(std::shared_ptr<CancelHandle> handle, quint64 id);
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&&) = delete;
        Registration(const Registration&) = delete;
        ~Registration();

    private:
        std::shared_ptr<CancelHandle> m_handle;
        quint64 m_id = 0;
    };

    // Any thread; only the first call does anything.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    // Runs `abort` on `context`'s thread once `handle` is cancelled, or on the next turn when it
    // already is. A null handle registers nothing.
    [[nodiscard]] static Registration watch(const std::shared_ptr<CancelHandle>& handle, QObject* context,
                                            std::function<void()> abort);

    static bool isCancelled(const std::shared_ptr<CancelHandle>& handle) { return handle && handle->isCancelled(); }

private:
    struct Abort {
        QObject* context;
        std::function<void()> run;
    };
    void remove(quint64 id);
    static void post(const Abort& abort);

    std::atomic_bool m_cancelled { false };
    std::mutex m_mutex;
    quint64 m_nextId = 0;
    std::map<quint64, Abort> m_aborts;
};
