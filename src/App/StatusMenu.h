#pragma once

#include "Model/GlobalHotkey.h"

#include <QKeySequence>
#include <QObject>
#include <memory>

class QAction;
class QMenu;

// The status item's menu: "Show Window" (shown with the global hot key), "Preferences…", the
// update item, a separator and "Quit". Shortcut texts are shown only: a tray menu runs no shortcut.
// While a model downloads, its progress (which shows the window) and "Stop Download" come first,
// over a separator.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    explicit StatusMenu(QObject* parent = nullptr);
    ~StatusMenu() override;

    QMenu* menu() const { return m_menu.get(); }
    QAction* showWindowItem() const { return m_showWindowItem; }
    QAction* checkForUpdatesItem() const { return m_checkForUpdatesItem; }

    void setHotkey(const GlobalHotkey& hotkey);
    void setUpdatePending(bool pending);
    // The download's progress line; empty: no download, and neither of its items.
    void setDownloadProgress(const QString& line);
    QAction* downloadItem() const { return m_downloadItem; }
    QAction* stopDownloadItem() const { return m_stopDownloadItem; }

    // The hot key in Qt's convention: Command is Ctrl, Option is Alt, Control is Meta (Super).
    static QKeySequence shortcut(const GlobalHotkey& hotkey);
    static QString updateItemTitle(bool pending);

Q_SIGNALS:
    void showWindowRequested();
    void preferencesRequested();
    void checkForUpdatesRequested();
    void quitRequested();
    void stopDownloadRequested();

private:
    std::unique_ptr<QMenu> m_menu;
    QAction* m_showWindowItem;
    QAction* m_checkForUpdatesItem;
    // Owned by this object; in the menu only while a download runs.
    QAction* m_downloadItem;
    QAction* m_stopDownloadItem;
    QAction* m_downloadSeparator;
};
