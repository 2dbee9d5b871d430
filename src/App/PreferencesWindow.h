#pragma once

#include "WindowLevel.h"

#include "Workflow/SettingsFormModel.h"

#include <QMargins>
#include <QWidget>

class SettingsView;

// The decorated "Preferences" window around the settings form. Made once and then only hidden.
// Its close button, Escape and Ctrl+W (while it is the active window) only ask the form to close, so
// every usual way out goes through the form's validation.
class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesWindow(SettingsFormModel::Environment environment);
    ~PreferencesWindow() override;

    SettingsFormModel& model() const { return *m_model; }
    SettingsView* view() const { return m_view; }

    WindowLevel level() const { return m_level; }
    // Kept above the pinned panels while raised; applied to the shown window at once.
    void setLevel(WindowLevel level);

    // Escape or Ctrl+W pressed in any widget of the application while this window is active asks
    // for closing and goes no further. Installed while the window is shown.
    void setEscapeMonitorInstalled(bool installed);
    bool isEscapeMonitorInstalled() const { return m_escapeMonitorInstalled; }

    // Keeps the window, frame included, within the available area of its screen: smaller than the
    // sizes below where it must be, its form then scrolls. Called before each show.
    void fitToScreen();

    static constexpr QSize initialSize { 680, 700 };
    static constexpr QSize minimumContentSize { 680, 620 };
    // Room left for the window manager's frame before it is known (the first show).
    static constexpr QMargins unknownFrame { 0, 40, 0, 0 };

Q_SIGNALS:
    // The close button, Escape or Ctrl+W: the form saves and closes when nothing failed.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SettingsFormModel* m_model;
    SettingsView* m_view;
    WindowLevel m_level = WindowLevel::normal;
    bool m_escapeMonitorInstalled = false;
    // A popup closed in this turn of the event loop: the Escape that closed it is still on its way.
    bool m_popupJustClosed = false;
};
