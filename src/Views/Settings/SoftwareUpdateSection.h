#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;
class SettingsFormModel;

// "Software Update": automatic update checks and a check of the user's own.
class SoftwareUpdateSection : public QWidget {
    Q_OBJECT
public:
    explicit SoftwareUpdateSection(SettingsFormModel& model, QWidget* parent = nullptr);
    QCheckBox* automaticChecksBox() const { return m_automaticChecks; }
    QPushButton* updateButton() const { return m_updateButton; }

private:
    void refresh();

    SettingsFormModel& m_model;
    QCheckBox* m_automaticChecks;
    QPushButton* m_updateButton;
};
