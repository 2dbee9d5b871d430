#pragma once

#include <QWidget>

class QPushButton;
class SettingsFormModel;

// "Uninstall": the clean-up of Quorvel's local state.
class UninstallSection : public QWidget {
    Q_OBJECT
public:
    explicit UninstallSection(SettingsFormModel& model, QWidget* parent = nullptr);
    QPushButton* cleanButton() const { return m_clean; }

private:
    void refresh();

    SettingsFormModel& m_model;
    QPushButton* m_clean;
};
