#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSystemTrayIcon>

#include <chrono>

class QMenu;

// The tray icon with the application's menu. The icon is made only once the desktop has a tray
// (a StatusNotifier host on the session bus, or an XEmbed tray): Qt decides its tray back end once
// per process, so an icon made before a late tray host appears would never show. A click of either
// button opens the menu; where a menu cannot be placed at the pointer (Wayland), a left click shows
// the main panel instead.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QMenu* menu, QObject* parent = nullptr);

    // The icon is in a tray.
    bool isAvailable() const { return m_trayIcon != nullptr; }

    static QString toolTip() { return QStringLiteral("Quorvel"); }
    // The tooltip's second line, under the name; empty for none.
    void setStatusLine(const QString& line);
    QString currentToolTip() const;

    // The tray's report of a click on the icon.
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    // Whether this session places a menu of ours where the pointer is.
    static bool placesMenusAtPointer();

    // How long after a click the menu comes back when the application's going inactive closed it.
    static constexpr std::chrono::milliseconds menuOpeningTime { 500 };

Q_SIGNALS:
    void becameAvailable();
    // A click asked for the main panel, where no menu can show.
    void showWindowRequested();

private Q_SLOTS:
    void createWhenTrayExists();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool statusNotifierHostRegistered();
    void menuShown();
    void menuHidden();
    static bool xembedTrayExists();

    QMenu* m_menu;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QString m_statusLine;
    // Since the click that opened the menu, while a close by the application's deactivation
    // brings it back.
    QElapsedTimer m_menuOpening;
    bool m_menuComesBack = false;
};
