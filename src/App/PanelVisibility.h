#pragma once

#include "PanelContent.h"

#include <QObject>
#include <chrono>
#include <optional>

class PanelEvents;
class PanelDocking;
class PanelHost;
class Scheduler;
class WindowSystem;
class QWindow;

// The two panels as one transient tool: they hide together when the user works elsewhere (the
// main panel stays while pinned), and the detail panel is on screen only while the main panel
// is presented, one of our windows is active and the view model has something for it. An open
// side editor's draft is committed before any panel hides. Main thread only.
class PanelVisibility : public QObject {
    Q_OBJECT
public:
    // Focus passes through "no window" between our panels on X11: look again after the wait.
    static constexpr std::chrono::milliseconds resignKeyDelay { 50 };
    // How long the window manager may take to hand the keyboard back to a panel (a loaded desktop
    // takes hundreds of milliseconds).
    static constexpr std::chrono::milliseconds keyboardReturnDelay { 1000 };

    PanelVisibility(WindowSystem& windows, Scheduler& scheduler, PanelEvents& events, PanelHost& host,
                    PanelContent& content, PanelDocking& docking);

    static bool detailPanelNeeded(const std::optional<PanelContent::State>& state);
    bool detailPanelNeeded() const;

    bool isMainPanelPresented() const { return m_isMainPanelPresented; }
    void setMainPanelPresented(bool presented) { m_isMainPanelPresented = presented; }

    void hideMainWindows();
    void hideDetailPanel();
    void updateDetailPanel();
    // One `updateDetailPanel` on a later turn for any number of view-model changes until then.
    void scheduleDetailPanelUpdate();

    bool isOwnWindow(QWindow* window) const;
    bool isOwnWindowActive() const;
    // The keyboard was handed back to a panel after a dialog of ours closed: unless a window of ours
    // has it once the window manager is done, the panels go as when they lose it. (A closed dialog
    // may take its window with it before the focus moves, so no resign may ever be reported.)
    void confirmKeyboardLater();
    // We asked the window manager to give a panel the keyboard (a show, the hot key, a focus
    // relay). A loss of the keyboard told meanwhile may be older than the request (the user left a
    // moment before the hot key): until a window of ours has it, or the window manager had its
    // time, only the request's own look decides; the panels go then, a usual wait later, unless
    // one of ours has it. A window manager that has yet to take in the panel we showed has not got
    // to the request either: it gets longer, up to `SystemAutomationManager::activationPatience`.
    void panelActivationRequested();
    // A panel has the keyboard: the requests are carried out.
    void panelBecameKey()
    {
        m_activationRequests = 0;
        ++m_grantedRequests;
    }

private:
    void commitSideEditor();
    bool isAnyPanelVisible() const;
    // No window of ours has the keyboard as far as Qt knows, and the window manager names no other
    // program's window as the active one.
    bool keyboardMayBeMovingBetweenOurWindows() const;
    // What keeps the panels once the focus has settled: any window of ours active, or a sheet or
    // modal window of ours up (a panel handed the keyboard to it); or only the keyboard in a window
    // of ours (one of our dialogs lost it).
    // `ownWindowsKeepLastLook`: as `ownWindowsKeep`, a look already made once more.
    enum class Settle { ownWindowsKeep, ownWindowsKeepLastLook, keyboardKeeps };

    // The request's look, `waited` after it; `granted`: `m_grantedRequests` at the request;
    // `wasBehind`: the last look found the window manager behind.
    void lookAtActivationLater(quint64 granted, std::chrono::milliseconds waited, bool wasBehind);
    // The main panel is shown and the window manager has yet to put it on screen (a busy desktop).
    bool windowManagerBehind() const;
    void handleWindowDidResignKey(QWindow* window);
    void settleKeyStatusLater(Settle rule, std::chrono::milliseconds delay = resignKeyDelay);
    // `afterHeldButton`: the last look found the left button held; `heldButtonWait`: this look is
    // one of the wait for the button and the window manager.
    void keyStatusSettled(Settle rule, bool afterHeldButton = false, bool heldButtonWait = false);

    WindowSystem& m_windows;
    Scheduler& m_scheduler;
    PanelEvents& m_events;
    PanelHost& m_host;
    PanelContent& m_content;
    PanelDocking& m_docking;
    bool m_isMainPanelPresented = false;
    bool m_updateScheduled = false;
    // Hand-backs of the keyboard to a panel not yet confirmed.
    int m_keyboardReturns = 0;
    // Requests to give a panel the keyboard, neither carried out nor looked at yet.
    int m_activationRequests = 0;
    // How often a panel took the keyboard: the requests made before are carried out.
    quint64 m_grantedRequests = 0;
    // Looks of the wait for a held button and the window manager still to come.
    int m_heldButtonWaits = 0;
    // The left button went down in one of our windows and has not come up there: a window
    // manager's move of a panel, not a click in another program.
    bool m_pressedInOwnWindow = false;
};
