/*
 * Holds the wording and button order of the main view's alerts and decides which view mode shows
 * which. request() picks the texts for an alert and builds them through question(); errors go
 * through errorRequest(), which callers can also use directly for a title of their own or a Retry
 * button. Nothing here keeps state. The order of each button list must match the index constants
 * in the header, since answers are read by position.
 */
#include "MainWindowAlerts.h"

namespace MainWindowAlerts {

namespace {

using Role = DialogRequest::ButtonRole;
using Style = DialogRequest::Style;

// The names shift by one: `title` becomes the request's message, and `message` its informative
// text.
DialogRequest question(Style style, const QString& title, const QString& message, std::vector<DialogRequest::Button> buttons)
{
    DialogRequest request;
    request.style = style;
    request.message = title;
    request.informativeText = message;
    request.buttons = std::move(buttons);
    return request;
}

} // namespace

// The first three alerts show in every mode. The others leave the switch and depend on the mode:
// an error gives false for historyOnly and true for any other mode.
bool isCarried(Alert alert, ContentViewMode mode)
{
    switch (alert) {
    case Alert::promptPrivacyDisclosure:
    case Alert::localImageModelWarning:
    case Alert::automaticUpdates:
        return true;
    case Alert::localModelDownload:
    case Alert::clipboardTextTooLong:
    case Alert::error:
        break;
    }
    return mode != ContentViewMode::historyOnly;
}

bool isShared(Alert alert) { return alert == Alert::promptPrivacyDisclosure || alert == Alert::localImageModelWarning; }

DialogRequest request(Alert alert, const QString& text)
{
    switch (alert) {
    case Alert::promptPrivacyDisclosure:
        // A consent for good: no key but a press of its own button gives it, never Return.
        return question(Style::informational, QStringLiteral("Before You Submit"),
            QStringLiteral("Your prompt and any included clipboard context will be sent to the selected provider (") + text
                + QStringLiteral("). Quorvel and its author never receive this content."),
            { { QStringLiteral("I Understand - Send Now and Don't Ask Again") }, { QStringLiteral("Cancel"), Role::cancel } });
    case Alert::localImageModelWarning:
        // Open Settings holds the cancel role but is still button 2, as
        // LocalImageModelWarning::openSettings expects. `text` is not used for this alert.
        return question(Style::warning, QStringLiteral("Local Image Model \u2014 Slower Performance"),
            QStringLiteral("The local image model will be used. Loading it uses a lot of RAM, and performance is expected "
                           "to be slow; responses can take several minutes."),
            { { QStringLiteral("OK"), Role::defaultAction }, { QStringLiteral("Don't show again") }, { QStringLiteral("Open Settings"), Role::cancel } });
    case Alert::localModelDownload:
        return question(Style::informational, QStringLiteral("Download Local AI Model?"), text,
            { { QStringLiteral("Download"), Role::defaultAction }, { QStringLiteral("Cancel"), Role::cancel } });
    case Alert::clipboardTextTooLong:
        return question(Style::warning, QStringLiteral("Clipboard Text Too Long"), text, { { QStringLiteral("OK"), Role::cancel } });
    case Alert::error:
        return errorRequest(QStringLiteral("Error"), text, false);
    case Alert::automaticUpdates:
        return question(Style::informational, QStringLiteral("Automatic Updates"),
            QStringLiteral("Would you like Quorvel to automatically check for updates? You can change this later in Preferences."),
            { { QStringLiteral("Enable"), Role::defaultAction }, { QStringLiteral("Not Now"), Role::cancel } });
    }
    // Reached only with a value outside the enumerators; each listed alert returns above.
    return {};
}

DialogRequest errorRequest(const QString& title, const QString& message, bool offersRetry)
{
    // Here index 0 is OK, while in the form with Retry it is ErrorAlert::retry, so an answer of 0
    // can be read only by knowing which form was shown.
    if (!offersRetry)
        return question(Style::critical, title, message, { { QStringLiteral("OK"), Role::cancel } });
    // Return and Escape dismiss it, as they do the alert without Retry: a retry is asked for by name.
    return question(Style::critical, title, message, { { QStringLiteral("Retry") }, { QStringLiteral("OK"), Role::defaultAction } });
}

} // namespace MainWindowAlerts
