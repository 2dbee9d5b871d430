#pragma once

#include <QWidget>

class QCheckBox;
class SettingsFormModel;

// "Software Update": start at login and automatic update checks.
class SoftwareUpdateSection : public QWidget {
    Q_OBJECT
public:
    explicit SoftwareUpdateSection(SettingsFormModel& model, QWidget* parent = nullptr);
    QCheckBox* launchAtLoginBox() const { return m_launchAtLogin; }
    QCheckBox* automaticChecksBox() const { return m_automaticChecks; }

private:
    void refresh();

    SettingsFormModel& m_model;
    QCheckBox* m_launchAtLogin;
    QCheckBox* m_automaticChecks;
};
