#pragma once

#include <QScrollArea>

class ClipboardHistorySection;
class GlobalHotkeySection;
class SettingsDialogHost;
class SettingsFormModel;

// The whole settings form: its sections in order, each followed by a divider, then the version
// footer, in one vertically scrolling page. The form's alerts sit over the window that hosts it.
class SettingsView : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsView(SettingsFormModel& model, QWidget* parent = nullptr);

    SettingsFormModel& model() const { return m_model; }
    ClipboardHistorySection* clipboardHistorySection() const { return m_clipboardHistory; }
    GlobalHotkeySection* globalHotkeySection() const { return m_globalHotkey; }
    SettingsDialogHost* dialogHost() const { return m_dialogs; }

    static QString footerText();

private:
    SettingsFormModel& m_model;
    ClipboardHistorySection* m_clipboardHistory;
    GlobalHotkeySection* m_globalHotkey;
    SettingsDialogHost* m_dialogs;
};
