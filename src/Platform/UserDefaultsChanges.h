#pragma once

#include <QObject>
#include <QString>

// The changes of the application's settings, from whichever user defaults made them: one
// announcement per key whose value a write, removal or clear changed. Announced on the main
// thread; a change made on another thread is handed to it first.
class UserDefaultsChanges : public QObject {
    Q_OBJECT
public:
    static UserDefaultsChanges& shared();

    void announce(const QString& key);

Q_SIGNALS:
    void changed(const QString& key);
};
