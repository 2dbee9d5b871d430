#include "StartupSection.h"

#include "SettingsStyle.h"

#include "Workflow/SettingsFormModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

StartupSection::StartupSection(SettingsFormModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_launchAtLogin(new QCheckBox(QStringLiteral("Launch at login")))
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 10);
    layout->addWidget(SettingsStyle::title(QStringLiteral("Startup")));
    layout->addWidget(m_launchAtLogin);
    connect(m_launchAtLogin, &QCheckBox::toggled, this, [this](bool on) { m_model.setLaunchesAtLogin(on); });
    connect(&m_model, &SettingsFormModel::loaded, this, &StartupSection::refresh);
    connect(&m_model, &SettingsFormModel::systemSettingsChanged, this, &StartupSection::refresh);
    refresh();
}

// A refused login-item change snaps the box back without running its handler again.
void StartupSection::refresh()
{
    const QSignalBlocker blocker(m_launchAtLogin);
    m_launchAtLogin->setChecked(m_model.launchesAtLogin());
}
