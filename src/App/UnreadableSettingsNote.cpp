/*
 * Builds and shows the startup note about a settings file that could not be read.
 */
#include "UnreadableSettingsNote.h"

#include "Platform/JsonFileUserDefaults.h"
#include "StartupWarning.h"

#include <QDir>

namespace UnreadableSettingsNote {

QString text(const QString& keptFile)
{
    return QStringLiteral("Quorvel could not read its settings, so every setting is back to its default.\n\n"
                          "The old settings file is kept as %1.")
        .arg(QDir::toNativeSeparators(keptFile));
}

void showIfNeeded(DialogPresenter& presenter, const UserDefaults& defaults, const QString& settingsFile)
{
    if (!defaults.startedUnreadable())
        return;
    // The path comes from the settings store's own helper, so the note derives it from
    // `settingsFile` instead of keeping a second naming rule.
    StartupWarning::show(presenter, objectName, text(JsonFileUserDefaults::unreadableCopyPath(settingsFile)));
}

} // namespace UnreadableSettingsNote
