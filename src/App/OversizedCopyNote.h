#pragma once

#include <QObject>
#include <QString>

class ClipboardManager;
class UserNotificationCenter;

// Tells the user when a copied text is too long for the clipboard history: one desktop
// notification per such copy, so that nobody counts on finding it there later.
class OversizedCopyNote : public QObject {
    Q_OBJECT
public:
    OversizedCopyNote(ClipboardManager& manager, UserNotificationCenter& notifications, QObject* parent = nullptr);

    static constexpr auto identifier = "quorvel-oversized-copy";
    static QString title();
    static QString body(qsizetype characters);

private:
    UserNotificationCenter& m_notifications;
};
