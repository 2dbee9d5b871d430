#include "PanelVisibility.h"

#include "PanelDocking.h"
#include "PanelHost.h"
#include "SystemAutomationManager.h"
#include "Model/AppSettings.h"
#include "Model/PanelEvents.h"
#include "Platform/Logging.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/WindowSystem.h"
#include "Platform/Workspace.h"

#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <utility>

PanelVisibility::PanelVisibility(WindowSystem& windows, Scheduler& scheduler, PanelEvents& events,
                                 PanelHost& host, PanelContent& content, PanelDocking& docking)
    : m_windows(windows)
    , m_scheduler(scheduler)
    , m_events(events)
    , m_host(host)
    , m_content(content)
    , m_docking(docking)
{
    connect(&windows, &WindowSystem::windowResignedKey, this, &PanelVisibility::handleWindowDidResignKey);
    connect(&windows, &WindowSystem::leftMouseDown, this, [this] { m_pressedInOwnWindow = true; });
    connect(&windows, &WindowSystem::leftMouseUp, this, [this] { m_pressedInOwnWindow = false; });
}

bool PanelVisibility::detailPanelNeeded(const std::optional<PanelContent::State>& state)
{
    if (!state)
        return false;
    return state->hasSelectedClipboardItems || !state->grabbedText.trimmed().isEmpty()
        || !state->originalText.trimmed().isEmpty() || state->sidePanelMode != PanelContent::SidePanelMode::detail;
}

bool PanelVisibility::detailPanelNeeded() const { return detailPanelNeeded(m_content.state()); }

void PanelVisibility::commitSideEditor()
{
    const auto state = m_content.state();
    if (!state)
        return;
    switch (state->sidePanelMode) {
    case PanelContent::SidePanelMode::note:
        m_content.commitNoteDraft();
        break;
    case PanelContent::SidePanelMode::clipboardEditor:
        m_content.commitClipboardEditorDraft();
        break;
    case PanelContent::SidePanelMode::updatedResult:
        m_content.commitUpdatedResultDraft();
        break;
    case PanelContent::SidePanelMode::detail:
        break;
    }
    m_content.discardEmptyClipboardDraft();
}

void PanelVisibility::hideMainWindows()
{
    m_isMainPanelPresented = false;
    commitSideEditor();
    if (QWindow* main = m_host.mainPanelWindow())
        m_windows.orderOut(main);
    if (QWindow* detail = m_host.detailPanelWindow())
        m_windows.orderOut(detail);
    Q_EMIT m_events.windowDidHide();
}

void PanelVisibility::hideDetailPanel()
{
    commitSideEditor();
    if (QWindow* detail = m_host.detailPanelWindow())
        m_windows.orderOut(detail);
}

void PanelVisibility::updateDetailPanel()
{
    QWindow* main = m_host.mainPanelWindow();
    if (!main)
        return;
    // Made the first time it is needed, after the history panel's show: a start shows that one
    // first, and one that shows the history alone spares the building.
    if (detailPanelNeeded())
        m_host.createDetailPanel();
    QWindow* detail = m_host.detailPanelWindow();
    if (!detail)
        return;
    const bool active = isOwnWindowActive();
    // While the window manager has yet to give a panel the keyboard it asked for, the detail panel
    // stays as it is: shown now it could take the keyboard, hidden it would come back a moment later.
    if (!active && m_activationRequests > 0)
        return;
    if (m_isMainPanelPresented && m_windows.isVisible(main) && active && detailPanelNeeded()) {
        // A tracked drag docks when the mouse button goes up; the detail panel must not fight it.
        if (!m_docking.isTrackingMove())
            m_docking.dockDetailPanel();
        if (!m_windows.isVisible(detail))
            m_windows.orderFront(detail);
    } else if (m_windows.isVisible(detail)) {
        hideDetailPanel();
    }
}

void PanelVisibility::scheduleDetailPanelUpdate()
{
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    m_scheduler.post([self = QPointer<PanelVisibility>(this)] {
        if (!self)
            return;
        self->m_updateScheduled = false;
        self->updateDetailPanel();
    });
}

bool PanelVisibility::isOwnWindow(QWindow* window) const
{
    if (!window)
        return false;
    const auto isPanelOrPreferences = [this](QWindow* candidate) {
        return candidate
            && (candidate == m_host.mainPanelWindow() || candidate == m_host.detailPanelWindow()
                || candidate == m_host.preferencesWindowHandle());
    };
    // A popup is always ours: a menu of a panel, or the tray's menu, which belongs to no window
    // and takes the keyboard from a panel for as long as it is open.
    return isPanelOrPreferences(window) || isPanelOrPreferences(m_windows.parentWindow(window))
        || window == m_windows.modalWindow() || window->type() == Qt::Popup;
}

bool PanelVisibility::isOwnWindowActive() const
{
    if (isOwnWindow(m_windows.activeWindow()))
        return true;
    QWindow* modal = m_windows.modalWindow();
    if (modal && m_windows.isVisible(modal) && isOwnWindow(modal))
        return true;
    // A sheet on one of our windows keeps them, wherever the focus went.
    const auto windows = m_windows.windows();
    return std::any_of(windows.begin(), windows.end(), [this](QWindow* window) {
        return m_windows.isVisible(window) && isOwnWindow(m_windows.attachedSheet(window));
    });
}

void PanelVisibility::handleWindowDidResignKey(QWindow* window)
{
    QWindow* main = m_host.mainPanelWindow();
    QWindow* detail = m_host.detailPanelWindow();
    if (!window || !isOwnWindow(window))
        return;
    if (window == main || window == detail) {
        // A sheet that took the keyboard from its panel keeps the panels. While the keyboard is
        // being handed back to a panel, the window manager gets its time.
        if (!m_windows.attachedSheet(window))
            settleKeyStatusLater(Settle::ownWindowsKeep, m_keyboardReturns > 0 ? keyboardReturnDelay : resignKeyDelay);
        return;
    }
    // A dialog, sheet or the preferences window of ours lost the keyboard: with the panels up it
    // must have gone to one of our windows, or the panels go. One that closed hands it back to
    // its panel on the next turn, which the window manager may take a while to carry out.
    if (isAnyPanelVisible())
        settleKeyStatusLater(Settle::keyboardKeeps, keyboardReturnDelay);
}

void PanelVisibility::confirmKeyboardLater()
{
    if (!isAnyPanelVisible())
        return;
    ++m_keyboardReturns;
    m_scheduler.postAfter(keyboardReturnDelay, [self = QPointer<PanelVisibility>(this)] {
        if (!self)
            return;
        --self->m_keyboardReturns;
        self->keyStatusSettled(Settle::keyboardKeeps);
    });
}

void PanelVisibility::panelActivationRequested()
{
    ++m_activationRequests;
    lookAtActivationLater(m_grantedRequests, keyboardReturnDelay, false);
}

void PanelVisibility::lookAtActivationLater(quint64 granted, std::chrono::milliseconds waited, bool wasBehind)
{
    m_scheduler.postAfter(keyboardReturnDelay, [self = QPointer<PanelVisibility>(this), granted, waited, wasBehind] {
        if (!self)
            return;
        // A panel had the keyboard since: this request is done, and the count is a later one's.
        if (granted == self->m_grantedRequests) {
            // Behind, the window manager has not got to the request yet; caught up, it has only
            // just, and gets the usual wait to carry it out.
            const bool behind = self->windowManagerBehind();
            if (behind)
                qCDebug(lcApp) << "The window manager has yet to take in the panel, after" << waited.count() << "ms";
            if (waited < SystemAutomationManager::activationPatience && (behind || wasBehind)) {
                self->lookAtActivationLater(granted, waited + keyboardReturnDelay, behind);
                return;
            }
            self->m_activationRequests = std::max(0, self->m_activationRequests - 1);
        }
        // Not before the events that came meanwhile are in: a long layout may have held them up.
        self->settleKeyStatusLater(Settle::ownWindowsKeep);
    });
}

bool PanelVisibility::windowManagerBehind() const
{
    QWindow* main = m_host.mainPanelWindow();
    return main && m_windows.isVisible(main) && !m_windows.isOnScreen(main);
}

bool PanelVisibility::keyboardMayBeMovingBetweenOurWindows() const
{
    if (m_windows.activeWindow())
        return false;
    return !Platform::workspace().otherFrontmostApplication();
}

bool PanelVisibility::isAnyPanelVisible() const
{
    QWindow* main = m_host.mainPanelWindow();
    QWindow* detail = m_host.detailPanelWindow();
    return (main && m_windows.isVisible(main)) || (detail && m_windows.isVisible(detail));
}

void PanelVisibility::settleKeyStatusLater(Settle rule, std::chrono::milliseconds delay)
{
    m_scheduler.postAfter(delay, [self = QPointer<PanelVisibility>(this), rule] {
        if (self)
            self->keyStatusSettled(rule);
    });
}

void PanelVisibility::keyStatusSettled(Settle rule, bool afterHeldButton, bool heldButtonWait)
{
    const bool kept = rule == Settle::keyboardKeeps ? isOwnWindow(m_windows.activeWindow()) : isOwnWindowActive();
    // A wait for the window manager after a held button has its own look.
    if (kept || !isAnyPanelVisible() || (!heldButtonWait && m_heldButtonWaits > 0))
        return;
    // The window manager holds the keyboard while it moves a panel: decide once the button is up,
    // and, when it went down in one of our windows, a full wait later, when the window manager has
    // given the focus back (on a loaded machine that takes a while). Also while a request for the
    // keyboard is under way: the move may outlast it. A click in another program decides at once.
    const bool held = m_windows.isLeftButtonDown();
    if (held || afterHeldButton) {
        const bool movedOurs = std::exchange(m_pressedInOwnWindow, held && m_pressedInOwnWindow);
        ++m_heldButtonWaits;
        m_scheduler.postAfter(held || !movedOurs ? resignKeyDelay : keyboardReturnDelay, [self = QPointer<PanelVisibility>(this), rule, held] {
            if (!self)
                return;
            --self->m_heldButtonWaits;
            self->keyStatusSettled(rule, held, true);
        });
        return;
    }
    // A request for the keyboard under way has its own look.
    if (m_activationRequests > 0)
        return;
    // Between two windows of ours (a note closing, the window it opens) Qt knows no focus window
    // for a moment, which a loaded desktop stretches: unless the window manager names another
    // program, one more look once a hand-back would be done.
    if (rule == Settle::ownWindowsKeep && keyboardMayBeMovingBetweenOurWindows()) {
        settleKeyStatusLater(Settle::ownWindowsKeepLastLook, keyboardReturnDelay);
        return;
    }
    if (!AppSettings::isMainWindowPinned()) {
        qCDebug(lcApp) << "The keyboard is no longer ours: the panels hide";
        hideMainWindows();
        return;
    }
    if (m_content.state())
        m_content.clearCurrentContext();
    if (QWindow* detail = m_host.detailPanelWindow())
        m_windows.orderOut(detail);
}
