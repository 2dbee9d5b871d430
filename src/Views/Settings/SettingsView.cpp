#include "SettingsView.h"

#include "AIProviderSection.h"
#include "ClipboardHistorySection.h"
#include "GlobalHotkeySection.h"
#include "PermissionsSection.h"
#include "PrivacySection.h"
#include "SettingsDialogHost.h"
#include "SettingsStyle.h"
#include "SoftwareUpdateSection.h"
#include "StartupSection.h"
#include "UninstallSection.h"
#include "Views/Components/WidgetDialogPresenter.h"

#include "Model/AppConstants.h"
#include "Platform/Platform.h"
#include "Platform/WindowSystem.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

SettingsView::SettingsView(SettingsFormModel& model, QWidget* parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_aiProvider(new AIProviderSection(model))
    , m_clipboardHistory(new ClipboardHistorySection(model))
    , m_globalHotkey(new GlobalHotkeySection(model))
    , m_privacy(new PrivacySection(model))
    , m_startup(new StartupSection(model))
    , m_softwareUpdate(new SoftwareUpdateSection(model))
    , m_uninstall(new UninstallSection(model))
    , m_dialogs(new SettingsDialogHost(model, std::make_unique<WidgetDialogPresenter>(this), this))
{
    // The scrolled form takes the keyboard for its scroll keys; a screen reader names it.
    setAccessibleName(QStringLiteral("Preferences"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(20);
    // What the user sets up first, then how Quorvel starts and updates, then privacy and removal.
    for (QWidget* section : std::initializer_list<QWidget*> { m_aiProvider, m_clipboardHistory, m_globalHotkey, m_startup,
                                                               m_softwareUpdate, m_privacy, new PermissionsSection,
                                                               m_uninstall }) {
        QWidget* divider = SettingsStyle::divider();
        layout->addWidget(section);
        layout->addWidget(divider);
        if (section == m_privacy && !Platform::windowSystem().canHideFromScreenCapture()) {
            section->hide();
            divider->hide();
        }
    }
    QLabel* footer = SettingsStyle::caption(footerText());
    footer->setObjectName(QStringLiteral("versionFooter"));
    layout->addWidget(footer);
    layout->addStretch();

    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::Window);
    SettingsStyle::fitFormLabels(content);
}

void SettingsView::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // Later: the labels take the new font after the form does.
    if (event->type() == QEvent::FontChange)
        QMetaObject::invokeMethod(this, [this] { SettingsStyle::fitFormLabels(widget()); }, Qt::QueuedConnection);
}

QString SettingsView::footerText() { return QStringLiteral("Quorvel ") + appVersionDescription(); }
