/*
 * Builds the note on using the program without a tray icon and keeps track of whether it is on
 * screen. `showOnce` checks a stored flag and presents the dialog; `update` rewrites it in place
 * while it is up. `m_shown` says whether `m_ticket` refers to an open dialog, so the ticket is
 * used only while it is true.
 */
#include "NoTrayNote.h"

#include "AppIcon.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <utility>

NoTrayNote::NoTrayNote(DialogPresenter& presenter)
    : m_presenter(presenter)
{
}

NoTrayNote::~NoTrayNote()
{
    // The answer callback holds `this`, so the dialog must not outlive the note.
    dismiss();
}

QString NoTrayNote::text(const QString& key)
{
    const QString hotkey = key.isEmpty()
        ? QStringLiteral("Add a shortcut in the desktop's keyboard settings that runs \u201cquorvel --hotkey\u201d: it "
                         "grabs the selected text and opens Quorvel.\n")
        : QStringLiteral("Press %1 to grab the selected text and open Quorvel.\n").arg(key);
    return QStringLiteral("This desktop shows no tray, so Quorvel has no icon to click.\n\n") + hotkey
        + QStringLiteral("Run \u201cquorvel quorvel://show\u201d to open it.\n"
                         "Run \u201cquorvel --fix-text\u201d to send it the selected text "
                         "(a desktop shortcut can run it for you).");
}

void NoTrayNote::update(const QString& key)
{
    if (m_shown)
        m_presenter.retell(m_ticket, request(key), false);
}

void NoTrayNote::showOnce(const QString& key)
{
    UserDefaults& defaults = Platform::userDefaults();
    if (defaults.boolean(QString::fromLatin1(shownKey)).value_or(false))
        return;
    // Stored before the dialog is presented, so the note counts as shown even if the program ends
    // while it is open.
    defaults.setValue(QString::fromLatin1(shownKey), true);
    show(key);
}

DialogRequest NoTrayNote::request(const QString& key)
{
    DialogRequest request;
    request.informativeText = text(key);
    request.buttons = { { QStringLiteral("OK") } };
    request.icon = AppIcon::icon().pixmap(48, 48);
    request.objectName = QString::fromLatin1(objectName);
    request.modal = false;
    request.look = DialogRequest::Look::messageBox;
    return request;
}

void NoTrayNote::show(const QString& key)
{
    // Set before `present`, because the callback may run inside that call; set afterwards, it
    // would mark a closed dialog as open.
    m_shown = true;
    const DialogPresenter::Ticket ticket = m_presenter.present(request(key), [this](const DialogAnswer&) { m_shown = false; });
    if (m_shown)
        m_ticket = ticket;
}

void NoTrayNote::dismiss()
{
    // The flag is cleared first, so a second call, or one made from within the presenter, does
    // nothing.
    if (std::exchange(m_shown, false))
        m_presenter.dismiss(m_ticket);
}
