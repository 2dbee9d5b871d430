#include "FocusRelays.h"

#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

using Panel = ShellHost::Panel;
using Target = PanelFocus::Target;

FocusRelays::FocusRelays(ShellHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
}

// The detail panel's relays show it first when the view model has something for it.
void FocusRelays::follow(PanelFocus& focus)
{
    if (m_focus)
        disconnect(m_focus, nullptr, this, nullptr);
    m_focus = &focus;
    connect(&focus, &PanelFocus::promptInputRequested, this, [this] { relay(Target::promptInput, Panel::detail); });
    connect(&focus, &PanelFocus::clipboardHistorySearchRequested, this,
            [this] { relay(Target::clipboardHistorySearch, Panel::main); });
    connect(&focus, &PanelFocus::noteInputRequested, this,
            [this](const SideEditorFocusRequest& editor) { relay(Target::noteInput, Panel::detail, editor); });
    connect(&focus, &PanelFocus::clipboardEditorInputRequested, this,
            [this](const SideEditorFocusRequest& editor) { relay(Target::clipboardEditorInput, Panel::detail, editor); });
    connect(&focus, &PanelFocus::updatedResultInputRequested, this,
            [this](const SideEditorFocusRequest& editor) { relay(Target::updatedResultInput, Panel::detail, editor); });
}

void FocusRelays::focusPromptInput() { relay(Target::promptInput, Panel::detail); }

void FocusRelays::relay(Target target, Panel panel, const SideEditorFocusRequest& editor)
{
    // A panel raised now would cover the question the user has yet to answer, or Preferences just
    // opened from a panel, and take their keys.
    if (m_host.isDialogUp())
        return;
    if (panel == Panel::detail)
        m_host.updateDetailPanel();
    if (!m_host.isPanelVisible(panel))
        return;
    m_host.makeKeyAndOrderFront(panel);
    Platform::mainScheduler().post([focus = m_focus, target, editor] {
        if (focus)
            focus->focus(target, editor);
    });
}

void FocusRelays::windowBecameKey(const QString& identifier, bool isSheet)
{
    if (identifier == QLatin1String("preferences") || identifier == QLatin1String("detail") || isSheet)
        return;
    // By then the user may have gone to another program, or be dragging the panel: a panel made
    // active then would take the keyboard from that program, or end the window manager's move.
    Platform::mainScheduler().postAfter(readyForFocusDelay, [self = QPointer(this)] {
        if (self && self->m_focus && self->m_host.hasFreeKeyboard())
            Q_EMIT self->m_focus->windowReadyForFocus();
    });
}
