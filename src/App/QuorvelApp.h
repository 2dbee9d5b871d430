#pragma once

#include <QObject>

class StatusItem;
class UnixSignalWatcher;

// The running application: installs the platform, shows the status item and quits on request.
class QuorvelApp : public QObject {
    Q_OBJECT
public:
    explicit QuorvelApp(QObject* parent = nullptr);

    static QString versionText();

private:
    StatusItem* m_statusItem;
    UnixSignalWatcher* m_signals;
};
