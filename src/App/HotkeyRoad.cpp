#include "HotkeyRoad.h"

#include "FocusRelays.h"
#include "Model/AppSettings.h"
#include "Model/PanelEvents.h"
#include "Platform/KeyboardHold.h"
#include "Platform/Logging.h"
#include "Platform/Platform.h"
#include "Platform/Scheduler.h"
#include "Platform/Workspace.h"

#include <QPointer>
#include <QScopeGuard>

namespace {

using Panel = ShellHost::Panel;

bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

} // namespace

HotkeyRoad::HotkeyRoad(ShellHost& host, FocusRelays& relays, Capture capture, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_relays(relays)
    , m_capture(std::move(capture))
{
}

HotkeyRoad::KeyboardAtPress HotkeyRoad::keyboardAt(std::optional<bool> ours)
{
    if (!ours)
        return KeyboardAtPress::unknown;
    return *ours ? KeyboardAtPress::ours : KeyboardAtPress::elsewhere;
}

HotkeyRoad::KeyboardAtPress HotkeyRoad::keyboardAt(std::optional<std::chrono::nanoseconds> pressedAt,
                                                   std::optional<std::chrono::nanoseconds> oursSince)
{
    if (!pressedAt)
        return KeyboardAtPress::unknown;
    return oursSince && *oursSince <= *pressedAt ? KeyboardAtPress::ours : KeyboardAtPress::elsewhere;
}

void HotkeyRoad::handleGlobalHotkey(KeyboardAtPress atPress)
{
    Platform::mainScheduler().post([self = QPointer<HotkeyRoad>(this), atPress] {
        if (self)
            self->performGlobalHotkey(atPress);
    });
}

void HotkeyRoad::performGlobalHotkey(KeyboardAtPress atPress)
{
    // A new press has a hold of its own: the last press's look for the keyboard ends.
    ++m_press;
    // The capture waits for the copy in a nested event loop; a press handled meanwhile is dropped.
    if (m_capturing)
        return;
    const bool leftBehind = atPress == KeyboardAtPress::elsewhere;
    if (panelHasKeyboard()) {
        if (!leftBehind) {
            qCDebug(lcApp) << "A panel has the keyboard: the press is a repeat";
            m_host.makeKeyAndOrderFront(Panel::main);
            Q_EMIT PanelEvents::shared().globalHotkeyRepeated();
            Platform::keyboardHold().release();
            return;
        }
        qCDebug(lcApp) << "A panel took the keyboard after the press: no repeat";
    }
    if (m_host.isPreferencesWindowVisible())
        m_host.closePreferencesWindow();
    Platform::keyboardHold().holdFromNow();
    std::optional<Grab> grab;
    {
        m_capturing = true;
        const auto done = qScopeGuard([this] { m_capturing = false; });
        if (m_capture)
            grab = m_capture(leftBehind);
    }
    // An empty delivery clears the previous grab.
    const Grab delivered = grab.value_or(Grab {});
    deliverGrabbedText(delivered.text, delivered.richText);
    showMainWindow(true);
}

bool HotkeyRoad::panelHasKeyboard() const
{
    if (!m_host.isPanelVisible(Panel::main) || !(m_host.isPanelActive(Panel::main) || m_host.isPanelActive(Panel::detail)))
        return false;
    // The user may have gone back to another program and pressed at once.
    return !Platform::workspace().otherFrontmostApplication();
}

void HotkeyRoad::deliverGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText)
{
    // Without a view model there is no panel to hear it.
    if (RoadViewModel* viewModel = m_host.viewModel())
        viewModel->applyGrabbedText(text, richText);
}

void HotkeyRoad::showMainWindow(bool reposition)
{
    Platform::mainScheduler().post([self = QPointer<HotkeyRoad>(this), reposition] {
        if (self)
            self->performShowMainWindow(reposition);
    });
}

void HotkeyRoad::performShowMainWindow(bool reposition)
{
    m_host.setMainPanelPresented(true);
    m_host.rememberPasteTarget();
    if (!m_host.ensureMainPanel()) {
        Platform::keyboardHold().release();
        return;
    }
    const bool wasAlreadyVisible = m_host.isPanelVisible(Panel::main);
    qCDebug(lcApp) << "The panels show; they were" << (wasAlreadyVisible ? "up" : "hidden");
    if (reposition || !wasAlreadyVisible)
        m_host.positionPanels();
    m_host.makeKeyAndOrderFront(Panel::main);
    m_host.applyScreenCaptureSharing();
    RoadViewModel* viewModel = m_host.viewModel();
    // A pinned panel that stays on screen keeps the user's work as it is.
    if (viewModel && !(wasAlreadyVisible && AppSettings::isMainWindowPinned())) {
        viewModel->dismissPromptsAndAlerts(false);
        if (isBlank(viewModel->grabbedText()))
            viewModel->selectDefaultClipboardItem(true);
    }
    m_host.updateDetailPanel();
    const bool toPrompt = viewModel && !isBlank(viewModel->grabbedText());
    if (toPrompt)
        m_relays.focusPromptInput();
    Q_EMIT PanelEvents::shared().windowDidShow(wasAlreadyVisible);
    releaseHeldKeysWhenReady(toPrompt);
}

void HotkeyRoad::releaseHeldKeysWhenReady(bool prompt)
{
    KeyboardHold& hold = Platform::keyboardHold();
    if (!hold.isHolding())
        return;
    // A panel gone again (the user clicked elsewhere) takes nothing: the keys go where ours are.
    if (!m_host.isPanelVisible(Panel::main) || m_host.takesTypedText(prompt ? Panel::detail : Panel::main)) {
        hold.release();
        return;
    }
    Platform::mainScheduler().postAfter(keyboardLookInterval, [self = QPointer<HotkeyRoad>(this), prompt, press = m_press] {
        if (self && self->m_press == press)
            self->releaseHeldKeysWhenReady(prompt);
    });
}
