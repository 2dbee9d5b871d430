/*
 * Ties one checkbox to the form model in both directions: a toggle writes to the model, and the
 * model's loaded and systemSettingsChanged signals read the value back into the box. The box keeps
 * no setting of its own.
 */
#include "PrivacySection.h"

#include "SettingsStyle.h"

#include "Workflow/SettingsFormModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

PrivacySection::PrivacySection(SettingsFormModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_screenCapture(new QCheckBox(QStringLiteral("Hide Quorvel from screenshots and screen sharing")))
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 12);
    layout->addWidget(SettingsStyle::title(QStringLiteral("Privacy")));
    layout->addWidget(m_screenCapture);
    connect(m_screenCapture, &QCheckBox::toggled, this, [this](bool on) { m_model.setHidesFromScreenCapture(on); });
    const auto refresh = [this] {
        // Without the blocker, setChecked would emit toggled and write the value just read back
        // into the model.
        const QSignalBlocker blocker(m_screenCapture);
        m_screenCapture->setChecked(m_model.hidesFromScreenCapture());
    };
    connect(&m_model, &SettingsFormModel::loaded, this, refresh);
    connect(&m_model, &SettingsFormModel::systemSettingsChanged, this, refresh);
    refresh();
}
