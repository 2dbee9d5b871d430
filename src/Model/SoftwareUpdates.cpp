/*
 * Keeps one process-wide pointer to the installed update checker and falls back to a plain base
 * object while it is null. The choice of automatic checks is kept in the settings, not in either
 * object.
 */
#include "SoftwareUpdates.h"

#include "AppSettings.h"
#include "AppSettingsStore.h"

namespace {

SoftwareUpdates*& installed()
{
    static SoftwareUpdates* updates = nullptr;
    return updates;
}

} // namespace

SoftwareUpdates::~SoftwareUpdates()
{
    // An object that was already replaced must not clear its successor's pointer.
    if (installed() == this)
        installed() = nullptr;
}

SoftwareUpdates& SoftwareUpdates::shared()
{
    if (SoftwareUpdates* updates = installed())
        return *updates;
    static SoftwareUpdates fallback;
    return fallback;
}

void SoftwareUpdates::setShared(SoftwareUpdates* updates) { installed() = updates; }

bool SoftwareUpdates::automaticChecks() const { return AppSettings::currentAutoCheckForUpdates() == 1; }

void SoftwareUpdates::setAutomaticChecks(bool enabled)
{
    AppSettingsStore::shared().setAutoCheckForUpdates(enabled ? 1 : 0);
    // Emitted even when the choice is the same as before.
    Q_EMIT changed();
}

bool SoftwareUpdates::shouldAskAboutAutomaticChecks() { return AppSettings::currentAutoCheckForUpdates() == -1; }

QString SoftwareUpdates::actionTitle(bool pending)
{
    return pending ? QStringLiteral("Update Available...") : QStringLiteral("Check for Updates...");
}
