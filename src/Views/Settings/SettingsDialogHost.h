#pragma once

#include "Workflow/SettingsDialog.h"
#include "Views/Components/DialogPresenter.h"

#include <QObject>
#include <map>
#include <memory>

class SettingsFormModel;

// Shows the form's alerts window-modal over the form without blocking, and hands the chosen
// button back. An alert the form withdraws closes without running any of its buttons.
class SettingsDialogHost : public QObject {
    Q_OBJECT
public:
    SettingsDialogHost(SettingsFormModel& model, std::unique_ptr<DialogPresenter> presenter, QObject* parent = nullptr);
    ~SettingsDialogHost() override;

    // The question of an alert: plain texts, the buttons in order with their roles, Escape
    // choosing the cancel button and Return the first button that destroys nothing.
    static DialogRequest request(const SettingsDialog& dialog);

private:
    struct Presented {
        SettingsDialog dialog;
        DialogPresenter::Ticket ticket = 0;
    };
    void sync();
    void present(const SettingsDialog& dialog);
    void withdraw(SettingsDialog::Kind kind);
    void reopenHidden();

    SettingsFormModel& m_model;
    std::unique_ptr<DialogPresenter> m_presenter;
    std::map<SettingsDialog::Kind, Presented> m_presented;
};
