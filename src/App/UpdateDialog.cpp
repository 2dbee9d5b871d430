/*
 * Keeps at most one update dialog open through the presenter. `present` first tries to change the
 * open dialog in place and otherwise closes it and opens another; `m_shown` tells whether
 * `m_ticket` still names an open one.
 */
#include "UpdateDialog.h"

#include "AppIcon.h"

#include <utility>

UpdateDialog::UpdateDialog(DialogPresenter& presenter, QObject* parent)
    : QObject(parent)
    , m_presenter(presenter)
{
}

UpdateDialog::~UpdateDialog()
{
    // The answer callback holds `this`, so an open dialog is closed before the object goes.
    dismiss();
}

// Version texts come from the feed: every text shows as typed.
DialogRequest UpdateDialog::request(const UpdateDialogContent& content)
{
    DialogRequest request;
    request.message = content.heading;
    request.informativeText = content.message;
    if (content.isError)
        request.style = DialogRequest::Style::warning;
    else
        request.icon = AppIcon::icon().pixmap(64, 64);
    // Alone, the default button takes Escape too.
    request.buttons = { { content.acceptTitle, DialogRequest::ButtonRole::defaultAction } };
    if (!content.laterTitle.isEmpty())
        request.buttons.push_back({ content.laterTitle, DialogRequest::ButtonRole::cancel });
    request.windowTitle = QString::fromLatin1(UpdateDialogContent::windowTitle);
    request.objectName = QString::fromLatin1(objectName);
    request.modal = false;
    request.look = DialogRequest::Look::messageBox;
    request.textMinimumWidth = messageWidth;
    return request;
}

void UpdateDialog::present(const UpdateDialogContent& content)
{
    m_content = content;
    if (m_shown && m_presenter.retell(m_ticket, request(content), true))
        return;
    dismiss();
    // Set before the call because the answer may come inside it: the callback's false must be the
    // last word, and the ticket is then not kept.
    m_shown = true;
    const DialogPresenter::Ticket ticket = m_presenter.present(request(content), [this](const DialogAnswer& answer) {
        m_shown = false;
        // Index 0 is the accept button, which `request` puts first; "Later" has index 1.
        Q_EMIT answered(answer.buttonIndex == 0);
    });
    if (m_shown)
        m_ticket = ticket;
}

void UpdateDialog::dismiss()
{
    // The flag falls before the presenter is called, so a nested call finds nothing to dismiss.
    if (std::exchange(m_shown, false))
        m_presenter.dismiss(m_ticket);
}
