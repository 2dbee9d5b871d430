#include "HotkeyFailureNote.h"

#include <QMessageBox>
#include <QPointer>

void HotkeyFailureNote::show(const QString& message)
{
    static QPointer<QMessageBox> open;
    if (!open) {
        open = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvel"), QString(), QMessageBox::Ok);
        open->setObjectName(QString::fromLatin1(objectName));
        open->setTextFormat(Qt::PlainText);
        open->setAttribute(Qt::WA_DeleteOnClose);
        open->setModal(false);
    }
    open->setText(message);
    open->show();
    open->raise();
}
