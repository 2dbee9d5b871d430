#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;

// The tray icon with the application's menu. The icon is made only once the desktop has a tray
// (a StatusNotifier host on the session bus, or an XEmbed tray): Qt decides its tray back end once
// per process, so an icon made before a late tray host appears would never show.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QMenu* menu, QObject* parent = nullptr);

    // The icon is in a tray.
    bool isAvailable() const { return m_trayIcon != nullptr; }

    static QString toolTip() { return QStringLiteral("Quorvel"); }

Q_SIGNALS:
    void becameAvailable();

private Q_SLOTS:
    void createWhenTrayExists();

private:
    static bool statusNotifierHostRegistered();
    static bool xembedTrayExists();

    QMenu* m_menu;
    QSystemTrayIcon* m_trayIcon = nullptr;
};
