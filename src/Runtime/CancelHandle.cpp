#include "CancelHandle.h"

CancelHandle::Registration::Registration(std::shared_ptr<CancelHandle> handle, quint64 id)
    : m_handle(std::move(handle))
    , m_id(id)
{
}

CancelHandle::Registration::Registration(Registration&& other) noexcept
    : m_handle(std::move(other.m_handle))
    , m_id(other.m_id)
{
}

CancelHandle::Registration::~Registration()
{
    if (m_handle)
        m_handle->remove(m_id);
}

void CancelHandle::cancel()
{
    const std::lock_guard lock(m_mutex);
    if (m_cancelled.exchange(true))
        return;
    for (const auto& [id, abort] : m_aborts)
        post(abort);
}

CancelHandle::Registration CancelHandle::watch(const std::shared_ptr<CancelHandle>& handle, QObject* context,
                                               std::function<void()> abort)
{
    if (!handle)
        return {};
    const std::lock_guard lock(handle->m_mutex);
    const quint64 id = ++handle->m_nextId;
    handle->m_aborts.emplace(id, Abort { context, std::move(abort) });
    if (handle->m_cancelled)
        post(handle->m_aborts.at(id));
    return Registration(handle, id);
}

void CancelHandle::remove(quint64 id)
{
    const std::lock_guard lock(m_mutex);
    m_aborts.erase(id);
}

// Queued even on the context's own thread: the abort never runs inside the caller's stack. The
// registration is dropped before its object dies, and Qt discards events posted to a dead object.
void CancelHandle::post(const Abort& abort)
{
    QMetaObject::invokeMethod(abort.context, abort.run, Qt::QueuedConnection);
}
