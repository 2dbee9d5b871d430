/*
 * Builds the notice about a damaged history from the folder the store reports and hands it to
 * StartupWarning.
 */
#include "RecoveredHistoryNote.h"

#include "Model/AppModelStore.h"
#include "StartupWarning.h"

#include <QDir>

namespace RecoveredHistoryNote {

QString text(const QString& keptFolder)
{
    return QStringLiteral("Quorvel could not read its history, so the history starts empty.\n\n"
                          "The damaged history is kept in %1.")
        .arg(QDir::toNativeSeparators(keptFolder));
}

void showIfNeeded(DialogPresenter& presenter, const AppModelStore& store)
{
    // Every other outcome shows nothing, so the recovery folder is asked for only after a
    // recovery.
    if (store.outcome() == ModelStoreLoader::Outcome::Recovered)
        StartupWarning::show(presenter, objectName, text(store.recoveryFolder()));
}

} // namespace RecoveredHistoryNote
