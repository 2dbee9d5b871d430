#pragma once

#include "Workflow/SettingsDialog.h"

#include <QObject>
#include <QPointer>
#include <map>

class QMessageBox;
class QWidget;
class SettingsFormModel;

// Shows the form's alerts window-modal over the form without blocking, and hands the chosen
// button back. An alert the form withdraws closes without running any of its buttons.
class SettingsDialogHost : public QObject {
    Q_OBJECT
public:
    SettingsDialogHost(SettingsFormModel& model, QWidget* window);

    // The message box of a shown alert, or null.
    QMessageBox* box(SettingsDialog::Kind kind) const;

    // The message box for an alert: plain texts, the buttons in order with their roles, Escape
    // choosing the cancel button.
    static QMessageBox* build(const SettingsDialog& dialog, QWidget* parent);

private:
    struct Presented {
        SettingsDialog dialog;
        QPointer<QMessageBox> box;
    };
    void sync();
    void present(const SettingsDialog& dialog);
    void withdraw(SettingsDialog::Kind kind);
    void reopenHidden();

    SettingsFormModel& m_model;
    QWidget* m_window;
    std::map<SettingsDialog::Kind, Presented> m_presented;
};
