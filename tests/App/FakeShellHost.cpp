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
