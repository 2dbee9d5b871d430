#pragma once

#include <QScrollArea>

class AIProviderSection;
class ClipboardHistorySection;
class GlobalHotkeySection;
class PrivacySection;
class SoftwareUpdateSection;
class StartupSection;
class UninstallSection;
class SettingsDialogHost;
class SettingsFormModel;

// The whole settings form: its sections in order, each followed by a divider, then the version
// footer, in one vertically scrolling page. The privacy choice shows only where the window system
// can keep windows out of screenshots. The form's alerts sit over the window that hosts it.
class SettingsView : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsView(SettingsFormModel& model, QWidget* parent = nullptr);

    SettingsFormModel& model() const { return m_model; }
    AIProviderSection* aiProviderSection() const { return m_aiProvider; }
    ClipboardHistorySection* clipboardHistorySection() const { return m_clipboardHistory; }
    GlobalHotkeySection* globalHotkeySection() const { return m_globalHotkey; }
    PrivacySection* privacySection() const { return m_privacy; }
    StartupSection* startupSection() const { return m_startup; }
    SoftwareUpdateSection* softwareUpdateSection() const { return m_softwareUpdate; }
    UninstallSection* uninstallSection() const { return m_uninstall; }
    SettingsDialogHost* dialogHost() const { return m_dialogs; }

    static QString footerText();

protected:
    void changeEvent(QEvent* event) override;

private:
    SettingsFormModel& m_model;
    AIProviderSection* m_aiProvider;
    ClipboardHistorySection* m_clipboardHistory;
    GlobalHotkeySection* m_globalHotkey;
    PrivacySection* m_privacy;
    StartupSection* m_startup;
    SoftwareUpdateSection* m_softwareUpdate;
    UninstallSection* m_uninstall;
    SettingsDialogHost* m_dialogs;
};
