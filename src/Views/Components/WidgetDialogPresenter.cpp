/*
 * Turns requests into message dialogs, either blocking in runModal() or tracked by ticket after
 * present(). A presented dialog deletes itself on closing, so tickets map to guarded pointers, and
 * the calls that take a ticket look it up first and leave a vanished dialog alone.
 */
#include "WidgetDialogPresenter.h"

#include "MessageDialog.h"

WidgetDialogPresenter::WidgetDialogPresenter(QWidget* parent)
    : m_parent(parent)
{
}

std::unique_ptr<MessageDialog> WidgetDialogPresenter::build(const DialogRequest& request, QWidget* parent)
{
    auto dialog = std::make_unique<MessageDialog>(request, parent ? parent->window() : nullptr);
    if (!request.modal)
        dialog->setWindowModality(Qt::NonModal);
    else
        dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

DialogAnswer WidgetDialogPresenter::runModal(const DialogRequest& request)
{
    auto dialog = build(request, m_parent);
    // exec() runs an event loop of its own, in which the parent window may be destroyed along with
    // this child dialog. The guard tells whether the unique_ptr still owns a live object; if not,
    // it must let go rather than delete it again.
    const QPointer<MessageDialog> alive = dialog.get();
    dialog->exec();
    if (!alive) {
        // The panel went away with its dialog while the question was up.
        (void)dialog.release();
        return { request.cancelButtonIndex(), false };
    }
    return dialog->answer();
}

DialogPresenter::Ticket WidgetDialogPresenter::present(const DialogRequest& request, AnswerHandler answer)
{
    // From here the dialog belongs to its parent, if it has one, and to its delete-on-close
    // attribute.
    MessageDialog* dialog = build(request, m_parent).release();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Questions gone since are forgotten; an answered one goes when its dialog is deleted.
    std::erase_if(m_presented, [](const auto& entry) { return entry.second.isNull(); });
    // Counting up first makes 1 the first ticket, so 0 is not handed out for a dialog.
    const Ticket ticket = ++m_lastTicket;
    m_presented.emplace(ticket, dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)] {
        if (answer)
            answer(dialog->answer());
    });
    if (request.modal) {
        dialog->open();
        return ticket;
    }
    // Opening would make it modal to its window.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return ticket;
}

void WidgetDialogPresenter::dismiss(Ticket ticket)
{
    const auto found = m_presented.find(ticket);
    if (found == m_presented.end())
        return;
    const QPointer<MessageDialog> dialog = found->second;
    m_presented.erase(found);
    if (!dialog || !dialog->isVisible())
        return;
    // Closing emits finished, which would otherwise run the answer handler for a question nobody
    // answered.
    dialog->disconnect(dialog, &QDialog::finished, nullptr, nullptr);
    dialog->close();
}

void WidgetDialogPresenter::reopen(Ticket ticket)
{
    const auto found = m_presented.find(ticket);
    if (found != m_presented.end() && found->second && !found->second->isVisible())
        found->second->open();
}

bool WidgetDialogPresenter::retell(Ticket ticket, const DialogRequest& request, bool toFront)
{
    const auto found = m_presented.find(ticket);
    MessageDialog* dialog = found == m_presented.end() ? nullptr : found->second.data();
    // False tells the caller that no visible dialog took the new wording.
    if (!dialog || !dialog->isVisible())
        return false;
    dialog->restate(request);
    if (toFront) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    return true;
}
