#pragma once

#include "DialogPresenter.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

class MessageDialog;

// The app's presenter: each question is a dialog parented to the panel, so the panel counts it as
// its own window and does not hide when the dialog takes the focus.
class WidgetDialogPresenter : public DialogPresenter {
public:
    explicit WidgetDialogPresenter(QWidget* parent);

    // The dialog of `request`, window-modal to `parent`'s window unless the request is not modal;
    // shown by nobody yet.
    static std::unique_ptr<MessageDialog> build(const DialogRequest& request, QWidget* parent);

    DialogAnswer runModal(const DialogRequest& request) override;
    Ticket present(const DialogRequest& request, AnswerHandler answer) override;
    void dismiss(Ticket ticket) override;
    void reopen(Ticket ticket) override;
    bool retell(Ticket ticket, const DialogRequest& request, bool toFront) override;

private:
    QPointer<QWidget> m_parent;
    std::map<Ticket, QPointer<MessageDialog>> m_presented;
    Ticket m_lastTicket = 0;
};
