#pragma once

#include "ShellHost.h"
#include "Workflow/PanelFocus.h"

#include <QObject>
#include <QPointer>
#include <chrono>

// Keyboard focus for the panels' views: a view asks its PanelFocus for a target, the relay makes
// the target panel the active window and gives the target the focus on the next turn, once the
// window system has finished the change. Requests for a hidden panel, or made while a dialog of
// ours waits for an answer, are dropped. Main thread only.
class FocusRelays : public QObject {
    Q_OBJECT
public:
    explicit FocusRelays(ShellHost& host, QObject* parent = nullptr);

    // Relays the requests of the views that share `focus`, and gives the focus there.
    void follow(PanelFocus& focus);
    // The prompt-focus relay; also run directly after a show with grabbed text.
    void focusPromptInput();
    // A window of the application became active. `identifier`: "main", "detail", "preferences"
    // or empty; `isSheet`: a dialog modal to its parent window.
    void windowBecameKey(const QString& identifier, bool isSheet);

    static constexpr auto readyForFocusDelay = std::chrono::milliseconds(200);

private:
    void relay(PanelFocus::Target target, ShellHost::Panel panel, const SideEditorFocusRequest& editor = {});

    ShellHost& m_host;
    QPointer<PanelFocus> m_focus;
};
