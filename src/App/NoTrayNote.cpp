#include "NoTrayNote.h"

#include "AppIcon.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QMessageBox>

namespace NoTrayNote {

QString text(const GlobalHotkey& hotkey)
{
    return QStringLiteral("This desktop shows no tray, so Quorvel has no icon to click.\n\n"
                          "Press %1 to grab the selected text and open Quorvel.\n"
                          "Run \u201cquorvel quorvel://show\u201d to open it.\n"
                          "Run \u201cquorvel --fix-text\u201d to send it the selected text "
                          "(a desktop shortcut can run it for you).")
        .arg(hotkey.displayString());
}

void showOnce(const GlobalHotkey& hotkey)
{
    UserDefaults& defaults = Platform::userDefaults();
    if (defaults.boolean(QString::fromLatin1(shownKey)).value_or(false))
        return;
    defaults.setValue(QString::fromLatin1(shownKey), true);
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quorvel"), text(hotkey), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("noTrayNote"));
    box->setTextFormat(Qt::PlainText);
    box->setIconPixmap(AppIcon::icon().pixmap(48, 48));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace NoTrayNote
