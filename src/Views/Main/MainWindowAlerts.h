#pragma once

#include "ContentViewMode.h"
#include "Views/Components/DialogRequest.h"

#include <array>

// The alerts of the main view: their questions, the panels that carry them and their buttons.
// Pure; the view presents them on its flags.
namespace MainWindowAlerts {

// In the order they take their turn when several are raised at once.
enum class Alert { promptPrivacyDisclosure, localImageModelWarning, localModelDownload, clipboardTextTooLong, error, automaticUpdates };
inline constexpr std::array allAlerts { Alert::promptPrivacyDisclosure, Alert::localImageModelWarning,
                                        Alert::localModelDownload, Alert::clipboardTextTooLong, Alert::error,
                                        Alert::automaticUpdates };

// Whether a view of `mode` shows the alert. The detail panel leaves the history panel's alone
// and the other way round; both carry the two raised by a submission.
bool isCarried(Alert alert, ContentViewMode mode);
// Raised by the shared view model and carried by both panels: one of them asks, never both.
bool isShared(Alert alert);

// The question of each alert; `text` is the part that varies: the provider's name, the download
// question's text, the message.
DialogRequest request(Alert alert, const QString& text);
// The error alert: its title, and Retry beside the dismissal where a retry may pass.
DialogRequest errorRequest(const QString& title, const QString& message, bool offersRetry);

// The buttons, by their place in the request.
namespace PromptPrivacyDisclosure {
inline constexpr int sendAndDontAskAgain = 0;
inline constexpr int cancel = 1;
}
namespace LocalImageModelWarning {
inline constexpr int ok = 0;
inline constexpr int dontShowAgain = 1;
inline constexpr int openSettings = 2;
}
namespace LocalModelDownload {
inline constexpr int download = 0;
inline constexpr int cancel = 1;
}
namespace ErrorAlert {
inline constexpr int retry = 0;
}
namespace AutomaticUpdates {
inline constexpr int enable = 0;
inline constexpr int notNow = 1;
}

} // namespace MainWindowAlerts
