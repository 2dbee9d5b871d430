#pragma once

#include "UpdateDialogContent.h"

#include <QMessageBox>

// The dialog that answers a check for updates: a found update with "Open Download Page" and
// "Later", the news that Quorvel is up to date, or why the check failed. It is not modal: the
// tray and the panels keep working while it is open.
class UpdateDialog : public QMessageBox {
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget* parent = nullptr);

    // Shows the content, in place of what the dialog showed before, and brings it to the front.
    void present(const UpdateDialogContent& content);
    const UpdateDialogContent& content() const { return m_content; }
    QAbstractButton* acceptButton() const { return m_accept; }
    QAbstractButton* laterButton() const { return m_later; }

    static constexpr int messageWidth = 340;

Q_SIGNALS:
    // The dialog closed; `accepted` when the default button closed it.
    void answered(bool accepted);

private:
    UpdateDialogContent m_content;
    QAbstractButton* m_accept = nullptr;
    QAbstractButton* m_later = nullptr;
};
