/*
 * Keeps the alerts on screen in step with the list the form model reports. Each dialogsChanged
 * runs sync(), which withdraws what is no longer listed or has changed, then presents what is new.
 * An answer travels back through the callback given to the presenter, which drops the entry and
 * passes the button's text to the model. m_presented holds at most one alert for each kind, and
 * its entries are removed before the model or presenter is called, because those calls can lead
 * back here.
 */
#include "SettingsDialogHost.h"

#include "Workflow/SettingsFormModel.h"

#include <algorithm>

namespace {

DialogRequest::Style requestStyle(SettingsDialog::Style style)
{
    switch (style) {
    case SettingsDialog::Style::warning: return DialogRequest::Style::warning;
    case SettingsDialog::Style::information: return DialogRequest::Style::informational;
    case SettingsDialog::Style::question: break;
    }
    return DialogRequest::Style::plain;
}

// `takesReturn`: the first button that destroys nothing.
DialogRequest::ButtonRole buttonRole(SettingsDialog::Role role, bool takesReturn)
{
    switch (role) {
    case SettingsDialog::Role::cancel:
        return takesReturn ? DialogRequest::ButtonRole::defaultCancel : DialogRequest::ButtonRole::cancel;
    case SettingsDialog::Role::destructive: return DialogRequest::ButtonRole::destructive;
    case SettingsDialog::Role::normal: break;
    }
    return takesReturn ? DialogRequest::ButtonRole::defaultAction : DialogRequest::ButtonRole::normal;
}

// A change in any of these texts or buttons makes sync() close the alert and present it anew. The
// kind is compared by the caller.
bool sameDialog(const SettingsDialog& a, const SettingsDialog& b)
{
    return a.title == b.title && a.message == b.message && a.buttons == b.buttons;
}

} // namespace

SettingsDialogHost::SettingsDialogHost(SettingsFormModel& model, std::unique_ptr<DialogPresenter> presenter, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_presenter(std::move(presenter))
{
    connect(&m_model, &SettingsFormModel::dialogsChanged, this, &SettingsDialogHost::sync);
    // An alert that outlived a hide of the window comes back with it.
    connect(&m_model, &SettingsFormModel::windowShown, this, &SettingsDialogHost::reopenHidden);
}

void SettingsDialogHost::reopenHidden()
{
    for (const auto& [kind, presented] : m_presented)
        m_presenter->reopen(presented.ticket);
}

// Nobody is left to hand an answer to.
SettingsDialogHost::~SettingsDialogHost()
{
    for (const auto& [kind, presented] : m_presented)
        m_presenter->dismiss(presented.ticket);
}

DialogRequest SettingsDialogHost::request(const SettingsDialog& dialog)
{
    DialogRequest request;
    request.style = requestStyle(dialog.style());
    request.message = dialog.title;
    request.informativeText = dialog.message;
    request.look = DialogRequest::Look::messageBox;
    // Wide enough that a message of a few lines reads as sentences, not as a column.
    request.textMinimumWidth = 360;
    // For "Close Anyway" (destructive) then "Cancel", this finds the second button, which becomes
    // defaultCancel and so takes both Return and Escape. If every button is destructive it is
    // end(), and no button takes Return.
    const auto safe = std::find_if(dialog.buttons.begin(), dialog.buttons.end(), [](const SettingsDialog::Button& button) {
        return button.role != SettingsDialog::Role::destructive;
    });
    for (auto it = dialog.buttons.begin(); it != dialog.buttons.end(); ++it)
        request.buttons.push_back({ it->text, buttonRole(it->role, it == safe) });
    return request;
}

void SettingsDialogHost::sync()
{
    const std::vector<SettingsDialog> shown = m_model.dialogs();
    for (auto it = m_presented.begin(); it != m_presented.end();) {
        const auto still = std::find_if(shown.begin(), shown.end(), [&](const SettingsDialog& d) {
            return d.kind == it->first && sameDialog(d, it->second.dialog);
        });
        const SettingsDialog::Kind kind = it->first;
        // Steps on before withdraw() erases the entry; erasing from a map invalidates only the
        // iterator to that entry.
        ++it;
        if (still == shown.end())
            withdraw(kind);
    }
    // Runs after the withdrawals, so an alert whose text changed has left the map by now and is
    // presented again.
    for (const SettingsDialog& dialog : shown) {
        if (!m_presented.contains(dialog.kind))
            present(dialog);
    }
}

void SettingsDialogHost::present(const SettingsDialog& dialog)
{
    const SettingsDialog::Kind kind = dialog.kind;
    // Entered before the presenter is called, so that an answer given during that call finds its
    // alert. The ticket stays 0 until the call returns.
    m_presented[kind] = { dialog, 0 };
    const DialogPresenter::Ticket ticket = m_presenter->present(request(dialog), [this, kind](const DialogAnswer& answer) {
        const auto found = m_presented.find(kind);
        if (found == m_presented.end())
            return;
        // The text is copied before the erase destroys the dialog it belongs to.
        const QString text = found->second.dialog.buttons.at(std::size_t(answer.buttonIndex)).text;
        // Erased before the model hears the answer: the model then emits dialogsChanged, and
        // sync() would otherwise withdraw an alert that has already been answered.
        m_presented.erase(found);
        m_model.answerDialog(kind, text);
    });
    // The entry may be gone already if the alert was answered during present().
    if (const auto found = m_presented.find(kind); found != m_presented.end())
        found->second.ticket = ticket;
}

// Closed without an answer.
void SettingsDialogHost::withdraw(SettingsDialog::Kind kind)
{
    const auto found = m_presented.find(kind);
    if (found == m_presented.end())
        return;
    const DialogPresenter::Ticket ticket = found->second.ticket;
    // With the entry gone first, an answer callback fired by the dismissal finds nothing and is
    // ignored.
    m_presented.erase(found);
    m_presenter->dismiss(ticket);
}
