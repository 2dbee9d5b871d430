/*
 * Maps each outcome of a check to the texts, buttons and page of the dialog; fields a case leaves
 * alone keep their empty defaults, which mean no second button and no page to open.
 */
#include "UpdateDialogContent.h"

UpdateDialogContent UpdateDialogContent::forCheck(const UpdateCheck& check, const QString& currentVersion)
{
    UpdateDialogContent content;
    switch (check.outcome) {
    case UpdateCheck::Outcome::found:
        content.heading = QStringLiteral("A new version of Quorvel is available!");
        // Versions 2.1 and 2.0 give "Quorvel 2.1 is available — you have 2.0."; an unknown current
        // version drops the second half. Both go into one `arg` call, so a "%2" inside the first
        // is not replaced.
        content.message = currentVersion.isEmpty()
            ? QStringLiteral("Quorvel %1 is available.").arg(check.shownVersion())
            : QStringLiteral("Quorvel %1 is available \u2014 you have %2.").arg(check.shownVersion(), currentVersion);
        content.message += QStringLiteral(" Get it from its download page and install it the way you installed Quorvel.");
        content.acceptTitle = QStringLiteral("Open Download Page");
        content.laterTitle = QStringLiteral("Later");
        content.page = check.downloadPage;
        break;
    case UpdateCheck::Outcome::upToDate:
        content.heading = QStringLiteral("You\u2019re up to date!");
        content.message = QStringLiteral("Quorvel %1 is currently the newest version available.").arg(currentVersion);
        content.acceptTitle = QStringLiteral("OK");
        break;
    case UpdateCheck::Outcome::failed:
        content.heading = QStringLiteral("Quorvel could not check for updates.");
        content.message = check.error;
        content.acceptTitle = QStringLiteral("OK");
        content.isError = true;
        break;
    }
    return content;
}
