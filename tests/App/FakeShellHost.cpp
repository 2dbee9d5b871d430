/*
 * The fake view model and shell host write the calls defined here as text lines into one list, so
 * a test can check their order across both objects and the signals it watches. Plain fields beside
 * the log hold the resulting state, such as the visible panels and the grabbed text. The fixture
 * installs a manual scheduler and gives the host its view model; signals are logged only after
 * watchPanelEvents or watchFocus has run.
 */
#include "FakeShellHost.h"

#include "ManualScheduler.h"
#include "Model/PanelEvents.h"
#include "Platform/Platform.h"

void FakeViewModel::applyGrabbedText(const QString& text, const std::optional<ClipboardRichText>& rich)
{
    m_log << "applyGrabbedText " + text;
    m_grabbedText = text;
    richText = rich;
}

void FakeViewModel::dismissPromptsAndAlerts(bool clearQueryOnly)
{
    // The flag prints as a digit: true logs "dismissPromptsAndAlerts 1", false ends in 0.
    m_log << QStringLiteral("dismissPromptsAndAlerts %1").arg(clearQueryOnly);
}

void FakeViewModel::selectDefaultClipboardItem(bool force)
{
    m_log << QStringLiteral("selectDefaultClipboardItem %1").arg(force);
}

void FakeShellHost::makeKeyAndOrderFront(Panel panel)
{
    m_log << (panel == Panel::main ? "makeKeyAndOrderFront main" : "makeKeyAndOrderFront detail");
    (panel == Panel::main ? mainVisible : detailVisible) = true;
    // When this is off, the panel becomes visible but active keeps its former value.
    if (windowManagerActivates)
        active = panel;
}

void FakeShellHost::updateDetailPanel()
{
    m_log << "updateDetailPanel";
    // Whitespace counts as no grab: a text of two spaces trims to nothing and hides the panel. The
    // model is tested for null before its text is read.
    detailVisible = mainPanelPresented && model && !model->grabbedText().trimmed().isEmpty();
}

ShellFixture::ShellFixture()
{
    auto manual = std::make_unique<ManualScheduler>();
    scheduler = manual.get();
    Platform::setMainScheduler(std::move(manual));
    host.model = &viewModel;
}

ShellFixture::~ShellFixture() = default;

// The observer is the context of these connections. It is the last member and so destroyed first,
// which cuts them before the log goes. A second call would connect again and log each event twice.
void ShellFixture::watchPanelEvents()
{
    PanelEvents& events = PanelEvents::shared();
    QObject::connect(&events, &PanelEvents::globalHotkeyRepeated, &observer, [this] {
        log << "globalHotkeyRepeated";
        ++hotkeyRepeats;
    });
    QObject::connect(&events, &PanelEvents::windowDidShow, &observer, [this](bool wasAlreadyVisible) {
        log << "windowDidShow";
        shows << wasAlreadyVisible;
    });
}

void ShellFixture::watchFocus()
{
    // Makes one slot per entry. The inner lambda copies the entry, since the outer parameter is
    // gone by the time the signal fires.
    const auto logEditor = [this](const QString& entry) {
        return [this, entry](const SideEditorFocusRequest& editor) {
            log << entry;
            lastEditorFocus = editor;
        };
    };
    QObject::connect(&focus, &PanelFocus::promptInputFocused, &observer, [this] { log << "focus prompt input"; });
    QObject::connect(&focus, &PanelFocus::clipboardHistorySearchFocused, &observer, [this] { log << "focus history search"; });
    QObject::connect(&focus, &PanelFocus::noteInputFocused, &observer, logEditor("focus note input"));
    QObject::connect(&focus, &PanelFocus::clipboardEditorInputFocused, &observer, logEditor("focus clipboard editor input"));
    QObject::connect(&focus, &PanelFocus::updatedResultInputFocused, &observer, logEditor("focus updated result input"));
    QObject::connect(&focus, &PanelFocus::windowReadyForFocus, &observer, [this] { log << "window ready for focus"; });
}
