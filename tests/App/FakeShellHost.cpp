#include "FakeShellHost.h"

#include "ManualScheduler.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"

void FakeViewModel::applyGrabbedText(const QString& text, const std::optional<ClipboardRichText>& rich)
{
    m_log << "applyGrabbedText " + text;
    m_grabbedText = text;
    richText = rich;
}

void FakeViewModel::dismissPromptsAndAlerts(bool clearQueryOnly)
{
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
    if (windowManagerActivates)
        active = panel;
}

void FakeShellHost::updateDetailPanel()
{
    m_log << "updateDetailPanel";
    detailVisible = mainPanelPresented && model && !model->grabbedText().trimmed().isEmpty();
}

ShellFixture::ShellFixture()
{
    auto manual = std::make_unique<ManualScheduler>();
    scheduler = manual.get();
    Platform::setMainScheduler(std::move(manual));
    host.model = &viewModel;
}

ShellFixture::~ShellFixture() { NotificationCenter::defaultCenter().removeObserver(&observer); }

void ShellFixture::watch(std::initializer_list<QLatin1String> names)
{
    for (const QLatin1String name : names) {
        NotificationCenter::defaultCenter().observe(name, &observer, [this](const Notification& notification) {
            log << "post " + notification.name;
            posted << notification;
        });
    }
}

void ShellFixture::watchFocus()
{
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
