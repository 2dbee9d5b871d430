#pragma once

#include "UpdateDialogContent.h"
#include "Views/Components/DialogPresenter.h"

#include <QObject>

// The dialog that answers a check for updates: a found update with "Open Download Page" and
// "Later", the news that Quorvel is up to date, or why the check failed. It is not modal: the
// tray and the panels keep working while it is open.
class UpdateDialog : public QObject {
    Q_OBJECT
public:
    // `presenter` must outlive the dialog.
    explicit UpdateDialog(DialogPresenter& presenter, QObject* parent = nullptr);
    ~UpdateDialog() override;

    // Shows the content, in place of what the dialog showed before, and brings it to the front.
    void present(const UpdateDialogContent& content);
    const UpdateDialogContent& content() const { return m_content; }
    bool isShown() const { return m_shown; }

    // The question of `content`: its heading over its message, the default button first.
    static DialogRequest request(const UpdateDialogContent& content);

    static constexpr auto objectName = "updateDialog";
    // Version texts read as sentences, not as a column.
    static constexpr int messageWidth = 340;

Q_SIGNALS:
    // The dialog closed; `accepted` when the default button closed it.
    void answered(bool accepted);

private:
    void dismiss();

    DialogPresenter& m_presenter;
    UpdateDialogContent m_content;
    bool m_shown = false;
    DialogPresenter::Ticket m_ticket = 0;
};
