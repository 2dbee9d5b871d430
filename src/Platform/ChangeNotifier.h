#pragma once

#include <QObject>

// Tells whoever listens that something changed, so that they need not keep asking: the platform
// services hold one for each state a caller would otherwise poll. Main thread only.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};
