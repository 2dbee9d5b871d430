#pragma once

#include "ContentPanelContent.h"
#include "PanelHost.h"
#include "ShellHost.h"
#include "WindowLevel.h"
#include "Model/ClipboardRichText.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class ClickThroughPanel;
class DialogFocusReturn;
class DialogPresenter;
class FocusRelays;
class HotkeyFailureNote;
class HotkeyManager;
class HotkeyRoad;
class NoTrayNote;
class PanelDocking;
class PreferencesWindow;
class PanelVisibility;
class StatusItem;
class StatusMenu;
class UnsavedCopiesNote;
class UpdateManager;
class QWidget;
class QWindow;
struct InstanceRequest;

// The application's spine: the launch sequence, the status item and its menu, the main and detail
// panels, the doors into the workflow (menu, URL, services request) and the clean-up at the end.
// It is the shell that the hot-key road and the focus relays work on, and the panel host of the paste
// automation. Main thread only.
class AppDelegate : public QObject, public ShellHost, public PanelHost {
    Q_OBJECT
public:
    enum class PanelMoveSource { main, detail };

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launch: tooltip delay, status item, clipboard watcher, front-application tracking, paste
    // automation, the hot key, observers; the panels are made and first shown on the next turn.
    void applicationDidFinishLaunching();
    // Ends observation, the hot key and the polling timers. Writes nothing.
    void terminateCleanup();

    // The menu's doors.
    void showWindowFromMenu();
    void showPreferencesFromMenu();
    void quitApp();

    // The preferences window: made on the first show once a view model exists (until then the
    // main panel shows and the window follows 0.3 s later), then only hidden.
    void showPreferencesWindow();
    void closePreferencesWindow() override;
    PreferencesWindow* preferences() const { return m_preferences.get(); }

    // The workflow's doors, along the hot-key road. A grab reaches the view model, or is announced
    // while there is none.
    void deliverGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText);
    // Shows the main panel on the next turn; `reposition` places it beside the pointer even when
    // it is on screen already.
    void showMainWindow(bool reposition);
    void performShowMainWindow(bool reposition);
    void hideMainWindows();

    // A window of ours became the active one (none: focus left the application).
    void windowBecameKey(QWindow* window);

    // URLs as the desktop passed them, handled one after another.
    void openURLs(const QStringList& urls);
    // A services request: delivers the text and shows the main panel without moving it. The
    // error text when there is no text or more than a copy may hold (16 MB); none when accepted.
    // HTML above 16 MB is dropped.
    std::optional<QString> fixText(const QString& text, const QString& html);
    static QString noTextSelectedMessage();
    // A later start's request: its URLs, then its hot-key press (the same road as the hot key's),
    // then its text; a request without any shows the main panel where it is. The error text for
    // the starting program, or none.
    std::optional<QString> handleInstanceRequest(const InstanceRequest& request);

    // Panels are made once, lazily, and only while a view model exists.
    void createMainPanel();
    void createDetailPanel() override;
    // Window levels of the panels and the preferences window from "mainWindowPinned".
    void applyPinning();
    // The screen-capture sharing type of every top-level window from the setting.
    void applyScreenCaptureSharing() override;
    static void applySharingType(QWidget* window);
    static WindowSharingType sharingType(const QWidget* window);

    ClickThroughPanel* panel() const { return m_panel.get(); }
    ClickThroughPanel* detailPanel() const { return m_detailPanel.get(); }
    StatusItem* statusItem() const { return m_statusItem; }
    StatusMenu* statusMenu() const { return m_statusMenu; }
    UpdateManager* updateManager() const { return m_updates.get(); }
    bool isMainPanelPresented() const;
    HotkeyManager& hotkeyManager() const { return *m_hotkeys; }

    // ShellHost
    bool isPanelVisible(Panel panel) const override;
    bool isPanelActive(Panel panel) const override;
    bool takesTypedText(Panel panel) const override;
    bool hasFreeKeyboard() const override;
    void makeKeyAndOrderFront(Panel panel) override;
    bool isPreferencesWindowVisible() const override;
    bool isDialogUp() const override;
    void setMainPanelPresented(bool presented) override;
    void rememberPasteTarget() override;
    bool ensureMainPanel() override;
    void positionPanels() override;
    void updateDetailPanel() override;
    RoadViewModel* viewModel() override;

    // PanelHost
    QWindow* mainPanelWindow() const override;
    QWindow* detailPanelWindow() const override;
    QWindow* preferencesWindowHandle() const override;

    // Set by the preferences window when it is made.
    QPointer<QWidget> preferencesWindow;

    static constexpr auto mainWindowIdentifier = "main";
    static constexpr auto detailWindowIdentifier = "detail";
    static constexpr auto preferencesWindowIdentifier = "preferences";
    // 280, wider where the history column needs more at a larger font.
    static int mainPanelWidth();
    static constexpr int detailPanelWidth = 680;
    static constexpr int panelHeight = 480;
    // How long after launch the start-up's passing allocations are handed back.
    static constexpr std::chrono::seconds startupSettleTime { 2 };

private:
    void setupStatusItem();
    void refreshHotkeyMenuItem();
    void refreshUpdateMenuItem();
    void hotkeyConfigurationDidChange();
    void registerHotkey();
    void tellHotkeyFailure(const QString& message);
    void startFocusTracking();
    void configurePanelWindow(ClickThroughPanel* panel);
    ClickThroughPanel* panelWidget(Panel panel) const;
    QString windowIdentifier(const QWindow* window) const;
    // The sheet or alert that holds `panel` modal and is on screen, if any.
    static QWidget* modalDialogOf(const QWidget* panel);
    void showNoTrayNoteOnce();
    static WindowLevel pinnedLevel();
    void createPreferencesWindow();
    void followLocalModelActivity();
    QWidget* preferencesReturnTarget() const;
    static WindowLevel preferencesLevel(bool shown);

    std::unique_ptr<UpdateManager> m_updates;
    StatusMenu* m_statusMenu = nullptr;
    StatusItem* m_statusItem = nullptr;
    UnsavedCopiesNote* m_unsavedCopies = nullptr;
    std::unique_ptr<ClickThroughPanel> m_panel;
    std::unique_ptr<ClickThroughPanel> m_detailPanel;
    FocusRelays* m_relays;
    HotkeyRoad* m_road;
    HotkeyManager* m_hotkeys;
    ContentPanelContent m_content;
    std::unique_ptr<PanelDocking> m_docking;
    std::unique_ptr<PanelVisibility> m_visibility;
    std::unique_ptr<PreferencesWindow> m_preferences;
    QPointer<QWidget> m_preferencesOpener;
    // Preferences asked to be the active window and no window of ours has become active since.
    bool m_preferencesActivationPending = false;
    // Since when a window of ours has had the keyboard, on the monotonic clock; none while none has.
    std::optional<std::chrono::nanoseconds> m_keyboardOursSince;
    DialogFocusReturn* m_focusReturn = nullptr;
    // Open while the note waits for the first launch's questions to be answered.
    QMetaObject::Connection m_noTrayNoteWait;
    // The start-up's panels were asked for: notes may come up above them.
    bool m_launched = false;
    // Notes in windows of their own, and over the main panel while it is shown; they outlive the
    // notes that use them.
    std::unique_ptr<DialogPresenter> m_notes;
    std::unique_ptr<DialogPresenter> m_panelNotes;
    std::unique_ptr<HotkeyFailureNote> m_hotkeyNote;
    std::unique_ptr<NoTrayNote> m_noTrayNote;
};
