/*
 * Moves the two panels as a pair: it works out target frames with `PanelGeometry` and applies them
 * through `changeFrame`. Window signals come back for the program's own changes as well as the
 * user's, so the handlers filter them before acting. A user's move starts tracking, the mouse-up
 * ends it, and after a short delay the panel that was not dragged is docked to the other. The
 * tracked source, the count of recent changes and the last frames set are the state these steps
 * share.
 */
#include "PanelDocking.h"

#include "PanelGeometry.h"
#include "PanelHost.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <QWindow>

PanelDocking::PanelDocking(WindowSystem& windows, Scheduler& scheduler, PanelHost& host,
                           std::function<bool()> detailPanelNeeded)
    : m_windows(windows)
    , m_scheduler(scheduler)
    , m_host(host)
    , m_detailPanelNeeded(std::move(detailPanelNeeded))
{
    connect(&windows, &WindowSystem::leftMouseDown, this, &PanelDocking::handlePanelMouseDown);
    connect(&windows, &WindowSystem::leftMouseUp, this, &PanelDocking::handlePanelMouseUp);
    connect(&windows, &WindowSystem::windowMoved, this, &PanelDocking::handleWindowDidMove);
    connect(&windows, &WindowSystem::windowResized, this, &PanelDocking::handleWindowDidResize);
}

PanelDocking::~PanelDocking() { removeMonitors(); }

std::optional<PanelDocking::PanelMoveSource> PanelDocking::panelMoveSource(QWindow* window) const
{
    if (!window)
        return std::nullopt;
    if (window == m_host.mainPanelWindow())
        return PanelMoveSource::main;
    if (window == m_host.detailPanelWindow())
        return PanelMoveSource::detail;
    return std::nullopt;
}

void PanelDocking::positionPanels(QWindow* mainPanel)
{
    QWindow* detail = m_host.detailPanelWindow();
    // Before the detail panel has a window, an assumed width stands in, so the main panel is still
    // placed with room for it.
    const double detailWidth = detail ? m_windows.frame(detail).width() : PanelGeometry::assumedDetailWidth;
    const QSizeF size = m_windows.frame(mainPanel).size();
    const auto pointer = m_windows.pointerPosition();
    const auto origin = pointer ? PanelGeometry::mainPanelOrigin(*pointer, m_windows.screens(), size, detailWidth)
                                : PanelGeometry::centredMainPanelOrigin(m_windows.screens(), size, detailWidth);
    // There is no origin when the pointer is on none of the screens, or no screen is known; the
    // panel then stays where it is.
    if (origin)
        changeFrame(mainPanel, QRectF(*origin, size));
}

void PanelDocking::dockDetailPanel()
{
    QWindow* main = m_host.mainPanelWindow();
    QWindow* detail = m_host.detailPanelWindow();
    // A hidden detail panel is docked too when it is needed, so that it can appear in its place.
    if (!main || !detail || (!m_windows.isVisible(detail) && !m_detailPanelNeeded()))
        return;
    const QRectF mainFrame = m_windows.frame(main);
    QRectF detailFrame = m_windows.frame(detail);
    // The height is matched first, and in the local copy as well, since the docked frame below is
    // worked out from that size.
    if (detailFrame.height() != mainFrame.height()) {
        detailFrame.setHeight(mainFrame.height());
        changeFrame(detail, detailFrame);
    }
    const auto screen = screenOf(main);
    if (!screen)
        return;
    const QRectF docked = PanelGeometry::dockedDetailFrame(mainFrame, detailFrame.size(), screen->visibleFrame);
    if (PanelGeometry::isOffBy(detailFrame.x(), docked.x()) || PanelGeometry::isOffBy(detailFrame.y(), docked.y()))
        changeFrame(detail, docked);
}

void PanelDocking::dockMainPanelToDetail()
{
    QWindow* main = m_host.mainPanelWindow();
    QWindow* detail = m_host.detailPanelWindow();
    if (!main || !detail || !m_windows.isVisible(detail))
        return;
    auto screen = screenOf(detail);
    if (!screen)
        screen = screenOf(main);
    if (!screen)
        return;
    const QRectF mainFrame = m_windows.frame(main);
    const QRectF docked = PanelGeometry::dockedMainFrame(m_windows.frame(detail), mainFrame, screen->visibleFrame);
    // Compares the size as well as the position, because docking the main panel can also change
    // its height.
    if (PanelGeometry::isOffBy(mainFrame, docked))
        changeFrame(main, docked);
}

// The screen holding most of the window, else the primary screen.
std::optional<ScreenGeometry> PanelDocking::screenOf(QWindow* window) const
{
    const auto screens = m_windows.screens();
    if (const auto screen = PanelGeometry::screenOf(screens, m_windows.frame(window)))
        return screen;
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

void PanelDocking::handlePanelMouseDown(QWindow* window)
{
    // A press on another window leaves the remembered panel alone.
    if (const auto source = panelMoveSource(window))
        m_activePanelMouseDownSource = source;
}

void PanelDocking::handlePanelMouseUp(QWindow* window)
{
    const auto source = panelMoveSource(window);
    // Clears the press of a plain click. During a drag it is kept, and `finishPanelMoveTracking`
    // clears it instead.
    if (source && source == m_activePanelMouseDownSource && !m_trackedPanelMoveSource)
        m_activePanelMouseDownSource.reset();
}

void PanelDocking::handleWindowDidMove(QWindow* window)
{
    const auto source = panelMoveSource(window);
    // The count catches signals that come soon after a change made here; the comparison with the
    // last frame catches those that come after the count has run down.
    if (source && m_programmaticPanelFrameChangeCount < 1 && !isProgramChange(window, true))
        beginPanelMoveTracking(*source);
}

void PanelDocking::handleWindowDidResize(QWindow* window)
{
    // The null check matters: without a main panel, a null `window` would equal the host's null
    // answer.
    if (window && window == m_host.mainPanelWindow() && m_programmaticPanelFrameChangeCount < 1
        && !isProgramChange(window, false))
        dockDetailPanel();
}

// The window stands where the program put it last: a late confirmation, not the user.
bool PanelDocking::isProgramChange(QWindow* window, bool moved) const
{
    const auto last = m_lastProgramFrames.constFind(window);
    if (last == m_lastProgramFrames.constEnd())
        return false;
    const QRectF frame = m_windows.frame(window);
    // A move is judged by position alone and a resize by size alone. With x last set to 100, a
    // report of 100.3 is the program's, while 101 is the user's.
    if (moved)
        return !PanelGeometry::isOffBy(frame.x(), last->x()) && !PanelGeometry::isOffBy(frame.y(), last->y());
    return !PanelGeometry::isOffBy(frame.width(), last->width()) && !PanelGeometry::isOffBy(frame.height(), last->height());
}

void PanelDocking::beginPanelMoveTracking(PanelMoveSource source)
{
    // A drag reports many moves; only the first starts tracking.
    if (!m_panelMoveMouseUpMonitors.empty() || m_trackedPanelMoveSource)
        return;
    // The panel under the mouse press leads, even if the other one reports its move first.
    m_trackedPanelMoveSource = m_activePanelMouseDownSource ? *m_activePanelMouseDownSource : source;
    QPointer<PanelDocking> self(this);
    const auto finish = [self] {
        if (self)
            self->finishPanelMoveTracking();
    };
    // The release may reach this program or another one, so both kinds of monitor are asked for,
    // and either may be refused.
    for (const auto& token : { m_windows.addLocalMouseUpMonitor(finish), m_windows.addGlobalMouseUpMonitor(finish) }) {
        if (token)
            m_panelMoveMouseUpMonitors.push_back(*token);
    }
    // With no monitor nothing would end the tracking, and later drags would be ignored, so it is
    // given up at once.
    if (m_panelMoveMouseUpMonitors.empty())
        m_trackedPanelMoveSource.reset();
    // Window managers may report a move only once it is over: the mouse-up has been and gone.
    else if (!m_windows.isLeftButtonDown())
        finishPanelMoveTracking();
}

void PanelDocking::finishPanelMoveTracking()
{
    removeMonitors();
    m_activePanelMouseDownSource.reset();
    if (!m_trackedPanelMoveSource)
        return;
    QPointer<PanelDocking> self(this);
    // The source is copied for the delayed call, while `m_trackedPanelMoveSource` stays set, so
    // moves reported in the meantime start no second tracking.
    m_scheduler.postAfter(panelMoveCompletionDelay, [self, source = *m_trackedPanelMoveSource] {
        if (self)
            self->completePanelMove(source);
    });
}

void PanelDocking::completePanelMove(PanelMoveSource source)
{
    if (source == PanelMoveSource::detail)
        dockMainPanelToDetail();
    else
        dockDetailPanel();
    // Reset only after docking, so that moves reported during it are not taken for a new drag.
    m_trackedPanelMoveSource.reset();
}

void PanelDocking::removeMonitors()
{
    // The list is emptied before the monitors are removed, so a call made during the loop finds
    // nothing left to remove.
    for (const auto token : std::exchange(m_panelMoveMouseUpMonitors, {}))
        m_windows.removeMonitor(token);
}

void PanelDocking::changeFrame(QWindow* window, const QRectF& frame)
{
    // Where the compositor places windows, placing or docking them would only fight it.
    if (!m_windows.placesWindows())
        return;
    // Count and frame are recorded before the window is touched, because its move or resize signal
    // may arrive inside the call below.
    ++m_programmaticPanelFrameChangeCount;
    m_lastProgramFrames.insert(window, frame);
    // A change of position alone leaves the size unset, so no resize is asked for.
    if (frame.size() == m_windows.frame(window).size())
        m_windows.setFrameOrigin(window, frame.topLeft());
    else
        m_windows.setFrame(window, frame);
    QPointer<PanelDocking> self(this);
    // Each change ends on its own timer. Two changes 10 ms apart take the count to 2, and it is
    // back at 0 only 30 ms after the second.
    m_scheduler.postAfter(panelMoveCompletionDelay, [self] {
        if (self)
            self->endProgrammaticFrameChange();
    });
}

void PanelDocking::endProgrammaticFrameChange()
{
    m_programmaticPanelFrameChangeCount = std::max(0, m_programmaticPanelFrameChangeCount - 1);
}
