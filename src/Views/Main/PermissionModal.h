#pragma once

#include <QDialog>
#include <chrono>
#include <functional>

// The sheet shown while synthetic input cannot reach other programs. It says what to do, offers
// to switch the desktop's accessibility support on and open its settings (or, where the desktop
// asks the user itself, to show the desktop's question), and closes by itself
// once the trust poll (once a second while it is on screen) finds the program trusted.
class PermissionModal : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        // Clears the presenter's flag; the presenter then takes the sheet away.
        std::function<void()> close;
        std::function<void()> openAccessibilitySettings;
    };

    static constexpr std::chrono::milliseconds pollInterval { 1000 };
    static constexpr auto openSettingsTitle = "Open Desktop Settings";
    // Where the desktop asks the user itself whether we may control the keyboard.
    static constexpr auto askDesktopTitle = "Ask the Desktop";

    explicit PermissionModal(Actions actions, QWidget* parent = nullptr);

    // A second start replaces the running poll.
    void startTrustPolling();
    void stopTrustPolling();
    bool isPolling() const { return m_pollGeneration != 0; }
    void checkTrust();
    void openSystemSettings();
    void closeSheet();

    void reject() override { closeSheet(); }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fitTexts();
    void schedulePoll(quint64 generation);

    Actions m_actions;
    bool m_desktopAsks = false;
    quint64 m_pollGeneration = 0;
    quint64 m_lastGeneration = 0;
};
