#pragma once

#include "WindowLevel.h"
#include "Model/ClipboardRichText.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class ClickThroughPanel;
class StatusItem;
class StatusMenu;
class QWidget;
struct InstanceRequest;

// The application's spine: the launch sequence, the status item and its menu, the main and detail
// panels, the doors into the workflow (menu, URL, services request) and the clean-up at the end.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class PanelMoveSource { main, detail };

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launch: tooltip delay, status item, clipboard watcher, observers; the panels are made and
    // first shown on the next turn of the main loop.
    void applicationDidFinishLaunching();
    // Ends observation, the hot key and the polling timers. Writes nothing.
    void terminateCleanup();

    // The menu's doors.
    void showWindowFromMenu();
    void showPreferencesFromMenu();
    void quitApp();

    // The workflow's doors. A grab reaches the view model, or is announced while there is none.
    void deliverGrabbedText(const QString& text, const std::optional<ClipboardRichText>& richText);
    // Shows the main panel on the next turn; `reposition` places it beside the pointer even when
    // it is on screen already.
    void showMainWindow(bool reposition);
    void performShowMainWindow(bool reposition);
    void hideMainWindows();

    // URLs as the desktop passed them, handled one after another.
    void openURLs(const QStringList& urls);
    // A services request: delivers the text and shows the main panel without moving it. The
    // error text when there is no text; none when accepted.
    std::optional<QString> fixText(const QString& text, const QString& html);
    static QString noTextSelectedMessage();
    // A later start's request: its URLs, then its text; a request without either shows the main
    // panel where it is. The error text for the starting program, or none.
    std::optional<QString> handleInstanceRequest(const InstanceRequest& request);

    // Panels are made once, lazily, and only while a view model exists.
    void createMainPanel();
    void createDetailPanel();
    // Window levels of the panels and the preferences window from "mainWindowPinned".
    void applyPinning();
    // The screen-capture sharing type of every top-level window from the setting.
    void applyScreenCaptureSharing();
    static void applySharingType(QWidget* window);
    static WindowSharingType sharingType(const QWidget* window);

    ClickThroughPanel* panel() const { return m_panel.get(); }
    ClickThroughPanel* detailPanel() const { return m_detailPanel.get(); }
    StatusItem* statusItem() const { return m_statusItem; }
    StatusMenu* statusMenu() const { return m_statusMenu; }
    bool isMainPanelPresented() const { return m_isMainPanelPresented; }

    // Set by the preferences window when it is made.
    QPointer<QWidget> preferencesWindow;

    static constexpr auto mainWindowIdentifier = "main";
    static constexpr auto detailWindowIdentifier = "detail";
    static constexpr auto preferencesWindowIdentifier = "preferences";
    static constexpr int mainPanelWidth = 280;
    static constexpr int detailPanelWidth = 680;
    static constexpr int panelHeight = 480;

private:
    void setupStatusItem();
    void refreshHotkeyMenuItem();
    void refreshUpdateMenuItem();
    void hotkeyConfigurationDidChange();
    void configurePanelWindow(ClickThroughPanel* panel);
    void positionPanels();
    void showNoTrayNoteOnce();
    static WindowLevel pinnedLevel();

    StatusMenu* m_statusMenu = nullptr;
    StatusItem* m_statusItem = nullptr;
    std::unique_ptr<ClickThroughPanel> m_panel;
    std::unique_ptr<ClickThroughPanel> m_detailPanel;
    bool m_isMainPanelPresented = false;
};
