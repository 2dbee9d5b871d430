#pragma once

#include "ShowHideWatcher.h"
#include "Model/GlobalHotkey.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class ContentView;
class ContentViewModel;
class HotkeySetupModal;
class PermissionModal;

// The two sheets of the history panel: the accessibility permission sheet and the hot-key set-up
// sheet, each on screen while its view-model flag holds and the panel is shown, as a
// window-modal dialog of the panel.
class ContentViewSheets : public QObject {
    Q_OBJECT
public:
    // What the shell supplies: the desktop's accessibility settings, and the hot key it could not
    // register with the reason.
    struct ShellHooks {
        std::function<void()> openAccessibilitySettings;
        std::function<std::optional<std::pair<GlobalHotkey, QString>>()> refusedHotkey;
    };

    explicit ContentViewSheets(ContentView& view);
    ~ContentViewSheets() override;

    ShellHooks& shellHooks() { return m_shellHooks; }
    PermissionModal* permissionModal() const;
    HotkeySetupModal* hotkeySetupModal() const;

private:
    void sync();
    void syncPermissionModal(bool shown);
    void syncHotkeySetupModal(bool shown);

    ContentView& m_view;
    ContentViewModel& m_viewModel;
    ShellHooks m_shellHooks;
    QPointer<PermissionModal> m_permissionModal;
    QPointer<HotkeySetupModal> m_hotkeySetupModal;
    ShowHideWatcher m_showHideWatcher;
};
