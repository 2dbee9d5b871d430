/*
 * Listens for the clipboard manager's report of a copy that is too long and posts a notification
 * naming its length and the limit.
 */
#include "OversizedCopyNote.h"

#include "History/ClipboardManager.h"
#include "History/PasteboardCapture.h"
#include "Platform/UserNotificationCenter.h"

OversizedCopyNote::OversizedCopyNote(ClipboardManager& manager, UserNotificationCenter& notifications, QObject* parent)
    : QObject(parent)
    , m_notifications(notifications)
{
    connect(&manager, &ClipboardManager::copyTooLong, this, [this](qsizetype characters) {
        m_notifications.add(QString::fromLatin1(identifier), { title(), body(characters) });
    });
}

QString OversizedCopyNote::title() { return QStringLiteral("Copy not kept in the clipboard history"); }

QString OversizedCopyNote::body(qsizetype characters)
{
    // `%L1` and `%L2` write the numbers with the locale's digit grouping, such as 1,000,000 in
    // English. The first `arg` fills the lower number, so the order of the calls matters.
    return QStringLiteral("The copied text has %L1 characters, more than the %L2 the clipboard history keeps. "
                          "It is still on the clipboard and can be pasted.")
        .arg(characters)
        .arg(PasteboardCapture::maxTextCharacters);
}
