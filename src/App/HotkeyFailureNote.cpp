/*
 * Builds a non-modal warning and keeps one open at a time through a presenter. A set presenter
 * pointer marks the note as open and belongs with the ticket; an answer and a dismissal both clear
 * it.
 */
#include "HotkeyFailureNote.h"

#include <utility>

HotkeyFailureNote::HotkeyFailureNote(std::function<void()> openPreferences)
    : m_openPreferences(std::move(openPreferences))
{
}

// Return goes where the note points to; Escape and OK just put it away.
DialogRequest HotkeyFailureNote::request(const QString& message)
{
    DialogRequest request;
    request.style = DialogRequest::Style::warning;
    request.informativeText = message;
    // The order counts: show() takes button index 0 as the way to Preferences.
    request.buttons = { { QString::fromUtf8(preferencesButtonText), DialogRequest::ButtonRole::defaultAction },
                        { QStringLiteral("OK"), DialogRequest::ButtonRole::cancel } };
    request.objectName = QString::fromLatin1(objectName);
    request.modal = false;
    request.look = DialogRequest::Look::messageBox;
    return request;
}

HotkeyFailureNote::~HotkeyFailureNote()
{
    dismiss();
}

void HotkeyFailureNote::show(DialogPresenter& presenter, const QString& message)
{
    if (m_presenter && m_presenter->retell(m_ticket, request(message), true))
        return;
    dismiss();
    m_presenter = &presenter;
    m_ticket = presenter.present(request(message), [this](const DialogAnswer& answer) {
        // Cleared before the callback runs, so a dismiss() from inside it finds no note to take
        // down.
        m_presenter = nullptr;
        if (answer.buttonIndex == 0 && m_openPreferences)
            m_openPreferences();
    });
}

void HotkeyFailureNote::dismiss()
{
    if (DialogPresenter* presenter = std::exchange(m_presenter, nullptr))
        presenter->dismiss(m_ticket);
}
