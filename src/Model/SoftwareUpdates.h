#pragma once

#include <QObject>
#include <QString>

// What the settings window, the status menu and the main window's question use of the update
// checker: whether a check can start, whether a found update waits for the user, the choice of
// automatic checks and a check the user asks for. This base has no checker and only stores the
// choice; the application shell installs the real one. Main thread only.
class SoftwareUpdates : public QObject {
    Q_OBJECT
public:
    ~SoftwareUpdates() override;

    static SoftwareUpdates& shared();
    // The shell installs its manager, which stays its owner; null brings back this base.
    static void setShared(SoftwareUpdates* updates);

    virtual bool canCheckForUpdates() const { return false; }
    virtual bool hasPendingScheduledUpdate() const { return false; }
    // A check the user started: its answer is shown whatever it is.
    virtual void checkForUpdates() { }

    // On only when "autoCheckForUpdates" reads 1.
    bool automaticChecks() const;
    // Stores "autoCheckForUpdates" = 1 or 0 (never -1) and turns the hourly checks on or off.
    virtual void setAutomaticChecks(bool enabled);
    // True while the user has never answered whether to check automatically ("autoCheckForUpdates" = -1).
    static bool shouldAskAboutAutomaticChecks();

    // The title of the menu item and the settings button.
    static QString actionTitle(bool pending);

Q_SIGNALS:
    // Any of the values above changed.
    void changed();
};
