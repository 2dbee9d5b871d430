#include "HotkeyFailureNote.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace HotkeyFailureNote {

namespace {

QPointer<QMessageBox>& openNote()
{
    static QPointer<QMessageBox> open;
    return open;
}

QMessageBox* makeNote(QWidget* over, std::function<void()> openPreferences)
{
    // A window of its own over the panels, so the window manager keeps it above them.
    auto* note = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvel"), QString(), QMessageBox::NoButton,
                                 over ? over->window() : nullptr);
    note->setObjectName(QString::fromLatin1(objectName));
    note->setTextFormat(Qt::PlainText);
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setWindowModality(Qt::NonModal);
    // Return goes where the note points to; Escape and OK just put it away.
    QPushButton* preferences = note->addButton(QString::fromUtf8(preferencesButtonText), QMessageBox::ActionRole);
    note->setEscapeButton(note->addButton(QMessageBox::Ok));
    note->setDefaultButton(preferences);
    QObject::connect(preferences, &QPushButton::clicked, note, [openPreferences = std::move(openPreferences)] {
        if (openPreferences)
            openPreferences();
    });
    return note;
}

} // namespace

void show(const QString& message, QWidget* over, std::function<void()> openPreferences)
{
    QPointer<QMessageBox>& open = openNote();
    if (!open)
        open = makeNote(over, std::move(openPreferences));
    open->setText(message);
    open->show();
    open->raise();
    open->activateWindow();
}

void dismiss()
{
    if (QPointer<QMessageBox>& open = openNote())
        open->close();
}

} // namespace HotkeyFailureNote
