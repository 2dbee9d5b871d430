#pragma once

#include <QObject>
#include <QString>

class ClipboardManager;
class UserNotificationCenter;

// Tells the user honestly when the store refuses copies (busy, locked, disk full): one desktop
// notification while copies wait in memory, replaced when they are saved, or at quit by the count
// of those lost.
class UnsavedCopiesNote : public QObject {
    Q_OBJECT
public:
    UnsavedCopiesNote(ClipboardManager& manager, UserNotificationCenter& notifications, QObject* parent = nullptr);

    // At quit: one last save, then says what could not be saved.
    void finish();

    static constexpr auto identifier = "quorvel-unsaved-copies";
    static QString waitingBody();
    static QString savedBody();
    static QString lostBody(int count);

private:
    void update();

    ClipboardManager& m_manager;
    UserNotificationCenter& m_notifications;
    bool m_waiting = false;
};
