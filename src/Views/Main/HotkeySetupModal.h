#pragma once

#include "HotkeySetupChoice.h"

#include <QDialog>
#include <functional>
#include <memory>

class DialogPresenter;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The first-launch sheet that asks for the global hot key: four modifier boxes, the key list, the
// chosen combination in words, and "Use Default" and "Save"; where the session lets no program take
// a key, only how to bind a shortcut of the desktop's own, and "OK". It stores nothing: each button
// hands one hot key to the completion and closes the sheet. Escape and the window's close button
// answer as "Use Default" does ("OK" where no key can be chosen), so the launch always moves on.
// A chord that other programs edit with (Ctrl + V) asks before "Save" takes it.
class HotkeySetupModal : public QDialog {
    Q_OBJECT
public:
    using Completion = std::function<void(const GlobalHotkey&)>;

    HotkeySetupModal(const GlobalHotkey& initial, Completion onComplete, QWidget* parent = nullptr);
    ~HotkeySetupModal() override;

    // Where its question goes; the sheet's own dialogs until replaced.
    void setPresenter(std::unique_ptr<DialogPresenter> presenter);
    // The hot key the desktop refused and why, shown in red while it is the choice.
    void setRefusedHotkey(const GlobalHotkey& hotkey, const QString& message);
    HotkeySetupChoice choice() const;

    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    QCheckBox* addModifierBox(const QString& text, bool checked, const QString& name);
    void refresh();
    void fitHeight();
    void save();
    void complete(const GlobalHotkey& hotkey);

    Completion m_onComplete;
    QWidget* m_chooser;
    QCheckBox* m_command;
    QCheckBox* m_option;
    QCheckBox* m_control;
    QCheckBox* m_shift;
    QComboBox* m_key;
    QLabel* m_selected;
    QLabel* m_terminalNote;
    QLabel* m_modifierWarning;
    QLabel* m_refusal;
    QPushButton* m_useDefault;
    QPushButton* m_save;
    std::unique_ptr<DialogPresenter> m_presenter;
    std::optional<GlobalHotkey> m_refused;
    QString m_refusalMessage;
};
