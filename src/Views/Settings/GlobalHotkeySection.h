#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class SettingsFormModel;

// "Global Hotkey": four modifier boxes and a key menu; the chosen shortcut is applied when the
// form closes. Where the session lets no program take a key, how to bind the desktop's own
// shortcut to `quorvel --hotkey` instead.
class GlobalHotkeySection : public QWidget {
    Q_OBJECT
public:
    explicit GlobalHotkeySection(SettingsFormModel& model, QWidget* parent = nullptr);

    // In the order Command, Option, Control, Shift: "Ctrl", "Alt", "Super", "Shift".
    QCheckBox* modifierBox(int index) const { return m_boxes.at(index).box; }
    QComboBox* keyMenu() const { return m_key; }
    QLabel* currentLabel() const { return m_current; }
    QLabel* warningLabel() const { return m_warning; }

private:
    struct ModifierBox {
        QCheckBox* box;
        quint32 mask;
    };
    void refresh();

    SettingsFormModel& m_model;
    // The boxes, the key and the texts about them; hidden where the session lets no program take a key.
    QWidget* m_chooser;
    std::vector<ModifierBox> m_boxes;
    QComboBox* m_key;
    QLabel* m_current;
    QLabel* m_warning;
};
