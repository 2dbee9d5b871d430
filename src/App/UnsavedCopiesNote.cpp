/*
 * Turns the manager's count of unsaved copies into notifications. `update` follows the count while
 * the app runs and speaks only when it leaves or reaches zero; `finish` ends that and reports the
 * final loss. All the messages share one identifier, so they stand for one notification.
 */
#include "UnsavedCopiesNote.h"

#include "History/ClipboardManager.h"
#include "Platform/Logging.h"
#include "Platform/UserNotificationCenter.h"

UnsavedCopiesNote::UnsavedCopiesNote(ClipboardManager& manager, UserNotificationCenter& notifications, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_notifications(notifications)
{
    connect(&manager, &ClipboardManager::unsavedCopyCountChanged, this, &UnsavedCopiesNote::update);
    // Copies may already be waiting before the signal was connected.
    update();
}

QString UnsavedCopiesNote::waitingBody()
{
    return QStringLiteral("Quorvel could not write its clipboard history (the store is busy or the disk is full). "
                          "Your copies are kept and will be saved as soon as it can.");
}

QString UnsavedCopiesNote::savedBody() { return QStringLiteral("The copies that waited are saved now. Nothing was lost."); }

QString UnsavedCopiesNote::lostBody(int count)
{
    return count == 1 ? QStringLiteral("1 copy could not be saved and is lost.")
                      : QStringLiteral("%1 copies could not be saved and are lost.").arg(count);
}

void UnsavedCopiesNote::update()
{
    const QString id = QString::fromLatin1(identifier);
    const bool waiting = m_manager.unsavedCopyCount() > 0;
    // Counts of 0, 1, 5, 0 give two messages: one at 1 and one at the return to 0.
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    if (waiting)
        m_notifications.add(id, { QStringLiteral("Clipboard history not saved"), waitingBody() });
    else
        m_notifications.add(id, { QStringLiteral("Clipboard history saved"), savedBody() });
}

void UnsavedCopiesNote::finish()
{
    // Must come before the last save: a change of the count during it would otherwise run `update`
    // and post its own message.
    disconnect(&m_manager, nullptr, this, nullptr);
    if (m_manager.saveUnsavedCopies())
        return;
    const int lost = m_manager.unsavedCopyCount();
    qCWarning(lcApp) << lost << "copies could not be saved and are lost";
    m_notifications.add(QString::fromLatin1(identifier), { QStringLiteral("Copies not saved"), lostBody(lost) });
}
