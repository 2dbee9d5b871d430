/*
 * Holds what is common to every platform: the search for a sheet, the answers given where a
 * platform overrides nothing, and the mouse-up monitors. Local and global monitors share one list
 * and one token counter, and the platform's global watch is started before the first global entry
 * and stopped after the last one goes. Handlers run through runMouseUpMonitors, which picks one of
 * the two kinds.
 */
#include "WindowSystem.h"

#include <QWindow>

#include <algorithm>

QWindow* WindowSystem::attachedSheet(QWindow* window) const
{
    if (!window)
        return nullptr;
    for (QWindow* candidate : windows()) {
        if (candidate != window && parentWindow(candidate) == window && isVisible(candidate)
            && candidate->modality() == Qt::WindowModal)
            return candidate;
    }
    return nullptr;
}

bool WindowSystem::passKeyboard(QWindow*) { return false; }

std::optional<bool> WindowSystem::isManaged(quintptr) const { return std::nullopt; }

std::optional<quint32> WindowSystem::managedWindowsChangedAt() const { return std::nullopt; }

std::optional<quint32> WindowSystem::keyboardMovedAt() const { return std::nullopt; }

std::optional<WindowSystem::MonitorToken> WindowSystem::addLocalMouseUpMonitor(std::function<void()> handler)
{
    m_monitors.push_back({ m_nextToken, false, std::move(handler) });
    return m_nextToken++;
}

std::optional<WindowSystem::MonitorToken> WindowSystem::addGlobalMouseUpMonitor(std::function<void()> handler)
{
    // Started before the entry is added, so a refusal leaves the list unchanged and uses no token.
    if (!hasGlobalMonitor() && !startGlobalMouseUpWatch())
        return std::nullopt;
    m_monitors.push_back({ m_nextToken, true, std::move(handler) });
    return m_nextToken++;
}

void WindowSystem::removeMonitor(MonitorToken token)
{
    // Read before the erase, so removing a local or unknown token never stops the watch.
    const bool hadGlobal = hasGlobalMonitor();
    std::erase_if(m_monitors, [token](const Monitor& monitor) { return monitor.token == token; });
    if (hadGlobal && !hasGlobalMonitor())
        stopGlobalMouseUpWatch();
}

void WindowSystem::runMouseUpMonitors(bool global)
{
    // A handler may remove monitors, its own included.
    std::vector<MonitorToken> tokens;
    for (const Monitor& monitor : m_monitors) {
        if (monitor.global == global)
            tokens.push_back(monitor.token);
    }
    // Looked up again by token: a monitor removed by an earlier handler is skipped, and one added
    // meanwhile waits for the next mouse-up.
    for (MonitorToken token : tokens) {
        const auto it = std::find_if(m_monitors.begin(), m_monitors.end(),
                                     [token](const Monitor& monitor) { return monitor.token == token; });
        if (it != m_monitors.end()) {
            // A copy, since a handler removing its own monitor would destroy the stored function
            // while it runs.
            const auto handler = it->handler;
            handler();
        }
    }
}

bool WindowSystem::hasGlobalMonitor() const
{
    return std::any_of(m_monitors.begin(), m_monitors.end(), [](const Monitor& monitor) { return monitor.global; });
}
