#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;

// The tray icon with the application's menu.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

Q_SIGNALS:
    void quitRequested();

private:
    QMenu* m_menu;
    QSystemTrayIcon* m_trayIcon;
};
