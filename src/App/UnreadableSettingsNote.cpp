#include "UnreadableSettingsNote.h"

#include "Platform/JsonFileUserDefaults.h"

#include <QDir>
#include <QMessageBox>

namespace UnreadableSettingsNote {

QString text(const QString& keptFile)
{
    return QStringLiteral("Quorvel could not read its settings, so every setting is back to its default.\n\n"
                          "The old settings file is kept as %1.")
        .arg(QDir::toNativeSeparators(keptFile));
}

void showIfNeeded(const UserDefaults& defaults, const QString& settingsFile)
{
    if (!defaults.startedUnreadable())
        return;
    const QString kept = JsonFileUserDefaults::unreadableCopyPath(settingsFile);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvel"), text(kept), QMessageBox::Ok);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace UnreadableSettingsNote
