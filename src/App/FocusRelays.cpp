#include "FocusRelays.h"

#include "Model/NotificationNames.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"

#include <QPointer>
#include <array>

namespace {

using Panel = ShellHost::Panel;
namespace Names = NotificationNames;

struct Relay {
    QLatin1String request;
    QLatin1String plain;
    Panel target;
    bool passesUserInfo;
};

// The detail panel's relays show it first when the view model has something for it.
const std::array relays {
    Relay { Names::quorvelRequestFocusPromptInput, Names::quorvelFocusPromptInput, Panel::detail, false },
    Relay { Names::quorvelRequestFocusClipboardHistorySearch, Names::quorvelFocusClipboardHistorySearch, Panel::main, false },
    Relay { Names::quorvelRequestFocusNoteInput, Names::quorvelFocusNoteInput, Panel::detail, true },
    Relay { Names::quorvelRequestFocusClipboardEditorInput, Names::quorvelFocusClipboardEditorInput, Panel::detail, true },
    Relay { Names::quorvelRequestFocusUpdatedResultInput, Names::quorvelFocusUpdatedResultInput, Panel::detail, true },
};

} // namespace

FocusRelays::FocusRelays(ShellHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    for (const Relay& each : relays) {
        NotificationCenter::defaultCenter().observe(each.request, this, [this, each](const Notification& notification) {
            relay(each.plain, each.target, each.passesUserInfo ? notification.userInfo : QVariantMap());
        });
    }
}

void FocusRelays::focusPromptInput() { relay(Names::quorvelFocusPromptInput, Panel::detail, {}); }

void FocusRelays::relay(const QString& plainName, ShellHost::Panel target, const QVariantMap& userInfo)
{
    // A panel raised now would cover the question the user has yet to answer, or Preferences just
    // opened from a panel, and take their keys.
    if (m_host.isDialogUp())
        return;
    if (target == Panel::detail)
        m_host.updateDetailPanel();
    if (!m_host.isPanelVisible(target))
        return;
    m_host.makeKeyAndOrderFront(target);
    Platform::mainScheduler().post([plainName, userInfo] {
        NotificationCenter::defaultCenter().post(plainName, {}, userInfo);
    });
}

void FocusRelays::windowBecameKey(const QString& identifier, bool isSheet)
{
    if (identifier == QLatin1String("preferences") || identifier == QLatin1String("detail") || isSheet)
        return;
    // By then the user may have gone to another program, or be dragging the panel: a panel made
    // active then would take the keyboard from that program, or end the window manager's move.
    Platform::mainScheduler().postAfter(readyForFocusDelay, [self = QPointer(this)] {
        if (self && self->m_host.hasFreeKeyboard())
            NotificationCenter::defaultCenter().post(NotificationNames::windowReadyForFocus);
    });
}
