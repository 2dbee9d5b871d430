#pragma once

#include <QHash>
#include <QObject>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/WindowSystem.h"

class PanelHost;
class Scheduler;
class QWindow;

// Places the main panel beside the pointer, keeps the detail panel docked against it, and
// re-docks the other panel when the user lets go of a dragged one. Frame changes made here are
// told apart from the user's: each one counts for 0.03 s, and a move or resize to the frame the
// program set last (the window manager confirms them later) is never taken for a drag. Where the
// compositor places windows itself, nothing is placed or docked. Main thread only.
class PanelDocking : public QObject {
    Q_OBJECT
public:
    enum class PanelMoveSource { main, detail };
    static constexpr std::chrono::milliseconds panelMoveCompletionDelay { 30 };

    PanelDocking(WindowSystem& windows, Scheduler& scheduler, PanelHost& host, std::function<bool()> detailPanelNeeded);
    ~PanelDocking() override;

    void positionPanels(QWindow* mainPanel);
    void dockDetailPanel();
    void dockMainPanelToDetail();

    // A user drag of a panel is under way (from its first move to 0.03 s after the mouse-up).
    bool isTrackingMove() const { return m_trackedPanelMoveSource.has_value(); }
    std::optional<PanelMoveSource> panelMoveSource(QWindow* window) const;

private:
    void handlePanelMouseDown(QWindow* window);
    void handlePanelMouseUp(QWindow* window);
    void handleWindowDidMove(QWindow* window);
    void handleWindowDidResize(QWindow* window);
    bool isProgramChange(QWindow* window, bool moved) const;
    void beginPanelMoveTracking(PanelMoveSource source);
    void finishPanelMoveTracking();
    void completePanelMove(PanelMoveSource source);
    void removeMonitors();
    void changeFrame(QWindow* window, const QRectF& frame);
    void endProgrammaticFrameChange();
    std::optional<ScreenGeometry> screenOf(QWindow* window) const;

    WindowSystem& m_windows;
    Scheduler& m_scheduler;
    PanelHost& m_host;
    std::function<bool()> m_detailPanelNeeded;

    std::optional<PanelMoveSource> m_activePanelMouseDownSource;
    std::optional<PanelMoveSource> m_trackedPanelMoveSource;
    std::vector<WindowSystem::MonitorToken> m_panelMoveMouseUpMonitors;
    int m_programmaticPanelFrameChangeCount = 0;
    QHash<QWindow*, QRectF> m_lastProgramFrames;
};
