#pragma once

#include <QWidget>

class QCheckBox;
class SettingsFormModel;

// "Startup": whether Quorvel starts when the user logs in.
class StartupSection : public QWidget {
    Q_OBJECT
public:
    explicit StartupSection(SettingsFormModel& model, QWidget* parent = nullptr);
    QCheckBox* launchAtLoginBox() const { return m_launchAtLogin; }

private:
    void refresh();

    SettingsFormModel& m_model;
    QCheckBox* m_launchAtLogin;
};
