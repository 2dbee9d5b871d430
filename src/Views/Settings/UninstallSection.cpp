#include "UninstallSection.h"

#include "SettingsStyle.h"

#include "Workflow/SettingsFormModel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UninstallSection::UninstallSection(SettingsFormModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_clean(new QPushButton)
{
    QVBoxLayout* layout = SettingsStyle::sectionLayout(this, 10);
    layout->addWidget(SettingsStyle::title(QStringLiteral("Uninstall")));
    layout->addWidget(SettingsStyle::caption(QStringLiteral(
        "Clean Quorvel's local state from this computer before deleting the app, or use it as a full reset if something goes "
        "wrong. This removes persisted app data and downloaded local AI models.")));
    layout->addWidget(m_clean, 0, Qt::AlignLeft);
    connect(m_clean, &QPushButton::clicked, this, [this] { m_model.requestCleanAppState(); });
    connect(&m_model, &SettingsFormModel::systemSettingsChanged, this, &UninstallSection::refresh);
    refresh();
}

void UninstallSection::refresh()
{
    const bool cleaning = m_model.isCleaningAppState();
    m_clean->setText(cleaning ? QStringLiteral("Cleaning...") : QStringLiteral("Clean App State"));
    m_clean->setEnabled(!cleaning);
}
