#include "WidgetDialogPresenter.h"

#include "MessageDialog.h"

WidgetDialogPresenter::WidgetDialogPresenter(QWidget* parent)
    : m_parent(parent)
{
}

std::unique_ptr<MessageDialog> WidgetDialogPresenter::build(const DialogRequest& request, QWidget* parent)
{
    auto dialog = std::make_unique<MessageDialog>(request, parent ? parent->window() : nullptr);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

DialogAnswer WidgetDialogPresenter::runModal(const DialogRequest& request)
{
    auto dialog = build(request, m_parent);
    const QPointer<MessageDialog> alive = dialog.get();
    dialog->exec();
    if (!alive) {
        // The panel went away with its dialog while the question was up.
        (void)dialog.release();
        return { request.cancelButtonIndex(), false };
    }
    return dialog->answer();
}

void WidgetDialogPresenter::present(const DialogRequest& request, AnswerHandler answer)
{
    MessageDialog* dialog = build(request, m_parent).release();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)] {
        if (answer)
            answer(dialog->answer());
    });
    m_presented = dialog;
    dialog->open();
}

void WidgetDialogPresenter::dismissPresented()
{
    if (!m_presented)
        return;
    m_presented->disconnect(m_presented, &QDialog::finished, nullptr, nullptr);
    m_presented->close();
    m_presented = nullptr;
}
