#include "NoTrayNote.h"

#include "AppIcon.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QMessageBox>

namespace NoTrayNote {

QString text(const QString& key)
{
    const QString hotkey = key.isEmpty()
        ? QStringLiteral("Add a shortcut in the desktop's keyboard settings that runs \u201cquorvel --hotkey\u201d: it "
                         "grabs the selected text and opens Quorvel.\n")
        : QStringLiteral("Press %1 to grab the selected text and open Quorvel.\n").arg(key);
    return QStringLiteral("This desktop shows no tray, so Quorvel has no icon to click.\n\n") + hotkey
        + QStringLiteral("Run \u201cquorvel quorvel://show\u201d to open it.\n"
                         "Run \u201cquorvel --fix-text\u201d to send it the selected text "
                         "(a desktop shortcut can run it for you).");
}

namespace {

QMessageBox* shownNote()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(objectName) && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    }
    return nullptr;
}

} // namespace

void update(const QString& key)
{
    if (QMessageBox* note = shownNote())
        note->setText(text(key));
}

void showOnce(const QString& key)
{
    UserDefaults& defaults = Platform::userDefaults();
    if (defaults.boolean(QString::fromLatin1(shownKey)).value_or(false))
        return;
    defaults.setValue(QString::fromLatin1(shownKey), true);
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvel"), text(key), QMessageBox::Ok);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setTextFormat(Qt::PlainText);
    box->setIconPixmap(AppIcon::icon().pixmap(48, 48));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace NoTrayNote
