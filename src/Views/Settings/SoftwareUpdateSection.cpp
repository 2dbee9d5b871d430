#include "SoftwareUpdateSection.h"

#include "SettingsStyle.h"

#include "Workflow/SettingsFormModel.h"

#include <QLabel>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

SoftwareUpdateSection::SoftwareUpdateSection(SettingsFormModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_automaticChecks(new QCheckBox(QStringLiteral("Automatically check for updates")))
    , m_updateButton(new QPushButton)
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 10);
    layout->addWidget(SettingsStyle::title(QStringLiteral("Software Update")));
    layout->addWidget(m_automaticChecks);
    layout->addWidget(m_updateButton, 0, Qt::AlignLeft);
    connect(m_updateButton, &QPushButton::clicked, this, [this] { m_model.checkForUpdates(); });
    connect(m_automaticChecks, &QCheckBox::toggled, this, [this](bool on) { m_model.setChecksForUpdatesAutomatically(on); });
    connect(&m_model, &SettingsFormModel::loaded, this, &SoftwareUpdateSection::refresh);
    connect(&m_model, &SettingsFormModel::systemSettingsChanged, this, &SoftwareUpdateSection::refresh);
    refresh();
}

void SoftwareUpdateSection::refresh()
{
    const QSignalBlocker checksBlocker(m_automaticChecks);
    m_automaticChecks->setChecked(m_model.checksForUpdatesAutomatically());
    m_updateButton->setText(m_model.updateButtonTitle());
    m_updateButton->setEnabled(m_model.canPressUpdateButton());
}
