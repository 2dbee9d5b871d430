#pragma once

#include "ShellHost.h"

#include <QObject>
#include <QVariantMap>
#include <chrono>

// Keyboard focus for the panels' views: a view posts a focus request, the relay makes the target
// panel the active window and posts the plain focus name on the next turn, once the window system
// has finished the change. Requests for a hidden panel, or made while a dialog of ours waits for
// an answer, are dropped. Main thread only.
class FocusRelays : public QObject {
    Q_OBJECT
public:
    explicit FocusRelays(ShellHost& host, QObject* parent = nullptr);

    // The prompt-focus relay; also run directly after a show with grabbed text.
    void focusPromptInput();
    // A window of the application became active. `identifier`: "main", "detail", "preferences"
    // or empty; `isSheet`: a dialog modal to its parent window.
    void windowBecameKey(const QString& identifier, bool isSheet);

    static constexpr auto readyForFocusDelay = std::chrono::milliseconds(200);

private:
    void relay(const QString& plainName, ShellHost::Panel target, const QVariantMap& userInfo);

    ShellHost& m_host;
};
