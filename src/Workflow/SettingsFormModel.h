#pragma once

#include "AIProviderFormModel.h"
#include "SettingsDialog.h"

#include "Model/AppConstants.h"
#include "Model/AppSettings.h"
#include "Model/GlobalHotkey.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

// The state of the settings form and what it does: loading from the stored settings, the
// validation and saving on close, the clipboard-history limit, the global hot key and the form's
// alerts. No widgets: the view binds to it. Main thread only.
class SettingsFormModel : public QObject {
    Q_OBJECT
public:
    // What the window hosting the form hands it.
    struct Environment {
        // Closes the window; empty: nothing to close.
        PreferencesWindowCloseAction close;
        // Registers a new global hot key and tells whether the desktop took it; on a refusal the
        // previous one stays registered. Empty: every hot key counts as taken.
        std::function<bool(const GlobalHotkey&)> changeHotkey;
        // The key the desktop bound to the hot key, as it names it ("Meta+V"), where the desktop
        // has the last word on it; empty before its answer, when it bound none, and elsewhere.
        std::function<QString()> desktopBinding;
        // Removes every unstarred history entry and resets the panel's selection and texts.
        std::function<void()> clearClipboardHistory;
        // Removes one downloaded model; empty: the on-device service's own deletion.
        AIProviderFormModel::DeleteModel deleteLocalModel;
        // Downloads the rest of a partly downloaded model; empty: no download is offered.
        AIProviderFormModel::ResumeDownload resumeLocalModelDownload;
        // Ends the application; empty: ends the event loops (Qt's quit would ask this window to close).
        std::function<void()> quit;
    };

    explicit SettingsFormModel(Environment environment, QObject* parent = nullptr);

    // The preferences window was shown: the form is filled again, then windowShown() follows.
    void windowDidShow();
    // The preferences window was hidden: answers still on their way are dropped.
    void windowDidHide();
    // Fills the form from the stored settings; the keys arrive from the keyring later.
    void loadSettings();
    // Validates; with `close`, stores the history limit and closes when nothing failed.
    void saveSettings(bool close);
    // Closes without validation: applies a valid hot key, then the close action.
    void closeSettings();
    // Drops pending alerts and confirmations (not "Clear Clipboard History?").
    void resetTransientState();

    // Clipboard history.
    QString maxItemsText() const { return m_maxItemsText; }
    void setMaxItemsText(const QString& text);
    qint64 appliedMaxClipboardHistory() const { return m_appliedMaxClipboardHistory; }
    bool richTextSupportEnabled() const { return m_richTextSupportEnabled; }
    void setRichTextSupportEnabled(bool enabled);
    bool canClearHistory() const;
    void requestClearHistory();

    // Global hot key.
    quint32 hotkeyKeyCode() const { return m_hotkey.keyCode; }
    void setHotkeyKeyCode(quint32 keyCode);
    bool hotkeyUses(quint32 modifierMask) const { return (m_hotkey.modifiers & modifierMask) != 0; }
    void setHotkeyUses(quint32 modifierMask, bool on);
    GlobalHotkey selectedHotkey() const { return m_hotkey; }
    QString currentShortcutText() const;
    bool showsHotkeyWarning() const { return !m_hotkey.isValid(); }
    // The desktop bound the hot key anew: "Current:" names its binding.
    void desktopBindingChanged() { Q_EMIT hotkeyChanged(); }

    // The "AI Provider" section.
    AIProviderFormModel& provider() const { return *m_provider; }
    // Return in the base URL field: plain http to another computer asks first.
    void submitBaseURL();
    // The keyring reads of the last load have ended.
    bool keysLoaded() const { return m_keysLoaded; }

    // Privacy, start at login, update checks and the clean-up.
    bool hidesFromScreenCapture() const { return m_hideFromScreenCapture; }
    void setHidesFromScreenCapture(bool hide);
    bool launchesAtLogin() const { return m_launchAtLogin; }
    // A refused change leaves the toggle where it was.
    void setLaunchesAtLogin(bool on);
    bool checksForUpdatesAutomatically() const;
    void setChecksForUpdatesAutomatically(bool on);
    // The update button: "Update Available..." while a found update waits, pressable then or
    // while a check can start.
    QString updateButtonTitle() const;
    bool canPressUpdateButton() const;
    void checkForUpdates();
    bool isCleaningAppState() const { return m_isUninstalling; }
    void requestCleanAppState();

    // The alerts shown now, in the order they were attached.
    std::vector<SettingsDialog> dialogs() const;
    // The user chose `button` of the shown dialog of `kind`; nothing when none is shown.
    void answerDialog(SettingsDialog::Kind kind, const QString& button);

    static constexpr int validationDelayMs = 500;

Q_SIGNALS:
    void loaded();
    void maxItemsTextChanged();
    void richTextSupportEnabledChanged();
    void systemSettingsChanged();
    void hotkeyChanged();
    void historyCountChanged();
    void keysChanged();
    void dialogsChanged();
    // After windowDidShow() filled the form.
    void windowShown();
    // The stored hot key, or whether its first setup is done, changed.
    void hotkeyConfigurationChanged();
    // Whether the windows hide from screen capture changed.
    void screenCaptureVisibilityChanged();

private:
    QCoro::Task<> readKeys(quint64 showing);
    void keysDidLoad(quint64 showing);
    bool applyGlobalHotkey();
    bool asksAboutEditingChord(const GlobalHotkey& chosen);
    void answerEditingChord(const QString& button);
    void storeHotkey(const GlobalHotkey& hotkey);
    void showSettingsAlert(const QString& title, const QString& message, bool shouldDismiss);
    void reduceHistory();
    void setAppliedMaxClipboardHistory(qint64 limit);
    QString trimMessage() const;
    void loadHotkey();
    void askPlainHttp(bool closing);
    QCoro::Task<> cleanAppState();
    void quit();
    void answerPlainHttp(const QString& button);
    static qsizetype historyCount();

    Environment m_environment;
    QString m_maxItemsText;
    qint64 m_appliedMaxClipboardHistory;
    bool m_richTextSupportEnabled = false;
    GlobalHotkey m_hotkey { GlobalHotkey::defaultKeyCode, GlobalHotkey::commandMask | GlobalHotkey::optionMask };
    AIProviderFormModel* m_provider;
    bool m_keysLoaded = false;

    bool m_showSettingsAlert = false;
    bool m_settingsAlertShouldDismiss = false;
    QString m_settingsAlertTitle;
    QString m_settingsAlertMessage;
    bool m_showClipboardTrimConfirmation = false;
    std::optional<qint64> m_pendingClipboardMax;
    bool m_showClearHistoryConfirmation = false;
    bool m_showPlainHttpQuestion = false;
    bool m_hideFromScreenCapture = false;
    bool m_launchAtLogin;
    bool m_isUninstalling = false;
    bool m_showCleanAppStateConfirmation = false;
    bool m_showCleanupComplete = false;
    bool m_plainHttpQuestionCloses = false;
    // A chord other programs edit with, asked about on close; and the one the user agreed to.
    std::optional<GlobalHotkey> m_editingChordQuestion;
    std::optional<GlobalHotkey> m_acceptedEditingChord;

    // Each load starts a showing of its own, and a hide ends it: work started for one showing is
    // dropped once the window was hidden or loaded again.
    quint64 m_showing = 0;
};
